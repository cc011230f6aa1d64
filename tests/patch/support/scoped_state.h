// Scope guards for the program-wide patch state (patch::ProgramState()) and
// any other PatchState or TSaveFile a test changes: what they change is put
// back when the guard goes, also when the test fails or throws half-way.
#pragma once

#include <array>
#include <cstdint>

#include "patch/errors.h"
#include "patch/file_system.h"
#include "patch/save_file.h"
#include "patch/state.h"

namespace patch::testing {

// Closes `save` if it is open, quietly: a test that failed half-way may have
// left it open, and its handle must not outlive the file system it came from.
inline void CloseQuietly(TSaveFile& save) noexcept {
  if (!save.IsOpen()) return;
  try {
    save.Close();
  } catch (const EInOutError&) {  // NOLINT(bugprone-empty-catch): quietly, as the name says
    // closed all the same
  }
}

// `files` is where `save` opens X0.SAV while the guard lives (save must be
// closed). Afterwards the save file is closed and uses the file system it
// used before. Declare the guard after `files`, so that it goes first.
class ScopedFileSystem {
 public:
  ScopedFileSystem(TSaveFile& save, FileSystem& files) : save_(save), previous_(save.Files()) {
    CloseQuietly(save_);
    save_.UseFileSystem(files);
  }
  ~ScopedFileSystem() {
    CloseQuietly(save_);
    save_.UseFileSystem(previous_);
  }
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  TSaveFile& save_;
  FileSystem& previous_;
};

// `state` as at start-up (nothing chosen, all counts 0, the save file closed)
// while the guard lives; afterwards its values and its save file's file
// system are back and the save file is closed.
class ScopedPatchState {
 public:
  explicit ScopedPatchState(PatchState& state = ProgramState())
      : state_(state),
        selected_(state.SelectedPatchPoint),
        size_(state.SaveFileSize),
        hits_(state.HitCount),
        pattern_(state.MoneyPattern),
        files_(state.SaveFile.Files()) {
    CloseQuietly(state_.SaveFile);
    state_.SelectedPatchPoint = 0;
    state_.SaveFileSize = 0;
    state_.HitCount = 0;
    state_.MoneyPattern = {};
  }
  ~ScopedPatchState() {
    CloseQuietly(state_.SaveFile);
    state_.SaveFile.UseFileSystem(files_);
    state_.SelectedPatchPoint = selected_;
    state_.SaveFileSize = size_;
    state_.HitCount = hits_;
    state_.MoneyPattern = pattern_;
  }
  ScopedPatchState(const ScopedPatchState&) = delete;
  ScopedPatchState& operator=(const ScopedPatchState&) = delete;

 private:
  PatchState& state_;
  uint8_t selected_;
  int32_t size_;
  int32_t hits_;
  std::array<uint8_t, 4> pattern_;
  FileSystem& files_;
};

}  // namespace patch::testing
