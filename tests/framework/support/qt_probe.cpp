// The probe on Qt Widgets.
#include "tests/framework/support/probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "framework/controls.h"
#include "framework/qt/qt_testing.h"

namespace ui::testing {

namespace {

// Family and pixel size come from QFontInfo, which describes the font really used after matching;
// bold and underline are taken from the requested font.
FontSeen SeenFont(const QFont& font) {
  const QFontInfo info(font);
  return {info.family().toStdString(), info.pixelSize(), font.bold(), font.underline()};
}

// The text a person reads on a push button: "&&" shows as "&", a single
// "&" marks the next letter as accelerator and is not shown.
std::string ButtonShownText(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // "&Yes" becomes "Yes" and "A && B" becomes "A & B"; a single "&" at the end is kept, as no
    // character follows it.
    if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) ++i;
    shown += text.at(i);
  }
  return shown.toStdString();
}

// Counts events of one type that reach a widget.
class EventCounter : public QObject {
 public:
  // Counting starts here, so events from before the construction are not included. A null widget
  // is accepted and leaves the count at 0.
  EventCounter(QWidget* widget, QEvent::Type type) : widget_(widget), type_(type) {
    if (widget != nullptr) widget->installEventFilter(this);
  }
  ~EventCounter() override {
    // The QPointer turns null when the widget is destroyed first, so the counter may outlive the
    // widget it watches.
    if (widget_ != nullptr) widget_->removeEventFilter(this);
  }
  EventCounter(const EventCounter&) = delete;
  EventCounter& operator=(const EventCounter&) = delete;
  int count = 0;

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++count;
    // False passes the event on, so the widget behaves as it would without the counter.
    return false;
  }

 private:
  QPointer<QWidget> widget_;
  QEvent::Type type_;
};

}  // namespace

// The event loop runs while this waits, so timers, paints and input are handled between two calls
// of done.
bool WaitUntil(const std::function<bool()>& done, int limit_ms) { return QTest::qWaitFor(done, limit_ms); }

void Settle(int ms) { QTest::qWait(ms); }

// The action runs from the event loop, so something must run that loop afterwards, such as
// Settle(), WaitUntil() or a modal dialog.
void After(int ms, std::function<void()> action) { QTimer::singleShot(ms, std::move(action)); }

WindowSeen See(const Form& form) {
  const QWidget* window = Native(form);
  WindowSeen seen;
  // The native window's title is preferred, as it is what the window system was given; without a
  // native window the widget's own title has to do.
  seen.caption = window->windowHandle() != nullptr ? window->windowHandle()->title().toStdString()
                                                   : window->windowTitle().toStdString();
  const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen->geometry();
  seen.screen = {area.x(), area.y(), area.width(), area.height()};
  // Frame margins belong to the native window; before one exists, seen.frame keeps its default.
  if (window->windowHandle() != nullptr) {
    const QMargins m = window->windowHandle()->frameMargins();
    seen.frame = {m.left(), m.top(), m.right(), m.bottom()};
  }
  const Qt::WindowFlags flags = window->windowFlags();
  seen.sizeable = window->minimumSize() != window->maximumSize();
  seen.minimize_box = (flags & Qt::WindowMinimizeButtonHint) != 0;
  seen.maximize_box = (flags & Qt::WindowMaximizeButtonHint) != 0;
  seen.system_menu = (flags & Qt::WindowSystemMenuHint) != 0;
  seen.font = SeenFont(window->font());
  return seen;
}

// Describes the button from its native widget; without one the result is a default ControlSeen.
ControlSeen See(const Button& button, const Form& form) {
  const QPushButton* widget = Native(button);
  ControlSeen seen;
  if (widget == nullptr) return seen;
  seen.text = ButtonShownText(widget->text());
  seen.accessible_name = widget->accessibleName().toStdString();
  seen.accelerator = !QKeySequence::mnemonic(widget->text()).isEmpty();
  // True when the caption appears exactly as the program gave it. For the caption "A & B", a
  // widget text of "A && B" is shown as "A & B" and passes; an unescaped "A & B" would lose its
  // "&" and fail.
  seen.literal = !seen.accelerator && seen.text == button.Caption();
  seen.on_form = widget->parentWidget() == Native(form);
  seen.tab_stop = (widget->focusPolicy() & Qt::TabFocus) != 0;
  // An autoDefault button counts as well, because in a dialog Return can press it once it has the
  // focus.
  seen.default_button = widget->isDefault() || widget->autoDefault();
  seen.takes_focus = widget->focusPolicy() != Qt::NoFocus;
  seen.wraps = false;  // a QPushButton never wraps
  seen.font = SeenFont(widget->font());
  // Measured on the shown text, so the "&" marks add nothing to the width.
  seen.text_width = widget->fontMetrics().horizontalAdvance(QString::fromStdString(seen.text));
  seen.line_height = widget->fontMetrics().height();
  return seen;
}

