// The money patch run through the real dialogs on a save whose copies stage
// 3 finds (it shows both positions before it writes), interrupted while the
// money query, the first or the second position box is open: a quit from outside
// or the session's end ends the dialog without the player's answer, and the
// run writes nothing and closes the save; a close request for the window is
// ignored, and the run goes on as the player answers. Another program's close
// request (taskkill without /F on Windows) reaches the box as well: on Win32
// the box ignores it too, and only the player's OK moves the run on (at the
// second position box: nothing is written before it); Qt cannot tell it from
// the box's close box, so there the box ends as with OK and the next box asks
// before anything is written. Runs on every backend.
//
// The error box counts as such a box too: in a folder without X0.SAV the
// run ends in the error box "File not found."; a close request for the
// window while it is open is refused, and after the player's OK the window's
// close box ends the program with 0.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "framework/testing.h"
#include "patch/save_file.h"
#include "patch/state.h"
#include "tests/app/app_environment.h"
#include "tests/framework/support/dialog_driver.h"
#include "tests/framework/support/probe.h"
#include "tests/patch/support/save_builder.h"
#include "tests/patch/support/scoped_state.h"
#include "tests/patch/support/temp_dir.h"

namespace {

using ui::testing::OpenDialog;

// The dialogs of the run, in order, and where each interruption comes.
enum At : size_t {  // NOLINT(cppcoreguidelines-use-enum-class): indexes of the dialogs, counted and compared as numbers
  kQuery = 0,
  kStartStage2,
  kStartStage3,
  kFirstPosition,
  kSecondPosition,
  kPatchOk,
  kDialogs,
  // The run without a save: its one dialog is the error box.
  kMissingSaveErrorBox
};
// kClose: a close request for the window alone (its close box); kCloseAll:
// another program's for every window of the program, the open box included.
enum class Interruption { kQuit, kSessionEnd, kClose, kCloseAll };

struct Row {
  const char* name;
  Interruption interruption;
  size_t at;  // At
};

const Row kRows[] = {
    {"QuitAtTheQuery", Interruption::kQuit, kQuery},
    {"QuitAtTheFirstPositionBox", Interruption::kQuit, kFirstPosition},
    {"QuitAtTheSecondPositionBox", Interruption::kQuit, kSecondPosition},
    {"SessionEndAtTheQuery", Interruption::kSessionEnd, kQuery},
    {"SessionEndAtTheSecondPositionBox", Interruption::kSessionEnd, kSecondPosition},
    {"CloseAtTheQuery", Interruption::kClose, kQuery},
    {"CloseAtTheFirstPositionBox", Interruption::kClose, kFirstPosition},
    {"CloseAtTheSecondPositionBox", Interruption::kClose, kSecondPosition},
    {"CloseEveryWindowAtTheFirstPositionBox", Interruption::kCloseAll, kFirstPosition},
    {"CloseAtTheErrorBox", Interruption::kClose, kMissingSaveErrorBox},
#ifdef _WIN32
    // The box whose OK leads to the writes.
    {"CloseEveryWindowAtTheSecondPositionBox", Interruption::kCloseAll, kSecondPosition},
#endif
};

// Whether a box tells another program's close request from the person's
// close (Win32: WM_CLOSE without the box's own SC_CLOSE) and ignores it.
#ifdef _WIN32
constexpr bool kBoxIgnoresCloseFromOutside = true;
#else
constexpr bool kBoxIgnoresCloseFromOutside = false;
#endif

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

constexpr int kQuitCode = 3;
constexpr int kEndCode = 7;           // "End" is not used: the test halts with this
constexpr int kCloseRefusedCode = 8;  // the test halts with this when the last close was refused

class InterruptedRunTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { app_testing::TestApplication().SetDialogs(nullptr); }
  patch::testing::ScopedPatchState program_state;
  patch::testing::TempDir folder;
};

