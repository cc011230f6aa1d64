// The real Qt boxes and the real text query, driven as a person would.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

#include "framework/application.h"
#include "framework/dialogs.h"
#include "framework/qt/qt_dialogs.h"
#include "tests/framework/support/modal_driver.h"

namespace {

using ui::testing::ModalDriver;

// Tags and an ampersand that Qt's automatic text detection could take for rich text, so a box that
// does not force plain text is found out.
const std::string kMarkup = "<img src=/etc/passwd> & <b>fett</b>";

// The frame's top-left of a dialog centred on its screen.
QPoint CentredOnScreen(QWidget* dialog) {
  // Uses the whole screen, panels included, and the frame with its title bar. On a 1920x1080
  // screen at 0,0 a 400x200 frame belongs at 760,440; a frame larger than the screen starts at the
  // screen's own corner.
  const QRect screen = dialog->screen()->geometry();
  const QSize outer = dialog->frameGeometry().size();
  return {screen.x() + std::max(0, (screen.width() - outer.width()) / 2),
          screen.y() + std::max(0, (screen.height() - outer.height()) / 2)};
}

// Checks a message box and presses its one button.
struct BoxSeen {
  QString title, text;
  // Icon, format and modality start with values the tests do not expect, so a box that was never
  // inspected fails the checks.
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  QStringList buttons;
  Qt::WindowModality modality = Qt::NonModal;
  QPoint position, centred;
};

// The returned action keeps a reference to seen, which must outlive the dialog call that triggers
// it.
ModalDriver::Action InspectAndPressOk(BoxSeen& seen) {
  return [&seen](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (box == nullptr) {
      // A dialog of another kind is closed unread: the blocked call can return, and the untouched
      // fields fail the test.
      dialog->close();
      return;
    }
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.format = box->textFormat();
    for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
    seen.modality = box->windowModality();
    seen.position = box->frameGeometry().topLeft();
    seen.centred = CentredOnScreen(box);
    // Comes last, since the click ends the box whose state is read above.
    QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
  };
}

// An active window in the screen's top-left corner: a dialog centred over
// it rather than on the screen is found out.
class OffCentreWindow {
 public:
  OffCentreWindow() {
    window_.setWindowTitle("Off centre");
    window_.setGeometry(0, 0, 160, 90);
    window_.show();
    window_.activateWindow();
    // A constructor cannot hold a fatal gtest assertion, so the result is kept for the test to
    // assert. The window must be active, or a dialog centred over the active window would go
    // unnoticed.
    active_ = QTest::qWaitForWindowActive(&window_);
  }
  bool Active() const { return active_; }

 private:
  QWidget window_;
  bool active_ = false;
};

class QtDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(corner.Active()); }
  OffCentreWindow corner;
  ui::QtDialogService service;
};

TEST_F(QtDialogsTest, InformationBoxTitledInformationWithOneOkCentredAndPlain) {
  ModalDriver driver;
  BoxSeen seen;
  // The script is set before the call, because Information returns only after the box is answered;
  // the driver acts while it is open.
  driver.Expect("Information", InspectAndPressOk(seen));
  service.Information(kMarkup);
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_TRUE(driver.Problems().isEmpty()) << driver.Problems().join("; ").toStdString();
  EXPECT_EQ(seen.title, "Information");
  EXPECT_EQ(seen.text, QString::fromStdString(kMarkup));
  EXPECT_EQ(seen.format, Qt::PlainText);
  EXPECT_EQ(seen.icon, QMessageBox::Information);
  EXPECT_EQ(seen.buttons, QStringList{"OK"});
  EXPECT_EQ(seen.modality, Qt::ApplicationModal);
  EXPECT_EQ(seen.position, seen.centred);
}

TEST_F(QtDialogsTest, ErrorBoxWithTheCaptionErrorIconAndOneOk) {
  ModalDriver driver;
  BoxSeen seen;
  driver.Expect("Xbtf-patch", InspectAndPressOk(seen));
  service.Error("Xbtf-patch", kMarkup);
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_TRUE(driver.Problems().isEmpty()) << driver.Problems().join("; ").toStdString();
  EXPECT_EQ(seen.text, QString::fromStdString(kMarkup));
  EXPECT_EQ(seen.format, Qt::PlainText);
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, QStringList{"OK"});
  EXPECT_EQ(seen.modality, Qt::ApplicationModal);
}

