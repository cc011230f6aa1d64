// The search cascade on hand-made saves: which stage finds the money, the
// boxes and writes in their order, HitCount and the bytes of the save
// afterwards, and where a save too short for stage 1 fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "patch/errors.h"
#include "patch/file_system.h"
#include "patch/search.h"
#include "tests/patch/support/cascade_runner.h"
#include "tests/patch/support/faulty_file_system.h"
#include "tests/patch/support/forwarding_files.h"
#include "tests/patch/support/recording_files.h"
#include "tests/patch/support/save_builder.h"
#ifndef _WIN32
#include "tests/patch/support/temp_dir.h"
#endif

namespace patch::testing {
namespace {

using Pattern = SaveBuilder::Pattern;
using Events = std::vector<std::string>;

// 1234567 as the money query turns it into bytes; the background byte and
// the markers share no value with it.
constexpr Pattern kMoney = {0x00, 0x12, 0xD6, 0x87};
constexpr uint8_t kBackground = 0xEE;
constexpr size_t kFullSize = 850000;

Events operator+(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Events kHandOver2 = {BoxEvent(kStartStage2)};
const Events kHandOver3 = {BoxEvent(kStartStage3)};
const Events kGiveUp = {BoxEvent(kNotFound)};

Events Positions(int64_t first, int64_t second) {
  return {BoxEvent(kFirstPosition + std::to_string(first)), BoxEvent(kSecondPosition + std::to_string(second))};
}
Events Patched() { return {FlushEvent(), BoxEvent(kPatchOk)}; }
// Stages 1 and 2 write both copies, then report them.
Events CopiesPatched(int64_t record, int64_t mirror) {
  // NOLINTNEXTLINE(readability-suspicious-call-argument): the box names the record first, then the mirror
  return PatchEvents(record) + PatchEvents(mirror) + Positions(record, mirror) + Patched();
}
// Stage 3 reports both positions, then writes.
Events PlainPatched(int64_t first, int64_t second) {
  return Positions(first, second) + PatchEvents(first) + PatchEvents(second) + Patched();
}

// Runs `check` for the block-reading cascade, then for the byte-by-byte
// reference, which the differential tests trust, each under a trace that
// names it.
void ForEachCascade(const std::function<void(Cascade)>& check) {
  for (const Cascade cascade : {Cascade::kFast, Cascade::kLiteral}) {
    SCOPED_TRACE(cascade == Cascade::kFast ? "block-reading cascade" : "byte-by-byte reference");
    check(cascade);
  }
}

struct EdgeCase {
  std::string name;
  size_t size;
  std::function<void(SaveBuilder&)> place;
  Events events;  // boxes, writes and flushes, in order
  int32_t hit_count;
  std::vector<int64_t> patched;             // positions written over with PatchByte
  std::optional<int> error = std::nullopt;  // EInOutError code
  Pattern pattern = kMoney;
  std::optional<int64_t> save_file_size = std::nullopt;  // larger: the save was shortened
  Stage stage = Stage::k1;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class SearchEdgeCase : public ::testing::TestWithParam<EdgeCase> {};

// Each case runs through the block-reading cascade and through the
// byte-by-byte reference, which the differential tests trust.
TEST_P(SearchEdgeCase, BoxesWritesHitCountAndBytes) {
  const EdgeCase& c = GetParam();
  SaveBuilder save = SaveBuilder::Constant(c.size, kBackground);
  save.WithPattern(c.pattern);
  c.place(save);
  ForEachCascade([&](Cascade cascade) {
    const CascadeRun run = RunInMemory(cascade, save.Bytes(), {c.pattern, c.save_file_size, c.stage});
    EXPECT_EQ(run.events, c.events);
    EXPECT_EQ(run.hit_count, c.hit_count);
    EXPECT_EQ(run.error, c.error);
    EXPECT_TRUE(run.bytes == PatchedCopy(save.Bytes(), c.patched)) << "the save's bytes differ";
  });
}

const int64_t kEnd = kFullSize - kWholeFileMargin;  // last position of stages 2 and 3

// Where a scan's later blocks begin: the first position of a block after the
// first (the scans read the save in blocks, each scan from its own first
// position on).
constexpr int64_t kBlock = kScanBlockPositions;
constexpr int64_t kWholeFileBlock2 = kWholeFileMargin + kBlock;
constexpr int64_t kWholeFileBlock3 = kWholeFileMargin + 2 * kBlock;
constexpr int64_t kWholeFileBlock4 = kWholeFileMargin + 3 * kBlock;
constexpr int64_t kMirrorWindowBlock2 = kMirrorWindowFirst + kBlock;
static_assert(kMirrorWindowBlock2 <= kMirrorWindowLast, "the mirror window has a second block");
static_assert(kWholeFileBlock2 > kRecordWindowLast && kWholeFileBlock3 < kMirrorWindowFirst,
              "block starts of stage 2 and 3 outside stage 1's windows");
static_assert(kWholeFileBlock4 + 4 <= kEnd, "a fourth block in the whole-file range");

INSTANTIATE_TEST_SUITE_P(
    Cascade, SearchEdgeCase,
    ::testing::Values(
        // Stage 1 alone: no hand-over box, HitCount 2.
        EdgeCase{"Stage1FindsRecordAndLeadMirror",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(60000).Mirror(700000); },
                 CopiesPatched(60000, 700000),
                 2,
                 {60000, 700000}},
        EdgeCase{"Stage1WindowsIncludeTheirFirstAndLastPositions",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(45000).Mirror(803000, false, true); },
                 CopiesPatched(45000, 803000),
                 2,
                 {45000, 803000}},
        EdgeCase{"Stage1WindowsIncludeTheirLastAndFirstPositions",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(85000).Mirror(540000); },
                 CopiesPatched(85000, 540000),
                 2,
                 {85000, 540000}},
        // Candidates exactly at the first position of a later block, and a
        // copy that straddles a block start.
        EdgeCase{"Stage1MirrorAtTheMirrorWindowsSecondBlock",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(60000).Mirror(kMirrorWindowBlock2, false, true); },
                 CopiesPatched(60000, kMirrorWindowBlock2),
                 2,
                 {60000, kMirrorWindowBlock2}},
        EdgeCase{"Stage2CopiesAtBlockStarts",
                 kFullSize,
                 [](SaveBuilder& s) { s.Mirror(kWholeFileBlock2).Record(kWholeFileBlock3); },
                 kHandOver2 + CopiesPatched(kWholeFileBlock3, kWholeFileBlock2),
                 2,
                 {kWholeFileBlock3, kWholeFileBlock2}},
        EdgeCase{"Stage3CopiesAtBlockStarts",
                 kFullSize,
                 [](SaveBuilder& s) { s.Decoy(kWholeFileBlock2).Decoy(kWholeFileBlock4); },
                 kHandOver2 + kHandOver3 + PlainPatched(kWholeFileBlock2, kWholeFileBlock4),
                 2,
                 {kWholeFileBlock2, kWholeFileBlock4}},
        EdgeCase{"Stage3CopiesAroundBlockStarts",
                 kFullSize,
                 [](SaveBuilder& s) { s.Decoy(kWholeFileBlock2 - 2).Decoy(kWholeFileBlock3 + 1); },
                 kHandOver2 + kHandOver3 + PlainPatched(kWholeFileBlock2 - 2, kWholeFileBlock3 + 1),
                 2,
                 {kWholeFileBlock2 - 2, kWholeFileBlock3 + 1}},
        EdgeCase{"Stage3CopyEndingAtABlocksLastPosition",
                 kFullSize,
                 [](SaveBuilder& s) { s.Decoy(kWholeFileBlock2 - 4).Decoy(kWholeFileBlock3 - 1); },
                 kHandOver2 + kHandOver3 + PlainPatched(kWholeFileBlock2 - 4, kWholeFileBlock3 - 1),
                 2,
                 {kWholeFileBlock2 - 4, kWholeFileBlock3 - 1}},
        EdgeCase{"MirrorWithBothMarkersCountsOnce",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(60000).Mirror(700000, true, true); },
                 CopiesPatched(60000, 700000),
                 2,
                 {60000, 700000}},
        // A save that ends right after the mirror window's last position is enough.
        EdgeCase{"SaveEndingAtMirrorWindowIsEnough",
                 803001,
                 [](SaveBuilder& s) { s.Record(60000).Mirror(700000); },
                 CopiesPatched(60000, 700000),
                 2,
                 {60000, 700000}},