TEST_P(InterruptedRunTest, QuitWritesNothingAndAnIgnoredCloseLetsTheRunGoOn) {
  const Row& row = GetParam();
  const bool missing_save = row.at == kMissingSaveErrorBox;
  patch::testing::SaveBuilder save = patch::testing::SaveBuilder::RandomAvoiding(810000, 20240601, {0x00});
  save.WithPattern({0x00, 0x12, 0xD6, 0x87}).Decoy(1000).Decoy(808000);
  if (!missing_save) save.Write();

  ui::Application& app = app_testing::TestApplication();
  TForm1& form = app.CreateForm<TForm1>();
  std::vector<bool> shown_after_close;
  // Whether the box was still open after another program's close request.
  std::vector<bool> box_open_after_close;
  // After a close request that ended a box: whether the save was still as
  // it was when the next box asked.
  std::vector<bool> unchanged_at_next_box;

  // What the player does at the dialog where the interruption comes:
  // nothing more after a quit or the session's end; after the close
  // request, the answer a player gives.
  auto interrupt = [&](OpenDialog& dialog, bool query) {
    switch (GetParam().interruption) {
      case Interruption::kQuit:
        ui::testing::PostQuit(kQuitCode);
        return;
      case Interruption::kSessionEnd:
        ui::testing::EndSession();
        return;
      case Interruption::kClose:
      case Interruption::kCloseAll:
        break;
    }
    // As a person's click on the close box, and as WM_CLOSE from another
    // program for the window.
    ui::testing::CloseWithTheCloseBox(form);
    form.Close();
    if (GetParam().interruption == Interruption::kCloseAll) {
      // Another program's request (taskkill without /F) goes to the box
      // too. On Win32 the box stays and the player answers it; on Qt it
      // ends as its close box ends it: no player's answer here.
      dialog.CloseFromOutside();
      ui::testing::Settle(100);
      shown_after_close.push_back(ui::testing::IsShown(form));
      box_open_after_close.push_back(dialog.StillOpen());
      if (!kBoxIgnoresCloseFromOutside) return;
    } else {
      ui::testing::Settle(100);
      shown_after_close.push_back(ui::testing::IsShown(form));
    }
    if (query) dialog.Type("1234567");
    dialog.Press(ui::testing::Key::kReturn);
  };
  using Action = ui::testing::DialogDriver::Action;
  auto answer = [](bool query) -> Action {
    return [query](OpenDialog& dialog) {
      if (query) dialog.Type("1234567");
      dialog.Press(ui::testing::Key::kReturn);
    };
  };

  // The box after one that a close request ended: notes whether the save is
  // unchanged, then the player answers.
  auto after_closed_box = [&](bool query) -> Action {
    return [&, query](OpenDialog& dialog) {
      unchanged_at_next_box.push_back(patch::testing::ReadWholeFile() == save.Bytes());
      answer(query)(dialog);
    };
  };

  ui::testing::DialogDriver driver;
  if (missing_save) driver.Expect(app_testing::kErrorBoxTitle, [&](OpenDialog& d) { interrupt(d, false); });
  const bool stops = row.interruption == Interruption::kQuit || row.interruption == Interruption::kSessionEnd;
  for (size_t at = kQuery; !missing_save && at < (stops ? row.at + 1 : size_t{kDialogs}); ++at) {
    const bool query = at == kQuery;
    Action action = answer(query);
    if (at == row.at) {
      action = [&, query](OpenDialog& d) { interrupt(d, query); };
    } else if (row.interruption == Interruption::kCloseAll && !kBoxIgnoresCloseFromOutside && at == row.at + 1) {
      action = after_closed_box(query);
    }
    driver.Expect(query ? "Abfrage" : "Information", action);
  }

  std::string caption_after_run;
  auto running = std::make_shared<bool>(true);
  ui::testing::After(50, [&] {
    form.Button1.Click();
    form.Button12.Click();  // the run, with its dialogs, inside this click
    caption_after_run = form.Button12.Caption();
    // A run that went to its end: the test ends the program. After a quit
    // the quit ends it.
    if (caption_after_run == "2 Treffer") app.Halt(kEndCode);
    // After the error box the player closes the window; a refused close
    // leaves the program running, and the test ends it.
    if (missing_save) {
      ui::testing::CloseWithTheCloseBox(form);
      ui::testing::After(2000, [&app, running] {
        if (*running) app.Halt(kCloseRefusedCode);
      });
    }
  });
  ui::testing::After(30000, [&app, running] {
    if (*running) app.Halt(99);
  });
  const int code = app.Run();
  *running = false;

  EXPECT_TRUE(driver.AllHandled());
  EXPECT_EQ(driver.Problems(), "");
  EXPECT_FALSE(patch::ProgramState().SaveFile.IsOpen()) << "the save is closed";
  if (missing_save) {
    ASSERT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(driver.Seen()[0].text, "File not found.");
    EXPECT_EQ(shown_after_close, std::vector<bool>{true}) << "a close while the error box is open is refused";
    EXPECT_EQ(code, 0) << "after the error box's OK the close box ends the program with 0";
    EXPECT_EQ(caption_after_run, "Patche jetzt!");
    EXPECT_FALSE(std::filesystem::exists(patch::kSaveFileName));
    return;
  }
  switch (row.interruption) {
    case Interruption::kQuit:
      EXPECT_EQ(code, kQuitCode) << "the program ends with the quit's code";
      EXPECT_EQ(patch::testing::ReadWholeFile(), save.Bytes()) << "nothing written";
      EXPECT_EQ(caption_after_run, "Bitte warten!") << "the click handler stopped at the dialog";
      break;
    case Interruption::kSessionEnd:
      EXPECT_EQ(code, 0);
      EXPECT_EQ(patch::testing::ReadWholeFile(), save.Bytes()) << "nothing written";
      EXPECT_EQ(caption_after_run, "Bitte warten!");
      break;
    case Interruption::kClose:
    case Interruption::kCloseAll:
      EXPECT_EQ(code, kEndCode) << "the close did not end the program";
      EXPECT_EQ(shown_after_close, std::vector<bool>{true}) << "the ignored close leaves the window shown";
      if (row.interruption == Interruption::kCloseAll && kBoxIgnoresCloseFromOutside) {
        EXPECT_EQ(box_open_after_close, std::vector<bool>{true})
            << "another program's close request is not the player's answer: the box stays until the player's OK";
      } else if (row.interruption == Interruption::kCloseAll) {
        EXPECT_EQ(box_open_after_close, std::vector<bool>{false}) << "Qt: the close ends the box as its close box";
        EXPECT_EQ(unchanged_at_next_box, std::vector<bool>{true})
            << "the box that the close ended was followed by the next box, before any write";
      }
      EXPECT_EQ(caption_after_run, "2 Treffer");
      EXPECT_EQ(patch::testing::ReadWholeFile(), patch::testing::PatchedCopy(save.Bytes(), {1000, 808000}));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, InterruptedRunTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
