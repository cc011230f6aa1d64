/*
 * Builds the shared patch state on the first call, then reuses it.
 */
#include "patch/state.h"

namespace patch {

PatchState& ProgramState() {
  static PatchState state;
  return state;
}

}  // namespace patch
