/*
 * Runs one stage of either search cascade over a save and gathers what the run left behind.
 * RunInMemory and RunOnDisk both go through RunOver, each passing a callback that carries out a
 * SaveChange on its own kind of save. RunOver puts a recording layer in front of the file system
 * and hands the stage a dialog object that writes to the same event log, so file events and
 * dialogs form one sequence. That object counts the dialogs and fires the changes due at each. The
 * final bytes are collected once RunOver has closed the save.
 */
#include "tests/patch/support/cascade_runner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "patch/errors.h"
#include "patch/file_system.h"
#include "patch/patch_dialogs.h"
#include "patch/save_file.h"
#include "patch/search.h"
#include "patch/state.h"
#include "tests/patch/support/literal_cascade.h"
#include "tests/patch/support/recording_files.h"
#include "tests/patch/support/save_builder.h"

namespace patch::testing {
namespace {

void RunStage(Cascade cascade, Stage stage, PatchState& state, PatchDialogs& dialogs) {
  using Fn = void (*)(PatchState&, PatchDialogs&);
  static constexpr Fn kFast[] = {SearchFunction1, SearchFunction2, SearchFunction3};
  static constexpr Fn kLiteral[] = {LiteralSearchFunction1, LiteralSearchFunction2, LiteralSearchFunction3};
  // Stages count from 1 and the tables from 0, so Stage::k3 picks entry 2; both tables must stay
  // in stage order.
  const int index = static_cast<int>(stage) - 1;
  (cascade == Cascade::kFast ? kFast : kLiteral)[index](state, dialogs);
}

// Logs every dialog and, while it is open, makes the changes meant for it.
class ChangingDialogs : public PatchDialogs {
 public:
  // Holds references only, so the log, the changes and the callback must outlive this object, as
  // they do in RunOver.
  ChangingDialogs(EventLog& log, const std::vector<SaveChange>& changes, const ChangeSave& change)
      : log_(log), changes_(changes), change_(change) {}
  void ShowInformation(const std::string& text) override {
    log_.push_back(BoxEvent(text));
    WhileOpen();
  }
  bool InputQuery(const std::string&, const std::string&, std::string&) override {
    log_.push_back(QueryEvent());
    WhileOpen();
    return false;
  }

