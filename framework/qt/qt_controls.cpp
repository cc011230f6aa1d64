// The native window, button and label on Qt Widgets.
#include "framework/qt/qt_impl.h"

#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <string>

#include "framework/backend.h"
#include "framework/controls.h"
#include "framework/qt/qt_support.h"
#include "framework/rules.h"

namespace ui::qt {

namespace {

QColor ToQColor(Color color) { return QColor(color.red, color.green, color.blue); }

// The Qt font for `font`: its face (substituted where missing), its pixel
// height (in device-independent pixels, so high-DPI scaling applies), bold
// and underline.
QFont ToQFont(const Font& font) {
  QFont result(ToQString(font.face));
  result.setPixelSize(std::max(1, font.pixel_height));
  result.setBold(font.bold);
  result.setUnderline(font.underline);
  result.setItalic(false);
  result.setStrikeOut(false);
  return result;
}

// Sets `font` on `widget`, its colour on the text roles of the widget's palette.
void ApplyFont(QWidget& widget, const Font& font) {
  widget.setFont(ToQFont(font));
  QPalette palette = widget.palette();
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    palette.setColor(role, ToQColor(font.color));
  widget.setPalette(palette);
}

// Where `widget` stands in its parent's client area; empty when it is gone.
Bounds BoundsOf(const QWidget* widget) {
  if (widget == nullptr) return {};
  const QRect r = widget->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

// A push button that Enter presses as Space does, as a Windows push button
// with the focus does; the window has no default button that would take it.
class PushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (!event->isAutoRepeat()) click();
      event->accept();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

// A QLabel that keeps its size fitted to its text when its font changes.
class AutoSizeLabel : public QLabel {
 public:
  using QLabel::QLabel;

  void FitToText() {
    const QPoint origin = pos();
    adjustSize();
    move(origin);
  }

 protected:
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) FitToText();
  }
};

}  // namespace

// ---------------------------------------------------------------- window

bool QtWindow::Window::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::WindowActivate:
      // Every activation, also one queued before a dialog opened: the
      // shared code drops those that arrive while a box is open.
      events_.Activated();
      break;
    case QEvent::Show:
    case QEvent::Move:
      // A window manager reports its frame only after the window is mapped.
      owner_.ApplyOuterSize();
      break;
    default:
      break;
  }
  return handled;
}

void QtWindow::Window::closeEvent(QCloseEvent* event) {
  // While one of the program's boxes is open a close request, from the
  // window system or from the program, is refused, as Win32 does: until the
  // box's call has returned, so that a request queued behind one that ended
  // the box (another program's, sent to every window) is refused as well.
  if (backend::BoxOpen()) {
    event->ignore();
    return;
  }
  event->accept();
  events_.Closed();
}

QtWindow::QtWindow(backend::WindowEvents& events, const Font& font) : window_(std::make_unique<Window>(*this, events)) {
  window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint);
  window_->setAttribute(Qt::WA_DeleteOnClose, false);
  window_->setAttribute(Qt::WA_QuitOnClose, false);  // the application ends the loop itself
  window_->setFont(ToQFont(font));
}

QtWindow::~QtWindow() = default;

void QtWindow::ApplyOuterSize() {
  if (!outer_size_) return;
  if (window_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  QMargins frame;
  if (const QWindow* handle = window_->windowHandle(); handle != nullptr && window_->isVisible())
    frame = handle->frameMargins();
  // The client is fitted once per frame, and only while it still has the
  // size fitted last: a size that the person (or the window manager) gave
  // the window since then stays.
  if (applied_frame_ && *applied_frame_ == frame) return;
  if (applied_size_ && *applied_size_ != window_->size()) return;
  applied_frame_ = frame;
  const QRect children = window_->childrenRect();
  window_->resize(
      rules::ClientExtentForOuter(outer_size_->width(), frame.left(), frame.right(), children.right() + 1),
      rules::ClientExtentForOuter(outer_size_->height(), frame.top(), frame.bottom(), children.bottom() + 1));
  applied_size_ = window_->size();
}

void QtWindow::ApplyOuterSizeAgain() {
  applied_frame_.reset();
  applied_size_.reset();
  ApplyOuterSize();
}

void QtWindow::SetText(const std::string& caption) {
  window_->setWindowTitle(WindowTitleText(caption));
  window_->setAccessibleName(ToQString(caption));
}

void QtWindow::SetColor(Color color) {
  QPalette palette = window_->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  window_->setPalette(palette);
  window_->setAutoFillBackground(true);
}

void QtWindow::SetFont(const Font& font) { ApplyFont(*window_, font); }

void QtWindow::SetOuterSize(int width, int height) {
  outer_size_ = QSize(width, height);
  ApplyOuterSizeAgain();
}

void QtWindow::Show() {
  QWidget& window = *window_;
  ApplyOuterSizeAgain();
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->geometry();
    const QSize outer = outer_size_ ? *outer_size_ : window.frameGeometry().size();
    window.move(area.x() + rules::CentredOrigin(area.width(), outer.width()),
                area.y() + rules::CentredOrigin(area.height(), outer.height()));
  }
  window.show();
  window.raise();
  window.activateWindow();
}

