// libFuzzer target: the money patch's search cascade against its literal,
// byte-by-byte reference. The input becomes a save held in memory and a
// search pattern; both cascades run over the same save and must leave the
// same information boxes, writes and flushes in the same order, the same
// HitCount, the same failure (or none) and the same bytes.
//
// Input layout (missing bytes read as 0):
//   0..3   the four bytes of MoneyPattern
//   4      the background byte of the save
//   5..6   the save's size: below 0x2000 a short save of 40000 + 8n bytes
//          (too short for stage 1, or handing over early), else one of
//          802900 .. 832899 bytes, so that every stage runs
//   7      bits 0-1: the stage called first (stage 1 unless 1 or 2);
//          bit 2: SaveFileSize differs from the real size (a save that
//          another program shortened or lengthened), by bytes 8..9
//   8..9   that difference, signed
//   then   placements, each: kind, anchor, offset (2 bytes, signed), and
//          for kind "bytes" a count and that many bytes. Kinds: money
//          record, mirror with LeadMarker, mirror with TailMarker, mirror
//          with both, plain copy, InstMarker, LeadMarker, TailMarker, bytes.
//          Anchors are the edges and middles of the ranges the cascade
//          scans, so the placements land where the stages look.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "patch/errors.h"
#include "patch/patch_dialogs.h"
#include "patch/search.h"
#include "patch/state.h"
#include "tests/patch/support/cascade_runner.h"
#include "tests/patch/support/literal_cascade.h"
#include "tests/patch/support/save_builder.h"

namespace {

using patch::testing::CascadeInput;
using patch::testing::SaveBuilder;
using patch::testing::Stage;

// Boxes, writes and flushes in the order they came.
using Events = std::vector<std::string>;

// X0.SAV held in memory, lean enough for the reference's one request per
// byte: reads stop at the end, writes note themselves in the event log (and
// would extend the save, as a POSIX file does).
class MemorySave : public patch::FileSystem {
 public:
  MemorySave(std::vector<uint8_t> bytes, Events& events) : bytes(std::move(bytes)), events_(events) {}
  std::unique_ptr<patch::FileHandle> OpenExisting(const std::string&) override {
    return std::make_unique<Handle>(*this);
  }
  std::vector<uint8_t> bytes;

 private:
  class Handle : public patch::FileHandle {
   public:
    explicit Handle(MemorySave& save) : save_(save) {}
    int64_t Size() override { return static_cast<int64_t>(save_.bytes.size()); }
    void Seek(int64_t position) override { position_ = position; }
    int64_t Position() override { return position_; }
    size_t Read(uint8_t* buffer, size_t n) override {
      const int64_t size = Size();
      if (position_ >= size) return 0;
      if (n == 1) {
        *buffer = save_.bytes[static_cast<size_t>(position_++)];
        return 1;
      }
      const size_t count = std::min(n, static_cast<size_t>(size - position_));
      std::copy_n(save_.bytes.begin() + position_, count, buffer);
      position_ += static_cast<int64_t>(count);
      return count;
    }
    size_t Write(const uint8_t* buffer, size_t n) override {
      for (size_t i = 0; i < n; ++i, ++position_) {
        if (position_ >= Size()) save_.bytes.resize(static_cast<size_t>(position_) + 1);
        save_.bytes[static_cast<size_t>(position_)] = buffer[i];
        save_.events_.push_back("write " + std::to_string(position_) + " " + std::to_string(buffer[i]));
      }
      return n;
    }
    void Flush() override { save_.events_.push_back("flush"); }
    void Close() override {}

   private:
    MemorySave& save_;
    int64_t position_ = 0;
  };
  Events& events_;
};

class LoggedBoxes : public patch::PatchDialogs {
 public:
  explicit LoggedBoxes(Events& events) : events_(events) {}
  void ShowInformation(const std::string& text) override { events_.push_back("box " + text); }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }

 private:
  Events& events_;
};

// What one cascade left behind.
struct Run {
  Events events;
  int32_t hit_count = -1;
  int error = 0;  // EInOutError code, 0 when none
  std::vector<uint8_t> bytes;
};

enum class Cascade { kFast, kLiteral };

