// The money patch's search cascade done the slow, literal way: every byte
// through one TSaveFile::ReadByte, the file positioned again after every
// first-byte match and after every candidate's marker tests. It is the
// reference the block-reading cascade (patch/search.h) is compared against
// in tests and benchmarks; it reads and writes the same state and shows the
// same boxes, and flushes the save right before "Patch O.K!" as well.
#pragma once

#include "patch/patch_dialogs.h"
#include "patch/state.h"

namespace patch::testing {

void LiteralSearchFunction1(PatchState& state, PatchDialogs& dialogs);
void LiteralSearchFunction2(PatchState& state, PatchDialogs& dialogs);
void LiteralSearchFunction3(PatchState& state, PatchDialogs& dialogs);

}  // namespace patch::testing
