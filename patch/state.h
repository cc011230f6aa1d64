// The patch state: what a patch run works on. One instance lives for the
// whole run of the program (ProgramState()); nothing of it is ever stored.
#pragma once

#include <array>
#include <cstdint>

#include "patch/save_file.h"

namespace patch {

struct PatchState {
  // The patch point chosen last: 0 none, 1 the money patch, 2 to 18 empty.
  uint8_t SelectedPatchPoint = 0;
  // X0.SAV: closed, or open with a current position, only during a patch run.
  TSaveFile SaveFile;
  // Size of X0.SAV when the current or last patch run opened it.
  int32_t SaveFileSize = 0;
  // Matches the money patch counted last.
  int32_t HitCount = 0;
  // The four bytes the money patch searches for, in file order.
  std::array<uint8_t, 4> MoneyPattern{};
};

// The program's one patch state.
PatchState& ProgramState();

}  // namespace patch
