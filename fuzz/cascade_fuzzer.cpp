// libFuzzer target: the money patch's search cascade against its literal,
// byte-by-byte reference. The input becomes a save held in memory, a search
// pattern and changes that another program makes to the save while one of
// the run's dialogs is open; both cascades run over the same save with the
// same changes and must leave the same dialogs, writes and flushes in the
// same order, the same HitCount, the same failure (or none), the same
// bytes and as many questions whether X0.SAV is still the open file.
//
// The block-reading cascade runs as the program runs it: through TSaveFile
// over a FileSystem whose X0.SAV is held in memory. The reference walks the
// same bytes in memory (literal_walk.h), so that one input costs a few
// milliseconds.
//
// Input layout (missing bytes read as 0):
//   0..3   the four bytes of MoneyPattern
//   4      the background byte of the save
//   5..6   the save's size: below 0x2000 a short save of 40000 + 8n bytes
//          (too short for stage 1, or handing over early), else one of
//          802900 .. 832899 bytes, so that every stage runs. In these long
//          saves a background equal to the pattern's first byte is taken
//          as the next byte value: every position a first-byte match over
//          800 KB made an input cost ten times as much, and half the corpus
//          drifted there. (Short saves keep it; placed runs of such bytes
//          and the differential test's saves of that one byte cover it.)
//   7      bits 0-1: the stage called first (stage 1 unless 1 or 2);
//          bit 2: SaveFileSize differs from the real size (a save that
//          another program shortened or lengthened), by bytes 8..9;
//          bit 3: changes to the save follow
//   8..9   that difference, signed
//   then,  with bit 3: a count (0..3) and that many changes, each: the
//          dialog it happens at (0 the money query, then the boxes in
//          order), kind, anchor, offset (2 bytes, signed), amount. Kinds:
//          a copy of the pattern written at the place, the pattern's first
//          bytes spoilt there (amount of them), the save cut there, the
//          save lengthened by amount * 1024 + 1 bytes of background, the
//          save replaced by a new one as large as the place, holding two
//          copies of the pattern at the edges of stage 3's range + amount,
//          the copies of the pattern found in the save moved (amount: which
//          copy, every one or one of the first three, and by -4 .. 4 bytes,
//          0 removing it) wherever they are, so that a change can strike
//          the very copies that stage 3 has reported in its position boxes,
//          or a new file renamed over X0.SAV (amount even: holding the
//          save's bytes as generated, so that only the file differs; odd:
//          a new save as for a replacement). After a rename-over the open
//          save still holds the old file, and later changes go to the new
//          one.
//   then   placements, each: kind, anchor, offset (2 bytes, signed), and
//          for kind "bytes" a count and that many bytes. Kinds: money
//          record, mirror with LeadMarker, mirror with TailMarker, mirror
//          with both, plain copy, InstMarker, LeadMarker, TailMarker, bytes.
//          Anchors are the edges and middles of the ranges the cascade
//          scans and the first positions of their later blocks, so the
//          placements land where the stages look.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/literal_walk.h"
#include "patch/errors.h"
#include "patch/file_system.h"
#include "patch/patch_dialogs.h"
#include "patch/search.h"
#include "patch/state.h"
#include "tests/patch/support/cascade_runner.h"
#include "tests/patch/support/save_builder.h"

namespace {

using patch::testing::CascadeInput;
using patch::testing::SaveBuilder;
using patch::testing::SaveChange;
using patch::testing::Stage;

using xbtf_fuzz::Events;
using xbtf_fuzz::WriteEvent;

// What X0.SAV names: the file the run opened until another file is renamed
// over it, then that other file.
struct SaveName {
  bool renamed_over = false;
  std::vector<uint8_t> other;  // the file renamed over X0.SAV
};

// X0.SAV held in memory behind the FileSystem interface, for the
// block-reading cascade: reads stop at the end, writes note themselves in
// the event log (and would extend the save, as a POSIX file does). The
// handle holds `bytes`; it is no longer what X0.SAV names once `name` says
// so.
class MemorySave : public patch::FileSystem {
 public:
  MemorySave(std::vector<uint8_t>& bytes, const SaveName& name, size_t& name_checks, Events& events)
      : bytes_(bytes), name_(name), name_checks_(name_checks), events_(events) {}
  std::unique_ptr<patch::FileHandle> OpenExisting(const std::string&) override {
    return std::make_unique<Handle>(*this);
  }