 private:
  // Boxes and the query share one numbering: when a query comes first it is dialog 0 and the first
  // box is dialog 1. Changes with the same number are applied in list order, and one whose number
  // is never reached has no effect.
  void WhileOpen() {
    for (const SaveChange& c : changes_) {
      if (c.at_dialog == dialogs_) change_(c);
    }
    ++dialogs_;
  }
  EventLog& log_;
  const std::vector<SaveChange>& changes_;
  const ChangeSave& change_;
  size_t dialogs_ = 0;
};

}  // namespace

// NOLINTNEXTLINE(misc-no-recursion): a move of the copies applies plain rewrites, which recurse no further
void ApplyChange(const SaveChange& change, std::vector<uint8_t>& save) {
  switch (change.kind) {
    case SaveChange::Kind::kRewrite:
      for (size_t i = 0; i < change.bytes.size(); ++i) {
        const int64_t at = change.position + static_cast<int64_t>(i);
        // Bytes falling outside the save are dropped one by one, so the size never changes: four
        // bytes at position -2 leave only the last two, at offsets 0 and 1.
        if (at >= 0 && std::cmp_less(at, save.size())) save[static_cast<size_t>(at)] = change.bytes[i];
      }
      break;
    case SaveChange::Kind::kShorten:
      // A negative position empties the save, and one past the end leaves it as it is, since
      // resize must not grow it here.
      save.resize(std::min(save.size(), static_cast<size_t>(std::max<int64_t>(0, change.position))));
      break;
    case SaveChange::Kind::kLengthen:
      save.insert(save.end(), change.bytes.begin(), change.bytes.end());
      break;
    case SaveChange::Kind::kReplace:
    case SaveChange::Kind::kRenameOver:
      save = change.bytes;
      break;
    case SaveChange::Kind::kMoveCopies: {
      const size_t n = change.bytes.size();
      std::vector<int64_t> copies;
      // Steps one byte at a time, so overlapping copies are found too. All positions are gathered
      // before anything is written, so the rewrites below cannot add or hide a match.
      for (size_t p = 0; n > 0 && p + n <= save.size(); ++p) {
        if (std::equal(change.bytes.begin(), change.bytes.end(), save.begin() + static_cast<std::ptrdiff_t>(p))) {
          copies.push_back(static_cast<int64_t>(p));
        }
      }
      if (change.position >= 0) {
        // An index past the last copy leaves the save unchanged.
        if (std::cmp_greater_equal(change.position, copies.size())) break;
        copies = {copies[static_cast<size_t>(change.position)]};
      }
      // Differs from the pattern in its first byte at least, even when 0xFF wraps to 0x00, so the
      // old place no longer matches.
      const std::vector<uint8_t> spoilt(n, static_cast<uint8_t>(change.bytes[0] + 1));
      // Every copy is spoilt before any is written again. With copies at 10 and 14 and a shift of
      // 4, doing both steps copy by copy would spoil the first one just after it arrived at 14.
      for (const int64_t p : copies) ApplyChange({0, SaveChange::Kind::kRewrite, p, spoilt}, save);
      if (change.shift == 0) break;
      for (const int64_t p : copies) ApplyChange({0, SaveChange::Kind::kRewrite, p + change.shift, change.bytes}, save);
      break;
    }
  }
}

std::string Describe(const SaveChange& change) {
  const std::string count = std::to_string(change.bytes.size()) + " bytes";
  std::string what;
  switch (change.kind) {
    case SaveChange::Kind::kRewrite:
      what = "rewrite " + count + " at " + std::to_string(change.position);
      break;
    case SaveChange::Kind::kShorten:
      what = "shorten to " + std::to_string(change.position);
      break;
    case SaveChange::Kind::kLengthen:
      what = "lengthen by " + count;
      break;
    case SaveChange::Kind::kReplace:
      what = "replace by " + count;
      break;
    case SaveChange::Kind::kRenameOver:
      what = "rename a new file of " + count + " over it";
      break;
    case SaveChange::Kind::kMoveCopies:
      // Position 1 with shift 8 reads "move copy 1 by 8"; position -1 with shift 0 reads "remove
      // every copy".
      what = std::string(change.shift == 0 ? "remove " : "move ") +
             (change.position < 0 ? "every copy" : "copy " + std::to_string(change.position)) +
             (change.shift == 0 ? "" : " by " + std::to_string(change.shift));
      break;
  }
  return what + " at dialog " + std::to_string(change.at_dialog);
}

std::string QueryEvent() { return "query"; }

CascadeRun RunOver(Cascade cascade, FileSystem& files, const CascadeInput& input, const ChangeSave& change) {
  // Calling an empty std::function would throw only once a dialog opened, so the mismatch is
  // refused before the save is touched.
  if (!input.changes.empty() && !change) throw std::logic_error("changes to a save that cannot be changed");
  CascadeRun run;
  // Declared before the state that uses it, so it is destroyed after it.
  RecordingFileSystem recording(files, run.events);
  ChangingDialogs dialogs(run.events, input.changes, change);
  PatchState state;
  state.SaveFile.UseFileSystem(recording);
  state.SaveFile.Open();
  state.SaveFile.Seek(0);
  const int64_t size = state.SaveFile.Size();
  // The size is fixed here, before any dialog, so a change made while one is open leaves
  // SaveFileSize at the earlier value.
  state.SaveFileSize = static_cast<int32_t>(input.save_file_size.value_or(size));
  state.MoneyPattern = input.pattern;
  state.HitCount = 0;
  // Only the query and the stage are covered: a failure to open, measure or close the save goes on
  // to the caller instead of into run.error.
  try {
    if (input.query) {
      std::string typed;
      dialogs.InputQuery("", "", typed);
    }
    RunStage(cascade, input.stage, state, dialogs);
  } catch (const EInOutError& e) {
    run.error = e.ErrorCode();
  }
  // Reached after a caught failure as well, so the hit count and calls are also reported for a run
  // that broke off.
  state.SaveFile.Close();
  run.hit_count = state.HitCount;
  run.calls = recording.calls;
  return run;
}

CascadeRun RunInMemory(Cascade cascade, const std::vector<uint8_t>& save, const CascadeInput& input) {
  MemoryFileSystem memory(save);
  CascadeRun run = RunOver(cascade, memory, input, [&](const SaveChange& change) {
    if (change.kind == SaveChange::Kind::kRenameOver) {
      // A rename has to go through the file system object, which keeps the replaced file apart for
      // Unlinked; the other kinds edit the contents in place.
      memory.RenameOver(change.bytes);
    } else {
      ApplyChange(change, memory.Contents());
    }
  });
  run.bytes = std::move(memory.Contents());
  run.unlinked = memory.Unlinked();
  return run;
}

namespace {

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The flush brings a late write error to light here, where the destructor would swallow it; a
  // failed open also ends in this throw.
  if (!out.flush()) throw std::runtime_error("cannot write " + name);
}

}  // namespace

CascadeRun RunOnDisk(Cascade cascade, const CascadeInput& input) {
  std::vector<std::string> unlinked;
  CascadeRun run = RunOver(cascade, SystemFileSystem(), input, [&](const SaveChange& change) {
    if (change.kind == SaveChange::Kind::kRenameOver) {
      // Numbered from the files already kept, so the first rename keeps X0.SAV.unlinked-1 and the
      // second X0.SAV.unlinked-2.
      const std::string kept = std::string(kSaveFileName) + ".unlinked-" + std::to_string(unlinked.size() + 1);
      const std::string fresh = std::string(kSaveFileName) + ".new";
      WriteFile(fresh, change.bytes);
      // The second name must exist before the rename, which takes the old file's only other name
      // away.
      std::filesystem::create_hard_link(kSaveFileName, kept);
      unlinked.push_back(kept);
      std::filesystem::rename(fresh, kSaveFileName);
      return;
    }
    std::vector<uint8_t> bytes = ReadWholeFile(kSaveFileName);
    ApplyChange(change, bytes);
    // Emptied and written again: the same file, as the open save sees it.
    WriteFile(kSaveFileName, bytes);
  });
  run.bytes = ReadWholeFile(kSaveFileName);
  // Goes in order of renaming, which gives the oldest file first.
  for (const std::string& name : unlinked) {
    run.unlinked.push_back(ReadWholeFile(name));
    std::filesystem::remove(name);
  }
  return run;
}

}  // namespace patch::testing
