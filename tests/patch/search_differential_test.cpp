// The block-reading cascade against the byte-by-byte reference on generated
// saves: same boxes, writes and flushes in the same order, same HitCount,
// same bytes afterwards and the same failure after the same boxes. The saves
// are generated from a fixed list of seeds; most run over a save held in
// memory (the reference makes one request per byte), a few over X0.SAV on
// disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "patch/search.h"
#include "tests/patch/support/cascade_runner.h"
#include "tests/patch/support/recording_files.h"
#include "tests/patch/support/save_builder.h"
#include "tests/patch/support/temp_dir.h"

namespace patch::testing {
namespace {

using Pattern = SaveBuilder::Pattern;

struct Generated {
  std::string description;
  std::vector<uint8_t> save;
  CascadeInput input;
};

// Positions that matter to the cascade: the ends of the two windows of
// stage 1 and of the whole-file range, the reach of the markers, and the
// first positions of the scans' later blocks.
std::vector<int64_t> Edges(int64_t size) {
  return {kRecordWindowFirst,
          kRecordWindowLast,
          kMirrorWindowFirst,
          kMirrorWindowLast,
          kWholeFileMargin,
          size - kWholeFileMargin,
          size - 4,
          size - 16,
          size - 336,
          kRecordWindowLast + 336,
          kMirrorWindowLast + 16,
          kMirrorWindowFirst + kScanBlockPositions,
          kWholeFileMargin + kScanBlockPositions,
          kWholeFileMargin + 2 * kScanBlockPositions,
          kWholeFileMargin + 3 * kScanBlockPositions};
}

Generated Generate(uint32_t seed) {
  std::mt19937 random(seed);
  auto below = [&](uint32_t n) { return static_cast<int64_t>(random() % n); };
  auto between = [&](int64_t lo, int64_t hi) { return lo + below(static_cast<uint32_t>(hi - lo + 1)); };
  std::ostringstream text;

  Pattern pattern;
  const int64_t pattern_kind = below(5);
  for (auto& b : pattern) b = static_cast<uint8_t>(random());
  if (pattern_kind == 1) pattern.fill(pattern[0]);                                    // a a a a
  if (pattern_kind == 2) pattern = {pattern[0], pattern[0], pattern[0], pattern[3]};  // a a a b
  if (pattern_kind == 3) pattern = {pattern[0], pattern[1], pattern[0], pattern[3]};  // a b a c
  text << "pattern kind " << pattern_kind;

  int64_t size = 0;
  switch (below(9)) {
    case 0:
      size = between(0, 45004);
      break;
    case 1:
      size = between(45001, 85400);
      break;
    case 2:
      size = between(85400, 539999);
      break;
    case 3:
      size = between(539785, 803020);
      break;
    case 4: {
      static constexpr int64_t kSizes[] = {45000,  45001,  45003,  45004,  85003,  85335,  85336,
                                           85337,  539786, 540000, 540003, 540004, 803000, 803001,
                                           803003, 803004, 803015, 803016, 803017};
      size = kSizes[below(std::size(kSizes))];
      break;
    }
    default:
      size = between(803017, 850000);
      break;
  }
  text << ", size " << size;

  const int64_t background = below(5);
  SaveBuilder save = SaveBuilder::Constant(0, 0);
  switch (background) {
    case 0:
      save = SaveBuilder::Random(static_cast<size_t>(size), seed);
      break;
    case 1:  // dense partial matches and candidates
      save = SaveBuilder::Random(static_cast<size_t>(size), seed,
                                 {pattern[0], pattern[1], pattern[2], pattern[3], 0x49, 0x0F});
      break;
    case 2:
      save = SaveBuilder::Constant(static_cast<size_t>(size), pattern[0]);
      break;
    default:
      save = SaveBuilder::RandomAvoiding(static_cast<size_t>(size), seed, {pattern.begin(), pattern.end()});
      break;
  }
  save.WithPattern(pattern);
  text << ", background " << background << ", placed";

  const std::vector<int64_t> edges = Edges(size);
  // Often two records in the record window: stage 1 then hands over early,
  // before it reads past the end of a short save.
  bool stage2_hands_over_early = false;
  if (below(3) == 0) {
    const int64_t first = between(kRecordWindowFirst, kRecordWindowLast);
    save.Record(first).Record(between(first + 1, kRecordWindowLast));
    text << " two records";
    // and a record that is also a mirror: stage 2 hands over early as well,
    // and stage 3 scans on from there (with few other copies to find)
    if (below(2) == 0) {
      save.Record(first).Mirror(first);
      text << ", the first also a mirror";
      stage2_hands_over_early = true;
    }
  }
  const int64_t placements = stage2_hands_over_early ? below(2) : below(8);
  for (int64_t i = 0; i < placements; ++i) {
    int64_t p = 0;
    switch (below(5)) {
      case 0:
        p = between(kRecordWindowFirst - 4, kRecordWindowLast + 4);
        break;
      case 1:
        p = between(kMirrorWindowFirst - 4, kMirrorWindowLast + 4);
        break;
      case 2:
        p = between(0, std::max<int64_t>(0, size - 1));
        break;
      default:
        p = edges[static_cast<size_t>(below(static_cast<uint32_t>(edges.size())))] + between(-3, 3);
        break;
    }
    const int64_t kind = below(8);
    switch (kind) {
      case 4:
        save.Record(p).Mirror(p, true, false);
        break;
      case 5:
        save.Decoy(p).Decoy(p + 1 + below(4));
        break;  // overlapping or adjacent
      case 6:
        save.InstMarkerAt(p + kInstMarkerOffset).LeadMarkerAt(p + kLeadMarkerOffset);
        break;  // markers alone
      case 7:
        save.Decoy(p);
        break;
      default:  // a record or a mirror
        save.Place(static_cast<SaveBuilder::Placement>(kind), p);
        break;
    }
    text << " " << kind << "@" << p;
  }

  CascadeInput input;
  input.pattern = pattern;
  // Now and then the save was shortened (or lengthened) by another program
  // after the patch run measured it.
  const int64_t change = stage2_hands_over_early ? below(4) : below(8);
  if (change <= 2) input.save_file_size = size + std::vector<int64_t>{1, 3, 200, 5000, 400000}[below(5)];
  if (change == 3) input.save_file_size = std::max<int64_t>(0, size - std::vector<int64_t>{1, 300}[below(2)]);
  if (input.save_file_size) text << ", SaveFileSize " << *input.save_file_size;
  return {text.str(), save.Bytes(), input};
}

// How a run ended, for the coverage check.
std::string OutcomeOf(const CascadeRun& run) {
  int boxes_before = 0;
  for (const auto& e : run.events) {
    if (e == "box " + std::string(kStartStage2) || e == "box " + std::string(kStartStage3)) ++boxes_before;
  }
  const std::string stage = "stage " + std::to_string(boxes_before + 1);
  if (run.error) return stage + " failed with " + std::to_string(*run.error);
  if (!run.events.empty() && run.events.back() == "box " + std::string(kPatchOk)) return stage + " patched";
  return stage + " gave up";
}

void ExpectSameRun(const CascadeRun& fast, const CascadeRun& literal) {
  EXPECT_EQ(fast.events, literal.events);
  EXPECT_EQ(fast.hit_count, literal.hit_count);
  EXPECT_EQ(fast.error, literal.error);
  EXPECT_TRUE(fast.bytes == literal.bytes) << "the saves differ afterwards";
  EXPECT_TRUE(fast.unlinked == literal.unlinked) << "the files renamed over differ afterwards";
  EXPECT_EQ(fast.calls.name_checks, literal.calls.name_checks)
      << "X0.SAV's identity asked for a different number of times";
}

TEST(SearchDifferential, BlockReadingMatchesByteByByteOnGeneratedSaves) {
  std::map<std::string, int> outcomes;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    const Generated g = Generate(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + g.description);
    const CascadeRun literal = RunInMemory(Cascade::kLiteral, g.save, g.input);
    const CascadeRun fast = RunInMemory(Cascade::kFast, g.save, g.input);
    ExpectSameRun(fast, literal);
    ++outcomes[OutcomeOf(literal)];
    if (HasFailure()) return;  // the first difference says enough
  }
  // The generated saves reach every way a cascade can end.
  std::string seen;
  for (const auto& [outcome, count] : outcomes) seen += outcome + ": " + std::to_string(count) + "\n";
  std::cout << "outcomes of the generated saves:\n" << seen;
  for (const char* outcome : {"stage 1 patched", "stage 2 patched", "stage 3 patched", "stage 3 gave up",
                              "stage 1 failed with 100", "stage 2 failed with 100", "stage 3 failed with 100"}) {
    EXPECT_TRUE(outcomes.count(outcome)) << "no generated save ended with " << outcome << "; seen:\n" << seen;
  }
}

// The dialogs of a run, in order: the query and every box.
size_t DialogsOf(const CascadeRun& run) {
  size_t dialogs = 0;
  for (const auto& e : run.events) dialogs += e == QueryEvent() || e.starts_with("box ");
  return dialogs;
}

// A change another program might make to `save` while dialog `at` is open:
// a copy of the pattern put in or a found one spoilt, a cut, an extension, a
// whole new save, or the copies moved or removed.
SaveChange RandomChange(std::mt19937& random, const Generated& g, size_t at) {
  auto below = [&](uint32_t n) { return static_cast<int64_t>(random() % n); };
  const int64_t size = static_cast<int64_t>(g.save.size());
  const Pattern& pattern = g.input.pattern;
  SaveChange change;
  change.at_dialog = at;
  switch (below(4)) {
    case 0: {
      if (below(3) == 0) {
        change.kind = SaveChange::Kind::kMoveCopies;
        change.bytes.assign(pattern.begin(), pattern.end());
        change.position = below(3) - 1;  // every copy, the first or the second
        change.shift = below(9) - 4;     // 0: removed
        break;
      }
      change.kind = SaveChange::Kind::kRewrite;
      // Mostly where the cascade looks: the pattern's own copies and the
      // edges of its ranges.
      std::vector<int64_t> places = Edges(size);
      for (int64_t p = 0; p + 3 < size && places.size() < 64; ++p) {
        if (std::equal(pattern.begin(), pattern.end(), g.save.begin() + static_cast<std::ptrdiff_t>(p)))
          places.push_back(p);
      }
      change.position = places[static_cast<size_t>(below(static_cast<uint32_t>(places.size())))] + below(9) - 4;
      if (below(2) == 0) {
        change.bytes.assign(pattern.begin(), pattern.end());  // one copy more
      } else {
        change.bytes.assign(static_cast<size_t>(1 + below(8)), static_cast<uint8_t>(pattern[0] + 1));  // one copy fewer
      }
      break;
    }
    case 1:
      change.kind = SaveChange::Kind::kShorten;
      change.position =
          below(2) == 0 ? below(static_cast<uint32_t>(size + 1)) : std::max<int64_t>(0, size - 1 - below(1200));
      break;
    case 2:
      change.kind = SaveChange::Kind::kLengthen;
      // A little, or enough to carry a short save past stage 1's windows.
      change.bytes.assign(static_cast<size_t>(1 + (below(2) == 0 ? below(2000) : below(400000))),
                          pattern[static_cast<size_t>(below(4))]);
      break;
    default:
      change.kind = SaveChange::Kind::kReplace;
      change.bytes = Generate(static_cast<uint32_t>(random())).save;
      break;
  }
  return change;
}

// A new file renamed over the save while dialog `at` is open: with the
// save's own bytes, or another save's.
SaveChange RandomRenameOver(std::mt19937& random, const Generated& g, size_t at) {
  return {at, SaveChange::Kind::kRenameOver, 0,
          random() % 2 == 0 ? g.save : Generate(static_cast<uint32_t>(random())).save};
}

// The save changes while one of the run's dialogs is open, at each dialog in
// turn: the block-reading cascade still does what the byte-by-byte walk does.
// (What a rename-over at each kind of dialog leads to is in search_test.cpp.)
TEST(SearchDifferential, BlockReadingMatchesByteByByteWhenTheSaveChangesAtADialog) {
  std::map<std::string, int> kinds_that_mattered;
  int runs = 0;
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    Generated g = Generate(seed);
    g.input.query = true;
    const CascadeRun unchanged = RunInMemory(Cascade::kLiteral, g.save, g.input);
    std::mt19937 random(seed);
    // One change in five is a rename-over, chosen by a generator of its
    // own, so that the other changes stay those of the seed.
    std::mt19937 renames(seed + 1000);
    for (size_t at = 0; at < DialogsOf(unchanged); ++at) {
      CascadeInput input = g.input;
      input.changes = {RandomChange(random, g, at)};
      if (renames() % 5 == 0) input.changes = {RandomRenameOver(renames, g, at)};
      SCOPED_TRACE("seed " + std::to_string(seed) + ": " + g.description + "; " + Describe(input.changes[0]));
      const CascadeRun literal = RunInMemory(Cascade::kLiteral, g.save, input);
      const CascadeRun fast = RunInMemory(Cascade::kFast, g.save, input);
      ExpectSameRun(fast, literal);
      if (HasFailure()) return;
      ++runs;
      if (literal.events != unchanged.events || literal.error != unchanged.error) {
        const std::string kind = Describe(input.changes[0]);
        const std::string word = kind.substr(0, kind.find(' '));
        ++kinds_that_mattered[word == "remove" ? "move" : word];  // a removal moves by 0
      }
    }
  }
  // Every kind of change altered the course of some run: the changes reach
  // the cascades.
  std::cout << runs << " runs with a changed save; runs whose course the change altered:";
  for (const auto& [kind, count] : kinds_that_mattered) std::cout << " " << kind << " " << count;
  std::cout << "\n";
  for (const char* kind : {"rewrite", "shorten", "lengthen", "replace", "move", "rename"}) {
    EXPECT_TRUE(kinds_that_mattered.count(kind)) << "no " << kind << " altered a run";
  }
}