// Runs the cascade as the patch run does: open, position 0, size, the stage.
Run RunCascade(Cascade cascade, const std::vector<uint8_t>& save, const CascadeInput& input) {
  using Fn = void (*)(patch::PatchState&, patch::PatchDialogs&);
  static constexpr Fn kFast[] = {patch::SearchFunction1, patch::SearchFunction2, patch::SearchFunction3};
  static constexpr Fn kLiteral[] = {patch::testing::LiteralSearchFunction1,
                                    patch::testing::LiteralSearchFunction2,
                                    patch::testing::LiteralSearchFunction3};
  Run run;
  MemorySave files(save, run.events);
  LoggedBoxes boxes(run.events);
  patch::PatchState state;
  state.SaveFile.UseFileSystem(files);
  state.SaveFile.Open();
  state.SaveFile.Seek(0);
  state.SaveFileSize = static_cast<int32_t>(input.save_file_size.value_or(state.SaveFile.Size()));
  state.MoneyPattern = input.pattern;
  const size_t stage = static_cast<size_t>(input.stage) - 1;
  try {
    (cascade == Cascade::kFast ? kFast : kLiteral)[stage](state, boxes);
  } catch (const patch::EInOutError& error) {
    run.error = error.ErrorCode();
  }
  state.SaveFile.Close();
  run.hit_count = state.HitCount;
  run.bytes = std::move(files.bytes);
  return run;
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() {
    const uint16_t high = Byte();
    return static_cast<uint16_t>(high << 8 | Byte());
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct Case {
  std::vector<uint8_t> save;
  CascadeInput input;
};

Case Decode(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Case c;
  for (uint8_t& b : c.input.pattern) b = in.Byte();
  const uint8_t background = in.Byte();
  const uint16_t size_selector = in.Word();
  const int64_t save_size = size_selector < 0x2000 ? 40000 + 8 * int64_t{size_selector}
                                                   : 802900 + int64_t{size_selector} % 30000;
  const uint8_t flags = in.Byte();
  const int16_t size_change = static_cast<int16_t>(in.Word());
  if ((flags & 3) == 1) c.input.stage = Stage::k2;
  if ((flags & 3) == 2) c.input.stage = Stage::k3;
  if ((flags & 4) != 0 && size_change != 0) c.input.save_file_size = save_size + size_change;

  SaveBuilder save = SaveBuilder::Constant(static_cast<size_t>(save_size), background);
  save.WithPattern(c.input.pattern);
  const int64_t anchors[] = {
      patch::kRecordWindowFirst, patch::kRecordWindowLast, patch::kMirrorWindowFirst,
      patch::kMirrorWindowLast,  patch::kWholeFileMargin,  save_size - patch::kWholeFileMargin,
      save_size,                 65000,                    670000,
      20000,
  };
  constexpr size_t kAnchors = sizeof anchors / sizeof anchors[0];
  for (int placements = 0; in.More() && placements < 64; ++placements) {
    const uint8_t kind = in.Byte() % 9;
    const int64_t p = anchors[in.Byte() % kAnchors] + static_cast<int16_t>(in.Word());
    switch (kind) {
      case 0: save.Record(p); break;
      case 1: save.Mirror(p, true, false); break;
      case 2: save.Mirror(p, false, true); break;
      case 3: save.Mirror(p, true, true); break;
      case 4: save.Decoy(p); break;
      case 5: save.InstMarkerAt(p); break;
      case 6: save.LeadMarkerAt(p); break;
      case 7: save.TailMarkerAt(p); break;
      default: {
        std::vector<uint8_t> bytes(in.Byte() % 17);
        for (uint8_t& b : bytes) b = in.Byte();
        save.Put(p, bytes);
      }
    }
  }
  c.save = save.Bytes();
  return c;
}

std::string Describe(const Run& run) {
  std::string text = "HitCount " + std::to_string(run.hit_count) + ", error " +
                     std::to_string(run.error) + ", " +
                     std::to_string(run.bytes.size()) + " bytes; events:";
  for (const std::string& event : run.events) text += "\n  " + event;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Case c = Decode(data, size);
  const Run fast = RunCascade(Cascade::kFast, c.save, c.input);
  const Run literal = RunCascade(Cascade::kLiteral, c.save, c.input);
  if (fast.events != literal.events || fast.hit_count != literal.hit_count ||
      fast.error != literal.error || fast.bytes != literal.bytes) {
    std::fprintf(stderr, "cascade mismatch\nfast: %s\nliteral: %s\n", Describe(fast).c_str(),
                 Describe(literal).c_str());
    std::abort();
  }
  return 0;
}
