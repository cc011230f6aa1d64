// The boxes and the text query on Win32. Every text is plain text: message
// boxes show their text as it is, the query's prompt has SS_NOPREFIX.
//
// A box or the query takes a close only as its own close command: the close
// box in its title bar and Alt+F4 arrive as WM_SYSCOMMAND with SC_CLOSE,
// which the default handling turns into a WM_CLOSE sent to the same window
// (Escape is no close request: it arrives as WM_COMMAND IDCANCEL). A
// WM_CLOSE that no SC_CLOSE of that window led to is dropped: another
// program's plain close request (taskkill without /F posts WM_CLOSE to every
// top-level window of the process) leaves the box open, as it leaves the main
// window (win32_window.cpp), and the player can still answer it. An SC_CLOSE
// that another program posts (under Wine the window manager's close arrives
// so) cannot be told from the person's, and ends the box as its close box
// does.
#include "framework/win32/win32_dialogs.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>

#include "framework/dialogs.h"
#include "framework/win32/win32_callbacks.h"
#include "framework/win32/win32_support.h"

namespace ui {

namespace {

using win32::ThrowLastError;

// Whether a WM_QUIT waits in this thread's queue; it stays there.
bool QuitWaiting() noexcept {
  MSG message;
  return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

// ----------------------------------------------------------- close requests

constexpr UINT_PTR kPersonsCloseOnly = 1;

// The window whose SC_CLOSE this thread is handling now, if any.
thread_local HWND closing_by_person = nullptr;

// The subclass procedure of a box and of the query: passes on a WM_CLOSE
// only while that window's own SC_CLOSE is being handled, drops any other
// (returns 0, the window stays as it is), and removes itself when the window
// goes.
LRESULT CALLBACK PersonsCloseOnly(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR) noexcept {
  switch (message) {
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        const HWND outer = closing_by_person;
        closing_by_person = window;
        const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
        closing_by_person = outer;
        return result;
      }
      break;
    case WM_CLOSE:
      if (window != closing_by_person) return 0;
      break;
    case WM_NCDESTROY:
      win32::Unsubclass(window, PersonsCloseOnly, kPersonsCloseOnly);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

// Makes `window` take only the person's close (see above). Where comctl32
// refuses the subclass, the window takes every WM_CLOSE as before.
void TakePersonsCloseOnly(HWND window) noexcept { win32::Subclass(window, PersonsCloseOnly, kPersonsCloseOnly, 0); }

// ------------------------------------------------------------ message boxes

// A thread-local CBT hook that moves the next dialog window to be activated
// (the message box) to the centre of its monitor and makes it take only the
// person's close, then removes itself.
thread_local HHOOK centring_hook = nullptr;

LRESULT CALLBACK CentreBoxHook(int code, WPARAM wparam, LPARAM lparam) noexcept {
  HHOOK hook = centring_hook;
  try {
    if (code == HCBT_ACTIVATE) {
      HWND box = reinterpret_cast<HWND>(wparam);
      wchar_t class_name[16] = {};
      GetClassNameW(box, class_name, 16);
      if (std::wstring(class_name) == L"#32770") {
        win32::CentreOnMonitor(box);
        TakePersonsCloseOnly(box);
        centring_hook = nullptr;
        const LRESULT result = CallNextHookEx(hook, code, wparam, lparam);
        UnhookWindowsHookEx(hook);
        return result;
      }
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): nothing may leave the hook procedure
    // Only the placement is lost.
  }
  return CallNextHookEx(hook, code, wparam, lparam);
}

class CentringHook {
 public:
  CentringHook() {
    if (centring_hook == nullptr) centring_hook = win32::SetThreadHook(WH_CBT, CentreBoxHook, GetCurrentThreadId());
  }
  ~CentringHook() {
    if (centring_hook != nullptr) {
      UnhookWindowsHookEx(centring_hook);
      centring_hook = nullptr;
    }
  }
  CentringHook(const CentringHook&) = delete;
  CentringHook& operator=(const CentringHook&) = delete;
};

// The box has only OK: MessageBoxW returns IDOK also for Escape, its close
// box and Alt+F4; another program's WM_CLOSE is dropped (see the top of this
// file). kOk, unless a quit waits.
DialogAnswer ShowBox(const std::string& caption, const std::string& text, UINT icon) {
  const std::wstring wide_caption = win32::Wide(caption);
  const std::wstring wide_text = win32::Wide(text);
  HWND owner = win32::DialogOwner();
  const UINT flags = MB_OK | icon | MB_SETFOREGROUND | (owner != nullptr ? MB_APPLMODAL : MB_TASKMODAL);
  int result = 0;
  {
    const CentringHook centre;
    result = MessageBoxW(owner, wide_text.c_str(), wide_caption.c_str(), flags);
  }
  if (QuitWaiting()) return DialogAnswer::kNone;
  if (result == 0) ThrowLastError("MessageBoxW");
  return DialogAnswer::kOk;
}

// ------------------------------------------------------------------ query

// The dialog resource and its items (framework.rc).
constexpr wchar_t kQueryDialog[] = L"XBTF_QUERY";
constexpr int kPromptId = 100;
constexpr int kEditId = 101;
constexpr int kMaxLength = 255;

struct QueryState {
  std::wstring caption;
  std::wstring prompt;
  std::wstring value;
  std::exception_ptr error;  // what a handler of the dialog threw
};

// Widens the prompt (and with it the field and the dialog) to the prompt's
// text, so that nothing of it is cut, and places the buttons in the middle.
void FitQueryToPrompt(HWND dialog, const QueryState& state) {
  HWND prompt = GetDlgItem(dialog, kPromptId);
  HWND edit = GetDlgItem(dialog, kEditId);
  HWND ok = GetDlgItem(dialog, IDOK);
  HWND cancel = GetDlgItem(dialog, IDCANCEL);
  auto client_rect = [dialog](HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  const RECT prompt_rect = client_rect(prompt);
  HDC dc = GetDC(prompt);
  HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
  SIZE extent{0, 0};
  GetTextExtentPoint32W(dc, state.prompt.c_str(), static_cast<int>(state.prompt.size()), &extent);
  SelectObject(dc, old_font);
  ReleaseDC(prompt, dc);
  const int grow = std::max<int>(0, extent.cx + 2 - (prompt_rect.right - prompt_rect.left));
  if (grow == 0) return;

  auto widen = [grow](HWND child, const RECT& r) {
    SetWindowPos(child, nullptr, 0, 0, r.right - r.left + grow, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  widen(prompt, prompt_rect);
  widen(edit, client_rect(edit));
  RECT window;
  GetWindowRect(dialog, &window);
  SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left + grow, window.bottom - window.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (HWND button : {ok, cancel}) {
    const RECT r = client_rect(button);
    SetWindowPos(button, nullptr, r.left + grow / 2, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

INT_PTR CALLBACK QueryProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  auto* state = reinterpret_cast<QueryState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  try {
    switch (message) {
      case WM_INITDIALOG: {
        state = reinterpret_cast<QueryState*>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        SetWindowTextW(dialog, state->caption.c_str());
        SetDlgItemTextW(dialog, kPromptId, state->prompt.c_str());
        HWND edit = GetDlgItem(dialog, kEditId);
        SendMessageW(edit, EM_LIMITTEXT, kMaxLength, 0);
        SetWindowTextW(edit, state->value.c_str());
        SendMessageW(edit, EM_SETSEL, 0, -1);
        FitQueryToPrompt(dialog, *state);
        win32::CentreOnMonitor(dialog);
        TakePersonsCloseOnly(dialog);
        SetFocus(edit);
        return FALSE;  // the focus is set
      }
      case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
          HWND edit = GetDlgItem(dialog, kEditId);
          const int length = GetWindowTextLengthW(edit);
          std::wstring text(static_cast<std::size_t>(std::max(0, length)) + 1, L'\0');
          const int copied = GetWindowTextW(edit, text.data(), length + 1);
          text.resize(static_cast<std::size_t>(std::max(0, copied)));
          state->value = text;
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        }
        break;
      default:
        break;
    }
  } catch (...) {
    // Nothing unwinds through the dialog manager: the error is thrown again
    // once the dialog has closed.
    if (state != nullptr && !state->error) state->error = std::current_exception();
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

DialogAnswer Win32DialogService::Information(const std::string& text) {
  return ShowBox("Information", text, MB_ICONINFORMATION);
}

DialogAnswer Win32DialogService::Error(const std::string& caption, const std::string& text) {
  return ShowBox(caption, text, MB_ICONERROR);
}

DialogAnswer Win32DialogService::Query(const std::string& caption, const std::string& prompt, std::string& value) {
  QueryState state;
  state.caption = win32::Wide(caption);
  state.prompt = win32::Wide(prompt);
  state.value = win32::Wide(value);
  const INT_PTR result = win32::ModalDialog(win32::ProgramInstance(), kQueryDialog, win32::DialogOwner(), QueryProc,
                                            reinterpret_cast<LPARAM>(&state));
  if (state.error) std::rethrow_exception(state.error);
  if (QuitWaiting()) return DialogAnswer::kNone;
  if (result == -1 || result == 0) ThrowLastError("DialogBoxParamW");
  if (result != IDOK) return DialogAnswer::kCancel;
  value = win32::Narrow(state.value);
  return DialogAnswer::kOk;
}

}  // namespace ui
