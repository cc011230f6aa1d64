// Every failure point of a patch run, through the "Patchbutton": a clean run
// of each scenario counts the file operations and notes, at each of them,
// HitCount and how many dialogs had been shown. Then the run is repeated
// once for every operation with that operation failing (once, from then on,
// and for reads and writes by transferring nothing), and what the player and
// the save see is checked against the patch run's failure table: the error
// box and its text, the caption, the save closed (its descriptor too), the
// bytes written before the failure and no other, SaveFileSize, HitCount and
// MoneyPattern. After each failure a run without faults must patch again.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "patch/save_file.h"
#include "patch/search.h"
#include "patch/state.h"
#include "tests/framework/support/scripted_dialog_service.h"
#include "tests/patch/support/faulty_file_system.h"
#include "tests/patch/support/save_builder.h"
#include "tests/patch/support/scoped_state.h"
#include "tests/patch/support/temp_dir.h"
#include "tests/reliability/hook_file_system.h"
#include "tests/reliability/reliability_support.h"

namespace reliability {
namespace {

using patch::testing::Fault;
using patch::testing::FaultyFileSystem;
using patch::testing::SaveBuilder;
using patch::testing::TempDir;
using ui::testing::ShownDialog;
using Kind = ShownDialog::Kind;

constexpr size_t kSaveSize = 810000;

// Values the state holds before each run, so that "kept its value" shows.
constexpr int32_t kEarlierSize = 4242;
constexpr int32_t kEarlierHits = 77;
constexpr std::array<uint8_t, 4> kEarlierPattern{0xA1, 0xA2, 0xA3, 0xA4};

// Injected codes, in turn, with the error box text each must give.
struct InjectedCode {
  int code;
  const char* box;
};
constexpr InjectedCode kCodes[] = {
    {5, "File access denied."}, {1117, "I/O error 1117."},   {2, "File not found."},  {32, "I/O error 32."},
    {101, "Disk full."},        {4, "Too many open files."}, {112, "I/O error 112."}, {100, "Read beyond end of file."},
};
constexpr size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];

struct Scenario {
  const char* name;
  uint8_t patch_point;
  std::vector<uint8_t> save;
  std::vector<int64_t> patched;    // positions the clean run patches, in write order
  std::vector<std::string> boxes;  // information boxes of the clean run, in order
};

std::vector<uint8_t> Background() {
  // No byte 0x00 anywhere: only the placed copies match the pattern.
  return SaveBuilder::RandomAvoiding(kSaveSize, 20240601, {0x00}).Bytes();
}

std::string First(int64_t p) { return std::string(patch::kFirstPosition) + std::to_string(p); }
std::string Second(int64_t p) { return std::string(patch::kSecondPosition) + std::to_string(p); }

std::vector<Scenario> Scenarios() {
  auto place = [](auto&& build) {
    SaveBuilder save = SaveBuilder::RandomAvoiding(kSaveSize, 20240601, {0x00});
    save.WithPattern(kPattern);
    build(save);
    return save.Bytes();
  };
  return {
      {"stage1",
       1,
       place([](SaveBuilder& s) { s.Record(60000).Mirror(600000); }),
       {60000, 600000},
       {First(60000), Second(600000), patch::kPatchOk}},
      {"stage2",
       1,
       place([](SaveBuilder& s) { s.Record(30000).Mirror(806000, false, true); }),
       {30000, 806000},
       {patch::kStartStage2, First(30000), Second(806000), patch::kPatchOk}},
      {"stage3",
       1,
       place([](SaveBuilder& s) { s.Decoy(1000).Decoy(808000); }),
       {1000, 808000},
       {patch::kStartStage2, patch::kStartStage3, First(1000), Second(808000), patch::kPatchOk}},
      {"empty_patch_point_2", 2, Background(), {}, {}},
  };
}

// What the clean run showed before each operation.
struct Snapshot {
  FileOp kind;
  int32_t hit_count;
  size_t shown;
};

class FaultSweepTest : public WindowTest {
 protected:
  void ChoosePatchPoint(uint8_t patch_point) {
    if (patch_point == 1) {
      form->Button1.Click();
    } else {
      ASSERT_EQ(patch_point, 2);
      form->Button2.Click();
    }
    patch::PatchState& state = State();
    state.SaveFileSize = kEarlierSize;
    state.HitCount = kEarlierHits;
    state.MoneyPattern = kEarlierPattern;
  }

