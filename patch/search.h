// The money patch's search cascade: three stages of decreasing strictness
// that find the money record and its mirror in the open save, overwrite both
// with PatchByte and report the positions in information boxes.
#pragma once

#include <cstdint>

#include "patch/patch_dialogs.h"
#include "patch/state.h"

namespace patch {

inline constexpr uint8_t PatchByte = 0x64;

// Layout of the two money copies in a save.
inline constexpr int32_t kRecordWindowFirst = 45000;
inline constexpr int32_t kRecordWindowLast = 85000;
inline constexpr int32_t kMirrorWindowFirst = 540000;
inline constexpr int32_t kMirrorWindowLast = 803000;
inline constexpr int32_t kWholeFileMargin = 500;  // stages 2 and 3 scan 500 .. size - 500
inline constexpr int32_t kInstMarkerOffset = 332;
inline constexpr uint8_t kInstMarker[4] = {0x49, 0x4E, 0x53, 0x54};  // "INST"
inline constexpr int32_t kLeadMarkerOffset = -215;
inline constexpr uint8_t kLeadMarker[3] = {0x0F, 0x42, 0x40};
inline constexpr int32_t kTailMarkerOffset = 14;
inline constexpr uint8_t kTailMarker[2] = {0x66, 0x09};

// Box texts of the cascade.
inline constexpr const char* kStartStage2 = "2te Suchfunktion bitte starten!";
inline constexpr const char* kStartStage3 = "3te Suchfunktion bitte starten!";
inline constexpr const char* kNotFound =
    "Patchadr. nicht eindeudig gefunden! Bitte nochmals mit anderen Wert versuchen.";
inline constexpr const char* kFirstPosition = "1te gefundene Patchadr: ";
inline constexpr const char* kSecondPosition = "2te gefundene Patchadr: ";
inline constexpr const char* kPatchOk = "Patch O.K!";

// Positions a scan examines per read of the save: each scan reads the save
// in blocks of this many positions (with its markers' reach on both sides),
// the first block starting at the scan's first position.
inline constexpr int32_t kScanBlockPositions = 256 * 1024;

// Stage 1, run by MoneyPatch once MoneyPattern is built. Reads
// state.SaveFile, MoneyPattern and SaveFileSize; writes HitCount and, on
// success, the eight patched bytes, each copy with one write of four bytes
// (TSaveFile::WriteBlock), flushed before "Patch O.K!". Hands over to stage
// 2, which may hand over to stage 3. Throws EInOutError where the
// byte-by-byte scan would fail, and where a write or flush fails (38 when the
// save no longer holds all four bytes of a copy, 101 when a write took
// fewer); bytes written before a failure stay written.
// Each stage reads the save as it is when the stage runs: what a stage saw
// before a box is not trusted after it, since the game or another program
// may change the save while the player reads the box (only SaveFileSize,
// taken once at the open, bounds the scans of stages 2 and 3 after their
// hand-over boxes).
// - Stages 1 and 2 show no box between their scans and their writes: they
//   write both copies right after the scans, then show the positions.
// - Stage 3 shows both positions before it writes, so right before the
//   writes it reads the four bytes at both positions again (all eight, the
//   lower position first; EInOutError 100 when the save now ends before
//   one of them). Only when both still hold MoneyPattern does it write
//   them.
// - Each stage asks whether X0.SAV, as an open would find it now (on
//   Windows its VirtualStore copy where there is one), is still the file
//   state.SaveFile holds open (TSaveFile::StillNamed, one lookup each
//   time): as it starts, before it reads anything; right before its
//   writes (in stage 3 after that second read); and in stages 1 and 2
//   once more after the two position boxes, before the flush and "Patch
//   O.K!". Another program may have renamed a new file over X0.SAV or
//   removed it, or on Windows the game may have made its VirtualStore copy
//   - while the money query before stage 1, the hand-over box before stage
//   2 or 3 or a position box was open, or during the scans - and the stage
//   would then search, report or write a file that is no longer the save,
//   or call a patch of such a file "Patch O.K!". A failing lookup throws
//   EInOutError.
// When the save is no longer the file named X0.SAV, or stage 3's copies are
// no longer both there, the stage reads and writes nothing more, shows the
// not-found box and sets HitCount to 0, so that the "Patchbutton" says
// "0 Treffer": the save that X0.SAV names now was not patched. No further
// box and no further stage follow: the run ends there. After the position
// boxes of stage 1 or 2 this comes after the writes: the two copies stay
// written in the old file (not flushed), which the game no longer loads.
void SearchFunction1(PatchState& state, PatchDialogs& dialogs);
void SearchFunction2(PatchState& state, PatchDialogs& dialogs);
void SearchFunction3(PatchState& state, PatchDialogs& dialogs);

}  // namespace patch
