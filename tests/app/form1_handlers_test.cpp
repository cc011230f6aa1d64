// Choosing a patch point, the help and information texts, and the patch run
// with scripted dialogs: the save is closed on every way out. Runs on every
// backend.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/form1.h"
#include "framework/controls.h"
#include "patch/save_file.h"
#include "patch/search.h"
#include "patch/state.h"
#include "tests/app/app_environment.h"
#include "tests/framework/support/probe.h"
#include "tests/framework/support/process.h"
#include "tests/framework/support/scripted_dialog_service.h"
#include "tests/patch/support/save_builder.h"
#include "tests/patch/support/temp_dir.h"

namespace {

using app_testing::FormTest;
using Lines = std::array<std::string, 7>;

const Lines kHelp = {"  BEDIENUNGS- HILFE!",
                     "",
                     "1. Waehle zuerst einen Patchpunkt.",
                     "2. Lese die dazugehoerende Beschreibung.",
                     "3. Der ausgewaehlte Patch wird erst durch das anklicken",
                     "   des Patchbutton ausgefuehrt!",
                     ""};
const Lines kInformation = {"Patchprogramm für X beyond the Frontier.",
                            "",
                            "Es wird nur der erste Spielstand X0.SAV gepatcht! Vorher SICHERN!",
                            "",
                            "",
                            "",
                            ""};
const Lines kMoney = {"Die vorhandene Geldsumme muß beim patchen mit beiden Nachkommastellen",
                      "aber ohne Komma eingegeben werden",
                      "Werden die Patchadr. nicht gefunden, mußt Du es nochmals mit einem",
                      "anderen Geldwert versuchen.",
                      "P.S. Wenn im Spiel die Nachkommastellen nicht angezeigt werden,",
                      "mußt Du Deinen Geldwert durch Ankauf verringern.",
                      "Dieser Vorgang benötigt etwas Zeit. Also, WARTEN, WARTEN usw."};
const Lines kEmpty = {"", "", "", "", "", "", ""};

Lines Shown(TForm1& f) {
  return {f.Label1.Caption(), f.Label2.Caption(), f.Label3.Caption(), f.Label4.Caption(),
          f.Label5.Caption(), f.Label6.Caption(), f.Label7.Caption()};
}

struct PatchPointRow {
  const char* name;
  ui::Button TForm1::* button;
  uint8_t patch_point;
};

const PatchPointRow kPatchPoints[] = {
    {"Button1", &TForm1::Button1, 1},    {"Button2", &TForm1::Button2, 2},    {"Button3", &TForm1::Button3, 3},
    {"Button4", &TForm1::Button4, 4},    {"Button5", &TForm1::Button5, 5},    {"Button6", &TForm1::Button6, 6},
    {"Button7", &TForm1::Button7, 7},    {"Button8", &TForm1::Button8, 8},    {"Button9", &TForm1::Button9, 9},
    {"Button10", &TForm1::Button10, 10}, {"Button13", &TForm1::Button13, 11}, {"Button14", &TForm1::Button14, 12},
    {"Button15", &TForm1::Button15, 13}, {"Button16", &TForm1::Button16, 14}, {"Button17", &TForm1::Button17, 15},
    {"Button18", &TForm1::Button18, 16}, {"Button19", &TForm1::Button19, 17}, {"Button20", &TForm1::Button20, 18},
};

class HandlerTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    app_testing::TestApplication().SetDialogs(&dialogs);
    form->ProgrammStart();
  }
  patch::PatchState& state() { return patch::ProgramState(); }
  ui::testing::ScriptedDialogService dialogs;
};

TEST_F(HandlerTest, EachPatchPointButtonChoosesItsPatchPoint) {
  for (const PatchPointRow& row : kPatchPoints) {
    SCOPED_TRACE(row.name);
    form->Button21Click();
    (form.get()->*row.button).Click();
    EXPECT_EQ(form->Button12.Caption(), "Patche jetzt!");
    EXPECT_EQ(Shown(*form), row.patch_point == 1 ? kMoney : kEmpty);
    EXPECT_EQ(state().SelectedPatchPoint, row.patch_point);
    // A second click gives the same state again.
    (form.get()->*row.button).Click();
    EXPECT_EQ(state().SelectedPatchPoint, row.patch_point);
    EXPECT_EQ(form->Button12.Caption(), "Patche jetzt!");
  }
  EXPECT_TRUE(dialogs.Shown().empty());
}

