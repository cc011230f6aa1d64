// Form, Button and Label on Qt Widgets.
#include "framework/controls.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <optional>

#include "framework/application.h"
#include "framework/qt/qt_impl.h"
#include "framework/qt/qt_support.h"

namespace ui {

namespace {

QColor ToQColor(Color color) { return QColor(color.red, color.green, color.blue); }

// The Qt font for `font`: its face (substituted where missing), its pixel
// height (in device-independent pixels, so high-DPI scaling applies), bold
// and underline.
QFont ToQFont(const Font& font) {
  QFont result(detail::ToQString(font.face));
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
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    palette.setColor(role, ToQColor(font.color));
  widget.setPalette(palette);
}

// Where `widget` stands in its parent's client area; empty when it is gone.
Bounds BoundsOf(const QWidget* widget) {
  if (widget == nullptr) return {};
  const QRect r = widget->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

// The window of `owner`, the parent of every control created on it.
QWidget* ParentWindow(Form& owner) { return detail::NativeAccess::Window(owner); }

}  // namespace

// ---------------------------------------------------------------- Form

Form::Impl::Window::Window(Form& owner, Impl& impl) : owner_(owner), impl_(impl) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAttribute(Qt::WA_QuitOnClose, false);  // the application ends the loop itself
}

bool Form::Impl::Window::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::WindowActivate: {
      // An activation that arrives while a modal dialog blocks this window
      // is a stale one, queued before the dialog opened: the focus cannot
      // be here, so it changes nothing.
      QWidget* modal = QApplication::activeModalWidget();
      if (modal != nullptr && modal != this) break;
      detail::FormActivated(owner_, impl_.on_activate);
      break;
    }
    case QEvent::Show:
    case QEvent::Move:
      // A window manager reports its frame only after the window is mapped.
      impl_.ApplyOuterSize();
      break;
    default:
      break;
  }
  return handled;
}

void Form::Impl::Window::closeEvent(QCloseEvent* event) {
  // The default close: the window closes; for the main form the program ends.
  event->accept();
  if (impl_.is_main) detail::RequestEnd(0);
}

Form::Impl::Impl(Form& owner) : window(std::make_unique<Window>(owner, *this)) {}

Form::Impl::~Impl() = default;

void Form::Impl::ApplyOuterSize() {
  if (!outer_size) return;
  if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
    return;
  QMargins frame;
  if (QWindow* handle = window->windowHandle(); handle != nullptr && window->isVisible())
    frame = handle->frameMargins();
  // Fit the client once per frame: after that the size is the user's.
  if (applied_frame && *applied_frame == frame) return;
  applied_frame = frame;
  const QRect children = window->childrenRect();
  const QSize needed(std::max(0, children.right() + 1), std::max(0, children.bottom() + 1));
  window->resize(detail::ClientSizeForOuter(*outer_size, frame, needed));
}

Form::Form() : impl_(std::make_unique<Impl>(*this)) {
  impl_->window->setFont(ToQFont(impl_->font));
}

Form::~Form() { detail::FormDestroyed(this); }

void Form::SetCaption(const std::string& caption) {
  impl_->caption = caption;
  impl_->window->setWindowTitle(detail::WindowTitleText(caption));
  impl_->window->setAccessibleName(detail::ToQString(caption));
}

std::string Form::Caption() const { return impl_->caption; }

void Form::SetOuterSize(int width, int height) {
  impl_->outer_size = QSize(std::max(0, width), std::max(0, height));
  impl_->applied_frame.reset();
  impl_->ApplyOuterSize();
}

void Form::SetColor(Color color) {
  QWidget& window = *impl_->window;
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
}

void Form::SetFont(const Font& font) {
  impl_->font = font;
  ApplyFont(*impl_->window, font);
}

Font Form::GetFont() const { return impl_->font; }

void Form::OnActivate(Handler handler) { impl_->on_activate = std::move(handler); }

void Form::Show() {
  QWidget& window = *impl_->window;
  impl_->applied_frame.reset();
  impl_->ApplyOuterSize();
  QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->geometry();
    const QSize outer = impl_->outer_size ? *impl_->outer_size : window.frameGeometry().size();
    window.move(area.x() + detail::CentredOrigin(area.width(), outer.width()),
                area.y() + detail::CentredOrigin(area.height(), outer.height()));
  }
  window.show();
  window.raise();
  window.activateWindow();
}

void Form::Close() { impl_->window->close(); }

// ---------------------------------------------------------------- Button

namespace {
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
}  // namespace

Button::Button(Form& owner, std::string name, Bounds bounds, std::string caption)
    : name_(std::move(name)), impl_(std::make_unique<Impl>()) {
  impl_->owner = &owner;
  auto* button = new PushButton(ParentWindow(owner));  // owned by the window, deleted below
  impl_->button = button;
  button->setObjectName(detail::ToQString(name_));
  button->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
  button->setFocusPolicy(Qt::StrongFocus);  // a tab stop; creation order is tab order
  button->setAutoDefault(false);
  button->setDefault(false);
  Impl* impl = impl_.get();
  QObject::connect(button, &QPushButton::clicked, button, [impl] {
    Handler handler = impl->on_click;  // a copy: the handler may replace it
    if (handler) detail::RunGuarded(handler);
  });
  SetCaption(caption);
}

Button::~Button() { delete impl_->button.data(); }

void Button::SetCaption(const std::string& caption) {
  impl_->caption = caption;
  QPushButton* button = impl_->button;
  if (button == nullptr) return;
  button->setText(detail::ButtonCaptionText(caption));
  button->setAccessibleName(detail::ToQString(caption));
  button->repaint();  // painted now, also when a long handler follows
}

std::string Button::Caption() const { return impl_->caption; }

Bounds Button::GetBounds() const { return BoundsOf(impl_->button); }

void Button::SetFont(const Font& font) {
  impl_->own_font = font;
  if (impl_->button != nullptr) ApplyFont(*impl_->button, font);
}

Font Button::GetFont() const { return impl_->own_font ? *impl_->own_font : impl_->owner->GetFont(); }

void Button::OnClick(Handler handler) { impl_->on_click = std::move(handler); }

void Button::Click() {
  if (impl_->button != nullptr) impl_->button->click();
}

bool Button::Focused() const { return impl_->button != nullptr && impl_->button->hasFocus(); }

// ---------------------------------------------------------------- Label

Label::Label(Form& owner, std::string name, Bounds bounds, std::string caption)
    : name_(std::move(name)), impl_(std::make_unique<Impl>()) {
  auto* label = new AutoSizeLabel(ParentWindow(owner));  // owned by the window, deleted below
  impl_->label = label;
  label->setObjectName(detail::ToQString(name_));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  label->setFocusPolicy(Qt::NoFocus);
  label->setAutoFillBackground(false);  // the form's background shows through
  label->setContentsMargins(0, 0, 0, 0);
  label->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
  SetCaption(caption);
}

Label::~Label() { delete impl_->label.data(); }

void Label::SetCaption(const std::string& caption) {
  impl_->caption = caption;
  AutoSizeLabel* label = impl_->label;
  if (label == nullptr) return;
  label->setText(detail::ToQString(caption));
  label->setAccessibleName(detail::ToQString(caption));
  label->FitToText();  // sized to the text; left and top stay
  label->repaint();
}

std::string Label::Caption() const { return impl_->caption; }

Bounds Label::GetBounds() const { return BoundsOf(impl_->label); }

}  // namespace ui
