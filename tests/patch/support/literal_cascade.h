// The money patch's search cascade done the slow, literal way: every byte
// through one ReadByte, the file positioned again after every first-byte
// match and after every candidate's marker tests. It is the reference the
// block-reading cascade (patch/search.h) is compared against in tests and
// benchmarks; it reads and writes the same state and shows the same boxes,
// flushes the save right before "Patch O.K!", in stage 3 reads both copies
// again after the position boxes and writes only where both still are, asks
// whether X0.SAV is still the open file as each stage starts, right before
// each stage's writes and, in stages 1 and 2, after their position boxes
// (and, when it is not, reads and writes nothing more, shows the not-found
// box and leaves HitCount at 0), and writes each copy with one write of
// four bytes, as well.
//
// LiteralSearchFunction1..3 walk state.SaveFile, one request to the file
// system per byte read. LiteralCascade<File> walks any File with TSaveFile's
// Seek, ReadByte, WriteBlock, Flush and StillNamed and their failures (the
// fuzzer walks a save in memory with it, without a virtual call per byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "patch/patch_dialogs.h"
#include "patch/search.h"
#include "patch/state.h"

namespace patch::testing {

void LiteralSearchFunction1(PatchState& state, PatchDialogs& dialogs);
void LiteralSearchFunction2(PatchState& state, PatchDialogs& dialogs);
void LiteralSearchFunction3(PatchState& state, PatchDialogs& dialogs);

// Reads state.HitCount, SaveFileSize and MoneyPattern and writes HitCount as
// the stages do; every byte goes through `file`, which stands for
// state.SaveFile.
template <class File>
class LiteralCascade {
 public:
  LiteralCascade(PatchState& state, File& file, PatchDialogs& dialogs)
      : state_(state), file_(file), dialogs_(dialogs) {}

  void Stage1() {
    if (!StillTheSave()) return;
    state_.HitCount = 0;
    int32_t record_hits = 0, mirror_hits = 0, record_position = 0, mirror_position = 0;
    auto hand_over = [&] {
      dialogs_.ShowInformation(kStartStage2);
      Stage2();
      return true;
    };
    if (Scan(kRecordWindowFirst, kRecordWindowLast, [&](int32_t p) {
          if (InstMarkerTest(p)) {
            ++state_.HitCount;
            ++record_hits;
            record_position = p;
          }
          return state_.HitCount > 1 && hand_over();
        }))
      return;
    if (Scan(kMirrorWindowFirst, kMirrorWindowLast, [&](int32_t p) {
          if (MirrorTest(p)) {
            ++state_.HitCount;
            ++mirror_hits;
            mirror_position = p;
          }
          return state_.HitCount > 2 && hand_over();
        }))
      return;
    if (state_.HitCount == 2 && record_hits == 1 && mirror_hits == 1) {
      Succeed(record_position, mirror_position);
      return;
    }
    hand_over();
  }

  void Stage2() {
    if (!StillTheSave()) return;
    state_.HitCount = 0;
    int32_t record_hits = 0, mirror_hits = 0, record_position = 0, mirror_position = 0;
    auto hand_over = [&] {
      dialogs_.ShowInformation(kStartStage3);
      Stage3();
      return true;
    };
    if (Scan(kWholeFileMargin, state_.SaveFileSize - kWholeFileMargin, [&](int32_t p) {
          if (InstMarkerTest(p)) {
            ++state_.HitCount;
            ++record_hits;
            record_position = p;
          }
          if (MirrorTest(p)) {
            ++state_.HitCount;
            ++mirror_hits;
            mirror_position = p;
          }
          return state_.HitCount > 2 && hand_over();
        }))
      return;
    if (state_.HitCount == 2 && record_hits == 1 && mirror_hits == 1) {
      Succeed(record_position, mirror_position);
      return;
    }
    hand_over();
  }