TEST_F(HandlerTest, MoneyDescriptionLabelsShowTheirWholeText) {
  form->Button1.Click();
  for (const ui::Label* label : {&form->Label1, &form->Label3, &form->Label7}) {
    const ui::testing::ControlSeen seen = ui::testing::See(*label, *form);
    EXPECT_EQ(seen.text, label->Caption());
    EXPECT_GE(label->GetBounds().width, seen.text_width) << label->Caption();
  }
}

TEST_F(HandlerTest, InformationClearsTheChoiceButNotTheCaption) {
  form->Button1.Click();
  form->Button22.Click();
  EXPECT_EQ(Shown(*form), kInformation);
  EXPECT_EQ(state().SelectedPatchPoint, 0);
  EXPECT_EQ(form->Button12.Caption(), "Patche jetzt!");
  // The "Patchbutton" then opens nothing: a missing save gives no error.
  form->Button12.Click();
  EXPECT_EQ(form->Button12.Caption(), "0 Treffer");
  EXPECT_TRUE(dialogs.Shown().empty());
}

TEST_F(HandlerTest, HelpResetsCaptionLinesAndChoice) {
  form->Button1.Click();
  form->Button21.Click();
  EXPECT_EQ(Shown(*form), kHelp);
  EXPECT_EQ(form->Button12.Caption(), "Patchbutton");
  EXPECT_EQ(state().SelectedPatchPoint, 0);
}

