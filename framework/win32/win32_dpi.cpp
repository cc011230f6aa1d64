// Size and dpi on Win32: the outer size rule at the window's dpi, and what
// a dpi change does to fonts, controls and the window.
#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "framework/controls.h"
#include "framework/rules.h"
#include "framework/win32/win32_impl.h"
#include "framework/win32/win32_support.h"

namespace ui::win32 {

void Win32Window::SetOuterSize(int width, int height) {
  outer_size_ = SIZE{width, height};
  ApplyOuterSize();
}

void Win32Window::ApplyOuterSize() {
  if (!outer_size_ || IsIconic(hwnd_) || IsZoomed(hwnd_)) return;
  // What the controls occupy now.
  int needed_width = 0, needed_height = 0;
  auto occupy = [&](HWND child) {
    RECT r;
    if (!GetWindowRect(child, &r)) return;
    MapWindowPoints(HWND_DESKTOP, hwnd_, reinterpret_cast<POINT*>(&r), 2);
    needed_width = std::max<int>(needed_width, r.right);
    needed_height = std::max<int>(needed_height, r.bottom);
  };
  for (const Win32Button* button : buttons_) occupy(button->Handle());
  for (const Win32Label* label : labels_) occupy(label->Handle());

  RECT frame{0, 0, 0, 0};
  AdjustRectForDpi(frame, kWindowStyle, kWindowExStyle, dpi_);
  const int client_width = rules::ClientExtentForOuter(Scale(static_cast<int>(outer_size_->cx), dpi_), -frame.left,
                                                       frame.right, needed_width);
  const int client_height = rules::ClientExtentForOuter(Scale(static_cast<int>(outer_size_->cy), dpi_), -frame.top,
                                                        frame.bottom, needed_height);
  SetWindowPos(hwnd_, nullptr, 0, 0, client_width + frame.right - frame.left, client_height + frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::ChangeDpi(UINT new_dpi, const RECT& suggested) {
  if (new_dpi == 0) return;
  dpi_ = new_dpi;
  CloseButtonTheme();
  // The fonts at the new dpi go to the controls before the old ones are
  // deleted: a control never holds a deleted font.
  std::vector<std::pair<Font, HFONT>> old_fonts;
  old_fonts.swap(fonts_);
  try {
    for (Win32Button* button : buttons_) button->Relayout();
    for (Win32Label* label : labels_) label->Relayout();
  } catch (...) {
    // No new font could be made: the controls keep the old ones.
    for (const auto& entry : fonts_) old_fonts.push_back(entry);
    fonts_.swap(old_fonts);
    throw;
  }
  for (const auto& entry : old_fonts) DeleteObject(entry.second);
  // The rectangle Windows suggests for the new dpi, as its documentation
  // asks: it keeps the window under the pointer that moved it.
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

}  // namespace ui::win32
