// The window class of the program's windows: its procedure, cursor and the
// MAINICON icon, registered once per process.
#include "framework/win32/win32_callbacks.h"
#include "framework/win32/win32_impl.h"
#include "framework/win32/win32_support.h"

namespace ui::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"XbtfPatchForm";

// Reports what escaped the window procedure; nothing unwinds through the
// system's code.
LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  try {
    // The creator's object arrives as the last argument of CreateWindowExW; storing it here lets
    // later messages find it.
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      EnableNonClientScaling(hwnd);
    }
    auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Some messages come before WM_NCCREATE, and others before the object knows its handle; both
    // get the default handling.
    if (window == nullptr || window->Handle() == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    return window->HandleMessage(message, wparam, lparam);
  } catch (...) {
    ReportEscaped();
    return 0;
  }
}

// Takes SM_ indices, not pixels, and returns nullptr when the icon can't be loaded.
HICON LoadMainIcon(int width_metric, int height_metric) {
  return static_cast<HICON>(LoadImageW(ProgramInstance(), L"MAINICON", IMAGE_ICON, GetSystemMetrics(width_metric),
                                       GetSystemMetrics(height_metric), LR_DEFAULTCOLOR));
}

}  // namespace

const wchar_t* WindowClass() {
  // The static's initializer runs once, even with several threads calling; if it throws, the next
  // call tries again.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    SetWindowProcedure(window_class, WindowProc);
    window_class.hInstance = ProgramInstance();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = LoadMainIcon(SM_CXICON, SM_CYICON);
    window_class.hIconSm = LoadMainIcon(SM_CXSMICON, SM_CYSMICON);
    // Only the large icon needs a substitute: with a null `hIconSm` the system looks for a small
    // one through `hIcon`.
    if (window_class.hIcon == nullptr) window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.lpszClassName = kWindowClass;
    // A class that already exists counts as registered.
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      ThrowLastError("RegisterClassExW");
    return true;
  }();
  (void)registered;
  return kWindowClass;
}

}  // namespace ui::win32