        // Copies outside the windows: stage 1 hands over after the mirror
        // window; stage 2 finds them anywhere from 500 to size - 500.
        EdgeCase{"CopiesJustOutsideWindowsFoundByStage2",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(44999).Mirror(803001, false, true); },
                 kHandOver2 + CopiesPatched(44999, 803001),
                 2,
                 {44999, 803001}},
        EdgeCase{"Stage2RangeIncludesItsEdges",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(500).Mirror(kEnd, true, false); },
                 kHandOver2 + CopiesPatched(500, kEnd),
                 2,
                 {500, kEnd}},
        EdgeCase{"Stage2NamesTheRecordFirstWhereverItLies",
                 kFullSize,
                 [](SaveBuilder& s) { s.Mirror(20000).Record(600000); },
                 kHandOver2 + CopiesPatched(600000, 20000),
                 2,
                 {600000, 20000}},
        EdgeCase{"CopiesJustOutsideStage2RangeAreNotFound",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(499).Mirror(kEnd + 1); },
                 kHandOver2 + kHandOver3 + kGiveUp,
                 0,
                 {}},

        // Two records in the record window: hand-over at the second; the
        // mirror window, past the end of this save, is never read.
        EdgeCase{"SecondRecordHandsOverBeforeMirrorWindow",
                 300000,
                 [](SaveBuilder& s) { s.Record(50000).Record(60000); },
                 kHandOver2 + kHandOver3 + PlainPatched(50000, 60000),
                 2,
                 {50000, 60000}},
        // Third passing mirror candidate: hand-over at once, before the
        // window reaches the end of this save.
        EdgeCase{"ThirdMirrorHandsOverAtOnce",
                 700000,
                 [](SaveBuilder& s) { s.Mirror(550000).Mirror(560000, false, true).Mirror(570000); },
                 kHandOver2 + kHandOver3 + kGiveUp,
                 3,
                 {}},
        // Two mirrors and no record: HitCount 2 but no copy of each kind.
        EdgeCase{"TwoMirrorsWithoutRecordHandOver",
                 kFullSize,
                 [](SaveBuilder& s) { s.Mirror(600000).Mirror(700000, false, true); },
                 kHandOver2 + kHandOver3 + PlainPatched(600000, 700000),
                 2,
                 {600000, 700000}},
        // Plain candidates count only in stage 3.
        EdgeCase{"PlainCandidatesCountOnlyInStage3",
                 kFullSize,
                 [](SaveBuilder& s) { s.Decoy(60000).Decoy(700000); },
                 kHandOver2 + kHandOver3 + PlainPatched(60000, 700000),
                 2,
                 {60000, 700000}},
        EdgeCase{"Stage3WithoutCandidate", kFullSize, [](SaveBuilder&) {}, kHandOver2 + kHandOver3 + kGiveUp, 0, {}},
        EdgeCase{"Stage3WithOneCandidate",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(60000); },
                 kHandOver2 + kHandOver3 + kGiveUp,
                 1,
                 {}},
        EdgeCase{"Stage3StopsAtTheThirdOfFour",
                 kFullSize,
                 [](SaveBuilder& s) { s.Decoy(1000).Decoy(2000).Decoy(3000).Decoy(4000); },
                 kHandOver2 + kHandOver3 + kGiveUp,
                 3,
                 {}},

        // The LeadMarker passes: the TailMarker, here beyond the end of
        // the save, is not read. (Stage 1 hands over at the third hit.)
        EdgeCase{"PassingLeadMarkerReadsNoTailMarker",
                 700014,
                 [](SaveBuilder& s) { s.Record(60000).Mirror(600000).Mirror(700000); },
                 kHandOver2 + CopiesPatched(60000, 600000),
                 2,
                 {60000, 600000}},
        // The same save with a failing LeadMarker: its TailMarker read fails.
        EdgeCase{"FailingLeadMarkerReadsTailMarkerBeyondEnd",
                 700014,
                 [](SaveBuilder& s) { s.Record(60000).Mirror(600000).Mirror(700000, false, false); },
                 {},
                 2,
                 {},
                 io_code::kReadBeyondEnd},
        // One candidate with InstMarker and LeadMarker is both copies in stage 2.
        EdgeCase{"OneCandidateIsBothCopiesInStage2",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(300000).Mirror(300000); },
                 kHandOver2 + CopiesPatched(300000, 300000),
                 2,
                 {300000}},

        // Four equal bytes: a run of five is two candidates.
        EdgeCase{"RunOfFiveIsTwoCandidates",
                 kFullSize,
                 [](SaveBuilder& s) { s.Put(100000, {0x11, 0x11, 0x11, 0x11, 0x11}); },
                 kHandOver2 + kHandOver3 + PlainPatched(100000, 100001),
                 2,
                 {100000, 100001},
                 std::nullopt,
                 Pattern{0x11, 0x11, 0x11, 0x11}},
        // A mismatch at the fourth byte does not hide a candidate at p + 1.
        EdgeCase{"FourthByteMismatchHidesNoNextPosition",
                 kFullSize,
                 [](SaveBuilder& s) { s.Put(100000, {0x11, 0x11, 0x11, 0x11, 0x22}).Decoy(200000); },
                 kHandOver2 + kHandOver3 + PlainPatched(100001, 200000),
                 2,
                 {100001, 200000},
                 std::nullopt,
                 Pattern{0x11, 0x11, 0x11, 0x22}},

        // Saves too short for stage 1.
        EdgeCase{"SaveOf45000BytesFailsAtFirstRead", 45000, [](SaveBuilder&) {}, {}, 0, {}, io_code::kReadBeyondEnd},
        EdgeCase{"RecordMarkerBeyondEndFails",
                 85334,
                 [](SaveBuilder& s) { s.Record(85000); },
                 {},
                 0,
                 {},
                 io_code::kReadBeyondEnd},
        EdgeCase{"SaveEndingInsideMirrorWindowFails",
                 700000,
                 [](SaveBuilder& s) { s.Record(60000).Mirror(600000); },
                 {},
                 2,
                 {},
                 io_code::kReadBeyondEnd},
        EdgeCase{"SaveOf803000BytesFailsAtItsEnd",
                 803000,
                 [](SaveBuilder& s) { s.Record(60000).Mirror(700000); },
                 {},
                 2,
                 {},
                 io_code::kReadBeyondEnd},
        EdgeCase{"PartialMatchAtWindowEndReadsBeyondEnd",
                 803002,
                 [](SaveBuilder& s) { s.Record(60000).Mirror(700000).Put(803000, {0x00, 0x12}); },
                 {},
                 2,
                 {},
                 io_code::kReadBeyondEnd},
        EdgeCase{"FirstByteMatchAtWindowEndReadsOnlyWithinSave",
                 803002,
                 [](SaveBuilder& s) { s.Record(60000).Mirror(700000).Put(803000, {0x00, 0x13}); },
                 CopiesPatched(60000, 700000),
                 2,
                 {60000, 700000}},
        // The first byte matches at the save's last byte: the read of the
        // second byte fails, before any write.
        EdgeCase{"FirstByteMatchAtTheSavesLastByteReadsBeyondEnd",
                 803001,
                 [](SaveBuilder& s) { s.Record(60000).Mirror(700000).Put(803000, {0x00}); },
                 {},
                 2,
                 {},
                 io_code::kReadBeyondEnd},

        // A save shortened by another program after it was measured: stage
        // 2 fails at its new end, after stage 1 has handed over.
        EdgeCase{"ShortenedSaveFailsInStage2",
                 600000,
                 [](SaveBuilder& s) { s.Record(50000).Record(60000); },
                 kHandOver2,
                 2,
                 {},
                 io_code::kReadBeyondEnd,
                 kMoney,
                 850000},
        // Stage 2 hands over at its second candidate (the first counted
        // twice); stage 3 counts those two and scans on from there.
        EdgeCase{"Stage3ScansOnWhereStage2Stopped",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(50000).Mirror(50000).Record(60000); },
                 kHandOver2 + kHandOver3 + PlainPatched(50000, 60000),
                 2,
                 {50000, 60000}},
        EdgeCase{"Stage3FindsThirdAfterWhereStage2Stopped",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(50000).Mirror(50000).Record(60000).Decoy(800000); },
                 kHandOver2 + kHandOver3 + kGiveUp,
                 3,
                 {}},
        EdgeCase{"Stage3ScanningOnFailsAtShortenedEnd",
                 600000,
                 [](SaveBuilder& s) { s.Record(50000).Mirror(50000).Record(60000); },
                 kHandOver2 + kHandOver3,
                 2,
                 {},
                 io_code::kReadBeyondEnd,
                 kMoney,
                 850000},

        // Every byte of a marker is read, also after a difference: here the
        // InstMarker of the third candidate runs past the end of a shortened
        // save, while its LeadMarker would have made stage 2 hand over.
        EdgeCase{"MarkerBytesAfterADifferenceAreRead",
                 600000,
                 [](SaveBuilder& s) { s.Record(50000).Record(60000).Mirror(600000 - 334); },
                 kHandOver2,
                 2,
                 {},
                 io_code::kReadBeyondEnd,
                 kMoney,
                 850000},

        // Stages run on their own, as SearchFunction2 and SearchFunction3.
        EdgeCase{"Stage2OnItsOwn",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(1000).Mirror(2000); },
                 CopiesPatched(1000, 2000),
                 2,
                 {1000, 2000},
                 std::nullopt,
                 kMoney,
                 std::nullopt,
                 Stage::k2},
        EdgeCase{"Stage3OnItsOwn",
                 kFullSize,
                 [](SaveBuilder& s) { s.Record(1000).Mirror(2000); },
                 PlainPatched(1000, 2000),
                 2,
                 {1000, 2000},
                 std::nullopt,
                 kMoney,
                 std::nullopt,
                 Stage::k3},
        // A range that ends before it begins still has its first position,
        // 500, examined: a partial match there reads past the end.
        EdgeCase{"TinySaveHasPosition500Examined",
                 502,
                 [](SaveBuilder& s) { s.Put(500, {0x00, 0x12}); },
                 {},
                 0,
                 {},
                 io_code::kReadBeyondEnd,
                 kMoney,
                 std::nullopt,
                 Stage::k3}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

