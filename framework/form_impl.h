// The inside of a Form: its top-level QWidget and what the form remembers.
// Shared by the controls and the application.
#pragma once

#include <QCloseEvent>
#include <QEvent>
#include <QMargins>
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

}  // namespace ui