ControlSeen See(const Label& label, const Form& form) {
  const QLabel* widget = Native(label);
  ControlSeen seen;
  if (widget == nullptr) return seen;
  seen.text = widget->text().toStdString();
  seen.accessible_name = widget->accessibleName().toStdString();
  seen.accelerator = false;  // a QLabel without a buddy has none
  seen.literal = widget->textFormat() == Qt::PlainText;
  seen.on_form = widget->parentWidget() == Native(form);
  seen.tab_stop = (widget->focusPolicy() & Qt::TabFocus) != 0;
  seen.default_button = false;
  seen.takes_focus = widget->focusPolicy() != Qt::NoFocus;
  seen.wraps = widget->wordWrap();
  seen.font = SeenFont(widget->font());
  // A label's text is measured as it stands, without the accelerator rule that buttons have.
  seen.text_width = widget->fontMetrics().horizontalAdvance(widget->text());
  seen.line_height = widget->fontMetrics().height();
  return seen;
}

Color PixelAt(const Form& form, int x, int y) {
  const QImage image = Native(form)->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  // The position is given in device-independent pixels, but the image holds device pixels: at a
  // ratio of 2, the point (10, 20) is read at (20, 40).
  const QColor c(image.pixel(QPoint(x, y) * ratio));
  return {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue())};
}

// Looks for one pixel whose red, green and blue each differ from the colour by at most the
// tolerance: with a tolerance of 8, a red of 200 accepts 192 to 208. The whole image is scanned in
// its own pixels, so the scale of the screen needs no conversion here.
bool ShowsColour(const Button& button, Color colour, int tolerance) {
  QPushButton* widget = Native(button);
  if (widget == nullptr) return false;
  const QImage image = widget->grab().toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - colour.red) <= tolerance && std::abs(qGreen(p) - colour.green) <= tolerance &&
          std::abs(qBlue(p) - colour.blue) <= tolerance)
        return true;
    }
  return false;
}

// Sends the key to the widget that has the focus in this application. False means that no widget
// had it and nothing was sent.
bool PressKey(Key key) {
  QWidget* focused = QApplication::focusWidget();
  if (focused == nullptr) return false;
  // A key without a case below would be sent as Tab.
  Qt::Key qt_key = Qt::Key_Tab;
  switch (key) {
    case Key::kTab:
      qt_key = Qt::Key_Tab;
      break;
    case Key::kSpace:
      qt_key = Qt::Key_Space;
      break;
    case Key::kReturn:
      qt_key = Qt::Key_Return;
      break;
    case Key::kEscape:
      qt_key = Qt::Key_Escape;
      break;
  }
  QTest::keyClick(focused, qt_key);
  return true;
}

bool PressShiftTab() {
  QWidget* focused = QApplication::focusWidget();
  if (focused == nullptr) return false;
  // What Qt makes of Shift+Tab from the keyboard: Backtab, with Shift.
  QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
  return true;
}

void ClickWithTheMouse(const Button& button) {
  if (QPushButton* widget = Native(button)) QTest::mouseClick(widget, Qt::LeftButton);
}

void CloseWithTheCloseBox(Form& form) {
  // The close waits for the next turn of the event loop, so this function returns with the form
  // still open. The QPointer covers a window destroyed before the timer fires.
  QTimer::singleShot(0, [window = QPointer<QWidget>(Native(form))] {
    if (window) window->close();
  });
}

void Activate(Form& form) { Native(form)->activateWindow(); }

// ---------------------------------------------------------------- OtherWindow

struct OtherWindow::Impl {
  QWidget window;
};

// Shows a second top-level window and waits for it to become active, which takes the activation
// from the form under test. The wait can run out, so a test has to ask Active() before it relies
// on that.
OtherWindow::OtherWindow() : impl_(std::make_unique<Impl>()) {
  impl_->window.setWindowTitle(QStringLiteral("Other"));
  impl_->window.show();
  impl_->window.activateWindow();
  (void)QTest::qWaitForWindowActive(&impl_->window);  // Active() tells
}

OtherWindow::~OtherWindow() = default;

bool OtherWindow::Active() const { return QApplication::activeWindow() == &impl_->window; }

void OtherWindow::MoveTo(int left, int top, int width, int height) {
  impl_->window.setGeometry(left, top, width, height);
}

// ---------------------------------------------------------------- counters

struct ActivationCounter::Impl {
  // Counts each time the window becomes the active one, from the construction of the counter on.
  explicit Impl(QWidget* window) : counter(window, QEvent::WindowActivate) {}
  EventCounter counter;
};

ActivationCounter::ActivationCounter(const Form& form) : impl_(std::make_unique<Impl>(Native(form))) {}
ActivationCounter::~ActivationCounter() = default;
int ActivationCounter::Count() const { return impl_->counter.count; }

struct CloseCounter::Impl {
  // The filter sees a close event before the window does, so a close that the form then refuses is
  // counted, too.
  explicit Impl(QWidget* window) : counter(window, QEvent::Close) {}
  EventCounter counter;
};

CloseCounter::CloseCounter(const Form& form) : impl_(std::make_unique<Impl>(Native(form))) {}
CloseCounter::~CloseCounter() = default;
int CloseCounter::Count() const { return impl_->counter.count; }

struct PaintCounter::Impl {
  // Grabbing a widget's picture paints it as well, so a call of ShowsColour() on the same button
  // raises this count.
  explicit Impl(QWidget* widget) : counter(widget, QEvent::Paint) {}
  EventCounter counter;
};

PaintCounter::PaintCounter(const Button& button) : impl_(std::make_unique<Impl>(Native(button))) {}
PaintCounter::~PaintCounter() = default;
int PaintCounter::Count() const { return impl_->counter.count; }

}  // namespace ui::testing
