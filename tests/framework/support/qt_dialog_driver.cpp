// The dialog driver on Qt: the ModalDriver's timer finds the dialog
// (QApplication::activeModalWidget()); QTest types and presses.
#include "tests/framework/support/dialog_driver.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/framework/support/modal_driver.h"
#include "tests/framework/support/probe.h"

namespace ui::testing {

namespace {

// Compares the top left corner of the whole frame, title bar included, with the centred one. The
// halves are rounded down: a frame 401 wide on a screen 1920 wide must start 759 from the screen's
// left edge. A dialog larger than the screen counts as centred when it starts at the screen's own
// corner.
bool CentredOnScreen(QWidget* dialog) {
  const QScreen* screen = dialog->screen() != nullptr ? dialog->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen->geometry();
  const QSize outer = dialog->frameGeometry().size();
  const QPoint centred(area.x() + std::max(0, (area.width() - outer.width()) / 2),
                       area.y() + std::max(0, (area.height() - outer.height()) / 2));
  return dialog->frameGeometry().topLeft() == centred;
}

// What the visible text of a button caption is ("&&" is one "&").
std::string ButtonText(const QAbstractButton* button) {
  QString shown;
  const QString text = button->text();
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Skips the marker and takes the character after it: "&OK" gives "OK", and "A && B" gives "A &
    // B". An "&" at the very end has nothing to mark and is kept.
    if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) ++i;
    shown += text.at(i);
  }
  return shown.toStdString();
}

Qt::Key QtKey(Key key) {
  switch (key) {
    case Key::kTab:
      return Qt::Key_Tab;
    case Key::kSpace:
      return Qt::Key_Space;
    case Key::kReturn:
      return Qt::Key_Return;
    case Key::kEscape:
      return Qt::Key_Escape;
  }
  return Qt::Key_unknown;
}

// Wraps a dialog that is already open. The constructor reads it once, so Seen() describes the
// dialog before any typing or clicking, while FieldText() and StillOpen() ask the live widget.
class QtOpenDialog : public OpenDialog {
 public:
  explicit QtOpenDialog(QWidget* dialog) : dialog_(dialog) { Inspect(); }

  const DialogSeen& Seen() const override { return seen_; }

  void Type(const std::string& text) override {
    // The target is chosen once, so the whole text goes to one widget even if a key moves the
    // focus.
    QWidget* target = Focused();
    // QTest::keyClicks stops on a Qt assertion for non-ASCII characters:
    // each character is sent as the text of a key event instead.
    for (QChar c : QString::fromStdString(text)) {
      if (c.unicode() < 0x80)
        QTest::keyClick(target, c.toLatin1());
      else
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }

  void Press(Key key) override { QTest::keyClick(Focused(), QtKey(key)); }

  void Click(const std::string& caption) override {
    // The caption is compared as it is shown, without accelerator marks, and the first button that
    // matches is clicked.
    for (QAbstractButton* button : dialog_->findChildren<QAbstractButton*>())
      if (ButtonText(button) == caption) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    dialog_->close();  // no such button: the test fails on what it expected
  }

  void CloseWindow() override { dialog_->close(); }

  void CloseFromOutside() override { dialog_->close(); }

  bool StillOpen() const override { return dialog_->isVisible(); }

  std::string FieldText() const override {
    auto* edit = dialog_->findChild<QLineEdit*>();
    return edit != nullptr ? edit->text().toStdString() : std::string();
  }

 private:
  // The focused widget counts only when it is the dialog or lies inside it; otherwise the dialog
  // itself gets the keys, so input never goes to another window.
  QWidget* Focused() const {
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && (focused == dialog_ || dialog_->isAncestorOf(focused))) return focused;
    return dialog_;
  }