 private:
  class Handle : public patch::FileHandle {
   public:
    explicit Handle(MemorySave& save) : save_(save) {}
    int64_t Size() override { return static_cast<int64_t>(save_.bytes_.size()); }
    void Seek(int64_t position) override { position_ = position; }
    int64_t Position() override { return position_; }
    size_t Read(uint8_t* buffer, size_t n) override {
      const int64_t size = Size();
      if (position_ >= size) return 0;
      const size_t count = std::min(n, static_cast<size_t>(size - position_));
      std::copy_n(save_.bytes_.begin() + position_, count, buffer);
      position_ += static_cast<int64_t>(count);
      return count;
    }
    size_t Write(const uint8_t* buffer, size_t n) override {
      for (size_t i = 0; i < n; ++i, ++position_) {
        if (position_ >= Size()) save_.bytes_.resize(static_cast<size_t>(position_) + 1);
        save_.bytes_[static_cast<size_t>(position_)] = buffer[i];
        save_.events_.push_back(WriteEvent(position_, buffer[i]));
      }
      return n;
    }
    void Flush() override { save_.events_.emplace_back("flush"); }
    bool StillNamed() override {
      ++save_.name_checks_;
      return !save_.name_.renamed_over;
    }
    void Close() override {}

   private:
    MemorySave& save_;
    int64_t position_ = 0;
  };
  std::vector<uint8_t>& bytes_;
  const SaveName& name_;
  size_t& name_checks_;
  Events& events_;
};

// Logs every dialog and makes the changes meant for it while it is open: to
// `save`, or after a rename-over to the file renamed over it.
class ChangingDialogs : public patch::PatchDialogs {
 public:
  ChangingDialogs(Events& events, std::vector<uint8_t>& save, SaveName& name, const std::vector<SaveChange>& changes)
      : events_(events), save_(save), name_(name), changes_(changes) {}
  void ShowInformation(const std::string& text) override {
    events_.push_back("box " + text);
    WhileOpen();
  }
  bool InputQuery(const std::string&, const std::string&, std::string&) override {
    events_.emplace_back("query");
    WhileOpen();
    return false;
  }

