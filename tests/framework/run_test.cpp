// Run() and the two ways of ending: Halt() from a click (no close query, no
// close event) and the default close of the main form. Runs on every
// backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>

#include "framework/application.h"
#include "framework/controls.h"
#include "framework/dialogs.h"
#include "framework/testing.h"
#include "tests/framework/support/dialog_driver.h"
#include "tests/framework/support/probe.h"
#include "tests/framework/support/scripted_dialog_service.h"

namespace {

// What happened to the main form during one run.
struct Trace {
  int activations = 0;
  int close_events = 0;
  bool first_focused_at_click = false;
  bool visible_at_click = false;
  bool shown_after_ending = true;
  bool destroyed = false;
  ui::Bounds outer;
  ui::Bounds screen;
};

// The main form: once it has been activated it clicks `end` as a person
// would, and `end` runs the given ending.
class EndingForm : public ui::Form {
 public:
  static inline Trace* trace = nullptr;
  static inline std::function<void(EndingForm&)> ending;

  EndingForm() : closes_(*this) {
    SetCaption("Main");
    SetOuterSize(643, 472);
    end.OnClick([this] {
      trace->first_focused_at_click = first.Focused();
      trace->visible_at_click = ui::testing::IsShown(*this);
      trace->outer = ui::testing::OuterScreenBounds(*this);
      trace->screen = ui::testing::See(*this).screen;
      ending(*this);
    });
    OnActivate([this] {
      if (++trace->activations == 1) ui::testing::After(20, [this] { end.Click(); });
    });
  }
  ~EndingForm() override {
    trace->close_events = closes_.Count();
    trace->destroyed = true;
  }
  EndingForm(const EndingForm&) = delete;
  EndingForm& operator=(const EndingForm&) = delete;

  ui::Button first{*this, "Button1", {40, 40, 290, 25}, "first"};
  ui::Button end{*this, "Button11", {8, 40, 25, 281}, "End"};

 private:
  ui::testing::CloseCounter closes_;
};

int RunWith(Trace& trace, std::function<void(EndingForm&)> ending) {
  EndingForm::trace = &trace;
  EndingForm::ending = std::move(ending);
  ui::Application& app = ui::Application::Instance();
  app.CreateForm<EndingForm>();
  // A safety net: a run that does not end is ended from outside.
  auto running = std::make_shared<bool>(true);
  ui::testing::After(10000, [&app, running] {
    if (*running) app.Halt(99);
  });
  const int code = app.Run();
  *running = false;
  return code;
}

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::Application::Instance().SetDialogs(&dialogs); }
  void TearDown() override { ui::Application::Instance().SetDialogs(nullptr); }
  ui::testing::ScriptedDialogService dialogs;
  Trace trace;
};

TEST_F(RunTest, HaltFromAClickEndsRunWithItsCodeWithoutClosing) {
  for (const int code : {0, 3}) {
    SCOPED_TRACE(code);
    trace = {};
    EXPECT_EQ(RunWith(trace,
                      [code](EndingForm& form) {
                        ui::Application::Instance().Halt(code);
                        // Halt hides the windows without a close: the form
                        // is gone from the screen at once.
                        EndingForm::trace->shown_after_ending = ui::testing::IsShown(form);
                      }),
              code);
    EXPECT_EQ(trace.activations, 1);
    EXPECT_TRUE(trace.visible_at_click);
    EXPECT_TRUE(trace.first_focused_at_click) << "the first button in tab order has the focus";
    EXPECT_FALSE(trace.shown_after_ending);
    EXPECT_EQ(trace.close_events, 0) << "Halt raises no close event";
    EXPECT_TRUE(trace.destroyed) << "the forms are destroyed when Run() ends";
    EXPECT_TRUE(dialogs.Shown().empty());
  }
}

TEST_F(RunTest, RunShowsTheMainFormCentred) {
  EXPECT_EQ(RunWith(trace, [](EndingForm&) { ui::Application::Instance().Halt(0); }), 0);
  EXPECT_EQ(trace.outer.left, trace.screen.left + std::max(0, (trace.screen.width - 643) / 2));
  EXPECT_EQ(trace.outer.top, trace.screen.top + std::max(0, (trace.screen.height - 472) / 2));
  EXPECT_EQ(trace.outer.width, 643);
  EXPECT_EQ(trace.outer.height, 472);
}

TEST_F(RunTest, HandlersAfterHaltDoNotRun) {
  int later = 0;
  EXPECT_EQ(RunWith(trace,
                    [&later](EndingForm& form) {
                      ui::Application::Instance().Halt(0);
                      form.first.OnClick([&later] { ++later; });
                      form.first.Click();
                    }),
            0);
  EXPECT_EQ(later, 0);
}

