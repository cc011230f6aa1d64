// Form, Button and Label on plain Win32. The form is a top-level window of
// its own class, the buttons are BUTTON controls drawn through custom draw
// (so that their font colours show, themed or not), the labels are STATIC
// controls. Every text is plain: no prefix characters, no markup.
#include "framework/controls.h"

#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "framework/application.h"
#include "framework/backend.h"
#include "framework/win32/win32_impl.h"
#include "framework/win32/win32_support.h"

namespace ui {

namespace {

constexpr wchar_t kFormClass[] = L"XbtfPatchForm";
constexpr wchar_t kButtonProperty[] = L"XbtfPatchButton";

[[noreturn]] void ThrowLastError(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// Shows what escaped a window procedure in the error box: nothing unwinds
// through the system's code.
void ReportEscaped() noexcept {
  try {
    throw;
  } catch (const std::exception& error) {
    if (Application* app = detail::CurrentApplication()) app->ShowException(error);
  } catch (...) {
    if (Application* app = detail::CurrentApplication())
      app->ShowException(std::runtime_error("Unknown error"));
  }
}

// A button's window text: its caption with every '&' doubled. The button
// paints the caption itself (DT_NOPREFIX); accessibility tools read the
// window text with the prefix rule, and must find the caption, not an
// accelerator.
std::wstring ButtonWindowText(const std::string& caption) {
  std::wstring text;
  for (wchar_t c : win32::Wide(caption)) {
    text += c;
    if (c == L'&') text += L'&';
  }
  return text;
}

win32::FormImpl* FormOf(HWND hwnd) {
  return reinterpret_cast<win32::FormImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

win32::ButtonImpl* ButtonOf(HWND hwnd) {
  return static_cast<win32::ButtonImpl*>(GetPropW(hwnd, kButtonProperty));
}

RECT Scaled(const Bounds& b, UINT dpi) {
  const int left = win32::Scale(b.left, dpi);
  const int top = win32::Scale(b.top, dpi);
  return RECT{left, top, left + win32::Scale(b.width, dpi), top + win32::Scale(b.height, dpi)};
}

// Paints a push button: the themed face (or the classic frame), the caption
// in the button's font and font colour, and the focus rectangle.
LRESULT DrawButton(win32::ButtonImpl& button, const NMCUSTOMDRAW& draw) {
  if (draw.dwDrawStage != CDDS_PREPAINT) return CDRF_DODEFAULT;
  HDC dc = draw.hdc;
  RECT face = draw.rc;
  const bool disabled = (draw.uItemState & CDIS_DISABLED) != 0;
  const bool pressed = (draw.uItemState & CDIS_SELECTED) != 0 ||
                       (SendMessageW(button.hwnd, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
  const bool hot = (draw.uItemState & CDIS_HOT) != 0;
  RECT content = face;
  win32::FormImpl& form = detail::NativeAccess::Of(*button.owner);
  if (!form.button_theme_opened) {
    // One theme handle for every button of the form, until the theme changes.
    form.button_theme = OpenThemeData(button.hwnd, L"BUTTON");
    form.button_theme_opened = true;
  }
  if (HTHEME theme = static_cast<HTHEME>(form.button_theme)) {
    const int state = disabled ? PBS_DISABLED : pressed ? PBS_PRESSED : hot ? PBS_HOT : PBS_NORMAL;
    if (IsThemeBackgroundPartiallyTransparent(theme, BP_PUSHBUTTON, state))
      DrawThemeParentBackground(button.hwnd, dc, &face);
    DrawThemeBackground(theme, dc, BP_PUSHBUTTON, state, &face, nullptr);
    GetThemeBackgroundContentRect(theme, dc, BP_PUSHBUTTON, state, &face, &content);
  } else {
    DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    InflateRect(&content, -3, -3);
    if (pressed) OffsetRect(&content, 1, 1);
  }

  const Font font = button.own_font ? *button.own_font : button.owner->GetFont();
  HGDIOBJ old_font = SelectObject(dc, button.CurrentFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, disabled ? GetSysColor(COLOR_GRAYTEXT) : win32::ToColorRef(font.color));
  const std::wstring text = win32::Wide(button.caption);
  RECT text_rect = content;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &text_rect,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old_font);

  const LRESULT ui_state = SendMessageW(button.hwnd, WM_QUERYUISTATE, 0, 0);
  if ((draw.uItemState & CDIS_FOCUS) != 0 && (ui_state & UISF_HIDEFOCUS) == 0) {
    RECT focus = content;
    InflateRect(&focus, -1, -1);
    DrawFocusRect(dc, &focus);
  }
  return CDRF_SKIPDEFAULT;
}

// The focus goes to the control that held it when the form was left, else
// to the first button.
void FocusControl(win32::FormImpl& form) {
  HWND target = form.last_focus;
  if (target == nullptr || !IsWindow(target) || GetParent(target) != form.hwnd ||
      !IsWindowVisible(target) || !IsWindowEnabled(target)) {
    target = nullptr;
    for (Button* button : form.buttons) {
      HWND hwnd = detail::NativeAccess::Window(*button);
      if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
        target = hwnd;
        break;
      }
    }
  }
  if (target != nullptr) SetFocus(target);
}

LRESULT HandleFormMessage(win32::FormImpl& form, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client,
               form.background != nullptr ? form.background : GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, win32::ToColorRef(form.font.color));
      SetBkColor(dc, form.background != nullptr ? win32::ToColorRef(form.color) : GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(form.background != nullptr ? form.background
                                                                  : GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        if (Button* button = form.ButtonById(LOWORD(wparam))) {
          Handler handler = detail::NativeAccess::Of(*button).on_click;  // the handler may replace it
          if (handler) detail::RunGuarded(handler);
          return 0;
        }
      }
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->code == NM_CUSTOMDRAW) {
        if (win32::ButtonImpl* button = ButtonOf(header->hwndFrom); button != nullptr && button->owner != nullptr &&
                                                                detail::NativeAccess::Window(*button->owner) == hwnd)
          return DrawButton(*button, *reinterpret_cast<const NMCUSTOMDRAW*>(lparam));
      }
      break;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && GetParent(focus) == hwnd) form.last_focus = focus;
        return 0;
      }
      // While one of the program's dialogs is open or closing, the system
      // hands the focus back to this form: that is no activation.
      if (!win32::ModalScope::Open()) detail::FormActivated(*form.owner, form.on_activate);
      if (HIWORD(wparam) == 0 && IsWindow(hwnd)) FocusControl(form);
      return 0;
    case WM_SETFOCUS:
      FocusControl(form);
      return 0;
    case WM_CLOSE:
      // The default close: the window closes; for the main form the program ends.
      ShowWindow(hwnd, SW_HIDE);
      if (form.is_main) detail::RequestEnd(0);
      return 0;
    case WM_THEMECHANGED:
      form.CloseButtonTheme();
      break;
    case WM_DPICHANGED:
      form.ChangeDpi(LOWORD(wparam), reinterpret_cast<const RECT*>(lparam));
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  try {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      if (auto enable = reinterpret_cast<BOOL(WINAPI*)(HWND)>(reinterpret_cast<void*>(
              GetProcAddress(GetModuleHandleW(L"user32.dll"), "EnableNonClientDpiScaling"))))
        enable(hwnd);
    }
    win32::FormImpl* form = FormOf(hwnd);
    if (form == nullptr || form->hwnd == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    return HandleFormMessage(*form, hwnd, message, wparam, lparam);
  } catch (...) {
    ReportEscaped();
    return 0;
  }
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  win32::ButtonImpl* button = ButtonOf(hwnd);
  if (button == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  try {
    if (message == WM_KEYDOWN && wparam == VK_TAB && (GetKeyState(VK_CONTROL) & 0x8000) == 0) {
      detail::NativeAccess::Of(*button->owner).MoveFocus(hwnd, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
      return 0;
    }
    if (message == WM_KEYDOWN && wparam == VK_RETURN) {
      // Enter presses the focused button (no repeat while it is held down).
      if ((lparam & (1 << 30)) == 0)
        SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(button->id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwnd));
      return 0;
    }
    if (message == WM_CHAR && (wparam == L'\t' || wparam == L'\r')) return 0;
    return CallWindowProcW(button->base_proc, hwnd, message, wparam, lparam);
  } catch (...) {
    ReportEscaped();
    return 0;
  }
}

void RegisterFormClass() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = FormProc;
    window_class.hInstance = win32::ProgramInstance();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = static_cast<HICON>(LoadImageW(win32::ProgramInstance(), L"MAINICON", IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXICON),
                                                       GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    window_class.hIconSm = static_cast<HICON>(LoadImageW(win32::ProgramInstance(), L"MAINICON", IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    if (window_class.hIcon == nullptr) window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.lpszClassName = kFormClass;
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      ThrowLastError("RegisterClassExW");
    return true;
  }();
  (void)registered;
}

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_APPWINDOW;

}  // namespace

// ---------------------------------------------------------------- Form

Form::Impl::~Impl() {
  if (hwnd != nullptr) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // no more messages to this object
    if (win32::MainWindow() == hwnd) win32::SetMainWindow(nullptr);
    DestroyWindow(hwnd);
  }
  CloseButtonTheme();
  if (hfont != nullptr) DeleteObject(hfont);
  if (background != nullptr) DeleteObject(background);
}

void Form::Impl::CloseButtonTheme() {
  if (button_theme != nullptr) CloseThemeData(static_cast<HTHEME>(button_theme));
  button_theme = nullptr;
  button_theme_opened = false;
}

void Form::Impl::ApplyFonts() {
  for (Button* button : buttons) {
    win32::ButtonImpl& impl = detail::NativeAccess::Of(*button);
    SendMessageW(impl.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(impl.CurrentFont()), TRUE);
  }
  for (Label* label : labels) {
    win32::LabelImpl& impl = detail::NativeAccess::Of(*label);
    SendMessageW(impl.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(hfont), TRUE);
    impl.FitToText();
  }
}

void Form::Impl::LayoutControls() {
  for (Button* button : buttons) {
    win32::ButtonImpl& impl = detail::NativeAccess::Of(*button);
    const RECT r = Scaled(impl.bounds, dpi);
    SetWindowPos(impl.hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (Label* label : labels) detail::NativeAccess::Of(*label).FitToText();
}

void Form::Impl::ApplyOuterSize() {
  if (!outer_size || IsIconic(hwnd) || IsZoomed(hwnd)) return;
  // What the controls occupy now.
  int needed_width = 0, needed_height = 0;
  auto occupy = [&](HWND child) {
    RECT r;
    if (!GetWindowRect(child, &r)) return;
    MapWindowPoints(HWND_DESKTOP, hwnd, reinterpret_cast<POINT*>(&r), 2);
    needed_width = std::max<int>(needed_width, r.right);
    needed_height = std::max<int>(needed_height, r.bottom);
  };
  for (Button* button : buttons) occupy(detail::NativeAccess::Window(*button));
  for (Label* label : labels) occupy(detail::NativeAccess::Window(*label));

  RECT frame{0, 0, 0, 0};
  win32::AdjustRectForDpi(frame, kFormStyle, kFormExStyle, dpi);
  const int frame_width = frame.right - frame.left;
  const int frame_height = frame.bottom - frame.top;
  const int client_width =
      std::max({win32::Scale(static_cast<int>(outer_size->cx), dpi) - frame_width, needed_width, 0});
  const int client_height =
      std::max({win32::Scale(static_cast<int>(outer_size->cy), dpi) - frame_height, needed_height, 0});
  SetWindowPos(hwnd, nullptr, 0, 0, client_width + frame_width, client_height + frame_height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::Impl::ChangeDpi(UINT new_dpi, const RECT* suggested) {
  if (new_dpi == 0) return;
  dpi = new_dpi;
  CloseButtonTheme();
  HFONT old = hfont;
  hfont = win32::CreateUiFont(font, dpi);
  for (Button* button : buttons) detail::NativeAccess::Of(*button).RecreateFont();
  ApplyFonts();
  if (old != nullptr) DeleteObject(old);
  LayoutControls();
  if (suggested != nullptr)
    SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  ApplyOuterSize();
  RedrawWindow(hwnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void Form::Impl::MoveFocus(HWND from, bool backwards) {
  std::vector<HWND> stops;
  for (Button* button : buttons) {
    HWND hwnd_button = detail::NativeAccess::Window(*button);
    if (IsWindowVisible(hwnd_button) && IsWindowEnabled(hwnd_button)) stops.push_back(hwnd_button);
  }
  if (stops.empty()) return;
  const auto at = std::find(stops.begin(), stops.end(), from);
  std::size_t index = at == stops.end() ? 0 : static_cast<std::size_t>(at - stops.begin());
  if (at != stops.end())
    index = backwards ? (index + stops.size() - 1) % stops.size() : (index + 1) % stops.size();
  SetFocus(stops[index]);
  // The focus was moved by the keyboard: show its rectangle.
  SendMessageW(hwnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

Button* Form::Impl::ButtonById(int id) const {
  for (Button* button : buttons)
    if (detail::NativeAccess::Of(*button).id == id) return button;
  return nullptr;
}

Form::Form() : impl_(std::make_unique<Impl>()) {
  RegisterFormClass();
  impl_->owner = this;
  HWND hwnd = CreateWindowExW(kFormExStyle, kFormClass, L"", kFormStyle, 0, 0, 643, 472, nullptr, nullptr,
                              win32::ProgramInstance(), impl_.get());
  if (hwnd == nullptr) ThrowLastError("CreateWindowExW");
  impl_->hwnd = hwnd;
  impl_->dpi = win32::DpiOf(hwnd);
  impl_->hfont = win32::CreateUiFont(impl_->font, impl_->dpi);
}

Form::~Form() { detail::FormDestroyed(this); }

void Form::SetCaption(const std::string& caption) {
  impl_->caption = caption;
  win32::SetWindowTextUtf8(impl_->hwnd, caption);
}

std::string Form::Caption() const { return impl_->caption; }

void Form::SetOuterSize(int width, int height) {
  impl_->outer_size = SIZE{std::max(0, width), std::max(0, height)};
  impl_->ApplyOuterSize();
}

void Form::SetColor(Color color) {
  impl_->color = color;
  HBRUSH brush = CreateSolidBrush(win32::ToColorRef(color));
  if (brush == nullptr) ThrowLastError("CreateSolidBrush");
  if (impl_->background != nullptr) DeleteObject(impl_->background);
  impl_->background = brush;
  RedrawWindow(impl_->hwnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void Form::SetFont(const Font& font) {
  HFONT created = win32::CreateUiFont(font, impl_->dpi);
  if (created == nullptr) ThrowLastError("CreateFontIndirectW");
  impl_->font = font;
  if (impl_->hfont != nullptr) DeleteObject(impl_->hfont);
  impl_->hfont = created;
  impl_->ApplyFonts();
}

Font Form::GetFont() const { return impl_->font; }

void Form::OnActivate(Handler handler) { impl_->on_activate = std::move(handler); }

void Form::Show() {
  HWND hwnd = impl_->hwnd;
  if (!IsIconic(hwnd) && !IsZoomed(hwnd)) {
    impl_->ApplyOuterSize();
    win32::CentreOnMonitor(hwnd);
  }
  // The main form's first showing follows what the program was started with
  // (normal, maximised or minimised).
  const bool first_main = impl_->is_main && !impl_->shown_once;
  impl_->shown_once = true;
  ShowWindow(hwnd, first_main ? SW_SHOWDEFAULT : (IsIconic(hwnd) ? SW_RESTORE : SW_SHOW));
  if (!IsIconic(hwnd)) {
    SetForegroundWindow(hwnd);
    SetActiveWindow(hwnd);
  }
  UpdateWindow(hwnd);
}

void Form::Close() { SendMessageW(impl_->hwnd, WM_CLOSE, 0, 0); }

// ---------------------------------------------------------------- Button

Button::Impl::~Impl() {
  if (own_hfont != nullptr) DeleteObject(own_hfont);
}

HFONT Button::Impl::CurrentFont() const {
  return own_hfont != nullptr ? own_hfont : detail::NativeAccess::Of(*owner).hfont;
}

void Button::Impl::RecreateFont() {
  if (!own_font) return;
  HFONT created = win32::CreateUiFont(*own_font, detail::NativeAccess::Of(*owner).dpi);
  if (created == nullptr) ThrowLastError("CreateFontIndirectW");
  if (own_hfont != nullptr) DeleteObject(own_hfont);
  own_hfont = created;
}

Button::Button(Form& owner, std::string name, Bounds bounds, std::string caption)
    : name_(std::move(name)), impl_(std::make_unique<Impl>()) {
  win32::FormImpl& form = *owner.impl_;
  impl_->owner = &owner;
  impl_->id = form.next_id++;
  impl_->bounds = bounds;
  impl_->caption = caption;
  const RECT r = Scaled(bounds, form.dpi);
  HWND hwnd = CreateWindowExW(0, L"BUTTON", ButtonWindowText(caption).c_str(),
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, form.hwnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(impl_->id)),
                              win32::ProgramInstance(), nullptr);
  if (hwnd == nullptr) ThrowLastError("CreateWindowExW(BUTTON)");
  impl_->hwnd = hwnd;
  SetPropW(hwnd, kButtonProperty, impl_.get());
  impl_->base_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ButtonProc)));
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(form.hfont), FALSE);
  form.buttons.push_back(this);
}

Button::~Button() {
  win32::FormImpl& form = *impl_->owner->impl_;
  form.buttons.erase(std::remove(form.buttons.begin(), form.buttons.end(), this), form.buttons.end());
  HWND hwnd = impl_->hwnd;
  if (hwnd != nullptr && IsWindow(hwnd)) {
    if (form.last_focus == hwnd) form.last_focus = nullptr;
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(impl_->base_proc));
    RemovePropW(hwnd, kButtonProperty);
    DestroyWindow(hwnd);
  }
}

void Button::SetCaption(const std::string& caption) {
  impl_->caption = caption;
  SetWindowTextW(impl_->hwnd, ButtonWindowText(caption).c_str());
  // Painted now, also when a long handler follows.
  InvalidateRect(impl_->hwnd, nullptr, TRUE);
  UpdateWindow(impl_->hwnd);
}

std::string Button::Caption() const { return impl_->caption; }

Bounds Button::GetBounds() const {
  RECT r;
  if (!GetWindowRect(impl_->hwnd, &r)) return {};
  MapWindowPoints(HWND_DESKTOP, GetParent(impl_->hwnd), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void Button::SetFont(const Font& font) {
  const std::optional<Font> previous = impl_->own_font;
  impl_->own_font = font;
  try {
    impl_->RecreateFont();
  } catch (...) {
    impl_->own_font = previous;
    throw;
  }
  SendMessageW(impl_->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(impl_->own_hfont), TRUE);
}

Font Button::GetFont() const { return impl_->own_font ? *impl_->own_font : impl_->owner->GetFont(); }

void Button::OnClick(Handler handler) { impl_->on_click = std::move(handler); }

void Button::Click() {
  // The same way as a person's click: the notification to the form.
  SendMessageW(GetParent(impl_->hwnd), WM_COMMAND, MAKEWPARAM(impl_->id, BN_CLICKED),
               reinterpret_cast<LPARAM>(impl_->hwnd));
}

bool Button::Focused() const { return impl_->hwnd != nullptr && GetFocus() == impl_->hwnd; }

// ---------------------------------------------------------------- Label

void Label::Impl::FitToText() {
  win32::FormImpl& form = detail::NativeAccess::Of(*owner);
  HDC dc = GetDC(hwnd);
  if (dc == nullptr) return;
  HGDIOBJ old_font = SelectObject(dc, form.hfont);
  const std::wstring text = win32::Wide(caption);
  SIZE extent{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old_font);
  ReleaseDC(hwnd, dc);
  SetWindowPos(hwnd, nullptr, win32::Scale(bounds.left, form.dpi), win32::Scale(bounds.top, form.dpi),
               extent.cx, std::max<LONG>(extent.cy, metrics.tmHeight), SWP_NOZORDER | SWP_NOACTIVATE);
}

Label::Label(Form& owner, std::string name, Bounds bounds, std::string caption)
    : name_(std::move(name)), impl_(std::make_unique<Impl>()) {
  win32::FormImpl& form = *owner.impl_;
  impl_->owner = &owner;
  impl_->bounds = bounds;
  impl_->caption = caption;
  const RECT r = Scaled(bounds, form.dpi);
  HWND hwnd = CreateWindowExW(0, L"STATIC", win32::Wide(caption).c_str(),
                              WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, form.hwnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(form.next_id++)),
                              win32::ProgramInstance(), nullptr);
  if (hwnd == nullptr) ThrowLastError("CreateWindowExW(STATIC)");
  impl_->hwnd = hwnd;
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(form.hfont), FALSE);
  form.labels.push_back(this);
  impl_->FitToText();
}

Label::~Label() {
  win32::FormImpl& form = *impl_->owner->impl_;
  form.labels.erase(std::remove(form.labels.begin(), form.labels.end(), this), form.labels.end());
  if (impl_->hwnd != nullptr && IsWindow(impl_->hwnd)) DestroyWindow(impl_->hwnd);
}

void Label::SetCaption(const std::string& caption) {
  impl_->caption = caption;
  win32::SetWindowTextUtf8(impl_->hwnd, caption);
  impl_->FitToText();  // sized to the text; left and top stay
  InvalidateRect(impl_->hwnd, nullptr, TRUE);
  UpdateWindow(impl_->hwnd);
}

std::string Label::Caption() const { return impl_->caption; }

Bounds Label::GetBounds() const {
  RECT r;
  if (!GetWindowRect(impl_->hwnd, &r)) return {};
  MapWindowPoints(HWND_DESKTOP, GetParent(impl_->hwnd), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace ui
