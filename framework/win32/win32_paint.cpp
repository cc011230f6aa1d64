// Painting on Win32: the window's background and the buttons' faces, drawn
// through custom draw so that the caption shows its font colour, themed or
// not.
#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <string>

#include "framework/win32/win32_impl.h"
#include "framework/win32/win32_support.h"

namespace ui::win32 {

HBRUSH Win32Window::BackgroundBrush() const noexcept {
  return background_ != nullptr ? background_ : GetSysColorBrush(COLOR_BTNFACE);
}

void Win32Window::CloseButtonTheme() noexcept {
  if (button_theme_ != nullptr) CloseThemeData(static_cast<HTHEME>(button_theme_));
  button_theme_ = nullptr;
  button_theme_opened_ = false;
}

// Paints a push button: the themed face (or the classic frame), the caption
// in the button's font and font colour, and the focus rectangle.
LRESULT Win32Window::DrawButton(Win32Button& button, const NMCUSTOMDRAW& draw) {
  if (draw.dwDrawStage != CDDS_PREPAINT) return CDRF_DODEFAULT;
  HDC dc = draw.hdc;
  RECT face = draw.rc;
  const bool disabled = (draw.uItemState & CDIS_DISABLED) != 0;
  const bool pressed =
      (draw.uItemState & CDIS_SELECTED) != 0 || (SendMessageW(button.Handle(), BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
  const bool hot = (draw.uItemState & CDIS_HOT) != 0;
  RECT content = face;
  if (!button_theme_opened_) {
    // One theme handle for every button of the window, until the theme changes.
    button_theme_ = OpenThemeData(button.Handle(), L"BUTTON");
    button_theme_opened_ = true;
  }
  if (HTHEME theme = static_cast<HTHEME>(button_theme_)) {
    const int state = disabled ? PBS_DISABLED : pressed ? PBS_PRESSED : hot ? PBS_HOT : PBS_NORMAL;
    if (IsThemeBackgroundPartiallyTransparent(theme, BP_PUSHBUTTON, state))
      DrawThemeParentBackground(button.Handle(), dc, &face);
    DrawThemeBackground(theme, dc, BP_PUSHBUTTON, state, &face, nullptr);
    GetThemeBackgroundContentRect(theme, dc, BP_PUSHBUTTON, state, &face, &content);
  } else {
    DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    InflateRect(&content, -3, -3);
    if (pressed) OffsetRect(&content, 1, 1);
  }

  HGDIOBJ old_font = SelectObject(dc, FontFor(button.CaptionFont()));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, disabled ? GetSysColor(COLOR_GRAYTEXT) : ToColorRef(button.CaptionFont().color));
  const std::wstring text = Wide(button.Caption());
  RECT text_rect = content;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &text_rect,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old_font);

  const LRESULT ui_state = SendMessageW(button.Handle(), WM_QUERYUISTATE, 0, 0);
  if ((draw.uItemState & CDIS_FOCUS) != 0 && (ui_state & UISF_HIDEFOCUS) == 0) {
    RECT focus = content;
    InflateRect(&focus, -1, -1);
    DrawFocusRect(dc, &focus);
  }
  return CDRF_SKIPDEFAULT;
}

}  // namespace ui::win32