// Saves laid out by hand from literal numbers: the positions, marker bytes
// and distances of the game's format written here once more, apart from
// the layout constants that the save builder and the cascade share, so that
// a wrong offset or marker byte there cannot hide behind a builder that
// makes the same mistake.
struct HandLaidCase {
  const char* name;
  std::vector<std::pair<size_t, std::vector<uint8_t>>> bytes;  // at position
  Events events;
};

void PrintTo(const HandLaidCase& c, std::ostream* os) { *os << c.name; }

class SearchHandLaidSave : public ::testing::TestWithParam<HandLaidCase> {};

TEST_P(SearchHandLaidSave, FindsAndPatchesTheMoney) {
  const HandLaidCase& c = GetParam();
  std::vector<uint8_t> save(850000, 0xEE);
  for (const auto& [at, bytes] : c.bytes) std::ranges::copy(bytes, save.begin() + static_cast<long>(at));
  std::vector<uint8_t> patched = save;
  for (const std::string& event : c.events) {
    if (event.starts_with("write ")) patched[std::stoul(event.substr(6))] = 0x64;
  }
  ForEachCascade([&](Cascade cascade) {
    const CascadeRun run = RunInMemory(cascade, save, {{0x00, 0x12, 0xD6, 0x87}});
    EXPECT_EQ(run.events, c.events);
    EXPECT_EQ(run.hit_count, 2);
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_TRUE(run.bytes == patched) << "the save's bytes differ";
  });
}

