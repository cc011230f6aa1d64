// The money patch's search cascade.
//
// The cascade is defined as a byte-by-byte walk through the save: every
// position of a scan range is examined in increasing order, a position whose
// first byte matches has its next bytes read until the first difference, and
// a full match (a candidate) has its marker bytes read. A read at or beyond
// the end of the file fails with code 100, and a scan whose range reaches
// past the end fails at the first such read - unless a hand-over came first.
//
// This implementation reads the save in blocks through TSaveFile::ReadBlock,
// finds first-byte matches with memchr and compares in memory, but keeps every
// observable step of the walk: the same candidates in the same order, the
// same counts, boxes and writes, and a read-beyond-end failure exactly at the
// step where the walk would first touch a byte the file does not hold. What a
// block read returns is taken as the file's real end, so a save that another
// program shortened fails where the walk would.
//
// Nothing read before a box is used after it: while the player reads a box
// the game or another program may rewrite, shorten or replace the save, so
// every stage scans the save as it is when the stage runs, and a block read
// never outlives the scan that made it (no scan shows a box).
#include "patch/search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "patch/errors.h"

namespace patch {
namespace {

using Pattern = std::array<uint8_t, 4>;

// Positions examined per block read.
constexpr int64_t kBlockPositions = 256 * 1024;

// Furthest a candidate's reads reach before and after its position.
constexpr int64_t kLeadReach = -kLeadMarkerOffset;                        // 215
constexpr int64_t kInstReach = kInstMarkerOffset + sizeof(kInstMarker) - 1;  // 335
constexpr int64_t kTailReach = kTailMarkerOffset + sizeof(kTailMarker) - 1;  // 15
constexpr int64_t kPatternReach = 3;

// A block with the furthest marker margins on both sides: the whole memory
// the scans use, allocated once per cascade.
constexpr size_t kWindowCapacity = kBlockPositions + kLeadReach + kInstReach + 1;

// A stretch of the save held in memory: the bytes [base, end) as the last
// block read returned them. When the read came back short, the file ends at
// `end` and every byte from there on is "beyond the end". Every scan loads
// what it reads: the memory serves all scans of a cascade, its bytes only
// the scan that loaded them, so nothing read before a box is used after it.
class SaveWindow {
 public:
  SaveWindow() : bytes_(std::make_unique_for_overwrite<uint8_t[]>(kWindowCapacity)) {}

  // Reads the bytes [lo, hi) of the save (hi - lo no more than the
  // capacity); fewer when the file ends earlier. Passes on read failures,
  // after which the window holds nothing.
  void Load(TSaveFile& file, int64_t lo, int64_t hi) {
    const size_t wanted = static_cast<size_t>(hi - lo);
    if (wanted > kWindowCapacity) throw std::logic_error("search block larger than its buffer");
    base_ = end_ = lo;
    file_ends_ = false;
    const size_t got = file.ReadBlock(static_cast<int32_t>(lo), bytes_.get(), wanted);
    end_ = lo + static_cast<int64_t>(got);
    file_ends_ = got < wanted;
  }

  int64_t End() const noexcept { return end_; }

  // The byte at pos. A position the file does not hold fails as the read of
  // one byte there would: EInOutError 100.
  uint8_t At(int64_t pos) const {
    if (pos >= end_ || pos < base_) Outside(pos);
    return bytes_[static_cast<size_t>(pos - base_)];
  }

  // Whether the bytes [lo, hi) are all in memory; reading them cannot fail.
  bool Holds(int64_t lo, int64_t hi) const noexcept { return lo >= base_ && hi <= end_; }

  // Throws for a position outside the block: EInOutError 100 beyond the
  // end of the file, a logic_error for a fault of the scan. Out of line, so
  // that At() stays small.
  [[noreturn]] void Outside(int64_t pos) const;

