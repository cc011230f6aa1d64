// The dialog driver on plain Win32: a thread timer, which every message
// loop of this thread dispatches (the loop of a message box or of a dialog
// too), looks for an enabled dialog window (class "#32770") of this thread,
// reads it as an accessibility tool does, and answers it with posted input.
#include "tests/framework/support/dialog_driver.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/framework/support/probe.h"
#include "tests/framework/support/win32_text.h"
#include "tests/framework/support/win32_utf8.h"

namespace ui::testing {

namespace {

using win32::ClassOf;
using win32::StyleOf;
using win32::VirtualKey;

std::vector<HWND> ThreadWindows() {
  std::vector<HWND> windows;
  // The callback has no state of its own, so the list travels through the LPARAM; returning TRUE
  // keeps the enumeration going.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  // The enumeration also descends into the children of children, so controls inside nested
  // containers are found.
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

// Window class names are not case-sensitive, hence the comparison that ignores case.
bool IsClass(HWND window, const wchar_t* name) { return lstrcmpiW(ClassOf(window).c_str(), name) == 0; }

// The open dialog of this thread that takes input (a dialog that opened
// another one is disabled meanwhile).
HWND FindOpenDialog() {
  for (HWND window : ThreadWindows())
    if (IsClass(window, L"#32770") && IsWindowVisible(window) && IsWindowEnabled(window)) return window;
  return nullptr;
}

RECT ScreenRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

// An area from 0 to 1920 and a window 400 wide give a left edge of (1920 - 400) / 2 = 760. A
// window larger than the area has to start at the area's own edge.
bool CentredIn(const RECT& outer, const RECT& area) {
  const LONG width = outer.right - outer.left, height = outer.bottom - outer.top;
  const LONG left = area.left + std::max<LONG>(0, (area.right - area.left - width) / 2);
  const LONG top = area.top + std::max<LONG>(0, (area.bottom - area.top - height) / 2);
  return outer.left == left && outer.top == top;
}

// Reads the dialog once when constructed and then answers it with posted messages. These are
// handled only when the thread's message loop runs again, so an action sees no effect of its own
// input, for example in FieldText(), until then.
class Win32OpenDialog : public OpenDialog {
 public:
  explicit Win32OpenDialog(HWND dialog) : dialog_(dialog) { Inspect(); }

  const DialogSeen& Seen() const override { return seen_; }

  void Type(const std::string& text) override {
    HWND target = Focused();
    // One message goes out for each UTF-16 unit, so a character outside the basic plane is sent as
    // two, the high surrogate first.
    for (const wchar_t unit : win32::Widen(text)) PostMessageW(target, WM_CHAR, unit, 1);
  }

  void Press(Key key) override {
    HWND target = Focused();
    const UINT vk = VirtualKey(key);
    // The scan code belongs in bits 16 to 23 of the message's LPARAM, and the low bits hold the
    // repeat count of 1: Tab, with scan code 0x0F, gives 0x000F0001.
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(target, WM_KEYDOWN, vk, scan | 1);
    // Bits 30 and 31 say that the key was down before and is now being released, as in a real
    // key-up message.
    PostMessageW(target, WM_KEYUP, vk, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
  }

  void Click(const std::string& caption) override {
    for (HWND child : Children(dialog_))
      if (IsClass(child, L"Button") && win32::ShownWithPrefixRule(win32::WideText(child), nullptr) == caption) {
        PostMessageW(child, BM_CLICK, 0, 0);
        return;
      }
    CloseWindow();  // no such button: the test fails on what it expected
  }

  // This is the command that the title bar's close box sends, while CloseFromOutside() posts
  // WM_CLOSE directly, as another program would.
  void CloseWindow() override { PostMessageW(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0); }

  void CloseFromOutside() override { PostMessageW(dialog_, WM_CLOSE, 0, 0); }

  bool StillOpen() const override { return IsWindow(dialog_) && IsWindowVisible(dialog_); }

  std::string FieldText() const override {
    for (HWND child : Children(dialog_))
      if (IsClass(child, L"Edit")) return win32::Text(child);
    return {};
  }

 private:
  // GetFocus() tells the focus of this thread only. When it lies outside the dialog or nowhere,
  // the dialog itself gets the input.
  HWND Focused() const {
    HWND focused = GetFocus();
    return focused != nullptr && (focused == dialog_ || IsChild(dialog_, focused)) ? focused : dialog_;
  }

  void Inspect() {
    seen_.title = win32::Text(dialog_);
    const RECT outer = ScreenRect(dialog_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(dialog_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // Either reference counts: the whole monitor, or the work area without the task bar.
    seen_.centred = CentredIn(outer, monitor.rcMonitor) || CentredIn(outer, monitor.rcWork);
    seen_.fixed_size = (StyleOf(dialog_) & WS_THICKFRAME) == 0;
    // Modal: every other shown window of the program is disabled.
    seen_.modal = true;
    // Windows owned by the dialog itself are left out, since they belong to it and may stay
    // enabled.
    for (HWND window : ThreadWindows())
      if (window != dialog_ && IsWindowVisible(window) && IsWindowEnabled(window) &&
          GetWindow(window, GW_OWNER) != dialog_)
        seen_.modal = false;

    // The first visible text control becomes the prompt, until one with a message box's text id
    // replaces it.
    HWND prompt = nullptr, edit = nullptr;
    std::vector<HWND> buttons;
    for (HWND child : Children(dialog_)) {
      if (!IsWindowVisible(child)) continue;
      if (IsClass(child, L"Static")) {
        const LONG_PTR type = StyleOf(child) & SS_TYPEMASK;
        if (type == SS_ICON) {
          auto* const icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
          // System icons are shared and loading one again gives the same handle, so comparing
          // handles is enough to tell them apart.
          if (icon == LoadIconW(nullptr, IDI_INFORMATION))
            seen_.icon = DialogSeen::Icon::kInformation;
          else if (icon == LoadIconW(nullptr, IDI_ERROR))
            seen_.icon = DialogSeen::Icon::kError;
          else if (icon != nullptr)
            seen_.icon = DialogSeen::Icon::kOther;
        } else if (prompt == nullptr || GetDlgCtrlID(child) == 0xFFFF) {
          prompt = child;  // a message box's text has the id 0xFFFF
        }
      } else if (IsClass(child, L"Button")) {
        buttons.push_back(child);
      } else if (IsClass(child, L"Edit")) {
        edit = child;
      }
    }
    if (prompt != nullptr) {
      // With SS_NOPREFIX an "&" is shown as it is; without it the control treats "&" as an
      // accelerator mark, and the text has to be converted to what a person reads.
      seen_.literal = (StyleOf(prompt) & SS_NOPREFIX) != 0;
      seen_.text = seen_.literal ? win32::Text(prompt) : win32::ShownWithPrefixRule(win32::WideText(prompt), nullptr);
    }
    // Enumeration follows the window order and not the position, so the buttons are sorted from
    // left to right; the layout checks below need that order.
    std::ranges::sort(buttons, [](HWND a, HWND b) { return ScreenRect(a).left < ScreenRect(b).left; });
    for (HWND button : buttons) {
      const std::string caption = win32::ShownWithPrefixRule(win32::WideText(button), nullptr);
      seen_.buttons.push_back(caption);
      if ((StyleOf(button) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) seen_.default_button = caption;
    }
    if (edit != nullptr) {
      seen_.has_field = true;
      const std::wstring field = win32::WideText(edit);
      seen_.field = win32::Narrow(field);
      DWORD start = 0, end = 0;
      SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      // The selection is counted in UTF-16 units, so it is cut from the wide text before the
      // conversion: positions 1 and 3 in "Anna" give "nn". The check keeps substr inside the text.
      if (start <= end && end <= field.size()) seen_.selected = win32::Narrow(field.substr(start, end - start));
      seen_.field_limit = static_cast<int>(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0));
      seen_.field_focused = GetFocus() == edit;
      if (buttons.size() == 2 && prompt != nullptr) {
        const RECT ok = ScreenRect(buttons[0]), cancel = ScreenRect(buttons[1]);
        const RECT p = ScreenRect(prompt), e = ScreenRect(edit);
        // A RECT's right and bottom lie just outside the window, so controls that touch have equal
        // values and still pass.
        seen_.buttons_side_by_side = ok.top == cancel.top && ok.right <= cancel.left;
        seen_.field_below_prompt = p.bottom <= e.top && e.bottom <= ok.top;
      }
    }
  }

  HWND dialog_;
  DialogSeen seen_;
};

}  // namespace

// Holds the script and the state of the dialog being watched. The timer calls Tick(), which passes
// to Poll(); that compares the open dialog with the front of expected and moves the result to seen
// or problems.
struct DialogDriver::Impl {
  struct Expected {
    std::string title;
    Action act;
  };

  // A timer callback gets no pointer of its own, so the active Impl is found through this static.
  // It holds one driver at a time: a driver made later takes the place of the earlier one.
  static Impl*& Current() {
    static Impl* current = nullptr;
    return current;
  }

  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (Impl* impl = Current()) impl->Poll();
  }

  // Runs on each tick and acts at most once on a dialog for as long as it stays the current one;
  // after that it only watches the time limit.
  void Poll() {
    HWND dialog = FindOpenDialog();
    if (dialog == nullptr) {
      current = nullptr;
      return;
    }
    // A different handle starts the clock and the single action anew, so a dialog opened on top of
    // another is handled in its own right.
    if (dialog != current) {
      current = dialog;
      opened = GetTickCount64();
      acted = false;
    }
    const ULONGLONG open_for = GetTickCount64() - opened;
    // As a person would: once the dialog is the active window (or, failing
    // that, after a moment).
    if (!acted && (GetActiveWindow() == dialog || open_for > 500)) {
      // Set before the action runs: if the action runs a message loop, further ticks arrive and
      // must not answer the same dialog again.
      acted = true;
      const std::string title = win32::Text(dialog);
      // Only the front of the queue is compared, so dialogs must appear in the order in which they
      // were expected. An unexpected one is closed and leaves the queue as it is.
      if (!expected.empty() && expected.front().title == title) {
        // The entry is taken off the queue before its action runs, so a nested dialog finds its
        // own entry at the front, and the action may add further ones.
        const Expected next = std::move(expected.front());
        expected.pop_front();
        Win32OpenDialog open(dialog);
        seen.push_back(open.Seen());
        next.act(open);
        return;
      }
      problems.push_back("unexpected dialog '" + title + "'");
      PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      return;
    }
    // cmp_greater compares the unsigned time with the signed limit by value, where a plain
    // comparison would turn a negative limit into a huge one.
    if (std::cmp_greater(open_for, limit_ms)) {
      problems.push_back("dialog '" + win32::Text(dialog) + "' left open");
      PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      // Ends a dialog that does not react to the close command, so that the test does not hang in
      // its message loop.
      EndDialog(dialog, IDCANCEL);
      // Restarting the clock gives the dialog another full limit before it is reported again.
      opened = GetTickCount64();
    }
  }

  int limit_ms = 5000;
  UINT_PTR timer = 0;
  std::deque<Expected> expected;
  HWND current = nullptr;
  ULONGLONG opened = 0;
  bool acted = false;
  std::vector<std::string> problems;
  std::vector<DialogSeen> seen;
};

DialogDriver::DialogDriver(int limit_ms) : impl_(std::make_unique<Impl>()) {
  impl_->limit_ms = limit_ms;
  Impl::Current() = impl_.get();
  // Without a window the requested id is ignored and the system picks one, so the returned id has
  // to be kept for KillTimer. Current() is set first, so that the first tick finds the driver.
  impl_->timer = SetTimer(nullptr, 0, 10, &Impl::Tick);
}

DialogDriver::~DialogDriver() {
  if (impl_->timer != 0) KillTimer(nullptr, impl_->timer);
  // Cleared only when it still points here, so that a driver made later keeps its ticks.
  if (Impl::Current() == impl_.get()) Impl::Current() = nullptr;
}

void DialogDriver::Expect(std::string title, Action act) {
  impl_->expected.push_back({std::move(title), std::move(act)});
}

// Tells only that each expected dialog has appeared and been taken off the queue; unexpected
// dialogs and those left open are found in Problems().
bool DialogDriver::AllHandled() const { return impl_->expected.empty(); }

std::string DialogDriver::Problems() const {
  std::string all;
  for (const std::string& problem : impl_->problems) all += (all.empty() ? "" : "; ") + problem;
  return all;
}

const std::vector<DialogSeen>& DialogDriver::Seen() const { return impl_->seen; }

}  // namespace ui::testing
