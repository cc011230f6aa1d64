// Choosing a patch point, the help and information texts, and the patch run
// with scripted dialogs: the save is closed on every way out. Runs on every
// backend. Which open fails with which code, and a save renamed over while a
// box is open, are proven in the patch core's tests
// (tests/patch/save_file_*_test.cpp, search_test.cpp).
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
#include <vector>

#include "app/form1.h"
#include "framework/controls.h"
#include "patch/save_file.h"
#include "patch/search.h"
#include "patch/state.h"
#include "tests/app/app_environment.h"
#include "tests/framework/support/probe.h"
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

// All seven labels are compared at once, blank ones too, so a line left over from an earlier text
// fails.
Lines Shown(TForm1& f) {
  return {f.Label1.Caption(), f.Label2.Caption(), f.Label3.Caption(), f.Label4.Caption(),
          f.Label5.Caption(), f.Label6.Caption(), f.Label7.Caption()};
}

struct PatchPointRow {
  const char* name;
  // A pointer to member rather than to a button, since the table outlives the form that SetUp
  // makes anew for each test.
  ui::Button TForm1::* button;
  uint8_t patch_point;
};

// Ordered by patch point without gaps, so point n stands at index n - 1;
// MissingSaveShowsFileNotFoundAndKeepsTheCaption indexes it that way. Button numbers match only up
// to 10: Button11 and Button12 are not in the table, so Button13 chooses 11 and Button20 chooses
// 18.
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
    // The base makes the patch state and the form first; the scripted dialogs are in place before
    // ProgrammStart, so a box opened from there on goes to the script.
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
    // Help sets the choice to 0 and the caption to "Patchbutton" before each row. Otherwise the
    // caption, and from the third row on the blank labels, would be left by the previous button
    // and pass even if this one did nothing to them.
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
    // A label narrower than its measured text would cut it off, so the bounds must be at least as
    // wide as the text.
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
  // A run without a choice still writes the hit count to the button, 0 in the fresh patch state,
  // and so replaces the caption that the information text left alone.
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
  // The temporary stream closes at the end of the statement, so the bytes are in the file before a
  // run opens the save; binary mode keeps the file's size equal to bytes.size().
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
  // Points 2 to 18 neither reset nor raise the count, so the 7 shows up in every caption below.
  state().HitCount = 7;  // left by an earlier money patch
  for (const PatchPointRow& row : kPatchPoints) {
    // Point 1 is the money patch, which would ask for an amount and open boxes; the other 17 rows
    // run without any.
    if (row.patch_point == 1) continue;
    SCOPED_TRACE(row.name);
    (form.get()->*row.button).Click();
    state().SaveFileSize = -1;  // the open of this run sets it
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
  // The first, second and last points: 18 is at index 17, Button20. For point 1 the single box
  // also shows that the save is opened before the amount is asked for.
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

TEST_F(PatchRunTest, MoneyPatchEndedByAnErrorLeavesTheSaveClosed) {
  const std::string save(50000, '\0');
  WriteSave(save);
  form->Button1.Click();
  // A cancelled query hands the run an empty text, whose conversion to a number fails; that is the
  // error in the second box.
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
  // Point 1 is still chosen after the error, so the run starts without another click on Button1.
  dialogs.AnswerQuery("1234567");
  form->Button12.Click();
  ASSERT_EQ(dialogs.Shown().size(), 2u);
  EXPECT_EQ(dialogs.Shown()[1].text, "Read beyond end of file.");
  EXPECT_EQ(form->Button12.Caption(), "Bitte warten!");
  EXPECT_FALSE(state().SaveFile.IsOpen());
  EXPECT_EQ(ReadSave(), save);
  // 1234567 is 0x0012D687, kept with the highest byte first; the pattern outlives the failed
  // search.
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

// A record at 60000 with its mirror at 600000 is found without a stage box, one at 30000 with its
// mirror at 806000 after the box for stage 2. The lone decoy goes through both later stages, and
// the button shows 1 hit although nothing is patched.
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

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of its raw bytes.
void PrintTo(const MoneyRunRow& row, std::ostream* out) { *out << row.name; }

// PatchRunTest already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class MoneyRunTest : public PatchRunTest, public ::testing::WithParamInterface<MoneyRunRow> {};

TEST_P(MoneyRunTest, BoxesInOrderHitCountAndExactlyThePatchedBytes) {
  const MoneyRunRow& row = GetParam();
  // The avoided byte 0x00 is the first of the pattern, so filler without it cannot form the
  // pattern by chance.
  patch::testing::SaveBuilder save = patch::testing::SaveBuilder::RandomAvoiding(810000, 20240601, {0x00});
  // Must match the answer 1234567 given below: 0x0012D687, highest byte first.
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
  // The expected file is made from the bytes before the run, so a change at any other offset fails
  // too.
  EXPECT_EQ(patch::testing::ReadWholeFile(), patch::testing::PatchedCopy(save.Bytes(), row.patched));

  // A second click runs the money patch again: the query comes again.
  dialogs.Clear();
  // Cancelling ends the rerun early whatever the first run did to the save; only the query is
  // compared, since the error box follows it.
  dialogs.CancelQuery();
  form->Button12.Click();
  ASSERT_FALSE(dialogs.Shown().empty());
  EXPECT_EQ(dialogs.Shown()[0], expected[0]);
  EXPECT_FALSE(state().SaveFile.IsOpen());
}

// The row name becomes the last part of the test name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Saves, MoneyRunTest, ::testing::ValuesIn(kMoneyRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