  // Clicks the "Patchbutton" with the query answered by the amount.
  void Patch(uint8_t patch_point) {
    dialogs.Clear();
    if (patch_point == 1) dialogs.AnswerQuery(kAmount);
    form->Button12.Click();
  }

  // What a run without failures shows: the query, then the boxes.
  static std::vector<ShownDialog> CleanShown(const Scenario& s) {
    std::vector<ShownDialog> shown;
    if (s.patch_point == 1) {
      shown.push_back({Kind::kQuery, "Abfrage", "Vorhandene Geldsumme ohne Komma:", ""});
    }
    for (const std::string& box : s.boxes) shown.push_back({Kind::kInformation, "Information", box, {}});
    return shown;
  }

  // The save after the first `writes` writes of the clean run's patches:
  // each writes one copy's four bytes.
  static std::vector<uint8_t> AfterWrites(const Scenario& s, size_t writes) {
    std::vector<uint8_t> bytes = s.save;
    for (size_t i = 0; i < writes; ++i) {
      for (size_t k = 0; k < 4; ++k) bytes[static_cast<size_t>(s.patched[i]) + k] = patch::PatchByte;
    }
    return bytes;
  }

  void Sweep(const Scenario& s);
};

void FaultSweepTest::Sweep(const Scenario& s) {
  TempDir::WriteFile(patch::kSaveFileName, s.save);
  const std::filesystem::path save_path = std::filesystem::absolute(patch::kSaveFileName);
  FaultyFileSystem faulty;
  std::vector<Snapshot> snapshots;
  bool snapshotting = true;
  HookFileSystem probe(faulty, [&](FileOp kind) {
    if (snapshotting) snapshots.push_back({kind, State().HitCount, dialogs.Shown().size()});
  });
  const patch::testing::ScopedFileSystem use_probe(State().SaveFile, probe);

  // The clean run.
  ChoosePatchPoint(s.patch_point);
  Patch(s.patch_point);
  snapshotting = false;
  const std::vector<ShownDialog> clean_shown = CleanShown(s);
  ASSERT_EQ(dialogs.Shown(), clean_shown);
  const std::string done_caption = std::to_string(s.patch_point == 1 ? 2 : kEarlierHits) + " Treffer";
  ASSERT_EQ(form->Button12.Caption(), done_caption);
  const std::vector<uint8_t> patched = AfterWrites(s, s.patched.size());
  ASSERT_EQ(TempDir::ReadFile(patch::kSaveFileName), patched);
  TempDir::WriteFile(patch::kSaveFileName, s.save);
  ASSERT_EQ(faulty.Log().size(), snapshots.size());
  ASSERT_GE(snapshots.size(), 4u);
  // The operations before the patch routine: open, position 0, size.
  ASSERT_EQ(snapshots[0].kind, FileOp::kOpen);
  ASSERT_EQ(snapshots[1].kind, FileOp::kSeek);
  ASSERT_EQ(snapshots[2].kind, FileOp::kSize);
  ASSERT_EQ(snapshots.back().kind, FileOp::kClose);
  constexpr size_t kBeforeRoutine = 3;

  struct Variant {
    const char* name;
    bool from_then_on;
    bool transfer_nothing;
  };
  const Variant variants[] = {
      {"once", false, false}, {"from then on", true, false}, {"transfers nothing", false, true}};
  size_t code_turn = 0;
  size_t runs = 0;
  for (size_t k = 0; k < snapshots.size(); ++k) {
    const Snapshot& at = snapshots[k];
    size_t writes_before = 0;
    for (size_t i = 0; i < k; ++i) writes_before += snapshots[i].kind == FileOp::kWrite;
    for (const Variant& variant : variants) {
      const bool transfer = at.kind == FileOp::kRead || at.kind == FileOp::kWrite;
      if (variant.transfer_nothing && !transfer) continue;
      const InjectedCode& injected = kCodes[code_turn++ % kCodeCount];
      SCOPED_TRACE(std::string(s.name) + ": operation " + std::to_string(k + 1) + " (" +
                   patch::testing::FileOpName(at.kind) + ") fails " + variant.name + " with " +
                   std::to_string(injected.code));
      ++runs;

      ChoosePatchPoint(s.patch_point);
      faulty.Reset();
      Fault fault = Fault::Nth(static_cast<int64_t>(k + 1)).Code(injected.code);
      if (variant.from_then_on) fault.FromThenOn();
      if (variant.transfer_nothing) fault.TransferNothing();
      faulty.Inject(fault);
      Patch(s.patch_point);

      std::string box = injected.box;
      if (variant.transfer_nothing) {
        box = at.kind == FileOp::kRead ? "Read beyond end of file." : "Disk full.";
      }
      std::vector<ShownDialog> expected(clean_shown.begin(), clean_shown.begin() + static_cast<long>(at.shown));
      expected.push_back({Kind::kError, Title(), box, {}});
      EXPECT_EQ(dialogs.Shown(), expected);
      EXPECT_EQ(faulty.FailuresInjected(), variant.from_then_on && at.kind != FileOp::kOpen && at.kind != FileOp::kClose
                                               ? 2  // the failure, then the close on the way out
                                               : 1);
      const bool routine_ran = k >= kBeforeRoutine;
      EXPECT_EQ(form->Button12.Caption(), routine_ran ? "Bitte warten!" : "Patche jetzt!");
      EXPECT_FALSE(State().SaveFile.IsOpen());
      EXPECT_EQ(OpenDescriptorsOn(save_path), 0);
      EXPECT_EQ(State().SaveFileSize, routine_ran ? static_cast<int32_t>(kSaveSize) : kEarlierSize);
      EXPECT_EQ(State().HitCount, at.hit_count);
      EXPECT_EQ(State().MoneyPattern, routine_ran && s.patch_point == 1 ? kPattern : kEarlierPattern);
      EXPECT_EQ(State().SelectedPatchPoint, s.patch_point);
      const std::vector<uint8_t> left = TempDir::ReadFile(patch::kSaveFileName);
      EXPECT_TRUE(left == AfterWrites(s, writes_before))
          << writes_before << " copies should have been written before the failure";

      // The next run, without faults, patches (from the backup when the
      // failed run had written part of the patch).
      if (left != s.save) TempDir::WriteFile(patch::kSaveFileName, s.save);
      faulty.Reset();
      ChoosePatchPoint(s.patch_point);
      Patch(s.patch_point);
      EXPECT_EQ(dialogs.Shown(), clean_shown);
      EXPECT_EQ(form->Button12.Caption(), done_caption);
      EXPECT_FALSE(State().SaveFile.IsOpen());
      EXPECT_TRUE(TempDir::ReadFile(patch::kSaveFileName) == patched);
      TempDir::WriteFile(patch::kSaveFileName, s.save);
      if (HasFailure()) return;  // one broken point is enough to read
    }
  }
  std::cout << "[ sweep    ] " << s.name << ": " << snapshots.size() << " failure points, " << runs
            << " failing runs\n";
  RecordProperty(std::string(s.name) + "_failure_points", static_cast<int>(snapshots.size()));
}

TEST_F(FaultSweepTest, EveryFailurePointOfEachScenarioFollowsTheFailureTable) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    Sweep(s);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace reliability
