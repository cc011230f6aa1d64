// The one way the program hands Windows a procedure to call: window,
// dialog and subclass procedures, hooks and enumeration callbacks.
//
// Windows calls them from its own code, and no exception may leave one: in
// the 32-bit program exceptions unwind with DWARF-2 tables, which cannot
// pass through Windows' frames, so an exception leaving a procedure ends
// the process there (and in the 64-bit one it would unwind through code
// that does not expect it). So every procedure is declared noexcept and
// catches what its work throws (a catch-all that reports or stores it),
// and it reaches Windows only through the helpers below, which take only
// noexcept function pointers: handing them another is a compile error.
// tests/framework/exception_rule.py reads the Windows sources of framework/,
// patch/ and app/ as clang compiles them and fails the tests, naming the
// place, when a function pointer reaches Windows, the C run time or the C++
// library other than through these helpers (a call, std::bit_cast, a field,
// an initialiser, a cast, a union member). It does not see a function
// pointer kept in a structure or an array whose bytes are then read whole as
// another type (memcpy of the structure, std::bit_cast of it); a procedure
// handed over that way is caught only where the check reads the 32-bit
// program: a procedure with Windows' calling convention whose address is
// taken must be noexcept and may not throw outside a try block with
// catch (...). A procedure without that convention handed over that way is
// caught by nothing.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace ui::win32 {

using WindowProcedure = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM) noexcept;
using DialogProcedure = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM) noexcept;
using SubclassProcedure = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR) noexcept;
using HookProcedure = LRESULT(CALLBACK*)(int, WPARAM, LPARAM) noexcept;
using FontFamilyProcedure = int(CALLBACK*)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM) noexcept;

// The window procedure of a class about to be registered.
inline void SetWindowProcedure(WNDCLASSEXW& window_class, WindowProcedure procedure) noexcept {
  window_class.lpfnWndProc = procedure;
}

// SetWindowSubclass and RemoveWindowSubclass (comctl32).
inline BOOL Subclass(HWND hwnd, SubclassProcedure procedure, UINT_PTR id, DWORD_PTR data) noexcept {
  return SetWindowSubclass(hwnd, procedure, id, data);
}
inline BOOL Unsubclass(HWND hwnd, SubclassProcedure procedure, UINT_PTR id) noexcept {
  return RemoveWindowSubclass(hwnd, procedure, id);
}

// SetWindowsHookExW for a hook of one thread of this program.
inline HHOOK SetThreadHook(int kind, HookProcedure procedure, DWORD thread) noexcept {
  return SetWindowsHookExW(kind, procedure, nullptr, thread);
}

// DialogBoxParamW: the modal dialog of the template `name` in `instance`.
inline INT_PTR ModalDialog(HINSTANCE instance, const wchar_t* name, HWND owner, DialogProcedure procedure,
                           LPARAM parameter) noexcept {
  return DialogBoxParamW(instance, name, owner, procedure, parameter);
}

// EnumFontFamiliesExW.
inline int EnumerateFontFamilies(HDC dc, LOGFONTW* query, FontFamilyProcedure procedure, LPARAM parameter) noexcept {
  return EnumFontFamiliesExW(dc, query, procedure, parameter, 0);
}

}  // namespace ui::win32
