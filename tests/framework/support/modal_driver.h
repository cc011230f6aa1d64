// Qt only: the engine of the Qt DialogDriver (qt_dialog_driver.cpp), for
// tests that need the QWidget of a dialog. Drives real modal dialogs in
// tests: a short QTimer polls
// QApplication::activeModalWidget(); each dialog that opens is matched
// against the next expected title and handed to its action (which inspects
// it and presses a button). An unexpected dialog, or one still open after
// the time limit, is closed and reported, so that a test never hangs.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <utility>

namespace ui::testing {

class ModalDriver {
 public:
  using Action = std::function<void(QWidget* dialog)>;

  explicit ModalDriver(int limit_ms = 5000) : limit_ms_(limit_ms) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  ~ModalDriver() { timer_.stop(); }
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

  // The next dialog to open must carry `title`; `act` must close it.
  void Expect(QString title, Action act) { expected_.push_back({std::move(title), std::move(act)}); }

  bool AllHandled() const { return expected_.empty(); }
  // Every problem seen: unexpected dialogs and dialogs left open.
  const QStringList& Problems() const { return problems_; }
  // The titles of the dialogs handled, in order.
  const QStringList& Seen() const { return seen_; }

 private:
  struct Expected {
    QString title;
    Action act;
  };

  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
      current_ = nullptr;
      return;
    }
    if (modal != current_) {
      current_ = modal;
      open_since_.start();
      acted_ = false;
    }
    // As a person would: only once the dialog has become the active window
    // (or, failing that, after a moment).
    if (!acted_ && (QApplication::activeWindow() == modal || open_since_.elapsed() > 500)) {
      acted_ = true;
      if (!expected_.empty() && expected_.front().title == modal->windowTitle()) {
        const Expected next = std::move(expected_.front());
        expected_.pop_front();
        seen_ << modal->windowTitle();
        next.act(modal);
        return;
      }
      problems_ << QStringLiteral("unexpected dialog '%1'").arg(modal->windowTitle());
      modal->close();
      return;
    }
    if (open_since_.elapsed() > limit_ms_) {
      problems_ << QStringLiteral("dialog '%1' left open").arg(modal->windowTitle());
      modal->close();
      open_since_.start();
    }
  }

  QTimer timer_;
  int limit_ms_;
  std::deque<Expected> expected_;
  QPointer<QWidget> current_;
  QElapsedTimer open_since_;
  bool acted_ = false;
  QStringList problems_;
  QStringList seen_;
};

}  // namespace ui::testing
