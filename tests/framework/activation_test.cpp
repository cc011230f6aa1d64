// The activation contract with the real Qt dialogs: OnActivate runs when
// the focus enters a form while the application's record names another form
// or none; the information box and the query hand the record over, the
// error box leaves it alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <stdexcept>
#include <string>

#include "framework/application.h"
#include "framework/controls.h"
#include "framework/dialogs.h"
#include "tests/framework/framework_environment.h"
#include "tests/framework/support/modal_driver.h"
#include "framework/qt/qt_testing.h"

namespace {

using ui::testing::ModalDriver;

// Counts every WindowActivate that reaches a window, whether or not the
// form's handler runs for it.
class ActivationCounter : public QObject {
 public:
  explicit ActivationCounter(QWidget* window) { window->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) ++count;
    return false;
  }
};

class CountingForm : public ui::Form {
 public:
  explicit CountingForm(std::string caption) {
    SetCaption(caption);
    OnActivate([this] { ++activations; });
  }
  QWidget* Window() const { return ui::testing::Native(*this); }
  int activations = 0;
  ui::Button button{*this, "Button1", {8, 8, 120, 25}, "Button1"};
};

class ActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app().SetDialogs(nullptr);
    app().SetActiveFormRecord(nullptr);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.activations == 1; }, 2000));
  }
  void TearDown() override { app().SetActiveFormRecord(nullptr); }
  static ui::Application& app() { return ui::Application::Instance(); }

  // Waits until the form has been activated again (a new WindowActivate
  // reached it) and lets the events settle.
  ::testing::AssertionResult ReactivatedSince(int raw_before) {
    if (!QTest::qWaitFor([&] { return raw.count > raw_before; }, 3000))
      return ::testing::AssertionFailure() << "the form was not activated again";
    QTest::qWait(50);
    if (QApplication::activeWindow() != form.Window())
      return ::testing::AssertionFailure() << "the form is not the active window";
    return ::testing::AssertionSuccess();
  }

  CountingForm form{"Form A"};
  ActivationCounter raw{form.Window()};
};

TEST_F(ActivationTest, RunsOnceAtTheFirstShowAndRecordsTheForm) {
  EXPECT_EQ(form.activations, 1);
  EXPECT_EQ(app().ActiveFormRecord(), &form);
}

TEST_F(ActivationTest, NotAgainWhenAnInformationBoxFromAClickCloses) {
  ModalDriver driver;
  driver.Expect("Information", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
  form.button.OnClick([] { ui::ShowInformation("1te gefundene Patchadr: 12345"); });
  const int raw_before = raw.count;
  form.button.Click();
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_TRUE(driver.Problems().isEmpty()) << driver.Problems().join("; ").toStdString();
  ASSERT_TRUE(ReactivatedSince(raw_before));
  EXPECT_EQ(form.activations, 1);
  EXPECT_EQ(app().ActiveFormRecord(), &form);
}

TEST_F(ActivationTest, NotAgainWhenTheQueryAndThenABoxClose) {
  ModalDriver driver;
  driver.Expect("Abfrage", [](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>("edit");
    QTest::keyClicks(edit, "1234567");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  driver.Expect("Information", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
  std::string typed;
  form.button.OnClick([&] {
    ui::InputQuery("Abfrage", "Vorhandene Geldsumme ohne Komma:", typed);
    ui::ShowInformation("Patch O.K!");
  });
  const int raw_before = raw.count;
  form.button.Click();
  EXPECT_EQ(typed, "1234567");
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_TRUE(driver.Problems().isEmpty()) << driver.Problems().join("; ").toStdString();
  ASSERT_TRUE(ReactivatedSince(raw_before));
  EXPECT_EQ(form.activations, 1);
}

TEST_F(ActivationTest, NotAgainWhenTheErrorBoxCloses) {
  ModalDriver driver;
  driver.Expect(framework_testing::kTitle, [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
  form.button.OnClick([] { throw std::runtime_error("File not found"); });
  const int raw_before = raw.count;
  form.button.Click();
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_TRUE(driver.Problems().isEmpty()) << driver.Problems().join("; ").toStdString();
  ASSERT_TRUE(ReactivatedSince(raw_before));
  EXPECT_EQ(form.activations, 1);
}

TEST_F(ActivationTest, NotAgainAfterMinimiseAndRestore) {
  form.Window()->showMinimized();
  // The offscreen platform keeps a minimised window active; as under a
  // window manager, another window takes the focus meanwhile.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  const int raw_before = raw.count;
  form.Window()->showNormal();
  form.Window()->activateWindow();
  ASSERT_TRUE(ReactivatedSince(raw_before));
  EXPECT_EQ(form.activations, 1);
}

TEST_F(ActivationTest, NotAgainAfterAnotherApplicationsWindowHadTheFocus) {
  QWidget other;  // stands for another program: not a form of this one
  other.setWindowTitle("Other");
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  const int raw_before = raw.count;
  form.Window()->activateWindow();
  ASSERT_TRUE(ReactivatedSince(raw_before));
  EXPECT_EQ(form.activations, 1);
}

TEST_F(ActivationTest, AgainWhenTheRecordNamedAnotherForm) {
  CountingForm second("Form B");
  second.Show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.activations == 1; }, 3000));
  EXPECT_EQ(app().ActiveFormRecord(), &second);
  const int raw_before = raw.count;
  form.Window()->activateWindow();
  ASSERT_TRUE(ReactivatedSince(raw_before));
  EXPECT_EQ(form.activations, 2);
  EXPECT_EQ(second.activations, 1);
  EXPECT_EQ(app().ActiveFormRecord(), &form);
}

TEST_F(ActivationTest, AnInformationBoxFromTheActivationHandlerDoesNotRepeatIt) {
  CountingForm second("Form B");
  ModalDriver driver;
  driver.Expect("Information", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
  int runs = 0;
  second.OnActivate([&] {
    ++runs;
    ui::ShowInformation("help");
  });
  ActivationCounter second_raw(second.Window());
  second.Show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return driver.AllHandled(); }, 3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return second_raw.count >= 2; }, 3000))
      << "the form is activated again when the box closes";
  QTest::qWait(50);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(driver.Problems().isEmpty()) << driver.Problems().join("; ").toStdString();
}

}  // namespace
