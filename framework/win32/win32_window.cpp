// The native window on Win32: creation, the window procedure's work, focus
// and keyboard navigation, showing, hiding and closing.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/backend.h"
#include "framework/controls.h"
#include "framework/win32/win32_impl.h"
#include "framework/win32/win32_support.h"

namespace ui::win32 {

Win32Window::Win32Window(backend::WindowEvents& events, Font font) : events_(events), font_(std::move(font)) {
  // Created at the system's default size: the program sets its own outer size.
  HWND hwnd = CreateWindowExW(kWindowExStyle, WindowClass(), L"", kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, ProgramInstance(), this);
  if (hwnd == nullptr) ThrowLastError("CreateWindowExW");
  hwnd_ = hwnd;
  dpi_ = DpiOf(hwnd);
  try {
    WindowFont();  // throws when GDI refuses the font
  } catch (...) {
    // No destructor runs for an object whose constructor throws: the window
    // forgets this object and goes before the exception leaves.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    hwnd_ = nullptr;
    throw;
  }
}

Win32Window::~Win32Window() {
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);  // no more messages to this object
  if (MainWindow() == hwnd_) SetMainWindow(nullptr);
  DestroyWindow(hwnd_);
  CloseButtonTheme();
  for (const auto& entry : fonts_) DeleteObject(entry.second);
  if (background_ != nullptr) DeleteObject(background_);
}

HFONT Win32Window::FontFor(const Font& font) {
  for (const auto& entry : fonts_)
    if (entry.first == font) return entry.second;
  HFONT created = CreateUiFont(font, dpi_);
  if (created == nullptr) ThrowLastError("CreateFontIndirectW");
  fonts_.emplace_back(font, created);
  return created;
}

int Win32Window::Add(Win32Button* button) {
  buttons_.push_back(button);
  return next_id_++;
}

int Win32Window::Add(Win32Label* label) {
  labels_.push_back(label);
  return next_id_++;
}

void Win32Window::Remove(const Win32Button* button) noexcept {
  if (last_focus_ == button->Handle()) last_focus_ = nullptr;
  std::erase(buttons_, button);
}

void Win32Window::Remove(const Win32Label* label) noexcept { std::erase(labels_, label); }

Win32Button* Win32Window::ButtonById(int id) const noexcept {
  for (Win32Button* button : buttons_)
    if (button->Id() == id) return button;
  return nullptr;
}

Win32Button* Win32Window::ButtonByHandle(HWND hwnd) const noexcept {
  for (Win32Button* button : buttons_)
    if (button->Handle() == hwnd) return button;
  return nullptr;
}

Win32Label* Win32Window::LabelByHandle(HWND hwnd) const noexcept {
  for (Win32Label* label : labels_)
    if (label->Handle() == hwnd) return label;
  return nullptr;
}

void Win32Window::FocusControl() {
  HWND target = last_focus_;
  if (target == nullptr || !IsWindow(target) || GetParent(target) != hwnd_ || !IsWindowVisible(target) ||
      !IsWindowEnabled(target)) {
    target = nullptr;
    for (const Win32Button* button : buttons_) {
      if (IsWindowVisible(button->Handle()) && IsWindowEnabled(button->Handle())) {
        target = button->Handle();
        break;
      }
    }
  }
  if (target != nullptr) SetFocus(target);
}

