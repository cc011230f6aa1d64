/*
 * Runs the reference cascade on the state's own save file from a chosen stage; stages 1 and 2 call
 * the next one themselves when their hits are not one clear pair.
 */
#include "tests/patch/support/literal_cascade.h"

#include "patch/patch_dialogs.h"
#include "patch/save_file.h"
#include "patch/state.h"

namespace patch::testing {

void LiteralSearchFunction1(PatchState& state, PatchDialogs& dialogs) {
  LiteralCascade<TSaveFile>(state, state.SaveFile, dialogs).Stage1();
}

void LiteralSearchFunction2(PatchState& state, PatchDialogs& dialogs) {
  LiteralCascade<TSaveFile>(state, state.SaveFile, dialogs).Stage2();
}

void LiteralSearchFunction3(PatchState& state, PatchDialogs& dialogs) {
  LiteralCascade<TSaveFile>(state, state.SaveFile, dialogs).Stage3();
}

}  // namespace patch::testing