// 1234567 is 0x0012D687, stored 00 12 D6 87; "INST" 332 bytes after the
// record; 0F 42 40 215 bytes before the mirror, or 66 09 14 bytes after it.
const Events kWrites60000And700000 = {"write 60000 64",  "write 60001 64",  "write 60002 64",  "write 60003 64",
                                      "write 700000 64", "write 700001 64", "write 700002 64", "write 700003 64"};
INSTANTIATE_TEST_SUITE_P(
    Cascade, SearchHandLaidSave,
    ::testing::Values(
        HandLaidCase{"RecordAndLeadMarkedMirror",
                     {{60000, {0x00, 0x12, 0xD6, 0x87}},
                      {60332, {0x49, 0x4E, 0x53, 0x54}},
                      {700000, {0x00, 0x12, 0xD6, 0x87}},
                      {699785, {0x0F, 0x42, 0x40}}},
                     kWrites60000And700000 + Events{"box 1te gefundene Patchadr: 60000",
                                                    "box 2te gefundene Patchadr: 700000", "flush", "box Patch O.K!"}},
        HandLaidCase{"RecordAndTailMarkedMirror",
                     {{60000, {0x00, 0x12, 0xD6, 0x87}},
                      {60332, {0x49, 0x4E, 0x53, 0x54}},
                      {700000, {0x00, 0x12, 0xD6, 0x87}},
                      {700014, {0x66, 0x09}}},
                     kWrites60000And700000 + Events{"box 1te gefundene Patchadr: 60000",
                                                    "box 2te gefundene Patchadr: 700000", "flush", "box Patch O.K!"}},
        // Outside stage 1's windows (45000 to 85000, 540000 to 803000).
        HandLaidCase{
            "CopiesJustOutsideTheWindows",
            {{44999, {0x00, 0x12, 0xD6, 0x87}},
             {45331, {0x49, 0x4E, 0x53, 0x54}},
             {803001, {0x00, 0x12, 0xD6, 0x87}},
             {802786, {0x0F, 0x42, 0x40}}},
            {"box 2te Suchfunktion bitte starten!", "write 44999 64", "write 45000 64", "write 45001 64",
             "write 45002 64", "write 803001 64", "write 803002 64", "write 803003 64", "write 803004 64",
             "box 1te gefundene Patchadr: 44999", "box 2te gefundene Patchadr: 803001", "flush", "box Patch O.K!"}}),
    [](const ::testing::TestParamInfo<HandLaidCase>& info) { return std::string(info.param.name); });

// The block-reading cascade makes a handful of requests, not one per byte.
TEST(SearchCascade, ReadsTheSaveInBlocks) {
  const SaveBuilder save = SaveBuilder::Random(kFullSize, 7, {0x00, 0x12, 0x33});
  const CascadeRun run = RunInMemory(Cascade::kFast, save.Bytes(), {kMoney});
  // Every stage ran (two hand-overs) over the whole save.
  ASSERT_GE(run.events.size(), 2u);
  EXPECT_EQ(run.events[0], BoxEvent(kStartStage2));
  EXPECT_EQ(run.events[1], BoxEvent(kStartStage3));
  EXPECT_LT(run.calls.reads, 40u);
  EXPECT_LT(run.calls.seeks, 40u);
}

