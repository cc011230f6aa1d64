// The window's first activation, and the two ways the program ends. Runs on
// every backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "framework/dialogs.h"
#include "framework/testing.h"
#include "patch/state.h"
#include "tests/app/app_environment.h"
#include "tests/framework/support/dialog_driver.h"
#include "tests/framework/support/probe.h"
#include "tests/framework/support/process.h"

namespace {

using app_testing::FormTest;
using ui::testing::DialogDriver;
using ui::testing::Key;
using ui::testing::OpenDialog;

class ActivationTest : public FormTest {
 protected:
  void ShowAndActivate() {
    form->Show();
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsActive(*form); }));
  }
};

TEST_F(ActivationTest, FirstActivationShowsHelpOnce) {
  EXPECT_EQ(form->Label1.Caption(), "Label1");
  ShowAndActivate();
  EXPECT_EQ(form->Label1.Caption(), "  BEDIENUNGS- HILFE!");
  EXPECT_EQ(patch::ProgramState().SelectedPatchPoint, 0);

  // From now on nothing but a handler changes the lines or the choice.
  form->Button1Click();
  const std::string money_line = form->Label1.Caption();

  DialogDriver driver;
  driver.Expect("Information", ui::testing::PressReturn);
  driver.Expect("Abfrage", [](OpenDialog& query) {
    query.Type("5");
    query.Press(Key::kReturn);
  });
  driver.Expect(app_testing::kErrorBoxTitle, ui::testing::PressReturn);

  ui::ShowInformation("Patch O.K!");
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsActive(*form); }));

  std::string typed;
  EXPECT_TRUE(ui::InputQuery("Abfrage", "Vorhandene Geldsumme ohne Komma:", typed));
  EXPECT_EQ(typed, "5");
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsActive(*form); }));

  app_testing::TestApplication().ShowException(std::runtime_error("File not found"));
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsActive(*form); }));
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_EQ(driver.Problems(), "");

  ui::testing::Minimize(*form);
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsMinimized(*form); }));
  {
    const ui::testing::OtherWindow other;
  }
  ui::testing::Restore(*form);
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsActive(*form); }));
  ui::testing::Settle(50);

  EXPECT_EQ(form->Label1.Caption(), money_line);
  EXPECT_EQ(form->Button12.Caption(), "Patche jetzt!");
  EXPECT_EQ(patch::ProgramState().SelectedPatchPoint, 1);
}

// The program's start-up and message loop, in a process of its own: the
// ProgramEnd tests start this test program again for it, with the action on
// the running window named in XBTF_END_ACTION. Its exit code is the
// program's.
TEST(ProgramEnd, DISABLED_RunAsChild) {
  const char* action = std::getenv("XBTF_END_ACTION");
  ASSERT_NE(action, nullptr);
  const std::string what = action;
  ui::Application& application = app_testing::TestApplication();
  TForm1& form = application.CreateForm<TForm1>();
  ui::testing::After(50, [&form, what] {
    if (what == "end") form.Button11.Click();
    if (what == "close") form.Close();
    if (what == "closebox") ui::testing::CloseWithTheCloseBox(form);
  });
  ui::testing::After(20000, [] { std::_Exit(99); });  // never hang the suite
  std::_Exit(application.Run());
}

int RunProgramAndEndItBy(const char* action) {
  return ui::testing::RunThisProgram("ProgramEnd.DISABLED_RunAsChild", "XBTF_END_ACTION", action);
}

TEST(ProgramEnd, EndButtonEndsWithExitCodeZero) { EXPECT_EQ(RunProgramAndEndItBy("end"), 0); }

TEST(ProgramEnd, ClosingTheWindowEndsWithExitCodeZero) { EXPECT_EQ(RunProgramAndEndItBy("close"), 0); }

TEST(ProgramEnd, TheCloseBoxEndsWithExitCodeZero) { EXPECT_EQ(RunProgramAndEndItBy("closebox"), 0); }

}  // namespace
