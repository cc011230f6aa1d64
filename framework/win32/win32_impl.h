// The inside of a Form, a Button and a Label on Win32: the windows, their
// fonts and brushes, and what the controls remember. Shared by the
// controls, the application and the test hooks.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/controls.h"

namespace ui {

struct Form::Impl {
  Form* owner = nullptr;
  HWND hwnd = nullptr;
  UINT dpi = 96;
  std::string caption;
  Font font;
  HFONT hfont = nullptr;  // `font` at `dpi`
  Color color{212, 208, 200};
  bool has_color = false;
  HBRUSH background = nullptr;  // nullptr: the system's window colour
  std::optional<SIZE> outer_size;  // wanted outer size at 96 dpi
  Handler on_activate;
  bool is_main = false;
  bool shown_once = false;
  HWND last_focus = nullptr;  // the control that held the focus when the form was left
  void* button_theme = nullptr;  // the buttons' theme (HTHEME), opened at the first paint
  bool button_theme_opened = false;
  std::vector<Button*> buttons;  // creation order is tab order
  std::vector<Label*> labels;
  int next_id = 100;

  ~Impl();

  // The form's font, scaled to the current dpi, on every control that has
  // no font of its own; labels fitted to their text again.
  void ApplyFonts();
  // The client size from the wanted outer size (at the current dpi), never
  // smaller than what the controls occupy.
  void ApplyOuterSize();
  // Every control at its 96-dpi bounds scaled to the current dpi.
  void LayoutControls();
  // Takes a new dpi: fonts, controls and (with `suggested`) the window's
  // rectangle.
  void ChangeDpi(UINT new_dpi, const RECT* suggested);
  // Moves the focus from `from` to the next (or previous) button in tab
  // order, wrapping at the ends.
  void MoveFocus(HWND from, bool backwards);
  // Closes the buttons' theme; the next paint opens it again.
  void CloseButtonTheme();
  // The button with the control id `id`, or nullptr.
  Button* ButtonById(int id) const;
};

struct Button::Impl {
  Form* owner = nullptr;
  HWND hwnd = nullptr;
  int id = 0;
  Bounds bounds;  // at 96 dpi
  std::string caption;
  Handler on_click;
  std::optional<Font> own_font;
  HFONT own_hfont = nullptr;  // `own_font` at the form's dpi
  WNDPROC base_proc = nullptr;

  ~Impl();
  // The font used to draw the caption now.
  HFONT CurrentFont() const;
  // Creates the own font again at the form's dpi.
  void RecreateFont();
};

struct Label::Impl {
  Form* owner = nullptr;
  HWND hwnd = nullptr;
  Bounds bounds;  // left and top at 96 dpi; the size follows the text
  std::string caption;

  // Sizes the label to its text in the form's font; left and top stay.
  void FitToText();
};

// The windows behind the framework's objects (nullptr once gone).
struct detail::NativeAccess {
  using FormImpl = Form::Impl;
  using ButtonImpl = Button::Impl;
  using LabelImpl = Label::Impl;
  static Form::Impl& Of(const Form& form) { return *form.impl_; }
  static Button::Impl& Of(const Button& button) { return *button.impl_; }
  static Label::Impl& Of(const Label& label) { return *label.impl_; }
  static HWND Window(const Form& form) { return form.impl_->hwnd; }
  static HWND Window(const Button& button) { return button.impl_->hwnd; }
  static HWND Window(const Label& label) { return label.impl_->hwnd; }
};

namespace win32 {
using FormImpl = detail::NativeAccess::FormImpl;
using ButtonImpl = detail::NativeAccess::ButtonImpl;
using LabelImpl = detail::NativeAccess::LabelImpl;
}  // namespace win32

}  // namespace ui
