// Runs the search cascade (the block-reading one or the byte-by-byte
// reference) over a save held in memory or in X0.SAV of the current folder,
// and returns everything a run leaves behind: the boxes, writes and flushes
// in order, HitCount, the failure code, the save's bytes and the number of
// requests that reached the file system. The save can be changed behind the
// cascade's back while any of its dialogs is open, as the game or another
// program may do while the player reads a box: in place, or by a new file
// renamed over X0.SAV.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/patch/support/recording_files.h"

namespace patch::testing {

enum class Cascade { kFast, kLiteral };
enum class Stage { k1 = 1, k2 = 2, k3 = 3 };

struct CascadeRun {
  EventLog events;
  int32_t hit_count = -1;
  std::optional<int> error;    // EInOutError code, when the run failed
  std::vector<uint8_t> bytes;  // of the file named X0.SAV at the end
  // The files that a kRenameOver put out of X0.SAV's name, oldest first,
  // with what the run wrote to them.
  std::vector<std::vector<uint8_t>> unlinked;
  FileCalls calls;
};

// What another program does to the save while a dialog is open.
struct SaveChange {
  enum class Kind {
    kRewrite,   // `bytes` written over the save from `position` on (cut at its end)
    kShorten,   // the save cut to `position` bytes (if it is longer)
    kLengthen,  // `bytes` appended
    kReplace,   // the save emptied and `bytes` written: new content, new size
    // The copies of `bytes` (the four bytes of the pattern) in the save
    // moved `shift` bytes on: the one with index `position` in file order,
    // or every one when `position` is -1. A copy is spoilt where it was
    // (each byte made bytes[0] + 1), then written again where it goes (cut
    // at the ends of the save); a shift of 0 only spoils: the copy is gone.
    kMoveCopies,
    // A new file holding `bytes` renamed over X0.SAV, as a program that
    // saves safely does: the name leads to the new file, the open save
    // still holds the old one. On a plain byte vector (ApplyChange) it is
    // what the name shows: the save becomes `bytes`.
    kRenameOver,
  };
  // The dialog while which it happens, counted from 0 over the query (when
  // the run shows one) and every box, in order.
  size_t at_dialog = 0;
  Kind kind = Kind::kRewrite;
  int64_t position = 0;
  std::vector<uint8_t> bytes;
  int64_t shift = 0;  // kMoveCopies
};

// `save` as the change leaves it.
void ApplyChange(const SaveChange& change, std::vector<uint8_t>& save);
// "rewrite 12 bytes at 540000 at dialog 2", for test messages.
std::string Describe(const SaveChange& change);

struct CascadeInput {
  std::array<uint8_t, 4> pattern{};
  // SaveFileSize as the patch run took it; the save's own size when empty.
  // A larger value is a save that another program shortened since.
  std::optional<int64_t> save_file_size = std::nullopt;
  Stage stage = Stage::k1;
  // Shows the money query (an event "query") between measuring the save
  // and the stage, as the money patch does.
  bool query = false;
  // Applied in order while their dialogs are open.
  // NOLINTNEXTLINE(readability-redundant-member-init): lets a row leave it out under -Wmissing-field-initializers
  std::vector<SaveChange> changes = {};
};

// The event that the query leaves in the log.
std::string QueryEvent();

// Over X0.SAV as `files` opens it; `bytes` and `unlinked` stay empty.
// `change` carries out a SaveChange on that X0.SAV; it may be empty when
// input.changes is.
using ChangeSave = std::function<void(const SaveChange&)>;
CascadeRun RunOver(Cascade cascade, FileSystem& files, const CascadeInput& input, const ChangeSave& change = {});
// Over a copy of `save` held in memory.
CascadeRun RunInMemory(Cascade cascade, const std::vector<uint8_t>& save, const CascadeInput& input);
// Over X0.SAV in the current folder, through the system's files; the file
// is left as the run left it. Changes rewrite the file in place (its
// identity stays, as the open save sees it), but for kRenameOver: the new
// bytes go to X0.SAV.new, which is renamed over X0.SAV (POSIX rename; on
// Windows the open save refuses it, and the change throws). The old file is
// first given a second name, X0.SAV.unlinked-<n> (n from 1), through which
// `unlinked` is read after the run; those names are removed then.
CascadeRun RunOnDisk(Cascade cascade, const CascadeInput& input);

}  // namespace patch::testing
