// The boxes and the text query on Qt Widgets. Every text is plain text.
#include "framework/qt/qt_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "framework/dialogs.h"
#include "framework/qt/qt_support.h"

namespace ui::qt {

namespace {

// The window that the last dialog handed the activation back to. Qt
// activates windows asynchronously: when one dialog follows another at
// once, Qt may still name the closed dialog (or nothing) as active.
QPointer<QWidget>& ReturnTarget() {
  static QPointer<QWidget> target;
  return target;
}

// The window that is active for the program's purposes: Qt's active window
// while it is shown, else the window the last dialog handed back to.
QWidget* ActiveWindow() {
  QWidget* active = QApplication::activeWindow();
  if (active != nullptr && active->isVisible()) return active;
  QWidget* target = ReturnTarget();
  return target != nullptr && target->isVisible() ? target : nullptr;
}

// The window a dialog belongs to: the open modal dialog, else the active
// window, else none. The dialog is modal for the whole application anyway.
QWidget* DialogParent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return ActiveWindow();
}

// Runs `dialog` modally; kNone when its loop ended without the player's
// answer (every answer emits QDialog::finished; a quit only ends the loop),
// else kOk for an accepted dialog and kCancel for a rejected one.
// Afterwards the window that was active before it is activated again:
// without a window manager (or offscreen) nobody else does.
DialogAnswer RunModal(QDialog& dialog) {
  const QPointer<QWidget> previous = ActiveWindow();
  bool answered = false;
  QObject::connect(&dialog, &QDialog::finished, &dialog, [&answered] { answered = true; });
  const int result = dialog.exec();
  dialog.hide();
  // Asked for even when Qt still names it active: the dialog's own
  // activation may still be queued behind a quick close.
  if (previous != nullptr && previous != &dialog && previous->isVisible() && !previous->isMinimized()) {
    ReturnTarget() = previous.data();
    previous->activateWindow();
  }
  if (!answered) return DialogAnswer::kNone;
  return result == QDialog::Accepted ? DialogAnswer::kOk : DialogAnswer::kCancel;
}

// A message box that places itself in the middle of the screen (rather than
// over its parent) once its size is known, as a Windows message box does:
// both boxes, the information box and the error box.
class ScreenCentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (!event->spontaneous()) CentreOnScreen(this);
  }
};

// A message box with one "OK", plain text, application-modal.
void PrepareBox(QMessageBox& box) {
  box.setTextFormat(Qt::PlainText);
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  box.setWindowModality(Qt::ApplicationModal);
}

class QueryDialog : public QDialog {
 public:
  QueryDialog(const std::string& caption, const std::string& prompt, const std::string& value)
      : QDialog(DialogParent(), Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("InputQuery"));
    setWindowTitle(WindowTitleText(caption));
    setWindowModality(Qt::ApplicationModal);

    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("prompt"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setText(ToQString(prompt));

    // NOLINTNEXTLINE(cppcoreguidelines-prefer-member-initializer): made after the label, in focus order
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("edit"));
    edit_->setMaxLength(255);
    edit_->setText(ToQString(value));
    edit_->selectAll();
    edit_->setAccessibleName(ToQString(prompt));
    const int min_width = edit_->fontMetrics().averageCharWidth() * 36;
    edit_->setMinimumWidth(std::max(min_width, label->sizeHint().width()));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects too

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edit_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

    setTabOrder(edit_, ok);
    setTabOrder(ok, cancel);
    edit_->setFocus();
  }

  QString Text() const { return edit_->text(); }

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    if (!event->spontaneous()) CentreOnScreen(this);
  }

 private:
  QLineEdit* edit_ = nullptr;
};

// A box is answered by its one button whatever the dialog's result is.
DialogAnswer BoxAnswer(DialogAnswer answer) {
  return answer == DialogAnswer::kNone ? DialogAnswer::kNone : DialogAnswer::kOk;
}

}  // namespace

DialogAnswer QtDialogService::Information(const std::string& text) {
  ScreenCentredMessageBox box(QMessageBox::Information, QStringLiteral("Information"), ToQString(text),
                              QMessageBox::NoButton, DialogParent());
  PrepareBox(box);
  return BoxAnswer(RunModal(box));
}

DialogAnswer QtDialogService::Error(const std::string& caption, const std::string& text) {
  ScreenCentredMessageBox box(QMessageBox::Critical, WindowTitleText(caption), ToQString(text), QMessageBox::NoButton,
                              DialogParent());
  PrepareBox(box);
  return BoxAnswer(RunModal(box));
}

DialogAnswer QtDialogService::Query(const std::string& caption, const std::string& prompt, std::string& value) {
  QueryDialog dialog(caption, prompt, value);
  const DialogAnswer answer = RunModal(dialog);
  if (answer == DialogAnswer::kOk) value = FromQString(dialog.Text());
  return answer;
}

}  // namespace ui::qt
