// The native button and label on Win32: a BUTTON control subclassed for
// the keyboard, and a STATIC control sized to its text.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "framework/backend.h"
#include "framework/controls.h"
#include "framework/rules.h"
#include "framework/win32/win32_callbacks.h"
#include "framework/win32/win32_impl.h"
#include "framework/win32/win32_support.h"

namespace ui::win32 {

namespace {

// A button's window text: its caption under the "&" rule (rules.h). The button
// paints the caption itself (DT_NOPREFIX); accessibility tools read the
// window text with the prefix rule, and must find the caption, not an
// accelerator.
std::wstring ButtonWindowText(const std::string& caption) { return Wide(rules::DoubledAmpersands(caption)); }

// Width and height are scaled by themselves and added to the scaled left and top, so a control's
// size doesn't vary with its position. At 144 dpi, left 10 and width 80 give 15 and 120, so right
// is 135.
RECT Scaled(const Bounds& b, UINT dpi) {
  const int left = Scale(b.left, dpi);
  const int top = Scale(b.top, dpi);
  return RECT{left, top, left + Scale(b.width, dpi), top + Scale(b.height, dpi)};
}

// Where `hwnd` stands in its parent's client area.
Bounds ClientBounds(HWND hwnd) {
  RECT r;
  // No window, or one whose rectangle can't be read, gives empty bounds.
  if (hwnd == nullptr || !GetWindowRect(hwnd, &r)) return {};
  // The RECT is mapped as two points, from the screen to the parent. The result is in pixels at
  // the current dpi, not in the 96-dpi units of `bounds_`.
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Together with `Proc` this identifies the subclass, so removal must pass the same pair.
constexpr UINT_PTR kButtonSubclass = 1;

}  // namespace

// ---------------------------------------------------------------- button

Win32Button::Win32Button(Win32Window& window, Bounds bounds, const std::string& caption, const Font& font,
                         backend::ButtonEvents& events)
    : window_(window), events_(events), bounds_(bounds), caption_(caption), font_(font) {
  // FontFor can throw, so it runs before the window lists the button.
  HFONT hfont = window.FontFor(font);
  // Add comes before the creation because the control needs the id it returns; a failed creation
  // therefore has to take the button off the list again.
  const int id = window.Add(this);
  const RECT r = Scaled(bounds, window.Dpi());
  HWND hwnd = CreateWindowExW(0, L"BUTTON", ButtonWindowText(caption).c_str(),
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, window.Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              ProgramInstance(), nullptr);
  if (hwnd == nullptr || !Subclass(hwnd, Proc, kButtonSubclass, reinterpret_cast<DWORD_PTR>(this))) {
    // Saved first, because the cleanup calls may overwrite the thread's last error. The cleanup is
    // done here since a constructor that throws never gets its destructor run.
    const DWORD error = GetLastError();
    if (hwnd != nullptr) DestroyWindow(hwnd);
    window.Remove(this);
    SetLastError(error);
    ThrowLastError("CreateWindowExW(BUTTON)");
  }
  hwnd_ = hwnd;
  id_ = id;
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(hfont), FALSE);
}

Win32Button::~Win32Button() {
  // The window forgets the button first, and the subclass goes before the control does, so the
  // messages of DestroyWindow no longer reach `Proc` with this object.
  window_.Remove(this);
  Unsubclass(hwnd_, Proc, kButtonSubclass);
  DestroyWindow(hwnd_);
}

LRESULT CALLBACK Win32Button::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                   DWORD_PTR self) noexcept {
  auto* button = reinterpret_cast<Win32Button*>(self);
  try {
    // The high bit of GetKeyState means the key is down. Tab and Shift+Tab move the focus;
    // Ctrl+Tab goes on to the default handling.
    if (message == WM_KEYDOWN && wparam == VK_TAB && (GetKeyState(VK_CONTROL) & 0x8000) == 0) {
      button->window_.MoveFocus(hwnd, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
      return 0;
    }
    // Bit 30 of lparam is set when the key was already down: a held Enter clicks once, and its
    // repeats are swallowed.
    if (message == WM_KEYDOWN && wparam == VK_RETURN) {
      // Enter presses the focused button (no repeat while it is held down).
      if ((lparam & (1 << 30)) == 0) button->Click();
      return 0;
    }
    // The same key presses also arrive as characters, which are dropped here so that the control
    // doesn't handle them a second time.
    if (message == WM_CHAR && (wparam == L'\t' || wparam == L'\r')) return 0;
    return DefSubclassProc(hwnd, message, wparam, lparam);
  } catch (...) {
    ReportEscaped();
    return 0;
  }
}

void Win32Button::SetText(const std::string& caption) {
  // Kept without doubled ampersands, because DrawButton paints this string and not the window
  // text.
  caption_ = caption;
  SetWindowTextW(hwnd_, ButtonWindowText(caption).c_str());
  // Painted now, also when a long handler follows.
  InvalidateRect(hwnd_, nullptr, TRUE);
  UpdateWindow(hwnd_);
}

void Win32Button::SetFont(const Font& font) {
  HFONT hfont = window_.FontFor(font);  // throws before anything changes
  // Set before the redraw below, since DrawButton takes both font and colour from `font_`.
  font_ = font;
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(hfont), TRUE);
}

