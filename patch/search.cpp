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
// looks for the pattern's first two bytes in memory, many positions per
// step, and compares the rest of a match in memory, but keeps every
// observable step of the walk: the same candidates in the same order, the
// same counts, boxes and writes, and a read-beyond-end failure exactly at the
// step where the walk would first touch a byte the file does not hold. What a
// block read returns is taken as the file's real end, so a save that another
// program shortened fails where the walk would.
//
// Nothing read from the save before a box is used after it: while the
// player reads a box the game or another program may rewrite or shorten
// the save, so every stage scans the save as it is when the stage runs, a
// block read never outlives the scan that made it (no scan shows a box),
// and stage 3, which shows its positions before it writes, reads both
// copies again after those boxes and writes only where both still are.
// Only SaveFileSize is older: the patch run takes it once, right after the
// open, and it bounds the whole-file scans of stages 2 and 3 (500 ..
// SaveFileSize - 500) also after their hand-over boxes. A save that has
// grown since is scanned only up to that bound; one that has shrunk below
// it fails with 100 where a scan first reads beyond its new end, unless the
// scan has ended before.
//
// Another program may also save by writing a new file and renaming it over
// X0.SAV (which Windows refuses while the save is open); on Windows the
// game, saving into a folder that Windows virtualizes, makes a VirtualStore
// copy instead, which it loads from then on. The
// open save then still reads and writes the old file, whose bytes are no
// longer the save's. So every stage asks whether X0.SAV, as an open would
// find it now, is still the open file (TSaveFile::StillNamed): as it
// starts, after the money query or the hand-over box while which the save
// may have been replaced; right before its writes, for a replacement
// during its scans (stage 3: also during its position boxes); and stages 1
// and 2, which write before they show their positions, once more after
// those two boxes, before the flush and "Patch O.K!". Each question is one
// lookup; none is asked inside a scan. When X0.SAV is another file now, the
// run ends with the not-found box and HitCount 0: the old file is not
// scanned, reported or written any further (a failing lookup throws
// EInOutError). Only a replacement while a position box of stage 1 or 2 is
// open comes after writes: both copies have then been written into the old
// file, and stay there, neither flushed nor undone. That file is one that
// the name X0.SAV no longer leads to: after a rename, the file renamed
// over; on Windows, the save in the game's folder, which the game no longer
// loads while its VirtualStore copy is there. The save that X0.SAV leads to
// now is not written.
//
// Each copy is written with one write of its four bytes, which fails with
// 38 and writes nothing when the save no longer holds all four.
#include "patch/search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "patch/errors.h"
#include "patch/patch_dialogs.h"
#include "patch/save_file.h"
#include "patch/state.h"

namespace patch {
namespace {

using Pattern = std::array<uint8_t, 4>;

// Furthest a candidate's reads reach before and after its position.
constexpr int64_t kLeadReach = -kLeadMarkerOffset;                           // 215
constexpr int64_t kInstReach = kInstMarkerOffset + sizeof(kInstMarker) - 1;  // 335
constexpr int64_t kTailReach = kTailMarkerOffset + sizeof(kTailMarker) - 1;  // 15
constexpr int64_t kPatternReach = 3;

// A block with the furthest marker margins on both sides: the most one
// block read holds. The scans' memory is this and twice kCopyAlignment
// (below), allocated once per cascade.
constexpr size_t kWindowCapacity = kScanBlockPositions + kLeadReach + kInstReach + 1;

// A block is read to the same offset within a 4096-byte stretch of memory
// as it has within a 4096-byte page of the file. The system copies a read
// from its file cache, whose pages begin at multiples of 4096 in the file
// and in memory; a copy whose stores land a few bytes past its loads,
// counted modulo 4096, is taken by some processors for stores that its
// loads must wait for, and runs several times slower (three times on an
// AMD EPYC, with the buffer 12 bytes past the file's offset). At the same
// offset the stores never land just past the loads.
constexpr size_t kCopyAlignment = 4096;

// A stretch of the save held in memory: the bytes [base, end) as the last
// block read returned them. When the read came back short, the file ends at
// `end` and every byte from there on is "beyond the end". Every scan loads
// what it reads: the memory serves all scans of a cascade, its bytes only
// the scan that loaded them, so nothing read before a box is used after it.
class SaveWindow {
 public:
  SaveWindow()
      : storage_(std::make_unique_for_overwrite<uint8_t[]>(kWindowCapacity + 2 * kCopyAlignment)),
        aligned_(storage_.get() + kCopyAlignment - reinterpret_cast<uintptr_t>(storage_.get()) % kCopyAlignment),
        bytes_(aligned_) {}

