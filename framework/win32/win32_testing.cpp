// The test hooks on Win32.
#include "framework/win32/win32_testing.h"

#include "framework/backend.h"
#include "framework/controls.h"
#include "framework/win32/win32_impl.h"
#include "framework/win32/win32_support.h"

namespace ui::testing {

namespace {

// Reaches from the framework's objects to the Win32 windows behind them, so that tests can inspect
// and drive them. The Native overloads cast what NativeAccess returns to the backend's classes,
// and the queries and actions work on the resulting handle. A missing control window gives empty
// bounds here instead of an error.
Bounds WindowBounds(HWND hwnd) {
  RECT r;
  if (hwnd == nullptr || !GetWindowRect(hwnd, &r)) return {};
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The cast is unchecked: it holds only while the form's native window is a Win32Window.
win32::Win32Window& Of(const Form& form) {
  return static_cast<win32::Win32Window&>(detail::NativeAccess::Window(form));
}

}  // namespace

HWND Native(const Form& form) { return Of(form).Handle(); }

HWND Native(const Button& button) {
  auto* native = static_cast<win32::Win32Button*>(detail::NativeAccess::Control(button));
  return native != nullptr ? native->Handle() : nullptr;
}

HWND Native(const Label& label) {
  auto* native = static_cast<win32::Win32Label*>(detail::NativeAccess::Control(label));
  return native != nullptr ? native->Handle() : nullptr;
}

HFONT NativeFont(const Form& form) { return Of(form).WindowFont(); }

// The switch is a plain flag, not a count: the end of an inner object would also end the effect of
// an outer one.
ScopedXpTextConversion::ScopedXpTextConversion() { win32::ForceXpTextConversion(true); }
ScopedXpTextConversion::~ScopedXpTextConversion() { win32::ForceXpTextConversion(false); }

void ProcessEvents() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // left for the loop that waits for it
      // Without leaving here, the loop would fetch the quit just posted again and never end.
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void PostQuit(int code) { PostQuitMessage(code); }

void EndSession() {
  // Plays a log-off as the system does: ask first, and announce the end only if the window agrees.
  // Both messages are sent, so they are handled before this returns; the main window then has its
  // quit posted, waiting for a message loop.
  HWND main = win32::MainWindow();
  if (main == nullptr) return;
  if (SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) != FALSE)
    SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
}

bool IsShown(const Form& form) { return IsWindowVisible(Native(form)) != FALSE; }

bool IsActive(const Form& form) { return GetActiveWindow() == Native(form); }

bool IsMinimized(const Form& form) { return IsIconic(Native(form)) != FALSE; }

void Minimize(Form& form) { ShowWindow(Native(form), SW_MINIMIZE); }

void Restore(Form& form) {
  HWND hwnd = Native(form);
  ShowWindow(hwnd, SW_RESTORE);
  SetForegroundWindow(hwnd);
  SetActiveWindow(hwnd);
}

Bounds ClientScreenBounds(const Form& form) {
  HWND hwnd = Native(form);
  RECT r;
  if (!GetClientRect(hwnd, &r)) return {};
  POINT origin{0, 0};
  // GetClientRect always starts at 0,0, so the position on the screen has to come from mapping
  // that origin.
  ClientToScreen(hwnd, &origin);
  return {origin.x, origin.y, r.right - r.left, r.bottom - r.top};
}

Bounds OuterScreenBounds(const Form& form) { return WindowBounds(Native(form)); }

Bounds ScreenBounds(const Button& button) { return WindowBounds(Native(button)); }

Bounds ScreenBounds(const Label& label) { return WindowBounds(Native(label)); }

}  // namespace ui::testing