// Tab, Shift+Tab and Enter are handled by the buttons themselves rather
// than by IsDialogMessageW in the loop: this window is no dialog, and on a
// window without DefDlgProc IsDialogMessageW sends Enter as IDOK to the
// window (not to the focused button) and Tab as WM_NEXTDLGCTL, which only
// DefDlgProc carries out. Both would have to be written here anyway.
void Win32Window::MoveFocus(HWND from, bool backwards) {
  std::vector<HWND> stops;
  for (const Win32Button* button : buttons_)
    if (IsWindowVisible(button->Handle()) && IsWindowEnabled(button->Handle())) stops.push_back(button->Handle());
  if (stops.empty()) return;
  const auto at = std::ranges::find(stops, from);
  std::size_t index = at == stops.end() ? 0 : static_cast<std::size_t>(at - stops.begin());
  if (at != stops.end()) index = backwards ? (index + stops.size() - 1) % stops.size() : (index + 1) % stops.size();
  SetFocus(stops[index]);
  // The focus was moved by the keyboard: show its rectangle.
  SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

LRESULT Win32Window::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(hwnd_, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, BackgroundBrush());
      return 1;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      const Win32Label* label = LabelByHandle(reinterpret_cast<HWND>(lparam));
      SetTextColor(dc, ToColorRef(label != nullptr ? label->TextFont().color : font_.color));
      SetBkColor(dc, background_ != nullptr ? ToColorRef(color_) : GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(BackgroundBrush());
    }
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        if (const Win32Button* button = ButtonById(LOWORD(wparam))) {
          button->Events().Clicked();
          return 0;
        }
      }
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->code == NM_CUSTOMDRAW) {
        if (Win32Button* button = ButtonByHandle(header->hwndFrom))
          return DrawButton(*button, *reinterpret_cast<const NMCUSTOMDRAW*>(lparam));
      }
      break;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && GetParent(focus) == hwnd_) last_focus_ = focus;
        return 0;
      }
      // Every activation; the shared code drops those that arrive while one
      // of the program's boxes is open or closing (detail::FormActivated).
      events_.Activated();
      if (HIWORD(wparam) == 0 && IsWindow(hwnd_)) FocusControl();
      return 0;
    case WM_SETFOCUS:
      FocusControl();
      return 0;
    case WM_CLOSE:
      // While one of the program's boxes is open (the box disables its
      // owner) a close request for this window is ignored, as a click on
      // its close box is: WM_CLOSE sent or posted from outside. Another
      // program's request (taskkill without /F) reaches every top-level
      // window of the process, the box included, which drops it too
      // (win32_dialogs.cpp): the box stays open for the player's answer.
      if (backend::BoxOpen() || !IsWindowEnabled(hwnd_)) return 0;
      // The default close: the window is hidden and its form told.
      ShowWindow(hwnd_, SW_HIDE);
      events_.Closed();
      return 0;
    case WM_ENDSESSION:
      // The session ends (log-off, shut-down): the quit ends an open box's
      // loop without an answer, so that the run in progress writes nothing
      // more and closes the save as it unwinds, and then the program's loop.
      // Windows may end the process as soon as this returns; then nothing
      // more is written either, and the system closes the save's handle.
      // WM_QUERYENDSESSION is left to DefWindowProcW, which agrees.
      if (wparam != FALSE && is_main_) PostQuitMessage(0);
      return 0;
    case WM_THEMECHANGED:
      CloseButtonTheme();
      break;
    case WM_DPICHANGED:
      ChangeDpi(LOWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void Win32Window::SetText(const std::string& caption) { SetWindowTextW(hwnd_, Wide(caption).c_str()); }

void Win32Window::SetColor(Color color) {
  HBRUSH brush = CreateSolidBrush(ToColorRef(color));
  if (brush == nullptr) ThrowLastError("CreateSolidBrush");
  if (background_ != nullptr) DeleteObject(background_);
  background_ = brush;
  color_ = color;
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void Win32Window::SetFont(const Font& font) {
  FontFor(font);  // throws before anything changes
  font_ = font;
}

void Win32Window::Show() {
  if (!IsIconic(hwnd_) && !IsZoomed(hwnd_)) {
    ApplyOuterSize();
    CentreOnMonitor(hwnd_);
  }
  // The main window's first showing follows what the program was started
  // with (normal, maximised or minimised).
  const bool first_main = is_main_ && !shown_once_;
  shown_once_ = true;
  ShowWindow(hwnd_, first_main ? SW_SHOWDEFAULT : (IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW));
  if (!IsIconic(hwnd_)) {
    SetForegroundWindow(hwnd_);
    SetActiveWindow(hwnd_);
  }
  UpdateWindow(hwnd_);
}

void Win32Window::Hide() { ShowWindow(hwnd_, SW_HIDE); }

void Win32Window::Close() { SendMessageW(hwnd_, WM_CLOSE, 0, 0); }

void Win32Window::MakeMain() {
  is_main_ = true;
  SetMainWindow(hwnd_);
}

std::unique_ptr<backend::NativeButton> Win32Window::CreateButton(const std::string&, Bounds bounds,
                                                                 const std::string& caption, const Font& font,
                                                                 backend::ButtonEvents& events) {
  return std::make_unique<Win32Button>(*this, bounds, caption, font, events);
}

std::unique_ptr<backend::NativeLabel> Win32Window::CreateLabel(const std::string&, Bounds bounds,
                                                               const std::string& caption, const Font& font) {
  return std::make_unique<Win32Label>(*this, bounds, caption, font);
}

}  // namespace ui::win32
