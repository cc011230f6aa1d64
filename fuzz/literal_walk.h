// The cascade fuzzer's reference: the byte-by-byte cascade (LiteralCascade)
// walking a save held in memory, one inlined byte operation per byte, with
// TSaveFile's failures. Built without sanitizers or coverage: it is the
// yardstick, not what is being tested, and the per-byte checks would cost
// more than everything else in a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "patch/patch_dialogs.h"
#include "patch/state.h"
#include "tests/patch/support/cascade_runner.h"

namespace xbtf_fuzz {

// Dialogs, writes and flushes in the order they came.
using Events = std::vector<std::string>;

// "write <position> <byte in decimal>".
std::string WriteEvent(int64_t position, uint8_t byte);

// Runs `stage` of the literal cascade with `state`'s HitCount, SaveFileSize
// and MoneyPattern over `bytes` as X0.SAV (state.SaveFile is not touched):
// writes go into `bytes` and, like flushes, into `events`; the dialogs are
// `dialogs`, which may change `bytes`, or set `renamed_over` (from then on
// X0.SAV is another file than `bytes`), while a box is open. Adds 1 to
// `name_checks` each time the walk asks whether X0.SAV is still the open
// file. Throws EInOutError as TSaveFile would (100 read beyond the end, 38
// a write of bytes not all there).
void LiteralWalk(patch::PatchState& state, std::vector<uint8_t>& bytes, const bool& renamed_over, size_t& name_checks,
                 Events& events, patch::PatchDialogs& dialogs, patch::testing::Stage stage);

}  // namespace xbtf_fuzz