// Stage 3 shows both positions before it writes: the copies it found move,
// vanish, stay or come back in a new save, or another file with the same
// bytes is renamed over the save, while one of those two boxes is open.
// Both cascades read the copies again and ask whether X0.SAV is still the
// open file before they write, and agree.
// Sixteen saves with nine changes at each of the two boxes give every
// outcome several times over; each run walks the save byte by byte, so more
// saves cost minutes under the sanitizers and find nothing new.
TEST(SearchDifferential, BlockReadingMatchesByteByByteWhenStage3CopiesChangeAtThePositionBoxes) {
  std::map<std::string, int> outcomes;
  int saves = 0;
  for (uint32_t seed = 1; seed <= 400 && saves < 16; ++seed) {
    const Generated g = Generate(seed);
    const CascadeRun unchanged = RunInMemory(Cascade::kLiteral, g.save, g.input);
    if (OutcomeOf(unchanged) != "stage 3 patched") continue;
    ++saves;
    const size_t boxes = DialogsOf(unchanged);  // the last three: the positions, "Patch O.K!"
    const std::vector<uint8_t> copy(g.input.pattern.begin(), g.input.pattern.end());
    const std::vector<SaveChange> changes = {
        {0, SaveChange::Kind::kMoveCopies, -1, copy, 4},  // both moved four bytes on
        {0, SaveChange::Kind::kMoveCopies, -1, copy, -1},
        {0, SaveChange::Kind::kMoveCopies, 0, copy, 2},  // the first moved
        {0, SaveChange::Kind::kMoveCopies, 1, copy, 0},  // the second gone
        {0, SaveChange::Kind::kMoveCopies, 0, copy, 0},  // the first gone
        {0, SaveChange::Kind::kReplace, 0, g.save},      // the same bytes again
        {0, SaveChange::Kind::kReplace, 0, Generate(seed + 1000).save},
        {0, SaveChange::Kind::kShorten, static_cast<int64_t>(g.save.size()) - 600, {}},
        {0, SaveChange::Kind::kRenameOver, 0, g.save},  // another file, the same bytes
    };
    for (const size_t at : {boxes - 3, boxes - 2}) {
      for (SaveChange change : changes) {
        change.at_dialog = at;
        CascadeInput input = g.input;
        input.changes = {change};
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + g.description + "; " + Describe(change));
        const CascadeRun literal = RunInMemory(Cascade::kLiteral, g.save, input);
        const CascadeRun fast = RunInMemory(Cascade::kFast, g.save, input);
        ExpectSameRun(fast, literal);
        if (HasFailure()) return;
        ++outcomes[OutcomeOf(literal)];
      }
    }
  }
  EXPECT_GE(saves, 10) << "too few generated saves patched by stage 3";
  std::string seen;
  for (const auto& [outcome, count] : outcomes) seen += outcome + ": " + std::to_string(count) + "\n";
  std::cout << saves << " saves patched by stage 3, changed at its position boxes:\n" << seen;
  for (const char* outcome : {"stage 3 patched", "stage 3 gave up", "stage 3 failed with 100"}) {
    EXPECT_TRUE(outcomes.count(outcome)) << "no change at a position box ended with " << outcome << "; seen:\n" << seen;
  }
}

