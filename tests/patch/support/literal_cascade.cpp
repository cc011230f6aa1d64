#include "tests/patch/support/literal_cascade.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "patch/search.h"

namespace patch::testing {
namespace {

// Positions `at` onwards hold the marker: reads all of its bytes, also
// after a difference.
template <size_t N>
bool MarkerTest(TSaveFile& file, int32_t at, const uint8_t (&marker)[N]) {
  file.Seek(at);
  bool equal = true;
  for (size_t i = 0; i < N; ++i) {
    if (file.ReadByte() != marker[i]) equal = false;
  }
  return equal;
}

bool InstMarkerTest(TSaveFile& file, int32_t p) {
  return MarkerTest(file, p + kInstMarkerOffset, kInstMarker);
}

bool MirrorTest(TSaveFile& file, int32_t p) {
  if (MarkerTest(file, p + kLeadMarkerOffset, kLeadMarker)) return true;
  return MarkerTest(file, p + kTailMarkerOffset, kTailMarker);
}

// The pattern scan: examines first, then every position up to last, one
// read per byte. `action(p)` runs at each candidate and returns true when
// the stage ends there; the scan then returns true.
template <class Action>
bool Scan(PatchState& state, int32_t first, int32_t last, Action&& action) {
  TSaveFile& file = state.SaveFile;
  const auto& pattern = state.MoneyPattern;
  file.Seek(first);
  int32_t p = first;
  do {
    bool first_byte_matched = false;
    if (file.ReadByte() == pattern[0]) {
      first_byte_matched = true;
      if (file.ReadByte() == pattern[1] && file.ReadByte() == pattern[2] &&
          file.ReadByte() == pattern[3]) {
        if (action(p)) return true;
      }
    }
    ++p;
    if (first_byte_matched) file.Seek(p);
  } while (p <= last);
  return false;
}

void PatchAt(TSaveFile& file, int32_t q) {
  file.Seek(q);
  for (int i = 0; i < 4; ++i) file.WriteByte(PatchByte);
}

void Succeed(PatchState& state, PatchDialogs& dialogs, int32_t first, int32_t second, bool write_first) {
  if (write_first) {
    PatchAt(state.SaveFile, first);
    PatchAt(state.SaveFile, second);
  }
  dialogs.ShowInformation(kFirstPosition + std::to_string(first));
  dialogs.ShowInformation(kSecondPosition + std::to_string(second));
  if (!write_first) {
    PatchAt(state.SaveFile, first);
    PatchAt(state.SaveFile, second);
  }
  state.SaveFile.Flush();
  dialogs.ShowInformation(kPatchOk);
}

}  // namespace

void LiteralSearchFunction1(PatchState& state, PatchDialogs& dialogs) {
  state.HitCount = 0;
  int32_t record_hits = 0, mirror_hits = 0, record_position = 0, mirror_position = 0;
  auto hand_over = [&] {
    dialogs.ShowInformation(kStartStage2);
    LiteralSearchFunction2(state, dialogs);
    return true;
  };
  if (Scan(state, kRecordWindowFirst, kRecordWindowLast, [&](int32_t p) {
        if (InstMarkerTest(state.SaveFile, p)) {
          ++state.HitCount;
          ++record_hits;
          record_position = p;
        }
        return state.HitCount > 1 && hand_over();
      }))
    return;
  if (Scan(state, kMirrorWindowFirst, kMirrorWindowLast, [&](int32_t p) {
        if (MirrorTest(state.SaveFile, p)) {
          ++state.HitCount;
          ++mirror_hits;
          mirror_position = p;
        }
        return state.HitCount > 2 && hand_over();
      }))
    return;
  if (state.HitCount == 2 && record_hits == 1 && mirror_hits == 1) {
    Succeed(state, dialogs, record_position, mirror_position, true);
    return;
  }
  hand_over();
}

void LiteralSearchFunction2(PatchState& state, PatchDialogs& dialogs) {
  state.HitCount = 0;
  int32_t record_hits = 0, mirror_hits = 0, record_position = 0, mirror_position = 0;
  auto hand_over = [&] {
    dialogs.ShowInformation(kStartStage3);
    LiteralSearchFunction3(state, dialogs);
    return true;
  };
  if (Scan(state, kWholeFileMargin, state.SaveFileSize - kWholeFileMargin, [&](int32_t p) {
        if (InstMarkerTest(state.SaveFile, p)) {
          ++state.HitCount;
          ++record_hits;
          record_position = p;
        }
        if (MirrorTest(state.SaveFile, p)) {
          ++state.HitCount;
          ++mirror_hits;
          mirror_position = p;
        }
        return state.HitCount > 2 && hand_over();
      }))
    return;
  if (state.HitCount == 2 && record_hits == 1 && mirror_hits == 1) {
    Succeed(state, dialogs, record_position, mirror_position, true);
    return;
  }
  hand_over();
}

void LiteralSearchFunction3(PatchState& state, PatchDialogs& dialogs) {
  state.HitCount = 0;
  int32_t first_hit = 0, second_hit = 0;
  if (Scan(state, kWholeFileMargin, state.SaveFileSize - kWholeFileMargin, [&](int32_t p) {
        ++state.HitCount;
        if (state.HitCount == 1) first_hit = p;
        if (state.HitCount == 2) second_hit = p;
        if (state.HitCount > 2) {
          dialogs.ShowInformation(kNotFound);
          return true;
        }
        return false;
      }))
    return;
  if (state.HitCount != 2) {
    dialogs.ShowInformation(kNotFound);
    return;
  }
  Succeed(state, dialogs, first_hit, second_hit, false);
}

}  // namespace patch::testing
