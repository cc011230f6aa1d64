// The probe on plain Win32: window texts, styles and fonts read back as an
// accessibility tool reads them, pixels from the window's own surface, and
// input posted to the window that has the focus, as the keyboard does.
#include "tests/framework/support/probe.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls.h"
#include "framework/testing.h"
#include "framework/win32/win32_testing.h"
#include "tests/framework/support/win32_text.h"
#include "tests/framework/support/win32_utf8.h"

namespace ui::testing {

namespace {

using win32::ClassOf;
using win32::StyleOf;
using win32::VirtualKey;

// ---------------------------------------------------------------- fonts

HFONT FontOf(HWND window) {
  // WM_GETFONT answers null for a control that draws in the system font, so null becomes that
  // stock font. The handle still belongs to the window or the system; callers only select it and
  // must not delete it.
  auto* font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  return font != nullptr ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

// Measures with `font` selected into a DC of `window`.
struct Measured {
  FontSeen font;
  int line_height = 0;
  int text_width = 0;
};

// Selects the font just long enough to measure, then puts the old one back before the DC is
// released. Empty text skips the extent call and leaves text_width at 0, which lets See(form) use
// this for the font alone.
Measured Measure(HWND window, HFONT font, const std::wstring& text) {
  Measured m;
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  // GDI names the face it really selected, so a substituted font shows up here under its own name.
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SIZE size{};
  if (!text.empty()) GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  m.font.face = win32::Narrow(face);
  // Cell height less internal leading is the character height, the size a negative lfHeight asks
  // for: a 13 pixel cell with 2 of leading gives 11.
  m.font.pixel_height = metrics.tmHeight - metrics.tmInternalLeading;
  m.font.bold = metrics.tmWeight >= FW_BOLD;
  m.font.underline = metrics.tmUnderlined != 0;
  m.line_height = metrics.tmHeight;
  m.text_width = size.cx;
  return m;
}

// ---------------------------------------------------------------- pixels

// The window's client area as painted now, as 32-bit pixels.
class Capture {
 public:
  // When the client area is empty or the bitmap can't be made, pixels_ stays empty; Has then
  // answers false for every point and At gives its marker colour.
  explicit Capture(HWND window) {
    // RDW_UPDATENOW has the paint messages handled before the call returns, so the copy below
    // shows the present state without a turn of the message loop.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT client{};
    GetClientRect(window, &client);
    width_ = client.right;
    height_ = client.bottom;
    if (width_ <= 0 || height_ <= 0) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (bitmap == nullptr) return;
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // A DC without the children clipped away: labels and buttons show too.
    HDC source = GetDCEx(window, nullptr, DCX_CACHE);
    BitBlt(memory, 0, 0, width_, height_, source, 0, 0, SRCCOPY);
    ReleaseDC(window, source);
    // GDI may batch drawing calls. The flush makes sure the BitBlt is done before the bitmap's
    // memory is read directly.
    GdiFlush();
    const auto* words = static_cast<const uint32_t*>(bits);
    // Copied out because `bits` points into the bitmap's own memory, which goes with DeleteObject
    // below.
    pixels_.assign(words, words + static_cast<size_t>(width_) * static_cast<size_t>(height_));
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
  }

  bool Has(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_ && !pixels_.empty(); }
  Color At(int x, int y) const {
    if (!Has(x, y)) return {1, 2, 3};  // no such pixel: a colour no test asks for
    // Rows run top-down and 32-bit pixels need no row padding, so in a capture 100 wide the pixel
    // (3, 2) is word 203.
    const uint32_t p = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
    // A BI_RGB pixel of 32 bits reads as 0x00RRGGBB: 0x00FF8000 comes out as red 255, green 128,
    // blue 0.
    return {static_cast<uint8_t>((p >> 16) & 0xFF), static_cast<uint8_t>((p >> 8) & 0xFF),
            static_cast<uint8_t>(p & 0xFF)};
  }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
};

// ---------------------------------------------------------------- timers

std::map<UINT_PTR, std::function<void()>>& PendingTimers() {
  // Actions waiting for their timer, keyed by timer id: After puts them in, RunTimer takes them
  // out. There is no lock; a timer's callback runs on the thread that set it, so After belongs on
  // that one thread.
  static std::map<UINT_PTR, std::function<void()>> timers;
  return timers;
}

// Makes a one-shot out of a repeating Win32 timer. The timer is killed and its entry removed
// before the action runs, so an action that handles messages or calls After itself can't be run a
// second time.
void CALLBACK RunTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto& timers = PendingTimers();
  auto it = timers.find(id);
  if (it == timers.end()) return;
  // Moved to a local first, since erase destroys the stored function.
  const std::function<void()> action = std::move(it->second);
  timers.erase(it);
  if (action) action();
}

// Handles what is queued now (posted input included) and what that posts in
// turn, for a short while.
void Drain() {
  // Five rounds at most, so windows that keep posting to each other can't hold the test here. The
  // status is 0 only when nothing is queued and nothing has arrived since the queue was last
  // looked at.
  for (int i = 0; i < 5; ++i) {
    ProcessEvents();
    if (GetQueueStatus(QS_ALLINPUT) == 0) break;
  }
}

// Fills the record from the control's text, style bits and answers to messages. A null control
// gives a default record, so a test sees failed expectations instead of a crash.
ControlSeen SeeControl(HWND control, HWND form) {
  ControlSeen seen;
  if (control == nullptr) return seen;
  const std::wstring cls = ClassOf(control);
  const LONG_PTR style = StyleOf(control);
  const std::wstring raw = win32::WideText(control);
  const bool is_static = lstrcmpiW(cls.c_str(), L"Static") == 0;
  const bool no_prefix = is_static && (style & SS_NOPREFIX) != 0;
  // Accessibility tools name a standard control by its window text with the
  // accelerator mark taken out, and report the marked letter as its
  // keyboard shortcut.
  seen.accessible_name = win32::ShownWithPrefixRule(raw, &seen.accelerator);
  // With SS_NOPREFIX the ampersands are plain characters, so the prefix rule's result is
  // overwritten: "&Save" stays "&Save" without a shortcut, where otherwise it reads "Save" with
  // one.
  if (no_prefix) {
    seen.text = win32::Narrow(raw);
    seen.accelerator = false;
    seen.accessible_name = seen.text;
  } else {
    // What a standard control paints from its window text (the framework's
    // buttons paint it themselves, to the same effect).
    seen.text = seen.accessible_name;
  }
  // A static control counts as literal only with SS_NOPREFIX. Another control counts as long as no
  // letter is marked, so a button text "A&&B", shown as "A&B", is literal.
  seen.literal = no_prefix || (!is_static && !seen.accelerator);
  seen.on_form = GetParent(control) == form;
  seen.tab_stop = (style & WS_TABSTOP) != 0;
  const LRESULT code = SendMessageW(control, WM_GETDLGCODE, 0, 0);
  // The button type is a number in the low style bits, not a flag, hence the mask and the
  // comparison. An owner-drawn button has another type there and can report itself only through
  // its dialog code.
  seen.default_button = (code & DLGC_DEFPUSHBUTTON) != 0 || (!is_static && (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
  const LRESULT def = SendMessageW(form, DM_GETDEFID, 0, 0);
  // The form may name the default button by id instead. The high word must be checked first, or a
  // plain 0 reply would match a control whose id is 0.
  if (HIWORD(def) == DC_HASDEFID && LOWORD(def) == GetDlgCtrlID(control)) seen.default_button = true;
  seen.takes_focus = !is_static && (code & DLGC_STATIC) == 0;
  if (is_static) {
    const LONG_PTR type = style & SS_TYPEMASK;
    // The static type is a number too; these three break lines at words, while types such as
    // SS_LEFTNOWORDWRAP and SS_SIMPLE do not.
    seen.wraps = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
  } else {
    seen.wraps = (style & BS_MULTILINE) != 0;
  }
  // Measured on the shown text, so the width leaves out ampersands that are never drawn.
  const Measured m = Measure(control, FontOf(control), win32::Widen(seen.text));
  seen.font = m.font;
  seen.text_width = m.text_width;
  seen.line_height = m.line_height;
  return seen;
}

// Counts messages of one kind that reach a window (a subclass of it).
class MessageCounter {
 public:
  // A null `counts` counts every message of the kind; a null window leaves the count at 0. The
  // object's address serves as the subclass id, which leads Proc back to it and lets several
  // counters share one window.
  MessageCounter(HWND window, UINT message, bool (*counts)(WPARAM))
      : window_(window), message_(message), counts_(counts) {
    if (window_ != nullptr) SetWindowSubclass(window_, &Proc, reinterpret_cast<UINT_PTR>(this), 0);
  }
  ~MessageCounter() {
    // The window may be destroyed before the counter, in which case there is no subclass left to
    // remove.
    if (window_ != nullptr && IsWindow(window_)) RemoveWindowSubclass(window_, &Proc, reinterpret_cast<UINT_PTR>(this));
  }
  // The window holds this object's address, so a copy would not be the one that counts.
  MessageCounter(const MessageCounter&) = delete;
  MessageCounter& operator=(const MessageCounter&) = delete;
  int count = 0;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
    auto* self = reinterpret_cast<MessageCounter*>(id);
    if (message == self->message_ && (self->counts_ == nullptr || self->counts_(wparam))) ++self->count;
    // Each message goes on down the chain, counted or not, so the window behaves as it would
    // without the counter.
    return DefSubclassProc(window, message, wparam, lparam);
  }
  HWND window_;
  UINT message_;
  bool (*counts_)(WPARAM);
};

}  // namespace

// Handles events before each check and tests the condition before the deadline, so even a limit of
// 0 gives one full try.
bool WaitUntil(const std::function<bool()>& done, int limit_ms) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(limit_ms);
  for (;;) {
    ProcessEvents();
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    // Wakes on new input or after 10 ms at the latest, so a condition that changes without a
    // message is still noticed. With 3 ms left it waits only 3.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 10)), QS_ALLINPUT);
  }
}

void Settle(int ms) {
  // The condition never holds, so messages are handled for the whole time.
  WaitUntil([] { return false; }, ms);
}

void After(int ms, std::function<void()> action) {
  // Without a window the system picks the id, which becomes the key in the map. The callback only
  // runs when this thread dispatches messages, so storing the action after SetTimer is early
  // enough. If no timer can be made, the action is dropped.
  const UINT_PTR id = SetTimer(nullptr, 0, static_cast<UINT>(ms), &RunTimer);
  if (id != 0) PendingTimers()[id] = std::move(action);
}

WindowSeen See(const Form& form) {
  HWND window = Native(form);
  WindowSeen seen;
  seen.caption = win32::Text(window);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // rcMonitor is the whole monitor, taskbar included, unlike rcWork. Its left and top can be
  // negative on a second monitor.
  seen.screen = {monitor.rcMonitor.left, monitor.rcMonitor.top, monitor.rcMonitor.right - monitor.rcMonitor.left,
                 monitor.rcMonitor.bottom - monitor.rcMonitor.top};
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  // Frame widths on the four sides, left, top, right, bottom. With the outer window from 100 to
  // 516 and a client 400 wide starting at 108, left is 8 and right is 516 - 508 = 8.
  seen.frame = {origin.x - outer.left, origin.y - outer.top, outer.right - (origin.x + client.right),
                outer.bottom - (origin.y + client.bottom)};
  const LONG_PTR style = StyleOf(window);
  seen.sizeable = (style & WS_THICKFRAME) != 0;
  seen.minimize_box = (style & WS_MINIMIZEBOX) != 0;
  seen.maximize_box = (style & WS_MAXIMIZEBOX) != 0;
  seen.system_menu = (style & WS_SYSMENU) != 0;
  seen.font = Measure(window, NativeFont(form), L"").font;
  return seen;
}

ControlSeen See(const Button& button, const Form& form) { return SeeControl(Native(button), Native(form)); }

ControlSeen See(const Label& label, const Form& form) { return SeeControl(Native(label), Native(form)); }

// Repaints and copies the whole client area for a single pixel; to look at many, keep one Capture
// as ShowsColour does.
Color PixelAt(const Form& form, int x, int y) { return Capture(Native(form)).At(x, y); }

// The tolerance holds for each channel by itself and includes its limits: red 200 with tolerance
// 10 accepts 190 to 210. One matching pixel is enough.
bool ShowsColour(const Button& button, Color colour, int tolerance) {
  HWND window = Native(button);
  if (window == nullptr) return false;
  const Capture capture(window);
  for (int y = 0; y < capture.Height(); ++y)
    for (int x = 0; x < capture.Width(); ++x) {
      const Color p = capture.At(x, y);
      if (std::abs(p.red - colour.red) <= tolerance && std::abs(p.green - colour.green) <= tolerance &&
          std::abs(p.blue - colour.blue) <= tolerance)
        return true;
    }
  return false;
}

// Posted, not sent, so the keys pass through the message loop, where Tab or Return can be handled
// before the window sees them. False means that no window of this thread has the focus.
bool PressKey(Key key) {
  HWND focused = GetFocus();
  if (focused == nullptr) return false;
  const UINT vk = VirtualKey(key);
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
  PostMessageW(focused, WM_KEYDOWN, vk, scan | 1);
  // Bits 16 to 23 carry the scan code and the low word a repeat count of 1; a release also sets
  // bit 30 (was down) and bit 31 (going up). For Tab, scan code 0x0F, that is 0x000F0001 and then
  // 0xC00F0001.
  PostMessageW(focused, WM_KEYUP, vk, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
  Drain();
  return true;
}

bool PressShiftTab() {
  if (GetFocus() == nullptr) return false;
  // Posted key messages leave the thread's key state alone: Shift is put
  // down in it (GetKeyState reads it) while the Tab's messages are handled,
  // and the state as it was is put back afterwards.
  class ShiftDown {
   public:
    ShiftDown() {
      GetKeyboardState(saved_);  // on failure every key counts as up afterwards
      BYTE held[256];
      std::ranges::copy(saved_, std::begin(held));
      // The high bit marks a key as down. Both the general and the left Shift are set, as with a
      // real key press.
      held[VK_SHIFT] = held[VK_LSHIFT] = 0x80;
      SetKeyboardState(held);
    }
    ~ShiftDown() { SetKeyboardState(saved_); }
    ShiftDown(const ShiftDown&) = delete;
    ShiftDown& operator=(const ShiftDown&) = delete;

   private:
    BYTE saved_[256] = {};
  };
  // Must be a named object: it lives until PressKey has returned, and PressKey drains the queue
  // before that. A temporary would release Shift before the Tab is handled.
  const ShiftDown shift;
  return PressKey(Key::kTab);
}

// Sent straight to the button, so both messages have been handled on return. The release carries
// no MK_LBUTTON because the button is up by then.
void ClickWithTheMouse(const Button& button) {
  HWND window = Native(button);
  if (window == nullptr) return;
  RECT r{};
  GetClientRect(window, &r);
  const LPARAM middle = MAKELPARAM(r.right / 2, r.bottom / 2);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, middle);
  SendMessageW(window, WM_LBUTTONUP, 0, middle);
}

// Posted, so the call returns before the form reacts; a caller has to let events run before it
// looks at the result. Default handling turns SC_CLOSE into WM_CLOSE, the message CloseCounter
// counts.
void CloseWithTheCloseBox(Form& form) { PostMessageW(Native(form), WM_SYSCOMMAND, SC_CLOSE, 0); }

void Activate(Form& form) {
  HWND window = Native(form);
  // The system may refuse to change the foreground window; SetActiveWindow still makes the form
  // active within its own thread.
  SetForegroundWindow(window);
  SetActiveWindow(window);
}

// ---------------------------------------------------------------- OtherWindow

struct OtherWindow::Impl {
  HWND window = nullptr;
};

OtherWindow::OtherWindow() : impl_(std::make_unique<Impl>()) {
  // A class name can be registered only once in a process, so the static does it for the first
  // OtherWindow and later ones reuse the class.
  static const ATOM atom = [] {
    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"XbtfTestOtherWindow";
    // The API wants a system colour plus one here, so that colour 0 can be told from no brush.
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    return RegisterClassW(&cls);
  }();
  (void)atom;
  impl_->window = CreateWindowExW(0, L"XbtfTestOtherWindow", L"Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 160, 90,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(impl_->window);
  SetActiveWindow(impl_->window);
  // Activation may take a few turns of the loop. Running out of time is not reported here; a test
  // can ask Active().
  WaitUntil([this] { return Active(); }, 2000);
}

OtherWindow::~OtherWindow() {
  if (impl_->window != nullptr) DestroyWindow(impl_->window);
  // Lets the activation that passes to another window be handled before the test goes on.
  Drain();
}

bool OtherWindow::Active() const { return GetActiveWindow() == impl_->window; }

void OtherWindow::MoveTo(int left, int top, int width, int height) {
  MoveWindow(impl_->window, left, top, width, height, TRUE);
}

// ---------------------------------------------------------------- counters

struct ActivationCounter::Impl {
  // WM_ACTIVATE comes on losing activation as well, so only the gains are counted. The state is in
  // the low word; the high word tells whether the window is minimized.
  explicit Impl(HWND window) : counter(window, WM_ACTIVATE, [](WPARAM w) { return LOWORD(w) != WA_INACTIVE; }) {}
  MessageCounter counter;
};

ActivationCounter::ActivationCounter(const Form& form) : impl_(std::make_unique<Impl>(Native(form))) {}
ActivationCounter::~ActivationCounter() = default;
int ActivationCounter::Count() const { return impl_->counter.count; }

struct CloseCounter::Impl {
  // Counts requests to close, whether or not the form then closes.
  explicit Impl(HWND window) : counter(window, WM_CLOSE, nullptr) {}
  MessageCounter counter;
};

CloseCounter::CloseCounter(const Form& form) : impl_(std::make_unique<Impl>(Native(form))) {}
CloseCounter::~CloseCounter() = default;
int CloseCounter::Count() const { return impl_->counter.count; }

struct PaintCounter::Impl {
  // Captures force a repaint, so PixelAt or ShowsColour used while this counter lives can raise
  // the count too.
  explicit Impl(HWND window) : counter(window, WM_PAINT, nullptr) {}
  MessageCounter counter;
};

PaintCounter::PaintCounter(const Button& button) : impl_(std::make_unique<Impl>(Native(button))) {}
PaintCounter::~PaintCounter() = default;
int PaintCounter::Count() const { return impl_->counter.count; }

}  // namespace ui::testing
