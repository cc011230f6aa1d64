// The native window, button and label on plain Win32. The window is a
// top-level window of its own class (win32_register.cpp) with its window
// procedure (win32_window.cpp); its buttons are BUTTON controls drawn
// through custom draw, so that their font colours show, themed or not
// (win32_paint.cpp); its labels are STATIC controls (win32_controls.cpp).
// Positions, sizes and fonts follow the window's dpi (win32_dpi.cpp). Every
// text is plain: no prefix characters, no markup.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/backend.h"

namespace ui::win32 {

class Win32Button;
class Win32Label;

class Win32Window final : public backend::NativeWindow {
 public:
  // Throws std::system_error when the window or its font cannot be made;
  // the window is destroyed by then.
  Win32Window(backend::WindowEvents& events, Font font);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;  // it owns the native control
  Win32Window& operator=(const Win32Window&) = delete;

  void SetText(const std::string& caption) override;
  void SetColor(Color color) override;
  void SetFont(const Font& font) override;
  void SetOuterSize(int width, int height) override;
  void Show() override;
  void Hide() override;
  void Close() override;
  void MakeMain() override;
  std::unique_ptr<backend::NativeButton> CreateButton(const std::string& name, Bounds bounds,
                                                      const std::string& caption, const Font& font,
                                                      backend::ButtonEvents& events) override;
  std::unique_ptr<backend::NativeLabel> CreateLabel(const std::string& name, Bounds bounds, const std::string& caption,
                                                    const Font& font) override;

  HWND Handle() const noexcept { return hwnd_; }
  UINT Dpi() const noexcept { return dpi_; }
  // The GDI font for `font` at the window's dpi, made once and kept until
  // the dpi changes or the window goes. Throws std::system_error.
  HFONT FontFor(const Font& font);
  // The window's own font: the one every control without its own uses.
  HFONT WindowFont() { return FontFor(font_); }

  // The controls report their coming and going.
  int Add(Win32Button* button);  // returns the button's control id
  int Add(Win32Label* label);
  void Remove(const Win32Button* button) noexcept;
  void Remove(const Win32Label* label) noexcept;

  // The window procedure's work (win32_window.cpp).
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // Moves the focus from `from` to the next (or previous) button in tab
  // order, wrapping at the ends.
  void MoveFocus(HWND from, bool backwards);

 private:
  // Painting (win32_paint.cpp).
  LRESULT DrawButton(Win32Button& button, const NMCUSTOMDRAW& draw);
  HBRUSH BackgroundBrush() const noexcept;
  void CloseButtonTheme() noexcept;

  // Size and dpi (win32_dpi.cpp).
  // The client size from the wanted outer size (at the current dpi), never
  // smaller than what the controls occupy.
  void ApplyOuterSize();
  // Takes a new dpi: fonts, controls, and Windows' suggested rectangle.
  void ChangeDpi(UINT new_dpi, const RECT& suggested);

  // The focus goes to the control that held it when the window was left,
  // else to the first button.
  void FocusControl();
  Win32Button* ButtonById(int id) const noexcept;
  Win32Button* ButtonByHandle(HWND hwnd) const noexcept;
  Win32Label* LabelByHandle(HWND hwnd) const noexcept;

  backend::WindowEvents& events_;
  HWND hwnd_ = nullptr;
  UINT dpi_ = 96;
  Font font_;
  std::vector<std::pair<Font, HFONT>> fonts_;  // at `dpi_`
  Color color_{212, 208, 200};
  HBRUSH background_ = nullptr;     // nullptr: the system's window colour
  std::optional<SIZE> outer_size_;  // wanted outer size at 96 dpi
  bool is_main_ = false;
  bool shown_once_ = false;
  HWND last_focus_ = nullptr;     // the control that held the focus when the window was left
  void* button_theme_ = nullptr;  // the buttons' theme (HTHEME), opened at the first paint
  bool button_theme_opened_ = false;
  std::vector<Win32Button*> buttons_;  // creation order is tab order
  std::vector<Win32Label*> labels_;
  int next_id_ = 100;
};

class Win32Button final : public backend::NativeButton {
 public:
  Win32Button(Win32Window& window, Bounds bounds, const std::string& caption, const Font& font,
              backend::ButtonEvents& events);
  ~Win32Button() override;
  Win32Button(const Win32Button&) = delete;  // it owns the native control
  Win32Button& operator=(const Win32Button&) = delete;

  void SetText(const std::string& caption) override;
  void SetFont(const Font& font) override;
  Bounds GetBounds() const override;
  void Click() override;
  bool Focused() const override;

  HWND Handle() const noexcept { return hwnd_; }
  int Id() const noexcept { return id_; }
  const std::string& Caption() const noexcept { return caption_; }
  const Font& CaptionFont() const noexcept { return font_; }
  backend::ButtonEvents& Events() const noexcept { return events_; }
  // Its 96-dpi bounds at the window's dpi; its font at that dpi.
  void Relayout();

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                               DWORD_PTR self) noexcept;
  Win32Window& window_;
  backend::ButtonEvents& events_;
  HWND hwnd_ = nullptr;
  int id_ = 0;
  Bounds bounds_;  // at 96 dpi
  std::string caption_;
  Font font_;
};

class Win32Label final : public backend::NativeLabel {
 public:
  Win32Label(Win32Window& window, Bounds bounds, const std::string& caption, const Font& font);
  ~Win32Label() override;
  Win32Label(const Win32Label&) = delete;  // it owns the native control
  Win32Label& operator=(const Win32Label&) = delete;

  void SetText(const std::string& caption) override;
  void SetFont(const Font& font) override;
  Bounds GetBounds() const override;

  HWND Handle() const noexcept { return hwnd_; }
  const Font& TextFont() const noexcept { return font_; }
  // Sizes the label to its text in its font at the window's dpi; left and
  // top stay.
  void Relayout();

 private:
  Win32Window& window_;
  HWND hwnd_ = nullptr;
  Bounds bounds_;  // left and top at 96 dpi; the size follows the text
  std::string caption_;
  Font font_;
};

}  // namespace ui::win32
