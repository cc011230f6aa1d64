// The inside of a Form, a Button and a Label on Qt: the widgets and what the
// controls remember. Shared by the controls, the application and the test
// hooks.
#pragma once

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "framework/controls.h"

namespace ui {

struct Form::Impl {
  // The window. Fires the form's OnActivate per the activation record and
  // ends the program when the main form is closed.
  class Window : public QWidget {
   public:
    Window(Form& owner, Impl& impl);

   protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

   private:
    Form& owner_;
    Impl& impl_;
  };

  explicit Impl(Form& owner);
  ~Impl();

  // Sets the client size from the wanted outer size and the frame that the
  // window system reports now; does nothing without a wanted size.
  void ApplyOuterSize();

  std::unique_ptr<Window> window;
  Handler on_activate;
  Font font;
  std::string caption;
  std::optional<QSize> outer_size;
  std::optional<QMargins> applied_frame;  // the frame the client size was fitted to
  bool is_main = false;
};

struct Button::Impl {
  QPointer<QPushButton> button;
  std::string caption;
  Handler on_click;
  std::optional<Font> own_font;
  Form* owner = nullptr;
};

// A QLabel that keeps its size fitted to its text when its font changes
// (the form's font may be set after the label was created).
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

struct Label::Impl {
  QPointer<AutoSizeLabel> label;
  std::string caption;
};

// The widgets behind the framework's objects (nullptr once gone).
struct detail::NativeAccess {
  static QWidget* Window(const Form& form) { return form.impl_->window.get(); }
  static QPushButton* Widget(const Button& button) { return button.impl_->button.data(); }
  static QLabel* Widget(const Label& label) { return label.impl_->label.data(); }
};

}  // namespace ui
