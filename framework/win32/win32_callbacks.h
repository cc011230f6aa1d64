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
// place, when a function pointer reaches Windows or the C run time other
// than through these helpers (a call, a field, an initialiser, a cast), or
// when a procedure with Windows' calling convention whose address is taken
// is not noexcept or may throw outside a try block with catch (...).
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
inline int EnumerateFontFamilies(HDC dc, LOGFONTW* query, FontFamilyProcedure procedure,
                                 LPARAM parameter) noexcept {
  return EnumFontFamiliesExW(dc, query, procedure, parameter, 0);
}

}  // namespace ui::win32
