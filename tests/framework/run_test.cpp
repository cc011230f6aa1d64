// Run() and the two ways of ending: Halt() from a click (no close query, no
// close event) and the default close of the main form.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>

#include "framework/application.h"
#include "framework/controls.h"
#include "tests/framework/support/scripted_dialog_service.h"
#include "framework/qt/qt_testing.h"

namespace {

// What happened to the main form during one run.
struct Trace {
  int activations = 0;
  int close_events = 0;
  bool first_focused_at_click = false;
  bool visible_at_click = false;
  bool destroyed = false;
  QPoint position;
};

class CloseCounter : public QObject {
 public:
  explicit CloseCounter(int& count) : count_(count) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) ++count_;
    return false;
  }

 private:
  int& count_;
};

// The main form: once it has been activated it clicks `end` as a person
// would, and `end` runs the given ending.
class EndingForm : public ui::Form {
 public:
  static inline Trace* trace = nullptr;
  static inline std::function<void(EndingForm&)> ending;

  EndingForm() : closes_(trace->close_events) {
    SetCaption("Main");
    SetOuterSize(643, 472);
    Window()->installEventFilter(&closes_);
    end.OnClick([this] {
      trace->first_focused_at_click = first.Focused();
      trace->visible_at_click = Window()->isVisible();
      trace->position = Window()->frameGeometry().topLeft();
      ending(*this);
    });
    OnActivate([this] {
      if (++trace->activations == 1) QTimer::singleShot(20, Window(), [this] { end.Click(); });
    });
  }
  ~EndingForm() override {
    Window()->removeEventFilter(&closes_);
    trace->destroyed = true;
  }
  QWidget* Window() const { return ui::testing::Native(*this); }

  ui::Button first{*this, "Button1", {40, 40, 290, 25}, "first"};
  ui::Button end{*this, "Button11", {8, 40, 25, 281}, "End"};

 private:
  CloseCounter closes_;
};

int RunWith(Trace& trace, std::function<void(EndingForm&)> ending) {
  EndingForm::trace = &trace;
  EndingForm::ending = std::move(ending);
  ui::Application& app = ui::Application::Instance();
  app.CreateForm<EndingForm>();
  // A safety net: a run that does not end is ended from outside.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&app] { app.Halt(99); });
  guard.start(10000);
  return app.Run();
}

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::Application::Instance().SetDialogs(&dialogs); }
  void TearDown() override { ui::Application::Instance().SetDialogs(nullptr); }
  ui::testing::ScriptedDialogService dialogs;
  Trace trace;
};

TEST_F(RunTest, HaltFromAClickEndsRunWithItsCodeWithoutClosing) {
  for (int code : {0, 3}) {
    SCOPED_TRACE(code);
    trace = {};
    EXPECT_EQ(RunWith(trace, [code](EndingForm&) { ui::Application::Instance().Halt(code); }), code);
    EXPECT_EQ(trace.activations, 1);
    EXPECT_TRUE(trace.visible_at_click);
    EXPECT_TRUE(trace.first_focused_at_click) << "the first button in tab order has the focus";
    EXPECT_EQ(trace.close_events, 0) << "Halt raises no close event";
    EXPECT_TRUE(trace.destroyed) << "the forms are destroyed when Run() ends";
    EXPECT_TRUE(dialogs.Shown().empty());
  }
}

TEST_F(RunTest, RunShowsTheMainFormCentred) {
  EXPECT_EQ(RunWith(trace, [](EndingForm&) { ui::Application::Instance().Halt(0); }), 0);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(trace.position, QPoint(std::max(0, (screen.width() - 643) / 2),
                                   std::max(0, (screen.height() - 472) / 2)));
}

TEST_F(RunTest, HandlersAfterHaltDoNotRun) {
  int later = 0;
  EXPECT_EQ(RunWith(trace, [&later](EndingForm& form) {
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
  EXPECT_EQ(RunWith(trace, [](EndingForm& form) {
              QTimer::singleShot(0, [window = QPointer<QWidget>(form.Window())] {
                if (window) window->close();
              });
            }),
            0);
  EXPECT_EQ(trace.close_events, 1);
}

TEST_F(RunTest, ClosingASecondFormDoesNotEndTheProgram) {
  int second_closed = 0;
  EXPECT_EQ(RunWith(trace, [&second_closed](EndingForm&) {
              ui::Form second;
              second.Show();
              second.Close();
              ++second_closed;
              // Still running: the main form's own Halt ends it.
              QTimer::singleShot(50, [] { ui::Application::Instance().Halt(5); });
            }),
            5);
  EXPECT_EQ(second_closed, 1);
}

}  // namespace