class PatchRunTest : public HandlerTest {
 protected:
  void WriteSave(const std::string& bytes) { std::ofstream(patch::kSaveFileName, std::ios::binary) << bytes; }
  std::string ReadSave() {
    std::ifstream in(patch::kSaveFileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  patch::testing::TempDir folder;
};

TEST_F(PatchRunTest, NoPatchPointOpensNothing) {
  form->Button12.Click();
  EXPECT_EQ(form->Button12.Caption(), "0 Treffer");
  EXPECT_TRUE(dialogs.Shown().empty());
  EXPECT_FALSE(std::filesystem::exists(patch::kSaveFileName));
}

TEST_F(PatchRunTest, EmptyPatchPointsOpenAndCloseTheSaveUnchanged) {
  const std::string save = "some save bytes \x01\x02\x03";
  WriteSave(save);
  state().HitCount = 7;  // left by an earlier money patch
  for (const PatchPointRow& row : kPatchPoints) {
    if (row.patch_point == 1) continue;
    SCOPED_TRACE(row.name);
    (form.get()->*row.button).Click();
    form->Button12.Click();
    EXPECT_EQ(form->Button12.Caption(), "7 Treffer");
    EXPECT_FALSE(state().SaveFile.IsOpen());
    EXPECT_EQ(state().SaveFileSize, static_cast<int32_t>(save.size()));
    EXPECT_EQ(state().SelectedPatchPoint, row.patch_point);
  }
  EXPECT_EQ(ReadSave(), save);
  EXPECT_TRUE(dialogs.Shown().empty());
}

TEST_F(PatchRunTest, MissingSaveShowsFileNotFoundAndKeepsTheCaption) {
  for (const uint8_t point : {1, 2, 18}) {
    SCOPED_TRACE(point);
    dialogs.Clear();
    (form.get()->*kPatchPoints[point - 1].button).Click();
    form->Button12.Click();
    ASSERT_EQ(dialogs.Shown().size(), 1u);
    EXPECT_EQ(dialogs.Shown()[0].kind, ui::testing::ShownDialog::Kind::kError);
    EXPECT_EQ(dialogs.Shown()[0].caption, app_testing::kErrorBoxTitle);
    EXPECT_EQ(dialogs.Shown()[0].text, "File not found.");
    EXPECT_EQ(form->Button12.Caption(), "Patche jetzt!");
    EXPECT_FALSE(state().SaveFile.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(patch::kSaveFileName));
  }
}

// Root ignores file permissions: the check runs where they hold (on POSIX
// in a child that has become nobody). Its result is the number of patch
// points that were not refused.
TEST_F(PatchRunTest, ReadOnlySaveIsAccessDeniedForEveryPatchPoint) {
  WriteSave(std::string(100, 'x'));
  std::filesystem::permissions(
      patch::kSaveFileName,
      std::filesystem::perms::owner_read | std::filesystem::perms::group_read | std::filesystem::perms::others_read,
      std::filesystem::perm_options::replace);
  std::filesystem::permissions(".", std::filesystem::perms::all, std::filesystem::perm_options::replace);
  const int result = ui::testing::RunWithoutPrivileges([&] {
    int failures = 0;
    for (const PatchPointRow& row : kPatchPoints) {
      dialogs.Clear();
      (form.get()->*row.button).Click();
      form->Button12.Click();
      const bool denied = dialogs.Shown().size() == 1 && dialogs.Shown()[0].text == "File access denied." &&
                          form->Button12.Caption() == "Patche jetzt!" && !state().SaveFile.IsOpen();
      if (!denied) ++failures;
    }
    return failures == 0 ? 0 : 20 + failures;
  });
  EXPECT_EQ(result, 0) << "10: could not become nobody; 20+n: n patch points not refused";
  EXPECT_EQ(ReadSave(), std::string(100, 'x'));
}

TEST_F(PatchRunTest, MoneyPatchEndedByAnErrorLeavesTheSaveClosed) {
  const std::string save(50000, '\0');
  WriteSave(save);
  form->Button1.Click();
  dialogs.CancelQuery();
  form->Button12.Click();
  const auto& shown = dialogs.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, ui::testing::ShownDialog::Kind::kQuery);
  EXPECT_EQ(shown[0].caption, "Abfrage");
  EXPECT_EQ(shown[0].text, "Vorhandene Geldsumme ohne Komma:");
  EXPECT_EQ(shown[1].kind, ui::testing::ShownDialog::Kind::kError);
  EXPECT_EQ(shown[1].text, "'' is not a valid integer value.");
  EXPECT_EQ(form->Button12.Caption(), "Bitte warten!");
  EXPECT_FALSE(state().SaveFile.IsOpen());
  EXPECT_EQ(state().SelectedPatchPoint, 1);
  EXPECT_EQ(Shown(*form), kMoney);

  // The next run opens the save again; a save too short for the first search
  // stage ends by the read-beyond-end error, closed again.
  dialogs.Clear();
  dialogs.AnswerQuery("1234567");
  form->Button12.Click();
  ASSERT_EQ(dialogs.Shown().size(), 2u);
  EXPECT_EQ(dialogs.Shown()[1].text, "Read beyond end of file.");
  EXPECT_EQ(form->Button12.Caption(), "Bitte warten!");
  EXPECT_FALSE(state().SaveFile.IsOpen());
  EXPECT_EQ(ReadSave(), save);
  EXPECT_EQ(state().MoneyPattern, (std::array<uint8_t, 4>{0x00, 0x12, 0xD6, 0x87}));
}

// Money patches that run to their end through the window, the query
// answered by the script: the boxes in order, the hit count on the
// "Patchbutton", the save changed in exactly the patched bytes and closed.
struct MoneyRunRow {
  const char* name;
  void (*place)(patch::testing::SaveBuilder&);
  std::vector<int64_t> patched;
  std::vector<std::string> boxes;
  const char* caption;
};

std::string FirstAt(int64_t p) { return patch::kFirstPosition + std::to_string(p); }
std::string SecondAt(int64_t p) { return patch::kSecondPosition + std::to_string(p); }

const MoneyRunRow kMoneyRuns[] = {
    {"FoundByTheFirstStage",
     [](patch::testing::SaveBuilder& s) { s.Record(60000).Mirror(600000); },
     {60000, 600000},
     {FirstAt(60000), SecondAt(600000), patch::kPatchOk},
     "2 Treffer"},
    {"FoundByTheSecondStage",
     [](patch::testing::SaveBuilder& s) { s.Record(30000).Mirror(806000, false, true); },
     {30000, 806000},
     {patch::kStartStage2, FirstAt(30000), SecondAt(806000), patch::kPatchOk},
     "2 Treffer"},
    {"NotFoundUnambiguously",
     [](patch::testing::SaveBuilder& s) { s.Decoy(1000); },
     {},
     {patch::kStartStage2, patch::kStartStage3, patch::kNotFound},
     "1 Treffer"},
};

void PrintTo(const MoneyRunRow& row, std::ostream* out) { *out << row.name; }

class MoneyRunTest : public PatchRunTest, public ::testing::WithParamInterface<MoneyRunRow> {};

TEST_P(MoneyRunTest, BoxesInOrderHitCountAndExactlyThePatchedBytes) {
  const MoneyRunRow& row = GetParam();
  patch::testing::SaveBuilder save = patch::testing::SaveBuilder::RandomAvoiding(810000, 20240601, {0x00});
  save.WithPattern({0x00, 0x12, 0xD6, 0x87});
  row.place(save);
  save.Write();
  form->Button1.Click();
  dialogs.AnswerQuery("1234567");
  form->Button12.Click();
  std::vector<ui::testing::ShownDialog> expected = {
      {ui::testing::ShownDialog::Kind::kQuery, "Abfrage", "Vorhandene Geldsumme ohne Komma:", ""}};
  for (const std::string& box : row.boxes)
    expected.push_back({ui::testing::ShownDialog::Kind::kInformation, "Information", box, {}});
  EXPECT_EQ(dialogs.Shown(), expected);
  EXPECT_EQ(form->Button12.Caption(), row.caption);
  EXPECT_FALSE(state().SaveFile.IsOpen());
  EXPECT_EQ(state().SelectedPatchPoint, 1);
  EXPECT_EQ(Shown(*form), kMoney);
  EXPECT_EQ(patch::testing::ReadWholeFile(), patch::testing::PatchedCopy(save.Bytes(), row.patched));

  // A second click runs the money patch again: the query comes again.
  dialogs.Clear();
  dialogs.CancelQuery();
  form->Button12.Click();
  ASSERT_FALSE(dialogs.Shown().empty());
  EXPECT_EQ(dialogs.Shown()[0], expected[0]);
  EXPECT_FALSE(state().SaveFile.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Saves, MoneyRunTest, ::testing::ValuesIn(kMoneyRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program saves by renaming a new file over X0.SAV while the money
// query, the "3te Suchfunktion bitte starten!" box or the first position
// box of stage 3 or of stage 1 is open. The new file differs from the old
// only where no stage looks. On POSIX systems the rename succeeds: the run
// writes nothing to the new file, says the places were not found and the
// "Patchbutton" says "0 Treffer". A rename at the query or the hand-over
// box is seen as the next stage starts: the not-found box follows at once,
// no stage searches the old file and no position of it is shown. A rename
// at stage 3's position box is seen right before its writes: the old file
// is not written either. Stage 1 writes before it shows its positions: a
// rename at its position box is seen after both boxes, instead of "Patch
// O.K!", and the old file keeps the two patched copies. On Windows the
// open save refuses the rename: the save is patched, "2 Treffer".
TEST_F(PatchRunTest, SaveRenamedOverWhileADialogIsOpen) {
  const std::string fresh_name = std::string(patch::kSaveFileName) + ".new";
  struct Row {
    const char* at;  // the text of the dialog the rename happens at
    void (*place)(patch::testing::SaveBuilder&);
    std::vector<std::string> boxes;          // on POSIX systems, after the query
    std::vector<int64_t> old_patched;        // on POSIX systems: written into the old file
    std::vector<std::string> patched_boxes;  // on Windows, after the query
    std::vector<int64_t> patched;            // on Windows
  };
  auto stage3 = [](patch::testing::SaveBuilder& s) { s.Decoy(1000).Decoy(808000); };
  auto stage1 = [](patch::testing::SaveBuilder& s) { s.Record(60000).Mirror(600000); };
  const std::vector<std::string> stage3_patched = {patch::kStartStage2, patch::kStartStage3, FirstAt(1000),
                                                   SecondAt(808000), patch::kPatchOk};
  const Row rows[] = {
      {"Vorhandene Geldsumme ohne Komma:", stage3, {patch::kNotFound}, {}, stage3_patched, {1000, 808000}},
      {patch::kStartStage3,
       stage3,
       {patch::kStartStage2, patch::kStartStage3, patch::kNotFound},
       {},
       stage3_patched,
       {1000, 808000}},
      {patch::kFirstPosition,
       stage3,
       {patch::kStartStage2, patch::kStartStage3, FirstAt(1000), SecondAt(808000), patch::kNotFound},
       {},
       stage3_patched,
       {1000, 808000}},
      {patch::kFirstPosition,
       stage1,
       {FirstAt(60000), SecondAt(600000), patch::kNotFound},
       {60000, 600000},
       {FirstAt(60000), SecondAt(600000), patch::kPatchOk},
       {60000, 600000}},
  };
  for (const Row& row : rows) {
    patch::testing::SaveBuilder save = patch::testing::SaveBuilder::RandomAvoiding(810000, 20240601, {0x00});
    save.WithPattern({0x00, 0x12, 0xD6, 0x87});
    row.place(save);
    std::vector<uint8_t> fresh = save.Bytes();
    fresh[100] = static_cast<uint8_t>(fresh[100] + 1);
    SCOPED_TRACE(std::string(row.at) + (row.old_patched.empty() ? "" : " (stage 1)"));
    save.Write();
    std::filesystem::remove("kept");
    std::error_code renamed;
    bool tried = false;
    dialogs.Clear();
    dialogs.while_shown = [&](const ui::testing::ShownDialog& shown) {
      if (!shown.text.starts_with(row.at)) return;
      tried = true;
#ifndef _WIN32
      std::filesystem::create_hard_link(patch::kSaveFileName, "kept");  // to read the old file afterwards
#endif
      std::ofstream(fresh_name, std::ios::binary)
          .write(reinterpret_cast<const char*>(fresh.data()), static_cast<std::streamsize>(fresh.size()));
      std::filesystem::rename(fresh_name, patch::kSaveFileName, renamed);
    };
    form->Button1.Click();
    dialogs.AnswerQuery("1234567");
    form->Button12.Click();
    dialogs.while_shown = nullptr;

    ASSERT_TRUE(tried);
    std::vector<ui::testing::ShownDialog> expected = {
        {ui::testing::ShownDialog::Kind::kQuery, "Abfrage", "Vorhandene Geldsumme ohne Komma:", ""}};
#ifdef _WIN32
    EXPECT_TRUE(renamed) << "the rename over the open save succeeded";
    const std::vector<std::string>& boxes = row.patched_boxes;
    const char* caption = "2 Treffer";
    const std::vector<uint8_t> left = patch::testing::PatchedCopy(save.Bytes(), row.patched);
    std::filesystem::remove(fresh_name);
#else
    EXPECT_FALSE(renamed) << renamed.message();
    const std::vector<std::string>& boxes = row.boxes;
    const char* caption = "0 Treffer";
    const std::vector<uint8_t> left = fresh;
    EXPECT_TRUE(patch::testing::ReadWholeFile("kept") == patch::testing::PatchedCopy(save.Bytes(), row.old_patched))
        << "the file renamed over holds other bytes";
#endif
    for (const std::string& box : boxes)
      expected.push_back({ui::testing::ShownDialog::Kind::kInformation, "Information", box, {}});
    EXPECT_EQ(dialogs.Shown(), expected);
    EXPECT_EQ(form->Button12.Caption(), caption);
    EXPECT_FALSE(state().SaveFile.IsOpen());
    EXPECT_TRUE(patch::testing::ReadWholeFile() == left) << "X0.SAV holds other bytes";
  }
}

}  // namespace