  // Reads the bytes [lo, hi) of the save (0 <= lo, hi - lo no more than the
  // capacity); fewer when the file ends earlier. Passes on read failures,
  // after which the window holds nothing.
  void Load(TSaveFile& file, int64_t lo, int64_t hi) {
    const size_t wanted = static_cast<size_t>(hi - lo);
    if (wanted > kWindowCapacity) throw std::logic_error("search block larger than its buffer");
    base_ = end_ = lo;
    file_ends_ = false;
    bytes_ = aligned_ + static_cast<size_t>(lo) % kCopyAlignment;
    const size_t got = file.ReadBlock(static_cast<int32_t>(lo), bytes_, wanted);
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

  const uint8_t* Pointer(int64_t pos) const { return bytes_ + (pos - base_); }
  int64_t PositionOf(const void* at) const { return base_ + (static_cast<const uint8_t*>(at) - bytes_); }

 private:
  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* aligned_;  // the first multiple of kCopyAlignment after storage_'s start
  uint8_t* bytes_;    // where the block read last begins: byte base_ of the save
  int64_t base_ = 0;
  int64_t end_ = 0;
  bool file_ends_ = false;
};

// The failure of a search read at `pos`, where the save has already ended.
EInOutError ReadBeyondEnd(int64_t pos) {
  return EInOutError(io_code::kReadBeyondEnd,
                     "search: read at position " + std::to_string(pos) + " beyond the end of X0.SAV");
}

void SaveWindow::Outside(int64_t pos) const {
  if (pos < base_) throw std::logic_error("search read before its block");
  if (!file_ends_) throw std::logic_error("search read outside its block");
  throw ReadBeyondEnd(pos);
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

// The first of the positions from .. from + n - 1 whose byte is a and whose
// next byte is b, or null. Reads the n + 1 bytes from[0 .. n].
//
// In a save of varied bytes a single byte matches about once in 256
// positions, two in a row about once in 65536: looking for both in one pass
// spares the call of memchr at every first-byte match, which costs more
// than reading the bytes. The first few positions are looked at one by one,
// for saves where the pair is dense.
const uint8_t* FindPair(const uint8_t* from, size_t n, uint8_t a, uint8_t b) {
  constexpr size_t kNear = 16;
  size_t i = 0;
  for (; i < n && i < kNear; ++i) {
    if (from[i] == a && from[i + 1] == b) return from + i;
  }
#if defined(__GNUC__) && (defined(__SSE2__) || defined(__ARM_NEON))
  // 128 positions per step, in GCC's and Clang's vectors of 16 bytes, on
  // targets with 16-byte SIMD instructions (elsewhere the vectors would be
  // emulated, slower than memchr): the step at p reads the 129 bytes
  // p[0 .. 128].
  using Bytes = uint8_t __attribute__((vector_size(16)));
  constexpr size_t kStep = 128;
  const Bytes va = Bytes{} + a;
  const Bytes vb = Bytes{} + b;
  // All bits set in the lanes of the 16 positions from p on that have the pair.
  auto pairs = [&](const uint8_t* p) {
    Bytes first;
    Bytes second;
    std::memcpy(&first, p, sizeof first);
    std::memcpy(&second, p + 1, sizeof second);
    return (first == va) & (second == vb);
  };
  if (n - i >= kStep) {
    const uint8_t* const last_step = from + (n - kStep);
    const uint8_t* p = from + i;
    for (; p <= last_step; p += kStep) {
      const auto low = (pairs(p) | pairs(p + 16)) | (pairs(p + 32) | pairs(p + 48));
      const auto high = (pairs(p + 64) | pairs(p + 80)) | (pairs(p + 96) | pairs(p + 112));
      const auto any = low | high;
      uint64_t halves[2];
      std::memcpy(halves, &any, sizeof halves);
      if ((halves[0] | halves[1]) != 0) break;  // the position is among these 128
    }
    i = static_cast<size_t>(p - from);
  }
#endif
  for (; i < n; ++i) {
    const uint8_t* hit = FindByte(from + i, n - i, a);
    if (hit == nullptr) return nullptr;
    i = static_cast<size_t>(hit - from);
    if (from[i + 1] == b) return hit;
  }
  return nullptr;
}

// The pattern scan over the positions first to last (the first position is
// examined also when last is smaller). `action(p, window)` runs at every
// candidate in increasing order and returns true to end the scan. `behind`
// and `ahead` are how far the action reads before and after p. Returns the
// position at which the action ended the scan, or -1 when the scan ran to
// its end. Throws EInOutError 100 where the byte-by-byte walk would first
// read beyond the end of the file.
template <class Action>
int64_t PatternScan(SaveWindow& window, TSaveFile& file, const Pattern& pattern, int64_t first, int64_t last,
                    int64_t behind, int64_t ahead, Action action) {
  const int64_t stop = std::max(first, last);
  ahead = std::max(ahead, kPatternReach);
  int64_t p = first;
  while (p <= stop) {
    const int64_t block_end = std::min(stop + 1, p + kScanBlockPositions);  // positions [p, block_end)
    window.Load(file, std::max<int64_t>(0, p - behind), block_end - 1 + ahead + 1);
    const int64_t held_end = std::min(block_end, window.End());
    while (p < block_end) {
      if (p >= held_end) {
        // The block came back short: the file ends at or before p, and the
        // read of p's first byte fails there.
        static_cast<void>(window.At(p));
      }
      // Positions before pair_end have their second byte in memory, where
      // comparing it cannot fail: they are skipped unless the first two
      // bytes match. A position after them is looked at by its first byte.
      const int64_t pair_end = std::min(held_end, window.End() - 1);
      const uint8_t* hit = nullptr;
      if (p < pair_end) {
        hit = FindPair(window.Pointer(p), static_cast<size_t>(pair_end - p), pattern[0], pattern[1]);
        if (hit == nullptr) p = pair_end;
      }
      if (hit == nullptr && p < held_end) {
        hit = FindByte(window.Pointer(p), static_cast<size_t>(held_end - p), pattern[0]);
      }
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

// Position q: PatchByte over q .. q + 3, in one write (TSaveFile::WriteBlock:
// 38 when the save no longer holds all four bytes, nothing written).
void PatchAt(TSaveFile& file, int32_t q) {
  static constexpr uint8_t kPatch[4] = {PatchByte, PatchByte, PatchByte, PatchByte};
  file.WriteBlock(q, kPatch, sizeof kPatch);
}

// The end of a run whose copies are not both where they were, or whose save
// is no longer the file named X0.SAV: nothing written, the not-found box,
// HitCount 0 ("0 Treffer").
void NothingPatched(PatchState& state, PatchDialogs& dialogs) {
  state.HitCount = 0;
  dialogs.ShowInformation(kNotFound);
}

// Whether X0.SAV, as an open would find it now, is still the file
// state.SaveFile holds open: one lookup (TSaveFile::StillNamed; EInOutError when it
// fails). When it is not, ends the run as NothingPatched does.
bool StillTheSave(PatchState& state, PatchDialogs& dialogs) {
  if (state.SaveFile.StillNamed()) return true;
  NothingPatched(state, dialogs);
  return false;
}

using StageFunction = void (*)(PatchState&, PatchDialogs&, SaveWindow&);

// Where every stage starts. Stage 1 follows the money query, stages 2 and
// 3 their hand-over boxes: while the player answers, another program may
// replace X0.SAV (see above). So the stage runs only when StillTheSave
// finds X0.SAV still the open file; otherwise the run ends there, before
// the stage reads anything.
void StartStage(StageFunction stage, PatchState& state, PatchDialogs& dialogs, SaveWindow& window) {
  if (StillTheSave(state, dialogs)) stage(state, dialogs, window);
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

int64_t WholeFileFirst() { return kWholeFileMargin; }
int64_t WholeFileLast(const PatchState& state) { return static_cast<int64_t>(state.SaveFileSize) - kWholeFileMargin; }

void RunStage2(PatchState& state, PatchDialogs& dialogs, SaveWindow& window);
void RunStage3(PatchState& state, PatchDialogs& dialogs, SaveWindow& window);

// One kind of copy as stages 1 and 2 count it: the candidates that passed
// its test, and the latest of them.
struct CopyCount {
  int32_t hits = 0;
  int32_t position = 0;
};

struct CopyHits {
  CopyCount record;
  CopyCount mirror;
};

// Which tests a scan of stages 1 and 2 makes at each candidate.
enum class CopyTests { kRecord, kMirror, kBoth };

// A scan of stage 1 or 2 over first .. last: a candidate that passes the
// InstMarker test counts as the record, then (in stage 2 whatever the
// record test gave) one that passes the mirror test as the mirror; each
// pass adds 1 to HitCount. The scan hands over at the candidate that leaves
// HitCount above `limit`. Returns true when it handed over.
bool CopyScan(PatchState& state, CopyHits& hits, SaveWindow& window, int64_t first, int64_t last, CopyTests tests,
              int32_t limit) {
  const bool record = tests != CopyTests::kMirror;
  const bool mirror = tests != CopyTests::kRecord;
  const int64_t behind = mirror ? kLeadReach : 0;
  const int64_t ahead = record ? kInstReach : kTailReach;
  auto count = [&](CopyCount& copy, int64_t p) {
    ++state.HitCount;
    ++copy.hits;
    copy.position = static_cast<int32_t>(p);
  };
  return PatternScan(window, state.SaveFile, state.MoneyPattern, first, last, behind, ahead,
                     [&](int64_t p, const SaveWindow& window) {
                       if (record && InstMarkerTest(window, p)) count(hits.record, p);
                       if (mirror && MirrorTest(window, p)) count(hits.mirror, p);
                       return state.HitCount > limit;
                     }) >= 0;
}

// The end of stages 1 and 2: with one copy of each kind found (and no
// hand-over during the scans) both are patched, record first, if X0.SAV is
// still the file the scans read, and their positions shown; "Patch O.K!"
// follows only if X0.SAV is still that file after those two boxes. Where it
// is not, NothingPatched ends the run: before the writes nothing is
// written, after the boxes the two copies stay written in the old file,
// which is not flushed. Otherwise `next_box` announces the next stage,
// which runs.
void PatchOrHandOver(PatchState& state, PatchDialogs& dialogs, SaveWindow& window, bool handed_over,
                     const CopyHits& hits, const char* next_box, StageFunction next_stage) {
  if (!handed_over && state.HitCount == 2 && hits.record.hits == 1 && hits.mirror.hits == 1) {
    if (!StillTheSave(state, dialogs)) return;
    PatchAt(state.SaveFile, hits.record.position);
    PatchAt(state.SaveFile, hits.mirror.position);
    ReportPositions(dialogs, hits.record.position, hits.mirror.position);
    if (!StillTheSave(state, dialogs)) return;
    ReportPatched(state, dialogs);
    return;
  }
  dialogs.ShowInformation(next_box);
  StartStage(next_stage, state, dialogs, window);
}

void RunStage1(PatchState& state, PatchDialogs& dialogs, SaveWindow& window) {
  state.HitCount = 0;
  CopyHits hits;
  const bool handed_over =
      CopyScan(state, hits, window, kRecordWindowFirst, kRecordWindowLast, CopyTests::kRecord, 1) ||
      CopyScan(state, hits, window, kMirrorWindowFirst, kMirrorWindowLast, CopyTests::kMirror, 2);
  PatchOrHandOver(state, dialogs, window, handed_over, hits, kStartStage2, RunStage2);
}

void RunStage2(PatchState& state, PatchDialogs& dialogs, SaveWindow& window) {
  state.HitCount = 0;
  CopyHits hits;
  const bool handed_over = CopyScan(state, hits, window, WholeFileFirst(), WholeFileLast(state), CopyTests::kBoth, 2);
  PatchOrHandOver(state, dialogs, window, handed_over, hits, kStartStage3, RunStage3);
}

// Whether the four bytes at q, read from the save now, equal the pattern.
// Reads all four; fails with EInOutError 100, as the byte-by-byte read
// would, when the save ends before one of them.
bool StillHolds(TSaveFile& file, const Pattern& pattern, int32_t q) {
  Pattern bytes{};
  const size_t got = file.ReadBlock(q, bytes.data(), bytes.size());
  if (got < bytes.size()) throw ReadBeyondEnd(int64_t{q} + static_cast<int64_t>(got));
  return bytes == pattern;
}

// Stage 3: its own scan of the whole-file range, over the save as it is now.
void RunStage3(PatchState& state, PatchDialogs& dialogs, SaveWindow& window) {
  state.HitCount = 0;
  int32_t first_hit = 0;
  int32_t second_hit = 0;
  // Counts candidate p; true at the third, when stage 3 gives up.
  auto count = [&](int64_t p, const SaveWindow&) {
    ++state.HitCount;
    if (state.HitCount == 1) first_hit = static_cast<int32_t>(p);
    if (state.HitCount == 2) second_hit = static_cast<int32_t>(p);
    return state.HitCount > 2;
  };
  const bool gave_up = PatternScan(window, state.SaveFile, state.MoneyPattern, WholeFileFirst(), WholeFileLast(state),
                                   0, kPatternReach, count) >= 0;
  if (gave_up || state.HitCount != 2) {
    dialogs.ShowInformation(kNotFound);
    return;
  }
  ReportPositions(dialogs, first_hit, second_hit);
  // The player has read two boxes since the scan: the save may have changed
  // meanwhile. Both copies are read again, and written only where both
  // still are, and only while X0.SAV is still the file that was read.
  const bool first_holds = StillHolds(state.SaveFile, state.MoneyPattern, first_hit);
  const bool second_holds = StillHolds(state.SaveFile, state.MoneyPattern, second_hit);
  if (!first_holds || !second_holds) {
    NothingPatched(state, dialogs);
    return;
  }
  if (!StillTheSave(state, dialogs)) return;
  PatchAt(state.SaveFile, first_hit);
  PatchAt(state.SaveFile, second_hit);
  ReportPatched(state, dialogs);
}

}  // namespace

void SearchFunction1(PatchState& state, PatchDialogs& dialogs) {
  SaveWindow window;
  StartStage(RunStage1, state, dialogs, window);
}

void SearchFunction2(PatchState& state, PatchDialogs& dialogs) {
  SaveWindow window;
  StartStage(RunStage2, state, dialogs, window);
}

void SearchFunction3(PatchState& state, PatchDialogs& dialogs) {
  SaveWindow window;
  StartStage(RunStage3, state, dialogs, window);
}

}  // namespace patch