  const uint8_t* Pointer(int64_t pos) const { return bytes_.get() + (pos - base_); }
  int64_t PositionOf(const void* at) const {
    return base_ + (static_cast<const uint8_t*>(at) - bytes_.get());
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  int64_t base_ = 0;
  int64_t end_ = 0;
  bool file_ends_ = false;
};

void SaveWindow::Outside(int64_t pos) const {
  if (pos < base_) throw std::logic_error("search read before its block");
  if (!file_ends_) throw std::logic_error("search read outside its block");
  throw EInOutError(io_code::kReadBeyondEnd,
                    "search: read at position " + std::to_string(pos) + " beyond the end of X0.SAV");
}

// Whether the marker stands at pos. Reads every marker byte, also after a
// difference, so that a marker running past the end of the file fails.
template <size_t N>
bool MarkerAt(const SaveWindow& window, int64_t pos, const uint8_t (&marker)[N]) {
  if (window.Holds(pos, pos + static_cast<int64_t>(N))) {  // the common case, nothing can fail
    const uint8_t* bytes = window.Pointer(pos);
    for (size_t i = 0; i < N; ++i) {
      if (bytes[i] != marker[i]) return false;
    }
    return true;
  }
  bool equal = true;
  for (size_t i = 0; i < N; ++i) {
    if (window.At(pos + static_cast<int64_t>(i)) != marker[i]) equal = false;
  }
  return equal;
}

bool InstMarkerTest(const SaveWindow& window, int64_t p) {
  return MarkerAt(window, p + kInstMarkerOffset, kInstMarker);
}

// The LeadMarker test and, only where it fails, the TailMarker test.
bool MirrorTest(const SaveWindow& window, int64_t p) {
  if (MarkerAt(window, p + kLeadMarkerOffset, kLeadMarker)) return true;
  return MarkerAt(window, p + kTailMarkerOffset, kTailMarker);
}

// The first byte equal to b in [from, from + n), or null. Looks at the
// first few bytes itself: where b is dense, memchr would be called for
// nearly every position, at a cost far above that of the comparison.
const uint8_t* FindByte(const uint8_t* from, size_t n, uint8_t b) {
  constexpr size_t kNear = 16;
  const size_t near = std::min(n, kNear);
  for (size_t i = 0; i < near; ++i) {
    if (from[i] == b) return from + i;
  }
  if (n == near) return nullptr;
  return static_cast<const uint8_t*>(std::memchr(from + near, b, n - near));
}

// The pattern scan over the positions first to last (the first position is
// examined also when last is smaller). `action(p, window)` runs at every
// candidate in increasing order and returns true to end the scan. `behind`
// and `ahead` are how far the action reads before and after p. Returns the
// position at which the action ended the scan, or -1 when the scan ran to
// its end. Throws EInOutError 100 where the byte-by-byte walk would first
// read beyond the end of the file.
template <class Action>
int64_t PatternScan(SaveWindow& window, TSaveFile& file, const Pattern& pattern, int64_t first,
                    int64_t last, int64_t behind, int64_t ahead, Action&& action) {
  const int64_t stop = std::max(first, last);
  ahead = std::max(ahead, kPatternReach);
  int64_t p = first;
  while (p <= stop) {
    const int64_t block_end = std::min(stop + 1, p + kBlockPositions);  // positions [p, block_end)
    window.Load(file, std::max<int64_t>(0, p - behind), block_end - 1 + ahead + 1);
    const int64_t held_end = std::min(block_end, window.End());
    while (p < block_end) {
      if (p >= held_end) {
        // The block came back short: the file ends at or before p, and the
        // read of p's first byte fails there.
        static_cast<void>(window.At(p));
      }
      const uint8_t* hit = FindByte(window.Pointer(p), static_cast<size_t>(held_end - p), pattern[0]);
      if (hit == nullptr) {
        p = held_end;
        continue;
      }
      p = window.PositionOf(hit);
      bool candidate = true;
      if (window.Holds(p, p + kPatternReach + 1)) {  // the common case, nothing can fail
        const uint8_t* bytes = window.Pointer(p);
        candidate = bytes[1] == pattern[1] && bytes[2] == pattern[2] && bytes[3] == pattern[3];
      } else {
        for (int64_t k = 1; k <= kPatternReach; ++k) {
          if (window.At(p + k) != pattern[static_cast<size_t>(k)]) {
            candidate = false;
            break;
          }
        }
      }
      if (candidate && action(p, window)) return p;
      ++p;
    }
  }
  return -1;
}

// Position q: PatchByte four times over q .. q + 3.
void PatchAt(TSaveFile& file, int32_t q) {
  file.Seek(q);
  for (int i = 0; i < 4; ++i) file.WriteByte(PatchByte);
}

void ReportPositions(PatchDialogs& dialogs, int32_t first, int32_t second) {
  dialogs.ShowInformation(kFirstPosition + std::to_string(first));
  dialogs.ShowInformation(kSecondPosition + std::to_string(second));
}

// "Patch O.K!" only once the written bytes have reached the disk; a failed
// flush propagates instead.
void ReportPatched(PatchState& state, PatchDialogs& dialogs) {
  state.SaveFile.Flush();
  dialogs.ShowInformation(kPatchOk);
}

// Stages 1 and 2 end alike when they found one copy of each kind: both are
// patched, record first, and then reported.
void PatchRecordAndMirror(PatchState& state, PatchDialogs& dialogs, int32_t record, int32_t mirror) {
  PatchAt(state.SaveFile, record);
  PatchAt(state.SaveFile, mirror);
  ReportPositions(dialogs, record, mirror);
  ReportPatched(state, dialogs);
}

int64_t WholeFileFirst() { return kWholeFileMargin; }
int64_t WholeFileLast(const PatchState& state) {
  return static_cast<int64_t>(state.SaveFileSize) - kWholeFileMargin;
}

void RunStage3(PatchState& state, PatchDialogs& dialogs, SaveWindow& window);

// The counts of stages 1 and 2.
struct CopyHits {
  int32_t record_hits = 0;
  int32_t mirror_hits = 0;
  int32_t record_position = 0;
  int32_t mirror_position = 0;
};

// Stage 1's two scans. Returns true when a candidate made it hand over.
bool Stage1Scans(PatchState& state, CopyHits& hits, SaveWindow& window) {
  const Pattern& pattern = state.MoneyPattern;
  int64_t ended = PatternScan(window, state.SaveFile, pattern, kRecordWindowFirst, kRecordWindowLast, 0,
                              kInstReach, [&](int64_t p, const SaveWindow& window) {
                                if (InstMarkerTest(window, p)) {
                                  ++state.HitCount;
                                  ++hits.record_hits;
                                  hits.record_position = static_cast<int32_t>(p);
                                }
                                return state.HitCount > 1;
                              });
  if (ended >= 0) return true;
  ended = PatternScan(window, state.SaveFile, pattern, kMirrorWindowFirst, kMirrorWindowLast, kLeadReach,
                      kTailReach, [&](int64_t p, const SaveWindow& window) {
                        if (MirrorTest(window, p)) {
                          ++state.HitCount;
                          ++hits.mirror_hits;
                          hits.mirror_position = static_cast<int32_t>(p);
                        }
                        return state.HitCount > 2;
                      });
  return ended >= 0;
}

// Stage 2's scan. Returns true when a candidate made it hand over.
bool Stage2Scan(PatchState& state, CopyHits& hits, SaveWindow& window) {
  const int64_t ended =
      PatternScan(window, state.SaveFile, state.MoneyPattern, WholeFileFirst(), WholeFileLast(state), kLeadReach,
                  kInstReach, [&](int64_t p, const SaveWindow& window) {
                    if (InstMarkerTest(window, p)) {
                      ++state.HitCount;
                      ++hits.record_hits;
                      hits.record_position = static_cast<int32_t>(p);
                    }
                    if (MirrorTest(window, p)) {
                      ++state.HitCount;
                      ++hits.mirror_hits;
                      hits.mirror_position = static_cast<int32_t>(p);
                    }
                    return state.HitCount > 2;
                  });
  return ended >= 0;
}

bool OneCopyOfEach(const PatchState& state, const CopyHits& hits) {
  return state.HitCount == 2 && hits.record_hits == 1 && hits.mirror_hits == 1;
}

void RunStage2(PatchState& state, PatchDialogs& dialogs, SaveWindow& window) {
  state.HitCount = 0;
  CopyHits hits;
  const bool handed_over = Stage2Scan(state, hits, window);
  if (!handed_over && OneCopyOfEach(state, hits)) {
    PatchRecordAndMirror(state, dialogs, hits.record_position, hits.mirror_position);
    return;
  }
  dialogs.ShowInformation(kStartStage3);
  RunStage3(state, dialogs, window);
}

// Stage 3: its own scan of the whole-file range, over the save as it is now.
void RunStage3(PatchState& state, PatchDialogs& dialogs, SaveWindow& window) {
  state.HitCount = 0;
  int32_t first_hit = 0;
  int32_t second_hit = 0;
  // Counts candidate p; true at the third, when stage 3 gives up.
  const bool gave_up =
      PatternScan(window, state.SaveFile, state.MoneyPattern, WholeFileFirst(), WholeFileLast(state), 0,
                  kPatternReach, [&](int64_t p, const SaveWindow&) {
                    ++state.HitCount;
                    if (state.HitCount == 1) first_hit = static_cast<int32_t>(p);
                    if (state.HitCount == 2) second_hit = static_cast<int32_t>(p);
                    return state.HitCount > 2;
                  }) >= 0;
  if (gave_up || state.HitCount != 2) {
    dialogs.ShowInformation(kNotFound);
    return;
  }
  ReportPositions(dialogs, first_hit, second_hit);
  PatchAt(state.SaveFile, first_hit);
  PatchAt(state.SaveFile, second_hit);
  ReportPatched(state, dialogs);
}

}  // namespace

void SearchFunction1(PatchState& state, PatchDialogs& dialogs) {
  SaveWindow window;
  state.HitCount = 0;
  CopyHits hits;
  const bool handed_over = Stage1Scans(state, hits, window);
  if (!handed_over && OneCopyOfEach(state, hits)) {
    PatchRecordAndMirror(state, dialogs, hits.record_position, hits.mirror_position);
    return;
  }
  dialogs.ShowInformation(kStartStage2);
  RunStage2(state, dialogs, window);
}

void SearchFunction2(PatchState& state, PatchDialogs& dialogs) {
  SaveWindow window;
  RunStage2(state, dialogs, window);
}

void SearchFunction3(PatchState& state, PatchDialogs& dialogs) {
  SaveWindow window;
  RunStage3(state, dialogs, window);
}

}  // namespace patch