TEST_F(RunTest, ClosingTheMainFormEndsRunWithZero) {
  EXPECT_EQ(RunWith(trace, [](EndingForm& form) { form.Close(); }), 0);
  EXPECT_EQ(trace.close_events, 1);
  EXPECT_TRUE(trace.destroyed);
}

TEST_F(RunTest, ClosingTheWindowAsTheCloseBoxDoesEndsRunWithZero) {
  EXPECT_EQ(RunWith(trace, [](EndingForm& form) { ui::testing::CloseWithTheCloseBox(form); }), 0);
  EXPECT_EQ(trace.close_events, 1);
  EXPECT_TRUE(trace.destroyed);
}

TEST_F(RunTest, ClosingASecondFormDoesNotEndTheProgram) {
  int second_closed = 0;
  EXPECT_EQ(RunWith(trace,
                    [&second_closed](EndingForm&) {
                      ui::Form second;
                      second.Show();
                      second.Close();
                      ++second_closed;
                      // Still running: the main form's own Halt ends it.
                      ui::testing::After(50, [] { ui::Application::Instance().Halt(5); });
                    }),
            5);
  EXPECT_EQ(second_closed, 1);
}

// A quit from outside or the session's end while the information box or
// the query is open: the real dialog ends without the player's answer, the
// handler stops there without an error box, and Run() ends with the quit's
// code. A close request meanwhile is ignored: the box goes on and the form
// stays.
enum class Dialog { kInformation, kQuery };
enum class Interruption { kQuit, kSessionEnd, kClose };

struct InterruptRow {
  const char* name;
  Dialog dialog;
  Interruption interruption;
  int code;  // what Run() returns
};

const InterruptRow kInterruptRows[] = {
    {"QuitDuringTheInformationBox", Dialog::kInformation, Interruption::kQuit, 3},
    {"QuitDuringTheQuery", Dialog::kQuery, Interruption::kQuit, 4},
    {"SessionEndDuringTheInformationBox", Dialog::kInformation, Interruption::kSessionEnd, 0},
    {"SessionEndDuringTheQuery", Dialog::kQuery, Interruption::kSessionEnd, 0},
    {"CloseDuringTheInformationBox", Dialog::kInformation, Interruption::kClose, 6},
    {"CloseDuringTheQuery", Dialog::kQuery, Interruption::kClose, 6},
};

void PrintTo(const InterruptRow& row, std::ostream* out) { *out << row.name; }

class InterruptedDialogTest : public ::testing::TestWithParam<InterruptRow> {};

TEST_P(InterruptedDialogTest, EndsWithoutAnAnswerOnAQuitAndIgnoresACloseRequest) {
  const InterruptRow& row = GetParam();
  ui::Application::Instance().SetDialogs(nullptr);  // the window system's own
  Trace trace;
  bool after_dialog = false;
  bool shown_after_close = false;
  ui::Form* main = nullptr;
  ui::DialogAnswer answer = ui::DialogAnswer::kNone;
  ui::testing::DialogDriver driver;
  const char* title = row.dialog == Dialog::kQuery ? "Abfrage" : "Information";
  driver.Expect(title, [&](ui::testing::OpenDialog& dialog) {
    switch (row.interruption) {
      case Interruption::kQuit:
        ui::testing::PostQuit(row.code);
        return;
      case Interruption::kSessionEnd:
        ui::testing::EndSession();
        return;
      case Interruption::kClose:
        break;
    }
    ui::testing::CloseWithTheCloseBox(*main);
    main->Close();
    ui::testing::Settle(100);
    shown_after_close = ui::testing::IsShown(*main);
    dialog.Press(ui::testing::Key::kReturn);
  });
  const int code = RunWith(trace, [&](EndingForm& form) {
    main = &form;
    if (row.dialog == Dialog::kQuery) {
      std::string value = "kept";
      answer = ui::InputQuery("Abfrage", "Betrag:", value) ? ui::DialogAnswer::kOk : ui::DialogAnswer::kCancel;
    } else {
      ui::ShowInformation("Patch O.K!");
      answer = ui::DialogAnswer::kOk;
    }
    after_dialog = true;
    ui::Application::Instance().Halt(6);
  });
  EXPECT_EQ(code, row.code);
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_EQ(driver.Problems(), "");
  EXPECT_TRUE(trace.destroyed);
  if (row.interruption == Interruption::kClose) {
    EXPECT_TRUE(after_dialog) << "the handler goes on once the player has answered";
    EXPECT_EQ(answer, ui::DialogAnswer::kOk);
    EXPECT_TRUE(shown_after_close) << "the ignored close leaves the window shown";
  } else {
    EXPECT_FALSE(after_dialog) << "the handler stops at the dialog that ended without an answer";
  }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, InterruptedDialogTest, ::testing::ValuesIn(kInterruptRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
