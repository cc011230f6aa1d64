#include "fuzz/literal_walk.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "patch/errors.h"
#include "patch/patch_dialogs.h"
#include "patch/state.h"
#include "tests/patch/support/cascade_runner.h"
#include "tests/patch/support/literal_cascade.h"

namespace xbtf_fuzz {
namespace {

// The save file's byte operations over bytes in memory, for the reference:
// what TSaveFile does over an open X0.SAV, with the same failures (100 for
// a read at or beyond the end, 38 for a write of bytes not all there, 87
// for a negative position), in calls the compiler can inline.
class MemorySaveFile {
 public:
  MemorySaveFile(std::vector<uint8_t>& bytes, Events& events, const bool& renamed_over, size_t& name_checks)
      : bytes_(bytes), events_(events), renamed_over_(renamed_over), name_checks_(name_checks) {}
  void Seek(int32_t p) {
    if (p < 0) Fail(patch::io_code::kInvalidParameter);
    position_ = p;
  }
  uint8_t ReadByte() {
    if (std::cmp_greater_equal(position_, bytes_.size())) Fail(patch::io_code::kReadBeyondEnd);
    return bytes_[static_cast<size_t>(position_++)];
  }
  void WriteBlock(int32_t p, const uint8_t* b, size_t n) {
    if (p < 0) Fail(patch::io_code::kInvalidParameter);
    if (int64_t{p} + static_cast<int64_t>(n) > static_cast<int64_t>(bytes_.size())) {
      Fail(patch::io_code::kHandleEof);
    }
    for (position_ = p; position_ < int64_t{p} + static_cast<int64_t>(n); ++position_) {
      bytes_[static_cast<size_t>(position_)] = b[position_ - p];
      events_.push_back(WriteEvent(position_, b[position_ - p]));
    }
  }
  void Flush() { events_.emplace_back("flush"); }
  bool StillNamed() {
    ++name_checks_;
    return !renamed_over_;
  }

 private:
  // Out of line, so that the byte operations stay small enough to inline.
  [[noreturn, gnu::noinline]] void Fail(int code) const {
    throw patch::EInOutError(code, "memory save at position " + std::to_string(position_));
  }

  std::vector<uint8_t>& bytes_;
  Events& events_;
  const bool& renamed_over_;
  size_t& name_checks_;
  int64_t position_ = 0;
};

}  // namespace

std::string WriteEvent(int64_t position, uint8_t byte) {
  return "write " + std::to_string(position) + " " + std::to_string(byte);
}

void LiteralWalk(patch::PatchState& state, std::vector<uint8_t>& bytes, const bool& renamed_over, size_t& name_checks,
                 Events& events, patch::PatchDialogs& dialogs, patch::testing::Stage stage) {
  MemorySaveFile file(bytes, events, renamed_over, name_checks);
  patch::testing::LiteralCascade<MemorySaveFile> cascade(state, file, dialogs);
  switch (stage) {
    case patch::testing::Stage::k1:
      cascade.Stage1();
      break;
    case patch::testing::Stage::k2:
      cascade.Stage2();
      break;
    case patch::testing::Stage::k3:
      cascade.Stage3();
      break;
  }
}

}  // namespace xbtf_fuzz
