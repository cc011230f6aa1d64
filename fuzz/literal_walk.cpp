#include "fuzz/literal_walk.h"

#include "patch/errors.h"
#include "tests/patch/support/literal_cascade.h"

namespace xbtf_fuzz {
namespace {

// The save file's byte operations over bytes in memory, for the reference:
// what TSaveFile does over an open X0.SAV, with the same failures (100 for
// a read at or beyond the end, 38 for a write there, 87 for a negative
// position), in calls the compiler can inline.
class MemorySaveFile {
 public:
  MemorySaveFile(std::vector<uint8_t>& bytes, Events& events) : bytes_(bytes), events_(events) {}
  void Seek(int32_t p) {
    if (p < 0) Fail(patch::io_code::kInvalidParameter);
    position_ = p;
  }
  uint8_t ReadByte() {
    if (position_ >= static_cast<int64_t>(bytes_.size())) Fail(patch::io_code::kReadBeyondEnd);
    return bytes_[static_cast<size_t>(position_++)];
  }
  void WriteByte(uint8_t b) {
    if (position_ >= static_cast<int64_t>(bytes_.size())) Fail(patch::io_code::kHandleEof);
    bytes_[static_cast<size_t>(position_)] = b;
    events_.push_back(WriteEvent(position_, b));
    ++position_;
  }
  void Flush() { events_.push_back("flush"); }

 private:
  // Out of line, so that the byte operations stay small enough to inline.
  [[noreturn, gnu::noinline]] void Fail(int code) const {
    throw patch::EInOutError(code, "memory save at position " + std::to_string(position_));
  }

  std::vector<uint8_t>& bytes_;
  Events& events_;
  int64_t position_ = 0;
};

}  // namespace

std::string WriteEvent(int64_t position, uint8_t byte) {
  return "write " + std::to_string(position) + " " + std::to_string(byte);
}

void LiteralWalk(patch::PatchState& state, std::vector<uint8_t>& bytes, Events& events,
                 patch::PatchDialogs& dialogs, patch::testing::Stage stage) {
  MemorySaveFile file(bytes, events);
  patch::testing::LiteralCascade<MemorySaveFile> cascade(state, file, dialogs);
  switch (stage) {
    case patch::testing::Stage::k1: cascade.Stage1(); break;
    case patch::testing::Stage::k2: cascade.Stage2(); break;
    case patch::testing::Stage::k3: cascade.Stage3(); break;
  }
}

}  // namespace xbtf_fuzz