// A few saves through the system's files: X0.SAV in a private folder.
using SearchDifferentialOnDisk = TempDirTest;

TEST_F(SearchDifferentialOnDisk, BlockReadingMatchesByteByByte) {
  const Pattern money = {0x00, 0x12, 0xD6, 0x87};
  struct Row {
    const char* outcome;
    SaveBuilder save;
  };
  std::vector<Row> rows;
  rows.push_back({"stage 1 patched", SaveBuilder::RandomAvoiding(810000, 11, {0x00})});
  rows.back().save.WithPattern(money).Record(60000).Mirror(700000, false, true);
  rows.push_back({"stage 1 failed with 100", SaveBuilder::RandomAvoiding(650000, 12, {0x00})});
  rows.back().save.WithPattern(money).Record(60000).Mirror(600000);
  rows.push_back({"stage 3 patched", SaveBuilder::RandomAvoiding(200000, 13, {0x00})});
  rows.back().save.WithPattern(money).Record(50000).Record(60000);
  rows.push_back({"stage 3 gave up", SaveBuilder::Random(200000, 14, {0x00, 0x12, 0xD6, 0x87})});
  rows.back().save.WithPattern(money).Record(50000).Mirror(50000).Record(60000);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.outcome);
    row.save.Write();
    const CascadeRun literal = RunOnDisk(Cascade::kLiteral, {money});
    row.save.Write();
    const CascadeRun fast = RunOnDisk(Cascade::kFast, {money});
    ExpectSameRun(fast, literal);
    EXPECT_EQ(OutcomeOf(literal), row.outcome);
  }
  // X0.SAV rewritten in place while "3te Suchfunktion bitte starten!" is
  // open, or while the first position box is; on POSIX systems also a new
  // file renamed over it then (Windows refuses that while the save is open).
  const SaveBuilder& stage3 = rows[2].save;
  const std::vector<uint8_t> copy(money.begin(), money.end());
  // NOLINTNEXTLINE(misc-const-correctness): POSIX adds the rename below
  std::vector<SaveChange> changes = {SaveChange{1, SaveChange::Kind::kRewrite, 120000, copy},
                                     SaveChange{1, SaveChange::Kind::kShorten, 55000, {}},
                                     SaveChange{1, SaveChange::Kind::kReplace, 0, rows[0].save.Bytes()},
                                     SaveChange{2, SaveChange::Kind::kMoveCopies, -1, copy, 4}};
#ifndef _WIN32
  changes.push_back(SaveChange{2, SaveChange::Kind::kRenameOver, 0, stage3.Bytes()});
#endif
  for (const SaveChange& change : changes) {
    SCOPED_TRACE(Describe(change));
    CascadeInput input{money};
    input.changes = {change};
    stage3.Write();
    const CascadeRun literal = RunOnDisk(Cascade::kLiteral, input);
    stage3.Write();
    const CascadeRun fast = RunOnDisk(Cascade::kFast, input);
    ExpectSameRun(fast, literal);
  }
}

}  // namespace
}  // namespace patch::testing