 private:
  void WhileOpen() {
    for (const SaveChange& change : changes_) {
      if (change.at_dialog != dialogs_) continue;
      if (change.kind == SaveChange::Kind::kRenameOver) {
        name_.renamed_over = true;
        name_.other = change.bytes;
      } else {
        patch::testing::ApplyChange(change, name_.renamed_over ? name_.other : save_);
      }
    }
    ++dialogs_;
  }
  Events& events_;
  std::vector<uint8_t>& save_;
  SaveName& name_;
  const std::vector<SaveChange>& changes_;
  size_t dialogs_ = 0;
};

// What one cascade left behind; the save's bytes are left where the caller
// said.
struct Run {
  Events events;
  int32_t hit_count = -1;
  int error = 0;  // EInOutError code, 0 when none
  SaveName name;
  size_t name_checks = 0;  // questions whether X0.SAV is still the open file
};

enum class Cascade { kFast, kLiteral };

// Runs the cascade as the patch run does: open, position 0, size, the money
// query, the stage, over a copy of `save` in `bytes`. `bytes` is kept from
// input to input, so that its memory is reused: a fresh allocation of a
// save's size costs more in page faults than a cascade.
Run RunCascade(Cascade cascade, const std::vector<uint8_t>& save, const CascadeInput& input,
               std::vector<uint8_t>& bytes) {
  using Fn = void (*)(patch::PatchState&, patch::PatchDialogs&);
  static constexpr Fn kFast[] = {patch::SearchFunction1, patch::SearchFunction2, patch::SearchFunction3};
  Run run;
  bytes.assign(save.begin(), save.end());
  MemorySave files(bytes, run.name, run.name_checks, run.events);
  ChangingDialogs dialogs(run.events, bytes, run.name, input.changes);
  patch::PatchState state;
  state.SaveFile.UseFileSystem(files);
  state.SaveFile.Open();
  state.SaveFile.Seek(0);
  state.SaveFileSize = static_cast<int32_t>(input.save_file_size.value_or(state.SaveFile.Size()));
  state.MoneyPattern = input.pattern;
  const size_t stage = static_cast<size_t>(input.stage) - 1;
  try {
    std::string typed;
    dialogs.InputQuery("", "", typed);
    if (cascade == Cascade::kFast) {
      kFast[stage](state, dialogs);
    } else {
      // state.SaveFile is open all the same, as the patch run leaves it, but
      // the reference walks `bytes` directly.
      xbtf_fuzz::LiteralWalk(state, bytes, run.name.renamed_over, run.name_checks, run.events, dialogs, input.stage);
    }
  } catch (const patch::EInOutError& error) {
    run.error = error.ErrorCode();
  }
  state.SaveFile.Close();
  run.hit_count = state.HitCount;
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
  std::vector<uint8_t>& save;  // kept from input to input, see RunCascade
  CascadeInput input;
};

// The edges and middles of the ranges the cascade scans, and where their
// later blocks begin, in a save of `save_size` bytes.
std::vector<int64_t> Anchors(int64_t save_size) {
  constexpr int64_t kBlock = patch::kScanBlockPositions;
  return {patch::kRecordWindowFirst,
          patch::kRecordWindowLast,
          patch::kMirrorWindowFirst,
          patch::kMirrorWindowLast,
          patch::kWholeFileMargin,
          save_size - patch::kWholeFileMargin,
          save_size,
          65000,
          670000,
          20000,
          patch::kMirrorWindowFirst + kBlock,
          patch::kWholeFileMargin + kBlock,
          patch::kWholeFileMargin + 2 * kBlock,
          patch::kWholeFileMargin + 3 * kBlock};
}

int64_t Place(Reader& in, const std::vector<int64_t>& anchors) {
  const int64_t anchor = anchors[in.Byte() % anchors.size()];
  return anchor + static_cast<int16_t>(in.Word());
}

// `own_save` is set for a rename-over of a file holding the save's own
// bytes, which Decode fills in once the save is built.
SaveChange DecodeChange(Reader& in, const CascadeInput& input, uint8_t background, const std::vector<int64_t>& anchors,
                        bool& own_save) {
  SaveChange change;
  change.at_dialog = in.Byte() % 8;
  const uint8_t kind = in.Byte() % 7;
  const int64_t p = Place(in, anchors);
  const uint8_t amount = in.Byte();
  const std::vector<uint8_t> pattern(input.pattern.begin(), input.pattern.end());
  change.position = p;
  switch (kind) {
    case 0:
      change.kind = SaveChange::Kind::kRewrite;
      change.bytes = pattern;
      break;
    case 1:
      change.kind = SaveChange::Kind::kRewrite;
      change.bytes.assign(1 + amount % 4, static_cast<uint8_t>(input.pattern[0] + 1));
      break;
    case 2:
      change.kind = SaveChange::Kind::kShorten;
      break;
    case 3:
      change.kind = SaveChange::Kind::kLengthen;
      change.bytes.assign(size_t{amount} * 1024 + 1, background);
      break;
    case 5:
      change.kind = SaveChange::Kind::kMoveCopies;
      change.bytes = pattern;
      change.position = amount % 4 - 1;  // every copy, or the first, second or third
      change.shift = amount / 4 % 9 - 4;
      break;
    case 6:
      change.kind = SaveChange::Kind::kRenameOver;
      own_save = amount % 2 == 0;
      if (own_save) break;
      [[fallthrough]];
    default: {
      if (kind != 6) change.kind = SaveChange::Kind::kReplace;
      const int64_t size = std::clamp<int64_t>(p, 0, 900000);
      SaveBuilder save = SaveBuilder::Constant(static_cast<size_t>(size), background);
      save.WithPattern(input.pattern)
          .Decoy(patch::kWholeFileMargin + amount)
          .Decoy(size - patch::kWholeFileMargin - amount);
      change.bytes = save.Bytes();
    }
  }
  return change;
}

Case Decode(const uint8_t* data, size_t size, std::vector<uint8_t>& storage) {
  Reader in(data, size);
  Case c{storage, {}};
  for (uint8_t& b : c.input.pattern) b = in.Byte();
  uint8_t background = in.Byte();
  const uint16_t size_selector = in.Word();
  const bool long_save = size_selector >= 0x2000;
  const int64_t save_size = long_save ? 802900 + int64_t{size_selector} % 30000 : 40000 + 8 * int64_t{size_selector};
  if (long_save && background == c.input.pattern[0]) background = static_cast<uint8_t>(background + 1);
  const uint8_t flags = in.Byte();
  const int16_t size_change = static_cast<int16_t>(in.Word());
  if ((flags & 3) == 1) c.input.stage = Stage::k2;
  if ((flags & 3) == 2) c.input.stage = Stage::k3;
  if ((flags & 4) != 0 && size_change != 0) c.input.save_file_size = save_size + size_change;

  const std::vector<int64_t> anchors = Anchors(save_size);
  std::vector<size_t> with_own_save;  // rename-overs of the save's own bytes
  if ((flags & 8) != 0) {
    for (int changes = in.Byte() % 4; changes > 0; --changes) {
      bool own_save = false;
      c.input.changes.push_back(DecodeChange(in, c.input, background, anchors, own_save));
      if (own_save) with_own_save.push_back(c.input.changes.size() - 1);
    }
  }

  SaveBuilder save = SaveBuilder::Constant(static_cast<size_t>(save_size), background, std::move(storage));
  save.WithPattern(c.input.pattern);
  for (int placements = 0; in.More() && placements < 64; ++placements) {
    const uint8_t kind = in.Byte() % (SaveBuilder::kPlacements + 1);
    const int64_t p = Place(in, anchors);
    if (kind < SaveBuilder::kPlacements) {
      save.Place(static_cast<SaveBuilder::Placement>(kind), p);
      continue;
    }
    std::vector<uint8_t> bytes(in.Byte() % 17);
    for (uint8_t& b : bytes) b = in.Byte();
    save.Put(p, bytes);
  }
  storage = save.Release();
  for (const size_t i : with_own_save) c.input.changes[i].bytes = storage;
  return c;
}

std::string Describe(const Case& c, const Run& run, const std::vector<uint8_t>& bytes) {
  std::string text =
      "HitCount " + std::to_string(run.hit_count) + ", error " + std::to_string(run.error) + ", " +
      std::to_string(run.name_checks) + " name checks, " + std::to_string(bytes.size()) + " bytes" +
      (run.name.renamed_over ? ", another file of " + std::to_string(run.name.other.size()) + " bytes renamed over it"
                             : std::string()) +
      "; events:";
  for (const std::string& event : run.events) text += "\n  " + event;
  for (const SaveChange& change : c.input.changes) text += "\n  change: " + patch::testing::Describe(change);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> save, fast_bytes, literal_bytes;
  const Case c = Decode(data, size, save);
  const Run fast = RunCascade(Cascade::kFast, c.save, c.input, fast_bytes);
  const Run literal = RunCascade(Cascade::kLiteral, c.save, c.input, literal_bytes);
  if (fast.events != literal.events || fast.hit_count != literal.hit_count || fast.error != literal.error ||
      fast_bytes != literal_bytes || fast.name.renamed_over != literal.name.renamed_over ||
      fast.name.other != literal.name.other || fast.name_checks != literal.name_checks) {
    std::fprintf(stderr, "cascade mismatch\nfast: %s\nliteral: %s\n", Describe(c, fast, fast_bytes).c_str(),
                 Describe(c, literal, literal_bytes).c_str());
    std::abort();
  }
  return 0;
}
