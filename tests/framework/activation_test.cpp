// The activation contract with the window system's real dialogs: OnActivate
// runs when the focus enters a form while the application's record names
// another form or none; the information box and the query hand the record
// over, the error box leaves it alone. Runs on every backend.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "framework/application.h"
#include "framework/controls.h"
#include "framework/dialogs.h"
#include "framework/testing.h"
#include "tests/framework/framework_environment.h"
#include "tests/framework/support/dialog_driver.h"
#include "tests/framework/support/probe.h"

namespace {

using ui::testing::DialogDriver;
using ui::testing::OpenDialog;
using ui::testing::PressReturn;

class CountingForm : public ui::Form {
 public:
  explicit CountingForm(const std::string& caption) {
    SetCaption(caption);
    OnActivate([this] { ++activations; });
  }
  int activations = 0;
  ui::Button button{*this, "Button1", {8, 8, 120, 25}, "Button1"};
};

class ActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app().SetDialogs(nullptr);
    app().SetActiveFormRecord(nullptr);
    form.Show();
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsActive(form); }));
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return form.activations == 1; }, 2000));
  }
  void TearDown() override { app().SetActiveFormRecord(nullptr); }
  static ui::Application& app() { return ui::Application::Instance(); }

  // Waits until the form has been activated again (a new activation reached
  // its window) and lets the events settle.
  ::testing::AssertionResult ReactivatedSince(int raw_before) {
    if (!ui::testing::WaitUntil([&] { return raw.Count() > raw_before; }, 3000))
      return ::testing::AssertionFailure() << "the form was not activated again";
    ui::testing::Settle(50);
    if (!ui::testing::IsActive(form)) return ::testing::AssertionFailure() << "the form is not the active window";
    return ::testing::AssertionSuccess();
  }

  CountingForm form{"Form A"};
  ui::testing::ActivationCounter raw{form};
};

TEST_F(ActivationTest, RunsOnceAtTheFirstShowAndRecordsTheForm) {
  EXPECT_EQ(form.activations, 1);
  EXPECT_EQ(app().ActiveFormRecord(), &form);
}

// A click's handler opens the window system's dialogs; when the last one
// closes, the form is activated again, and OnActivate does not run again:
// the information box and the query hand the record back, the error box
// never took it.
struct DialogsOfAClick {
  const char* name;
  std::function<void(DialogDriver&)> answer;  // expects and answers the dialogs
  std::function<void()> click;                // the handler
};

const DialogsOfAClick kDialogsOfAClick[] = {
    {"InformationBox", [](DialogDriver& driver) { driver.Expect("Information", PressReturn); },
     [] { ui::ShowInformation("1te gefundene Patchadr: 12345"); }},
    {"QueryThenInformationBox",
     [](DialogDriver& driver) {
       driver.Expect("Abfrage", [](OpenDialog& dialog) {
         dialog.Type("1234567");
         dialog.Press(ui::testing::Key::kReturn);
       });
       driver.Expect("Information", PressReturn);
     },
     [] {
       std::string typed;
       ui::InputQuery("Abfrage", "Vorhandene Geldsumme ohne Komma:", typed);
       ui::ShowInformation("Patch O.K!");
     }},
    {"ErrorBox", [](DialogDriver& driver) { driver.Expect(framework_testing::kTitle, PressReturn); },
     [] { throw std::runtime_error("File not found"); }},
};

void PrintTo(const DialogsOfAClick& row, std::ostream* out) { *out << row.name; }

class ActivationAfterDialogsTest : public ActivationTest, public ::testing::WithParamInterface<DialogsOfAClick> {};

TEST_P(ActivationAfterDialogsTest, NotAgainWhenTheyClose) {
  DialogDriver driver;
  GetParam().answer(driver);
  form.button.OnClick(GetParam().click);
  const int raw_before = raw.Count();
  form.button.Click();
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_EQ(driver.Problems(), "");
  ASSERT_TRUE(ReactivatedSince(raw_before));
  EXPECT_EQ(form.activations, 1);
  EXPECT_EQ(app().ActiveFormRecord(), &form);
}

INSTANTIATE_TEST_SUITE_P(Clicks, ActivationAfterDialogsTest, ::testing::ValuesIn(kDialogsOfAClick),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActivationTest, NotAgainAfterMinimiseAndRestore) {
  ui::testing::Minimize(form);
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui::testing::IsMinimized(form); }));
  // Some window systems keep a minimised window active; as under a window
  // manager, another window takes the focus meanwhile.
  const ui::testing::OtherWindow other;
  ASSERT_TRUE(other.Active());
  const int raw_before = raw.Count();
  ui::testing::Restore(form);
  ASSERT_TRUE(ReactivatedSince(raw_before));
  EXPECT_FALSE(ui::testing::IsMinimized(form));
  EXPECT_EQ(form.activations, 1);
}

TEST_F(ActivationTest, NotAgainAfterAnotherApplicationsWindowHadTheFocus) {
  const ui::testing::OtherWindow other;  // stands for another program: not a form of this one
  ASSERT_TRUE(other.Active());
  const int raw_before = raw.Count();
  ui::testing::Activate(form);
  ASSERT_TRUE(ReactivatedSince(raw_before));
  EXPECT_EQ(form.activations, 1);
}

TEST_F(ActivationTest, AgainWhenTheRecordNamedAnotherForm) {
  CountingForm second("Form B");
  second.Show();
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return second.activations == 1; }, 3000));
  EXPECT_EQ(app().ActiveFormRecord(), &second);
  const int raw_before = raw.Count();
  ui::testing::Activate(form);
  ASSERT_TRUE(ReactivatedSince(raw_before));
  EXPECT_EQ(form.activations, 2);
  EXPECT_EQ(second.activations, 1);
  EXPECT_EQ(app().ActiveFormRecord(), &form);
}

TEST_F(ActivationTest, AnInformationBoxFromTheActivationHandlerDoesNotRepeatIt) {
  CountingForm second("Form B");
  DialogDriver driver;
  driver.Expect("Information", PressReturn);
  int runs = 0;
  second.OnActivate([&] {
    ++runs;
    ui::ShowInformation("help");
  });
  ui::testing::ActivationCounter second_raw(second);
  second.Show();
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return driver.AllHandled(); }, 3000));
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return second_raw.Count() >= 2; }, 3000))
      << "the form is activated again when the box closes";
  ui::testing::Settle(50);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(driver.Problems(), "");
}

}  // namespace
