// Helpers shared by the framework's Win32 code: UTF-8 <-> UTF-16, errors,
// the window class, DPI awareness and scaling (loaded at run time, so that
// the program also starts on systems without them), fonts with a stand-in
// face, monitors and the owner of a box.
#pragma once

#include <windows.h>

// Sent from Windows 8.1 on; the headers for the 32-bit program (Windows XP)
// do not name it.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0  // NOLINT(cppcoreguidelines-macro-usage): the name Windows' newer headers define
#endif

#include <string>
#include <string_view>

#include "framework/controls.h"

namespace ui::win32 {

// UTF-8 to UTF-16 and back by the system's own conversion (CP_UTF8):
// ill-formed sequences and unpaired surrogates become U+FFFD. Windows Vista
// and later replace them themselves. Windows XP drops ill-formed UTF-8 and
// passes unpaired surrogates on, so there the text is mended first: each
// maximal ill-formed part of the UTF-8 (Unicode's "maximal subpart") and
// each unpaired surrogate becomes one U+FFFD, then the system converts.
// Which of the two is decided once, by whether the system knows
// WC_ERR_INVALID_CHARS (Vista and later).
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);
// For tests: while `force` is true, Wide and Narrow mend the text as on
// Windows XP also where the system would replace on its own.
void ForceXpTextConversion(bool force) noexcept;
// The mending: `text` with each maximal ill-formed part replaced by U+FFFD
// (EF BF BD), that is a byte that starts no sequence, or a start byte with
// the continuation bytes that follow it as long as they can still make a
// well-formed sequence (no overlong form, no surrogate, nothing above
// U+10FFFF; the Unicode Standard, 3.9, table 3-7). And `text` with each
// unpaired surrogate replaced by U+FFFD.
std::string MendedUtf8(std::string_view text);
std::wstring MendedUtf16(std::wstring_view text);

// Throws std::system_error with GetLastError() and `what`.
[[noreturn]] void ThrowLastError(const char* what);
// Inside a catch block: shows what escaped a window procedure in the error
// box, so that nothing unwinds through the system's code.
void ReportEscaped() noexcept;

// The program's window class, registered at the first call (throws
// std::system_error when it cannot be), and the windows' styles.
const wchar_t* WindowClass();
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_APPWINDOW;

// Makes the process DPI aware: per-monitor v2, else per-monitor, else
// system-wide. Failures are ignored (the manifest may have done it already).
void EnableDpiAwareness() noexcept;
// The dots per inch of `hwnd` (of the screen without one); 96 when unknown.
UINT DpiOf(HWND hwnd) noexcept;
// `value` at 96 dpi scaled to `dpi`.
inline int Scale(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), 96); }
// Grows `rect` from a client area to the window's outer rectangle at `dpi`.
void AdjustRectForDpi(RECT& rect, DWORD style, DWORD ex_style, UINT dpi) noexcept;
// Lets Windows scale the title bar and frame of `hwnd` with its dpi (from
// WM_NCCREATE; per-monitor v1 only needs it).
void EnableNonClientScaling(HWND hwnd) noexcept;

// A font for `font` at `dpi`: the first installed of its face candidates
// (rules.h), its character height (without internal leading) scaled, bold
// and underline. The caller deletes it; nullptr when GDI refuses it.
HFONT CreateUiFont(const Font& font, UINT dpi);

// The COLORREF of a colour.
inline COLORREF ToColorRef(Color c) { return RGB(c.red, c.green, c.blue); }

// The rectangle of the monitor that holds most of `hwnd` (the primary one
// without a window).
RECT MonitorRectOf(HWND hwnd) noexcept;
// Moves the top-level window `hwnd` to the centre of its monitor (negative
// offsets raised to 0).
void CentreOnMonitor(HWND hwnd) noexcept;

// The window that the program's boxes belong to: this thread's active
// window, else its visible main form; nullptr when there is none.
HWND DialogOwner() noexcept;

// The module of the program (for resources and window classes).
HINSTANCE ProgramInstance() noexcept;

// The main form's window (nullptr before it exists or after it is gone).
HWND MainWindow() noexcept;
void SetMainWindow(HWND hwnd) noexcept;

}  // namespace ui::win32
