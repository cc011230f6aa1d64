// The window's first activation, and the two ways the program ends.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "tests/app/app_environment.h"
#include "framework/qt/qt_testing.h"

namespace {

using app_testing::FormTest;

QWidget* Window(TForm1& f) { return ui::testing::Native(f); }

void WaitUntilActive(QWidget* window) {
  for (int i = 0; i < 200 && !window->isActiveWindow(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

// Closes the next modal dialog with its default button as soon as it shows.
void AcceptNextModal() {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      box->accept();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      if (auto* edit = dialog->findChild<QLineEdit*>()) edit->setText("5");
      dialog->accept();
    }
    timer->stop();
    timer->deleteLater();
  });
  timer->start(20);
}

class ActivationTest : public FormTest {
 protected:
  void ShowAndActivate() {
    form->Show();
    WaitUntilActive(Window(*form));
    ASSERT_TRUE(Window(*form)->isActiveWindow());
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

  AcceptNextModal();
  ui::ShowInformation("Patch O.K!");
  WaitUntilActive(Window(*form));

  AcceptNextModal();
  std::string typed;
  EXPECT_TRUE(ui::InputQuery("Abfrage", "Vorhandene Geldsumme ohne Komma:", typed));
  EXPECT_EQ(typed, "5");
  WaitUntilActive(Window(*form));

  Window(*form)->showMinimized();
  QApplication::processEvents();
  Window(*form)->showNormal();
  Window(*form)->activateWindow();
  WaitUntilActive(Window(*form));

  EXPECT_EQ(form->Label1.Caption(), money_line);
  EXPECT_EQ(form->Button12.Caption(), "Patche jetzt!");
  EXPECT_EQ(patch::ProgramState().SelectedPatchPoint, 1);
}

// The program's start-up and message loop, in a process of its own: the
// ProgramEnd tests start this executable again for it, with the action on the
// running window named in XBTF_END_ACTION. Its exit code is the program's.
TEST(ProgramEnd, DISABLED_RunAsChild) {
  const char* action = std::getenv("XBTF_END_ACTION");
  ASSERT_NE(action, nullptr);
  const std::string what = action;
  ui::Application& application = app_testing::TestApplication();
  TForm1& form = application.CreateForm<TForm1>();
  Form1 = &form;
  QTimer::singleShot(50, [&form, what] {
    if (what == "end") form.Button11.Click();
    if (what == "close") form.Close();
  });
  QTimer::singleShot(20000, [] { _exit(99); });  // never hang the suite
  _exit(application.Run());
}

// Returns the exit code of the program run as a child with `action`, or -1.
int RunProgramInChild(const char* action) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv("XBTF_END_ACTION", action, 1);
    execl("/proc/self/exe", "app_tests", "--gtest_also_run_disabled_tests",
          "--gtest_filter=ProgramEnd.DISABLED_RunAsChild", static_cast<char*>(nullptr));
    _exit(98);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ProgramEnd, EndButtonEndsWithExitCodeZero) { EXPECT_EQ(RunProgramInChild("end"), 0); }

TEST(ProgramEnd, ClosingTheWindowEndsWithExitCodeZero) { EXPECT_EQ(RunProgramInChild("close"), 0); }

}  // namespace