void QtWindow::Hide() { window_->hide(); }

void QtWindow::Close() { window_->close(); }

std::unique_ptr<backend::NativeButton> QtWindow::CreateButton(const std::string& name, Bounds bounds,
                                                              const std::string& caption, const Font& font,
                                                              backend::ButtonEvents& events) {
  return std::make_unique<QtButton>(window_.get(), name, bounds, caption, font, events);
}

std::unique_ptr<backend::NativeLabel> QtWindow::CreateLabel(const std::string& name, Bounds bounds,
                                                            const std::string& caption, const Font& font) {
  return std::make_unique<QtLabel>(window_.get(), name, bounds, caption, font);
}

// ---------------------------------------------------------------- button

QtButton::QtButton(QWidget* parent, const std::string& name, Bounds bounds, const std::string& caption,
                   const Font& font, backend::ButtonEvents& events) {
  auto* button = new PushButton(parent);  // owned by the window, deleted in the destructor
  button_ = button;
  button->setObjectName(ToQString(name));
  button->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
  button->setFocusPolicy(Qt::StrongFocus);  // a tab stop; creation order is tab order
  button->setAutoDefault(false);
  button->setDefault(false);
  (void)font;  // inherited from the window until a font is set
  QObject::connect(button, &QPushButton::clicked, button, [&events] { events.Clicked(); });
  SetText(caption);
}

QtButton::~QtButton() { delete button_.data(); }

void QtButton::SetText(const std::string& caption) {
  QPushButton* button = button_;
  if (button == nullptr) return;
  button->setText(ButtonCaptionText(caption));
  button->setAccessibleName(ToQString(caption));
  button->repaint();  // painted now, also when a long handler follows
}

void QtButton::SetFont(const Font& font) {
  if (button_ != nullptr) ApplyFont(*button_, font);
}

Bounds QtButton::GetBounds() const { return BoundsOf(button_); }

void QtButton::Click() {
  if (button_ != nullptr) button_->click();
}

bool QtButton::Focused() const { return button_ != nullptr && button_->hasFocus(); }

// ---------------------------------------------------------------- label

QtLabel::QtLabel(QWidget* parent, const std::string& name, Bounds bounds, const std::string& caption,
                 const Font& font) {
  auto* label = new AutoSizeLabel(parent);  // owned by the window, deleted in the destructor
  label_ = label;
  label->setObjectName(ToQString(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  label->setFocusPolicy(Qt::NoFocus);
  label->setAutoFillBackground(false);  // the window's background shows through
  label->setContentsMargins(0, 0, 0, 0);
  label->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
  (void)font;  // inherited from the window until a font is set
  SetText(caption);
}

QtLabel::~QtLabel() { delete label_.data(); }

void QtLabel::SetText(const std::string& caption) {
  auto* label = static_cast<AutoSizeLabel*>(label_.data());
  if (label == nullptr) return;
  label->setText(ToQString(caption));
  label->setAccessibleName(ToQString(caption));
  label->FitToText();  // sized to the text; left and top stay
  label->repaint();
}

void QtLabel::SetFont(const Font& font) {
  if (label_ != nullptr) ApplyFont(*label_, font);
}

Bounds QtLabel::GetBounds() const { return BoundsOf(label_); }

}  // namespace ui::qt