// The save changes while a box of the cascade is open (the game saves,
// another tool writes): what comes after the box works on the save as it is
// then. Stage 3 in particular scans again after "3te Suchfunktion bitte
// starten!" instead of trusting what stage 2 saw before it.
struct ChangeCase {
  std::string name;
  SaveChange change;
  Events events;
  int32_t hit_count;
  std::vector<int64_t> patched;  // in the changed save
  std::optional<int> error = std::nullopt;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class SearchSaveChange : public ::testing::TestWithParam<ChangeCase> {};

// Two plain copies (stage 1 and stage 2 find no marker): stage 3 patches
// them, unless the save changed while a box was open.
TEST_P(SearchSaveChange, LaterStepsSeeTheChangedSave) {
  const ChangeCase& c = GetParam();
  SaveBuilder save = SaveBuilder::Constant(kFullSize, kBackground);
  save.WithPattern(kMoney).Decoy(60000).Decoy(700000);
  std::vector<uint8_t> changed = save.Bytes();
  ApplyChange(c.change, changed);
  ForEachCascade([&](Cascade cascade) {
    CascadeInput input{kMoney};
    input.changes = {c.change};
    const CascadeRun run = RunInMemory(cascade, save.Bytes(), input);
    EXPECT_EQ(run.events, c.events);
    EXPECT_EQ(run.hit_count, c.hit_count);
    EXPECT_EQ(run.error, c.error);
    EXPECT_TRUE(run.bytes == PatchedCopy(changed, c.patched)) << "the save's bytes differ";
  });
}

std::vector<uint8_t> MoneyBytes() { return {kMoney.begin(), kMoney.end()}; }

INSTANTIATE_TEST_SUITE_P(
    Cascade, SearchSaveChange,
    ::testing::Values(
        // A third copy appears while stage 3 is announced: it gives up and
        // writes nothing, where trusting stage 2 would patch two copies.
        ChangeCase{"ThirdCopyAtStage3Box",
                   {1, SaveChange::Kind::kRewrite, 300000, MoneyBytes()},
                   kHandOver2 + kHandOver3 + kGiveUp,
                   3,
                   {}},
        // A copy moves: stage 3 patches where it is now.
        ChangeCase{"CopyMovesAtStage3Box",
                   {1,
                    SaveChange::Kind::kRewrite,
                    700000,
                    {kBackground, kBackground, kBackground, kBackground, 0x00, 0x12, 0xD6, 0x87}},
                   kHandOver2 + kHandOver3 + PlainPatched(60000, 700004),
                   2,
                   {60000, 700004}},
        // The save is cut before the second copy: stage 3 counts the first
        // and fails where its range (up to SaveFileSize - 500) leaves the
        // shortened file.
        ChangeCase{"SaveShortenedAtStage3Box",
                   {1, SaveChange::Kind::kShorten, 650000, {}},
                   kHandOver2 + kHandOver3,
                   1,
                   {},
                   io_code::kReadBeyondEnd},
        // The save is cut between the position boxes and the writes: the
        // second copy, read again before the writes, lies past the new end.
        // That read fails; nothing is written, nothing lengthened.
        ChangeCase{"SaveShortenedAtSecondPositionBox",
                   {3, SaveChange::Kind::kShorten, 650000, {}},
                   kHandOver2 + kHandOver3 + Positions(60000, 700000),
                   2,
                   {},
                   io_code::kReadBeyondEnd},
        ChangeCase{"SaveCutInsideSecondCopyAtSecondPositionBox",
                   {3, SaveChange::Kind::kShorten, 700003, {}},
                   kHandOver2 + kHandOver3 + Positions(60000, 700000),
                   2,
                   {},
                   io_code::kReadBeyondEnd},

        // Stage 3 shows both positions before it writes. While a position
        // box is open the copies move or vanish: it writes nothing, says it
        // did not find them and leaves HitCount at 0 ("0 Treffer").
        ChangeCase{"CopiesMoveOnAtFirstPositionBox",
                   {2, SaveChange::Kind::kMoveCopies, -1, MoneyBytes(), 4},
                   kHandOver2 + kHandOver3 + Positions(60000, 700000) + kGiveUp,
                   0,
                   {}},
        ChangeCase{"FirstCopyMovesAtSecondPositionBox",
                   {3, SaveChange::Kind::kMoveCopies, 0, MoneyBytes(), 1},
                   kHandOver2 + kHandOver3 + Positions(60000, 700000) + kGiveUp,
                   0,
                   {}},
        ChangeCase{"SecondCopyVanishesAtSecondPositionBox",
                   {3, SaveChange::Kind::kMoveCopies, 1, MoneyBytes(), 0},
                   kHandOver2 + kHandOver3 + Positions(60000, 700000) + kGiveUp,
                   0,
                   {}},
        ChangeCase{"SaveReplacedWithoutTheCopiesAtFirstPositionBox",
                   {2, SaveChange::Kind::kReplace, 0, SaveBuilder::Constant(kFullSize, kBackground).Bytes()},
                   kHandOver2 + kHandOver3 + Positions(60000, 700000) + kGiveUp,
                   0,
                   {}},
        // What counts is the bytes: a new save with both copies where they
        // were is patched.
        ChangeCase{"SaveReplacedWithTheCopiesInPlaceAtSecondPositionBox",
                   {3, SaveChange::Kind::kReplace, 0,
                    SaveBuilder::Constant(kFullSize, 0x11).WithPattern(kMoney).Decoy(60000).Decoy(700000).Bytes()},
                   kHandOver2 + kHandOver3 + PlainPatched(60000, 700000),
                   2,
                   {60000, 700000}},
        // Appended bytes lie beyond SaveFileSize - 500: no scan sees them.
        ChangeCase{"SaveLengthenedAtStage2Box",
                   {0, SaveChange::Kind::kLengthen, 0, MoneyBytes()},
                   kHandOver2 + kHandOver3 + PlainPatched(60000, 700000),
                   2,
                   {60000, 700000}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

// Failures after the scans: the error propagates at once, no later box is
// shown ("Patch O.K!" only after a successful flush), and bytes written
// before the failure stay written.
struct WriteFailure {
  std::string name;
  Fault fault;
  Stage stage;
  Events events;
  std::vector<int64_t> patched;
  int error;
};

void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

class SearchWriteFailure : public ::testing::TestWithParam<WriteFailure> {};

TEST_P(SearchWriteFailure, StopsTheCascadeWhereItStrikes) {
  const WriteFailure& c = GetParam();
  SaveBuilder save = SaveBuilder::Constant(kFullSize, kBackground);
  save.WithPattern(kMoney).Record(60000).Mirror(700000);
  ForEachCascade([&](Cascade cascade) {
    MemoryFileSystem memory(save.Bytes());
    FaultyFileSystem files(memory);
    files.Inject(c.fault);
    const CascadeRun run = RunOver(cascade, files, {kMoney, std::nullopt, c.stage});
    EXPECT_EQ(run.events, c.events);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.hit_count, 2);
    EXPECT_TRUE(memory.Contents() == PatchedCopy(save.Bytes(), c.patched)) << "the save's bytes differ";
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cascade, SearchWriteFailure,
    ::testing::Values(
        WriteFailure{
            "FailedFlushShowsNoPatchOk",
            Fault::Nth(1).Of(FileOp::kFlush).Code(io_code::kIoDevice, std::error_code(EIO, std::generic_category())),
            Stage::k1,
            PatchEvents(60000) + PatchEvents(700000) + Positions(60000, 700000),
            {60000, 700000},
            io_code::kIoDevice},
        WriteFailure{"FailedMirrorWriteKeepsTheRecordWritten",
                     Fault::Nth(2).Of(FileOp::kWrite).Code(io_code::kDiskFull),
                     Stage::k1,
                     PatchEvents(60000),
                     {60000},
                     io_code::kDiskFull},
        WriteFailure{"Stage3ShowsBothPositionsBeforeAFailedWrite",
                     Fault::Nth(1).Of(FileOp::kWrite).Code(io_code::kDiskFull),
                     Stage::k3,
                     Positions(60000, 700000),
                     {},
                     io_code::kDiskFull}),
    [](const ::testing::TestParamInfo<WriteFailure>& info) { return info.param.name; });

// Each copy is written with one write of its four bytes: a save that no
// longer holds all four bytes of a copy gets none of them (38), and a write
// that the file system takes only in part is a full disk (101), the bytes
// it took staying written.
TEST(SearchCascade, WritesEachCopyInOneWrite) {
  SaveBuilder save = SaveBuilder::Constant(kFullSize, kBackground);
  save.WithPattern(kMoney).Record(60000).Mirror(700000);
  ForEachCascade([&](Cascade cascade) {
    const CascadeRun run = RunInMemory(cascade, save.Bytes(), {kMoney});
    EXPECT_EQ(run.events, CopiesPatched(60000, 700000));
    EXPECT_EQ(run.calls.writes, 2u);
  });
}

// OneByteWriteFiles: writes that take only the first byte they are given.
TEST(SearchCascade, AWriteTakenInPartIsDiskFull) {
  SaveBuilder save = SaveBuilder::Constant(kFullSize, kBackground);
  save.WithPattern(kMoney).Record(60000).Mirror(700000);
  ForEachCascade([&](Cascade cascade) {
    MemoryFileSystem memory(save.Bytes());
    OneByteWriteFiles files(memory);
    const CascadeRun run = RunOver(cascade, files, {kMoney});
    EXPECT_EQ(run.events, Events{PatchEvents(60000)[0]});
    EXPECT_EQ(run.error, io_code::kDiskFull);
    std::vector<uint8_t> expected = save.Bytes();
    expected[60000] = PatchByte;
    EXPECT_TRUE(memory.Contents() == expected) << "the save's bytes differ";
  });
}

// Files over a save in memory that cut it to `cut_to` bytes when asked for
// the `nth` time whether X0.SAV is still the open file. A stage asks as it
// starts and right before its writes (stages 1 and 2 also after their
// position boxes): in a run of stage 3 alone the second question comes
// after stage 3 has read both copies again.
class CutAtTheNameCheck : public FileSystem {
 public:
  CutAtTheNameCheck(MemoryFileSystem& memory, size_t cut_to, int nth) : memory_(memory), cut_to_(cut_to), nth_(nth) {}
  std::unique_ptr<FileHandle> OpenExisting(const std::string& name) override {
    return std::make_unique<Handle>(memory_.OpenExisting(name), *this);
  }

 private:
  class Handle : public ForwardingHandle {
   public:
    Handle(std::unique_ptr<FileHandle> inner, CutAtTheNameCheck& files)
        : ForwardingHandle(std::move(inner)), files_(files) {}
    bool StillNamed() override {
      if (++files_.checks_ == files_.nth_) files_.memory_.Contents().resize(files_.cut_to_);
      return Inner().StillNamed();
    }

   private:
    CutAtTheNameCheck& files_;
  };
  MemoryFileSystem& memory_;
  size_t cut_to_;
  int nth_;
  int checks_ = 0;
};

// The save is cut inside the second copy after stage 3 has read both again:
// the first copy is written, the second, no longer wholly there, not at all
// (38), where four writes of one byte would have written half of it.
TEST(SearchCascade, ACopyCutShortIsNotWrittenInPart) {
  SaveBuilder save = SaveBuilder::Constant(kFullSize, kBackground);
  save.WithPattern(kMoney).Decoy(60000).Decoy(700000);
  ForEachCascade([&](Cascade cascade) {
    MemoryFileSystem memory(save.Bytes());
    CutAtTheNameCheck cutting(memory, 700002, 2);
    const CascadeRun run = RunOver(cascade, cutting, {kMoney, std::nullopt, Stage::k3});
    EXPECT_EQ(run.events, Positions(60000, 700000) + PatchEvents(60000));
    EXPECT_EQ(run.error, io_code::kHandleEof);
    std::vector<uint8_t> expected = PatchedCopy(save.Bytes(), {60000});
    expected.resize(700002);
    EXPECT_TRUE(memory.Contents() == expected) << "the save's bytes differ";
  });
}

// The question whether X0.SAV is still the open file is asked as each
// stage starts, right before the writes and, in stages 1 and 2, after the
// two position boxes; a lookup that fails there fails the run with its
// code, before the stage reads anything, before anything is written, or
// with both copies written but neither flushed nor called "Patch O.K!", the
// boxes shown until then being all there are. Stage 2 called on its own
// asks as the stage-1 rows do.
struct LookupFailure {
  std::string name;
  std::function<void(SaveBuilder&)> place;
  int64_t nth;  // the lookup that fails, counted over the run
  Events events;
  int32_t hit_count;
  // NOLINTNEXTLINE(readability-redundant-member-init): lets a row leave it out under -Wmissing-field-initializers
  std::vector<int64_t> patched = {};  // written before the failing lookup
  Stage stage = Stage::k1;
};

void PrintTo(const LookupFailure& c, std::ostream* os) { *os << c.name; }

class SearchLookupFailure : public ::testing::TestWithParam<LookupFailure> {};

TEST_P(SearchLookupFailure, FailsTheRunWithNothingMoreWritten) {
  const LookupFailure& c = GetParam();
  SaveBuilder save = SaveBuilder::Constant(kFullSize, kBackground);
  save.WithPattern(kMoney);
  c.place(save);
  ForEachCascade([&](Cascade cascade) {
    MemoryFileSystem memory(save.Bytes());
    FaultyFileSystem files(memory);
    files.Inject(Fault::Nth(c.nth).Of(FileOp::kIdentity).Code(io_code::kAccessDenied));
    const CascadeRun run = RunOver(cascade, files, {kMoney, std::nullopt, c.stage});
    EXPECT_EQ(run.events, c.events);
    EXPECT_EQ(run.error, io_code::kAccessDenied);
    EXPECT_EQ(run.hit_count, c.hit_count);
    EXPECT_EQ(run.calls.name_checks, static_cast<size_t>(c.nth));
    EXPECT_TRUE(memory.Contents() == PatchedCopy(save.Bytes(), c.patched)) << "the save's bytes differ";
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cascade, SearchLookupFailure,
    ::testing::Values(
        LookupFailure{"AtTheStartOfStage1", [](SaveBuilder& s) { s.Record(60000).Mirror(700000); }, 1, {}, 0},
        LookupFailure{"BeforeStage1Writes", [](SaveBuilder& s) { s.Record(60000).Mirror(700000); }, 2, {}, 2},
        LookupFailure{"AfterStage1PositionBoxes",
                      [](SaveBuilder& s) { s.Record(60000).Mirror(700000); },
                      3,
                      PatchEvents(60000) + PatchEvents(700000) + Positions(60000, 700000),
                      2,
                      {60000, 700000}},
        LookupFailure{
            "AtTheStartOfStage2OnItsOwn", [](SaveBuilder& s) { s.Record(1000).Mirror(2000); }, 1, {}, 0, {}, Stage::k2},
        LookupFailure{
            "BeforeStage2OnItsOwnWrites", [](SaveBuilder& s) { s.Record(1000).Mirror(2000); }, 2, {}, 2, {}, Stage::k2},
        LookupFailure{"AfterStage2OnItsOwnPositionBoxes",
                      [](SaveBuilder& s) { s.Record(1000).Mirror(2000); },
                      3,
                      PatchEvents(1000) + PatchEvents(2000) + Positions(1000, 2000),
                      2,
                      {1000, 2000},
                      Stage::k2},
        // Stage 1 hands over at the second record, stage 2 counts both
        // (HitCount 2) and hands over, stage 3 finds the two.
        LookupFailure{"AtTheStartOfStage2", [](SaveBuilder& s) { s.Record(50000).Record(60000); }, 2, kHandOver2, 2},
        LookupFailure{"AtTheStartOfStage3", [](SaveBuilder& s) { s.Record(50000).Record(60000); }, 3,
                      kHandOver2 + kHandOver3, 2},
        LookupFailure{"BeforeStage3Writes", [](SaveBuilder& s) { s.Record(50000).Record(60000); }, 4,
                      kHandOver2 + kHandOver3 + Positions(50000, 60000), 2}),
    [](const ::testing::TestParamInfo<LookupFailure>& info) { return info.param.name; });

#ifndef _WIN32
// Another program saves by writing a new file and renaming it over X0.SAV
// while a dialog is open, on the real file system. The open save still
// holds the old file, which no name leads to. The next question whether
// X0.SAV is still the open file - at the start of the stage that follows
// the dialog, right before the writes when the rename comes at one of
// stage 3's position boxes, after both position boxes when it comes at one
// of those of stage 1 or 2 - sees another file: the run shows the
// not-found box next (at the query or a hand-over box: no position of the
// old file; at the first position box: after the second; no further stage,
// no "Patch O.K!"), leaves HitCount at 0 and writes nothing to the new
// file; the old file keeps what stage 1 or 2 wrote before its position
// boxes, and nothing else. The new file differs from the old only where no
// stage looks, so its copies stand where they stood: only the file's
// identity tells the two apart. (On Windows the open save keeps others
// from renaming over it; save_file_windows_test.cpp shows that.) The
// byte-by-byte reference, run over the same save in memory, does the same.
struct RenameCase {
  std::string name;
  std::function<void(SaveBuilder&)> place;
  size_t size;
  size_t at_dialog;  // 0 the money query, then the boxes in order
  Events before;     // the boxes and writes up to and with the box the rename happens at
  // One as each stage starts, one before the writes, in stages 1 and 2
  // one after the position boxes.
  size_t name_checks;
  // NOLINTNEXTLINE(readability-redundant-member-init): lets a row leave it out under -Wmissing-field-initializers
  std::vector<int64_t> old_patched = {};  // written into the old file before the rename
  Stage stage = Stage::k1;                // the stage called after the money query
};

void PrintTo(const RenameCase& c, std::ostream* os) { *os << c.name; }

class SearchRenameOver : public TempDirTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(SearchRenameOver, TheNewFileIsNotWrittenAndTheRunEndsNotFound) {
  const RenameCase& c = GetParam();
  SaveBuilder save = SaveBuilder::RandomAvoiding(c.size, 31, {kMoney[0]});
  save.WithPattern(kMoney);
  c.place(save);
  std::vector<uint8_t> renamed = save.Bytes();
  renamed[100] = static_cast<uint8_t>(renamed[100] + 1);  // before position 500: no stage reads it
  save.Write();
  const std::vector<uint8_t> old_left = PatchedCopy(save.Bytes(), c.old_patched);
  CascadeInput input{kMoney};
  input.query = true;
  input.stage = c.stage;
  input.changes = {{c.at_dialog, SaveChange::Kind::kRenameOver, 0, renamed}};
  const Events expected = Events{QueryEvent()} + c.before + kGiveUp;
  {
    SCOPED_TRACE("block-reading cascade on disk");
    const CascadeRun run = RunOnDisk(Cascade::kFast, input);
    EXPECT_EQ(run.events, expected);
    EXPECT_EQ(run.hit_count, 0);
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_TRUE(run.bytes == renamed) << "X0.SAV is not the file renamed over it";
    ASSERT_EQ(run.unlinked.size(), 1u);
    EXPECT_TRUE(run.unlinked[0] == old_left) << "the file renamed over holds other bytes";
    EXPECT_EQ(run.calls.name_checks, c.name_checks);
  }
  {
    SCOPED_TRACE("byte-by-byte reference in memory");
    const CascadeRun run = RunInMemory(Cascade::kLiteral, save.Bytes(), input);
    EXPECT_EQ(run.events, expected);
    EXPECT_EQ(run.hit_count, 0);
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_TRUE(run.bytes == renamed) << "X0.SAV is not the file renamed over it";
    EXPECT_TRUE(run.unlinked == std::vector<std::vector<uint8_t>>{old_left})
        << "the file renamed over holds other bytes";
    EXPECT_EQ(run.calls.name_checks, c.name_checks);
  }
}

const auto kStage1Copies = [](SaveBuilder& s) { s.Record(60000).Mirror(700000); };
const auto kStage2Copies = [](SaveBuilder& s) { s.Record(30000).Mirror(806000, false, true); };
// Two records in the record window: stage 1 hands over at the second,
// stage 2 counts two records and hands over, stage 3 finds the two.
const auto kStage3Copies = [](SaveBuilder& s) { s.Record(50000).Record(60000); };

INSTANTIATE_TEST_SUITE_P(
    Cascade, SearchRenameOver,
    ::testing::Values(RenameCase{"AtTheMoneyQueryBeforeStage1Writes", kStage1Copies, 810000, 0, {}, 1},
                      RenameCase{"AtTheMoneyQueryBeforeStage2Writes", kStage2Copies, 810000, 0, {}, 1},
                      RenameCase{"AtTheMoneyQueryBeforeStage3Writes", kStage3Copies, 200000, 0, {}, 1},
                      RenameCase{"AtTheStage2BoxBeforeStage2Writes", kStage2Copies, 810000, 1, kHandOver2, 2},
                      RenameCase{"AtTheStage2BoxBeforeStage3Writes", kStage3Copies, 200000, 1, kHandOver2, 2},
                      RenameCase{"AtTheStage3Box", kStage3Copies, 200000, 2, kHandOver2 + kHandOver3, 3},
                      RenameCase{"AtTheFirstPositionBox", kStage3Copies, 200000, 3,
                                 kHandOver2 + kHandOver3 + Positions(50000, 60000), 4},
                      RenameCase{"AtTheSecondPositionBox", kStage3Copies, 200000, 4,
                                 kHandOver2 + kHandOver3 + Positions(50000, 60000), 4},
                      // Stages 1 and 2 write before their position boxes: the copies
                      // stay written in the old file, and no "Patch O.K!" follows.
                      RenameCase{"AtStage1sFirstPositionBox",
                                 kStage1Copies,
                                 810000,
                                 1,
                                 PatchEvents(60000) + PatchEvents(700000) + Positions(60000, 700000),
                                 3,
                                 {60000, 700000}},
                      RenameCase{"AtStage1sSecondPositionBox",
                                 kStage1Copies,
                                 810000,
                                 2,
                                 PatchEvents(60000) + PatchEvents(700000) + Positions(60000, 700000),
                                 3,
                                 {60000, 700000}},
                      RenameCase{"AtStage2sSecondPositionBox",
                                 kStage2Copies,
                                 810000,
                                 3,
                                 kHandOver2 + PatchEvents(30000) + PatchEvents(806000) + Positions(30000, 806000),
                                 4,
                                 {30000, 806000}},
                      // Stage 2 called on its own asks as stage 1 does.
                      RenameCase{"AtTheMoneyQueryBeforeStage2OnItsOwn", kStage2Copies, 810000, 0, {}, 1, {}, Stage::k2},
                      RenameCase{"AtStage2OnItsOwnsFirstPositionBox",
                                 kStage2Copies,
                                 810000,
                                 1,
                                 PatchEvents(30000) + PatchEvents(806000) + Positions(30000, 806000),
                                 3,
                                 {30000, 806000},
                                 Stage::k2}),
    [](const ::testing::TestParamInfo<RenameCase>& info) { return info.param.name; });

// The same saves without a rename are patched: the cases above fail only
// by the rename. Each stage that runs asks once as it starts, the stage
// that writes once more right before its writes and, in stages 1 and 2,
// once more after its position boxes. Stage 2 called on its own asks as
// stage 1 does.
using SearchWithoutRename = TempDirTest;

TEST_F(SearchWithoutRename, TheRenameCasesSavesArePatched) {
  struct Row {
    const char* name;
    std::function<void(SaveBuilder&)> place;
    size_t size;
    std::vector<int64_t> patched;
    size_t name_checks;
    Stage stage = Stage::k1;
  };
  for (const Row& row : {Row{"stage 1", kStage1Copies, 810000, {60000, 700000}, 3},
                         Row{"stage 2", kStage2Copies, 810000, {30000, 806000}, 4},
                         Row{"stage 3", kStage3Copies, 200000, {50000, 60000}, 4},
                         Row{"stage 2 on its own", kStage2Copies, 810000, {30000, 806000}, 3, Stage::k2}}) {
    SCOPED_TRACE(row.name);
    SaveBuilder save = SaveBuilder::RandomAvoiding(row.size, 31, {kMoney[0]});
    save.WithPattern(kMoney);
    row.place(save);
    save.Write();
    CascadeInput input{kMoney};
    input.query = true;
    input.stage = row.stage;
    const CascadeRun run = RunOnDisk(Cascade::kFast, input);
    EXPECT_EQ(run.hit_count, 2);
    EXPECT_EQ(run.events.back(), BoxEvent(kPatchOk));
    EXPECT_TRUE(run.bytes == PatchedCopy(save.Bytes(), row.patched));
    EXPECT_EQ(run.calls.name_checks, row.name_checks);
  }
}
#endif

}  // namespace
}  // namespace patch::testing