Bounds Win32Button::GetBounds() const { return ClientBounds(hwnd_); }

// SendMessageW returns only after the window has handled the click.
void Win32Button::Click() {
  // The same way as a person's click: the notification to the window.
  SendMessageW(window_.Handle(), WM_COMMAND, MAKEWPARAM(id_, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd_));
}

bool Win32Button::Focused() const { return GetFocus() == hwnd_; }

void Win32Button::Relayout() {
  // Computed from the 96-dpi bounds each time, so rounding doesn't add up over several dpi
  // changes.
  const RECT r = Scaled(bounds_, window_.Dpi());
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(window_.FontFor(font_)), FALSE);
  SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------- label

Win32Label::Win32Label(Win32Window& window, Bounds bounds, const std::string& caption, const Font& font)
    : window_(window), bounds_(bounds), caption_(caption), font_(font) {
  HFONT hfont = window.FontFor(font);
  const int id = window.Add(this);
  const RECT r = Scaled(bounds, window.Dpi());
  // SS_NOPREFIX shows "&" as it is, so this caption isn't doubled as a button's is.
  HWND hwnd =
      CreateWindowExW(0, L"STATIC", Wide(caption).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                      r.left, r.top, r.right - r.left, r.bottom - r.top, window.Handle(),
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ProgramInstance(), nullptr);
  if (hwnd == nullptr) {
    const DWORD error = GetLastError();
    window.Remove(this);
    SetLastError(error);
    ThrowLastError("CreateWindowExW(STATIC)");
  }
  hwnd_ = hwnd;
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(hfont), FALSE);
  // Replaces the size given at creation with the text's own.
  Relayout();
}

Win32Label::~Win32Label() {
  window_.Remove(this);
  DestroyWindow(hwnd_);
}

void Win32Label::Relayout() {
  HFONT hfont = window_.FontFor(font_);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(hfont), FALSE);
  HDC dc = GetDC(hwnd_);
  // Without a device context the label keeps its old place and size.
  if (dc == nullptr) return;
  // A fresh device context doesn't carry the control's font; without this the text would be
  // measured in the wrong one.
  HGDIOBJ old_font = SelectObject(dc, hfont);
  const std::wstring text = Wide(caption_);
  SIZE extent{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old_font);
  ReleaseDC(hwnd_, dc);
  // The font's line height is the minimum, so an empty caption still leaves a label one line high.
  SetWindowPos(hwnd_, nullptr, Scale(bounds_.left, window_.Dpi()), Scale(bounds_.top, window_.Dpi()), extent.cx,
               std::max<LONG>(extent.cy, metrics.tmHeight), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Label::SetText(const std::string& caption) {
  // Relayout measures `caption_`, so it has to be set first.
  caption_ = caption;
  SetWindowTextW(hwnd_, Wide(caption).c_str());
  Relayout();  // sized to the text; left and top stay
  InvalidateRect(hwnd_, nullptr, TRUE);
  UpdateWindow(hwnd_);
}

void Win32Label::SetFont(const Font& font) {
  // The font made here is kept by the window, and Relayout gets the same one.
  window_.FontFor(font);  // throws before anything changes
  font_ = font;
  Relayout();
  InvalidateRect(hwnd_, nullptr, TRUE);
}

Bounds Win32Label::GetBounds() const { return ClientBounds(hwnd_); }

}  // namespace ui::win32