  // Fills seen_ in one of two ways: a QMessageBox is asked through its own interface, and any
  // other dialog is searched for its label, line edit and push buttons.
  void Inspect() {
    seen_.title = dialog_->windowTitle().toStdString();
    seen_.modal = dialog_->windowModality() == Qt::ApplicationModal;
    seen_.centred = CentredOnScreen(dialog_);
    // Equal minimum and maximum sizes leave the user nothing to resize.
    seen_.fixed_size = dialog_->minimumSize() == dialog_->maximumSize();
    if (auto* box = qobject_cast<QMessageBox*>(dialog_)) {
      seen_.text = box->text().toStdString();
      seen_.literal = box->textFormat() == Qt::PlainText;
      switch (box->icon()) {
        case QMessageBox::NoIcon:
          seen_.icon = DialogSeen::Icon::kNone;
          break;
        case QMessageBox::Information:
          seen_.icon = DialogSeen::Icon::kInformation;
          break;
        case QMessageBox::Critical:
          seen_.icon = DialogSeen::Icon::kError;
          break;
        default:
          seen_.icon = DialogSeen::Icon::kOther;
          break;
      }
      for (const QAbstractButton* button : box->buttons()) seen_.buttons.push_back(ButtonText(button));
      if (const QPushButton* def = box->defaultButton()) seen_.default_button = ButtonText(def);
      seen_.fixed_size = true;  // a QMessageBox sizes itself and cannot be resized
      return;
    }
    auto* label = dialog_->findChild<QLabel*>();
    auto* edit = dialog_->findChild<QLineEdit*>();
    if (label != nullptr) {
      seen_.text = label->text().toStdString();
      seen_.literal = label->textFormat() == Qt::PlainText;
    }
    QList<QPushButton*> buttons = dialog_->findChildren<QPushButton*>();
    // findChildren knows nothing of the layout, so the buttons are put in order from left to
    // right; the layout checks below rely on that order.
    std::ranges::sort(buttons, [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    for (const QPushButton* button : buttons) {
      seen_.buttons.push_back(ButtonText(button));
      if (button->isDefault()) seen_.default_button = ButtonText(button);
    }
    if (edit != nullptr) {
      seen_.has_field = true;
      seen_.field = edit->text().toStdString();
      seen_.selected = edit->selectedText().toStdString();
      seen_.field_limit = edit->maxLength();
      // Focus can arrive only after further events, so this runs the event loop for up to 2
      // seconds until the field has it.
      seen_.field_focused = QTest::qWaitFor([edit] { return edit->hasFocus(); }, 2000);
      if (buttons.size() == 2) {
        const QPushButton* ok = buttons[0];
        const QPushButton* cancel = buttons[1];
        // QRect::right() is the last column inside the rectangle: a button at x 10 with width 80
        // ends at 89, so a neighbour at 90 passes the strict comparison.
        seen_.buttons_side_by_side = ok->y() == cancel->y() && ok->geometry().right() < cancel->x();
        seen_.field_below_prompt =
            label != nullptr && label->geometry().bottom() < edit->y() && edit->geometry().bottom() < ok->y();
      }
    }
  }

  QWidget* dialog_;
  DialogSeen seen_;
};

}  // namespace

struct DialogDriver::Impl {
  explicit Impl(int limit_ms) : driver(limit_ms) {}
  ModalDriver driver;
  std::vector<DialogSeen> seen;
};

DialogDriver::DialogDriver(int limit_ms) : impl_(std::make_unique<Impl>(limit_ms)) {}

DialogDriver::~DialogDriver() = default;

// NOLINTNEXTLINE(performance-unnecessary-value-param): the Win32 driver keeps its copy; one declaration
void DialogDriver::Expect(std::string title, Action act) {
  // The lambda captures the Impl and not this, since it needs only the list of seen dialogs, which
  // lives beside the driver in the Impl.
  Impl* impl = impl_.get();
  impl_->driver.Expect(QString::fromStdString(title), [impl, act = std::move(act)](QWidget* widget) {
    QtOpenDialog dialog(widget);
    // Recorded before the action runs, so the entry exists whatever the action does to the dialog,
    // and nested dialogs are listed after the one that opened them.
    impl->seen.push_back(dialog.Seen());
    act(dialog);
  });
}

bool DialogDriver::AllHandled() const { return impl_->driver.AllHandled(); }

std::string DialogDriver::Problems() const { return impl_->driver.Problems().join(QStringLiteral("; ")).toStdString(); }

const std::vector<DialogSeen>& DialogDriver::Seen() const { return impl_->seen; }

}  // namespace ui::testing