  void Stage3() {
    if (!StillTheSave()) return;
    state_.HitCount = 0;
    int32_t first_hit = 0, second_hit = 0;
    if (Scan(kWholeFileMargin, state_.SaveFileSize - kWholeFileMargin, [&](int32_t p) {
          ++state_.HitCount;
          if (state_.HitCount == 1) first_hit = p;
          if (state_.HitCount == 2) second_hit = p;
          if (state_.HitCount > 2) {
            dialogs_.ShowInformation(kNotFound);
            return true;
          }
          return false;
        }))
      return;
    if (state_.HitCount != 2) {
      dialogs_.ShowInformation(kNotFound);
      return;
    }
    dialogs_.ShowInformation(kFirstPosition + std::to_string(first_hit));
    dialogs_.ShowInformation(kSecondPosition + std::to_string(second_hit));
    // The save may have changed while the two boxes were open: both copies
    // are read again, all eight bytes, and written only where both still are.
    const bool first_holds = StillHolds(first_hit);
    const bool second_holds = StillHolds(second_hit);
    if (!first_holds || !second_holds) {
      NothingPatched();
      return;
    }
    // Another file renamed over X0.SAV meanwhile: the copies just read are
    // in a file that is no longer the save.
    if (!StillTheSave()) return;
    PatchAt(first_hit);
    PatchAt(second_hit);
    file_.Flush();
    dialogs_.ShowInformation(kPatchOk);
  }

 private:
  // Positions `at` onwards hold the marker: reads all of its bytes, also
  // after a difference.
  template <size_t N>
  bool MarkerTest(int32_t at, const uint8_t (&marker)[N]) {
    file_.Seek(at);
    bool equal = true;
    for (size_t i = 0; i < N; ++i) {
      if (file_.ReadByte() != marker[i]) equal = false;
    }
    return equal;
  }

  bool InstMarkerTest(int32_t p) { return MarkerTest(p + kInstMarkerOffset, kInstMarker); }

  bool MirrorTest(int32_t p) {
    if (MarkerTest(p + kLeadMarkerOffset, kLeadMarker)) return true;
    return MarkerTest(p + kTailMarkerOffset, kTailMarker);
  }

  // The pattern scan: examines first, then every position up to last, one
  // read per byte. `action(p)` runs at each candidate and returns true when
  // the stage ends there; the scan then returns true.
  template <class Action>
  bool Scan(int32_t first, int32_t last, Action action) {
    const auto& pattern = state_.MoneyPattern;
    file_.Seek(first);
    int32_t p = first;
    do {
      bool first_byte_matched = false;
      if (file_.ReadByte() == pattern[0]) {
        first_byte_matched = true;
        if (file_.ReadByte() == pattern[1] && file_.ReadByte() == pattern[2] && file_.ReadByte() == pattern[3]) {
          if (action(p)) return true;
        }
      }
      ++p;
      if (first_byte_matched) file_.Seek(p);
    } while (p <= last);
    return false;
  }

  // The four bytes at q equal the pattern: reads all of them, also after a
  // difference.
  bool StillHolds(int32_t q) {
    file_.Seek(q);
    bool equal = true;
    for (const uint8_t b : state_.MoneyPattern) {
      if (file_.ReadByte() != b) equal = false;
    }
    return equal;
  }

  // One write of the four bytes: fails with 38, writing nothing, when the
  // save no longer holds all four.
  void PatchAt(int32_t q) {
    static constexpr uint8_t kPatch[4] = {PatchByte, PatchByte, PatchByte, PatchByte};
    file_.WriteBlock(q, kPatch, sizeof kPatch);
  }

  void NothingPatched() {
    state_.HitCount = 0;
    dialogs_.ShowInformation(kNotFound);
  }

  // X0.SAV is still the open file; when it is not, the run ends with
  // NothingPatched. Asked as each stage starts (after the money query or a
  // hand-over box, while which another file may have been renamed over
  // X0.SAV), right before the writes and, in stages 1 and 2, after the
  // position boxes.
  bool StillTheSave() {
    if (file_.StillNamed()) return true;
    NothingPatched();
    return false;
  }

  // Stages 1 and 2: both copies written, then reported, while X0.SAV is
  // still the file the scans read; "Patch O.K!" only while it still is
  // after the two position boxes (else the writes stay in the old file).
  void Succeed(int32_t record, int32_t mirror) {
    if (!StillTheSave()) return;
    PatchAt(record);
    PatchAt(mirror);
    dialogs_.ShowInformation(kFirstPosition + std::to_string(record));
    dialogs_.ShowInformation(kSecondPosition + std::to_string(mirror));
    if (!StillTheSave()) return;
    file_.Flush();
    dialogs_.ShowInformation(kPatchOk);
  }

  PatchState& state_;
  File& file_;
  PatchDialogs& dialogs_;
};

}  // namespace patch::testing