// Return and Escape go to two boxes of the same title. Escape works because Qt treats the only
// button of a message box as its escape button.
TEST_F(QtDialogsTest, BoxesCloseWithTheKeyboardToo) {
  ModalDriver driver;
  driver.Expect("Information", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
  driver.Expect("Information", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
  service.Information("one");
  service.Information("two");
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_TRUE(driver.Problems().isEmpty()) << driver.Problems().join("; ").toStdString();
}

// What the query showed when it opened.
struct QuerySeen {
  QString title, prompt, text, selected;
  Qt::TextFormat prompt_format = Qt::AutoText;
  int max_length = 0;
  // ok_default and cancel_default start as the opposite of what is expected, so a dialog that was
  // not read cannot pass.
  bool ok_default = false, cancel_default = true, fixed_size = false, edit_focused = false;
  QString ok_text, cancel_text;
  bool buttons_side_by_side = false, field_below_prompt = false;
  QPoint position, centred;
};

struct QueryRow {
  const char* name;
  std::string start;
  std::function<void(QDialog*)> answer;  // types and closes
  bool result;
  std::string value;
};

// Children are found by object name, so "edit", "ok", "cancel" and "prompt" have to match the
// names the dialog sets. A missing child gives a null pointer.
QLineEdit* Edit(QDialog* dialog) { return dialog->findChild<QLineEdit*>("edit"); }
QPushButton* Button(QDialog* dialog, const char* name) { return dialog->findChild<QPushButton*>(name); }

const QueryRow kQueryRows[] = {
    {"TypedOverSelectionEnter", "old", [](QDialog* d) {
       QTest::keyClicks(Edit(d), "1234567");  // replaces the selected start value
       QTest::keyClick(Edit(d), Qt::Key_Return);
     }, true, "1234567"},
    {"OkButton", "", [](QDialog* d) {
       QTest::keyClicks(Edit(d), "42");
       QTest::mouseClick(Button(d, "ok"), Qt::LeftButton);
     }, true, "42"},
    {"UntouchedOk", "start", [](QDialog* d) { QTest::keyClick(Edit(d), Qt::Key_Enter); }, true, "start"},
    {"NonAsciiText", "", [](QDialog* d) {
       // Sent as text on an unknown key; U+00FC and U+00DF come back as the UTF-8 bytes C3 BC and
       // C3 9F.
       QTest::sendKeyEvent(QTest::Click, Edit(d), Qt::Key_unknown, QStringLiteral("\u00fc"), Qt::NoModifier);
       QTest::sendKeyEvent(QTest::Click, Edit(d), Qt::Key_unknown, QStringLiteral("\u00df"), Qt::NoModifier);
       QTest::keyClick(Edit(d), Qt::Key_Return);
     }, true, "\xC3\xBC\xC3\x9F"},
    {"AtMost255Characters", "", [](QDialog* d) {
       // Of the 260 digits typed the field takes 255; the last five are dropped and the value is
       // not refused.
       QTest::keyClicks(Edit(d), QString(260, QLatin1Char('9')));
       QTest::keyClick(Edit(d), Qt::Key_Return);
     }, true, std::string(255, '9')},
    {"EscapeKeepsTheValue", "kept", [](QDialog* d) {
       // Typing first makes the field differ from the start value, so a cancel that copied the
       // field back would show.
       QTest::keyClicks(Edit(d), "typed");
       QTest::keyClick(Edit(d), Qt::Key_Escape);
     }, false, "kept"},
    {"CancelButtonKeepsTheValue", "kept", [](QDialog* d) {
       QTest::keyClicks(Edit(d), "typed");
       QTest::mouseClick(Button(d, "cancel"), Qt::LeftButton);
     }, false, "kept"},
    {"WindowClosedKeepsTheValue", "kept", [](QDialog* d) {
       QTest::keyClicks(Edit(d), "typed");
       // QDialog turns a close of its window into a rejection, the same result as Escape.
       d->close();
     }, false, "kept"},
};

void PrintTo(const QueryRow& row, std::ostream* out) { *out << row.name; }

class QtQueryTest : public ::testing::TestWithParam<QueryRow> {};

TEST_P(QtQueryTest, ShowsCaptionPromptAndSelectedValueAndAnswers) {
  const QueryRow& row = GetParam();
  OffCentreWindow corner;
  ASSERT_TRUE(corner.Active());
  ModalDriver driver;
  QuerySeen seen;
  const std::string caption = "Abfrage";
  const std::string prompt = "Vorhandene Geldsumme <b>ohne</b> Komma:";
  // The action refers to locals of this test, which stay alive because Query returns only after
  // the action has ended the dialog.
  driver.Expect(QString::fromStdString(caption), [&](QWidget* widget) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    QLineEdit* edit = dialog != nullptr ? Edit(dialog) : nullptr;
    auto* label = widget->findChild<QLabel*>("prompt");
    QPushButton* ok = dialog != nullptr ? Button(dialog, "ok") : nullptr;
    QPushButton* cancel = dialog != nullptr ? Button(dialog, "cancel") : nullptr;
    // Without all four children nothing is read; closing lets Query return, and the checks then
    // fail on the initial values.
    if (edit == nullptr || label == nullptr || ok == nullptr || cancel == nullptr) {
      widget->close();
      return;
    }
    seen.title = dialog->windowTitle();
    seen.prompt = label->text();
    seen.prompt_format = label->textFormat();
    seen.text = edit->text();
    seen.selected = edit->selectedText();
    seen.max_length = edit->maxLength();
    // Focus can arrive later than the window, so events are processed for up to 2000 ms; this must
    // come before the answer ends the dialog.
    seen.edit_focused = QTest::qWaitFor([&] { return edit->hasFocus(); }, 2000);
    seen.ok_default = ok->isDefault();
    seen.cancel_default = cancel->isDefault();
    seen.ok_text = ok->text();
    seen.cancel_text = cancel->text();
    seen.fixed_size = dialog->minimumSize() == dialog->maximumSize();
    // QRect::right() is x + width - 1, so buttons that just touch still pass: an OK at x 20 and 75
    // wide ends at 94, and Cancel may begin at 95. The bottom() checks below work the same way.
    seen.buttons_side_by_side = ok->y() == cancel->y() && ok->geometry().right() < cancel->x();
    seen.field_below_prompt = label->geometry().bottom() < edit->y() && edit->geometry().bottom() < ok->y();
    seen.position = dialog->frameGeometry().topLeft();
    seen.centred = CentredOnScreen(dialog);
    row.answer(dialog);
  });
  // Passed by reference: it holds the start value going in, and the answer or the unchanged start
  // coming out.
  std::string value = row.start;
  ui::QtDialogService service;
  const bool result = service.Query(caption, prompt, value);
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_TRUE(driver.Problems().isEmpty()) << driver.Problems().join("; ").toStdString();
  EXPECT_EQ(result, row.result);
  EXPECT_EQ(value, row.value);

  EXPECT_EQ(seen.title, "Abfrage");
  EXPECT_EQ(seen.prompt, QString::fromStdString(prompt));
  EXPECT_EQ(seen.prompt_format, Qt::PlainText);
  EXPECT_EQ(seen.text, QString::fromStdString(row.start));
  // The whole start value is selected, so typing replaces it. For rows with an empty start both
  // sides are empty.
  EXPECT_EQ(seen.selected, QString::fromStdString(row.start));
  EXPECT_TRUE(seen.edit_focused);
  EXPECT_EQ(seen.max_length, 255);
  EXPECT_EQ(seen.ok_text, "OK");
  EXPECT_EQ(seen.cancel_text, "Cancel");
  EXPECT_TRUE(seen.ok_default);
  EXPECT_FALSE(seen.cancel_default);
  EXPECT_TRUE(seen.fixed_size);
  EXPECT_TRUE(seen.buttons_side_by_side);
  EXPECT_TRUE(seen.field_below_prompt);
  EXPECT_EQ(seen.position, seen.centred);
}

INSTANTIATE_TEST_SUITE_P(Answers, QtQueryTest, ::testing::ValuesIn(kQueryRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QtDialogsThroughApplication, FreeFunctionsUseTheRealDialogsByDefault) {
  // An earlier test may have installed another service; null brings back the application's own.
  ui::Application::Instance().SetDialogs(nullptr);
  ModalDriver driver;
  driver.Expect("Information", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
  driver.Expect("Abfrage", [](QWidget* dialog) {
    QTest::keyClicks(dialog->findChild<QLineEdit*>("edit"), "7");
    QTest::keyClick(dialog->findChild<QLineEdit*>("edit"), Qt::Key_Return);
  });
  ui::ShowInformation("Patch O.K!");
  std::string value;
  EXPECT_TRUE(ui::InputQuery("Abfrage", "Betrag:", value));
  EXPECT_EQ(value, "7");
  EXPECT_TRUE(driver.AllHandled());
  EXPECT_TRUE(driver.Problems().isEmpty()) << driver.Problems().join("; ").toStdString();
}

}  // namespace
