// Helpers shared by the framework's Win32 code.
#include "framework/win32/win32_support.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "framework/application.h"
#include "framework/controls.h"
#include "framework/rules.h"
#include "framework/win32/win32_callbacks.h"

namespace ui::win32 {

namespace {

// Gives the Win32 windows and controls text conversion, error reporting, dpi handling, fonts and
// placement as free functions. User32 functions that some systems lack are looked up at run time
// through UserFunction, and callers must cope with a null result. Wide and Narrow mend broken text
// first where the system would not replace it. CreateUiFont combines the scaled height with a face
// from InstalledFace, which keeps its look-ups. The main window handle is shared state:
// SetMainWindow stores it, and DialogOwner falls back on it.
HWND main_window = nullptr;

// F must match the real signature, since the cast checks nothing. GetModuleHandleW adds no
// reference to the module, so there is nothing to free.
template <class F>
F UserFunction(const char* name) noexcept {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  // Through void (*)(), the type GCC's -Wcast-function-type accepts for any
  // function: a cast from one function pointer type to another is exact,
  // one through void* is only conditionally supported.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

using SetContextFn = BOOL(WINAPI*)(HANDLE);
using SetAwareFn = BOOL(WINAPI*)();
using DpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// DPI_AWARENESS_CONTEXT values.
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
const HANDLE kPerMonitorAware = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));

// Being called at all is the answer: `found` carries the address of FaceInstalled's flag, and
// returning 0 ends the enumeration at the first match.
int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) noexcept {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FaceInstalled(const std::wstring& face) {
  // lfFaceName holds LF_FACESIZE characters including the terminator. copy() writes no terminator,
  // so the name must leave at least one of the zeros from `query{}` in place.
  if (face.empty() || face.size() >= LF_FACESIZE) return false;
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  face.copy(query.lfFaceName, face.size());
  bool found = false;
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return false;
  EnumerateFontFamilies(dc, &query, FaceFound, reinterpret_cast<LPARAM>(&found));
  ReleaseDC(nullptr, dc);
  return found;
}

// WC_ERR_INVALID_CHARS (Windows Vista and later; the headers for Windows
// XP do not name it).
constexpr DWORD kWcErrInvalidChars = 0x00000080;

std::atomic<bool> xp_text_forced{false};

// Whether the system replaces broken text in its UTF-8 conversions: Windows
// Vista and later know WC_ERR_INVALID_CHARS (and replace without it);
// Windows XP refuses the flag with ERROR_INVALID_FLAGS.
bool SystemReplacesBrokenText() noexcept {
  // The probe runs once: "a" converts to one byte where the flag is known, and the call returns 0
  // where it is refused. The forced flag stays outside the static, so a test can switch it after
  // the probe.
  static const bool replaces = [] {
    char out[4];
    return WideCharToMultiByte(CP_UTF8, kWcErrInvalidChars, L"a", 1, out, sizeof out, nullptr, nullptr) == 1;
  }();
  return replaces && !xp_text_forced.load();
}

}  // namespace

void ForceXpTextConversion(bool force) noexcept { xp_text_forced.store(force); }

// Copies ASCII and well-formed sequences and puts one U+FFFD for each ill-formed part. E2 82 41
// becomes U+FFFD and "A": E2 wants two continuation bytes, takes 82 and stops at 41. E0 80 becomes
// two U+FFFD, because 80 is below the A0 that E0 requires and is then judged as a lead itself.
std::string MendedUtf8(std::string_view text) {
  std::string mended;
  mended.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      mended += text[i++];
      continue;
    }
    int follow = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      follow = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      follow = 2;
      // E0 with a smaller second byte would be an overlong form of a value below U+0800; ED with
      // one above 9F would be a surrogate, as ED A0 80 is U+D800.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      follow = 3;
      // F0 80 to F0 8F would be overlong forms of values below U+10000, and F4 90 would begin at
      // U+110000, past the last code point.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t end = i + 1;
    int taken = 0;
    while (taken < follow && end < text.size()) {
      const auto next = static_cast<unsigned char>(text[end]);
      if (next < (taken == 0 ? low : 0x80) || next > (taken == 0 ? high : 0xBF)) break;
      ++taken;
      ++end;
    }
    // Without the test for follow > 0, a byte that starts no sequence (80 to C1, F5 to FF) would
    // pass as complete, since taken and follow are both 0.
    if (follow > 0 && taken == follow) {
      mended.append(text.substr(i, end - i));
    } else {
      mended += "\xEF\xBF\xBD";  // U+FFFD
    }
    // The byte that broke a sequence is not skipped but examined next as a lead. `end` is at least
    // i + 1, so the loop always advances.
    i = end;
  }
  return mended;
}

// Replaces unit for unit, so the length stays the same. D83D D83D DE00 becomes FFFD D83D DE00: the
// first high surrogate has no low one after it, the second has.
std::wstring MendedUtf16(std::wstring_view text) {
  std::wstring mended(text);
  for (std::size_t i = 0; i < mended.size(); ++i) {
    if (IS_HIGH_SURROGATE(mended[i]) && i + 1 < mended.size() && IS_LOW_SURROGATE(mended[i + 1])) {
      ++i;  // a pair
    } else if (IS_HIGH_SURROGATE(mended[i]) || IS_LOW_SURROGATE(mended[i])) {
      mended[i] = L'\uFFFD';
    }
  }
  return mended;
}

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  std::string mended;
  if (!SystemReplacesBrokenText()) {
    mended = MendedUtf8(text);
    // `text` now views `mended`, which is declared outside this block so that it outlives both
    // conversion calls.
    text = mended;
  }
  const int size = static_cast<int>(text.size());
  // The first call only measures, the second fills. With an explicit size no terminator is
  // counted, and embedded nulls are converted like other characters.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  std::wstring mended;
  if (!SystemReplacesBrokenText()) {
    mended = MendedUtf16(text);
    text = mended;
  }
  const int size = static_cast<int>(text.size());
  // The last two arguments must be null for CP_UTF8, otherwise the call fails.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// Call it directly after the function that failed: another API call in between can overwrite the
// thread's last error.
void ThrowLastError(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

void ReportEscaped() noexcept {
  try {
    try {
      // Rethrows the exception being handled so that its type can be told apart; with none in
      // progress this would end the program. The outer try catches what showing the error throws
      // in turn.
      throw;
    } catch (const std::exception& error) {
      Application::Instance().ShowException(error);
    } catch (...) {
      Application::Instance().ShowException(std::runtime_error("Unknown error"));
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): nothing may leave a noexcept function
    // No application: nobody to show it to.
  }
}

void EnableDpiAwareness() noexcept {
  if (auto set_context = UserFunction<SetContextFn>("SetProcessDpiAwarenessContext")) {
    // Best mode first: a system can have the function yet refuse v2. If both contexts are refused,
    // the system-wide call below is still tried.
    if (set_context(kPerMonitorAwareV2) || set_context(kPerMonitorAware)) return;
  }
  if (auto set_aware = UserFunction<SetAwareFn>("SetProcessDPIAware")) set_aware();
}

// Asks the window, then the screen, then settles for 96, so the result is never 0. GetDpiForWindow
// itself returns 0 for an invalid handle.
UINT DpiOf(HWND hwnd) noexcept {
  static const auto dpi_for_window = UserFunction<DpiForWindowFn>("GetDpiForWindow");
  if (hwnd != nullptr && dpi_for_window != nullptr) {
    const UINT dpi = dpi_for_window(hwnd);
    if (dpi != 0) return dpi;
  }
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return 96;
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

void AdjustRectForDpi(RECT& rect, DWORD style, DWORD ex_style, UINT dpi) noexcept {
  static const auto adjust = UserFunction<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  if (adjust != nullptr && adjust(&rect, style, FALSE, ex_style, dpi)) return;
  // The fallback cannot take `dpi` into account. FALSE in both calls means that the window has no
  // menu bar.
  AdjustWindowRectEx(&rect, style, FALSE, ex_style);
}

void EnableNonClientScaling(HWND hwnd) noexcept {
  using EnableFn = BOOL(WINAPI*)(HWND);
  if (auto enable = UserFunction<EnableFn>("EnableNonClientDpiScaling")) enable(hwnd);
}

namespace {

// The face to ask GDI for: the first installed candidate, else `face` as
// it is. The fonts installed do not change while the program runs: one
// look-up per face and kind of dpi.
std::wstring InstalledFace(const std::string& face, UINT dpi) {
  static std::map<std::pair<std::string, bool>, std::wstring> known;
  // Only whether dpi exceeds 96 enters the key, so 120 and 144 dpi share one entry. This relies on
  // rules::FaceCandidates drawing no finer distinction.
  const std::pair<std::string, bool> key{face, dpi > 96};
  if (const auto found = known.find(key); found != known.end()) return found->second;
  std::wstring result = Wide(face);
  for (const std::string& candidate : rules::FaceCandidates(face, static_cast<int>(dpi))) {
    const std::wstring wide = Wide(candidate);
    if (FaceInstalled(wide)) {
      result = wide;
      break;
    }
  }
  known.emplace(key, result);
  return result;
}

}  // namespace

HFONT CreateUiFont(const Font& font, UINT dpi) {
  LOGFONTW spec{};
  // A negative height asks GDI for character height, a positive one for cell height. 13 pixels at
  // 144 dpi give 19.5, which MulDiv rounds to 20, so lfHeight is -20. At least 1 is kept because 0
  // would select a default height.
  spec.lfHeight = -std::max(1, Scale(font.pixel_height, dpi));  // character height
  spec.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  spec.lfUnderline = font.underline ? TRUE : FALSE;
  spec.lfCharSet = DEFAULT_CHARSET;
  spec.lfOutPrecision = OUT_DEFAULT_PRECIS;
  spec.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  spec.lfQuality = DEFAULT_QUALITY;
  spec.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
  const std::wstring face = InstalledFace(font.face, dpi);
  // A face that InstalledFace returns unmatched may be too long; it is cut to leave room for the
  // terminator.
  face.copy(spec.lfFaceName, std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
  return CreateFontIndirectW(&spec);
}

RECT MonitorRectOf(HWND hwnd) noexcept {
  HMONITOR monitor = hwnd != nullptr ? MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY)
                                     : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  // GetMonitorInfoW fails unless cbSize is set beforehand.
  info.cbSize = sizeof info;
  if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) return info.rcMonitor;
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void CentreOnMonitor(HWND hwnd) noexcept {
  RECT window{};
  if (!GetWindowRect(hwnd, &window)) return;
  const RECT area = MonitorRectOf(hwnd);
  // The offset is relative to the monitor, so its own origin is added: on a monitor that starts at
  // 1920, an offset of 560 gives 2480.
  const int left = area.left + rules::CentredOrigin(area.right - area.left, window.right - window.left);
  const int top = area.top + rules::CentredOrigin(area.bottom - area.top, window.bottom - window.top);
  SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND DialogOwner() noexcept {
  HWND active = GetActiveWindow();
  // A disabled window is passed over, as one already is while a box it owns is open.
  // GetActiveWindow sees only windows of the calling thread.
  if (active != nullptr && IsWindowVisible(active) && IsWindowEnabled(active)) return active;
  if (main_window != nullptr && IsWindowVisible(main_window)) return main_window;
  return nullptr;
}

HINSTANCE ProgramInstance() noexcept { return GetModuleHandleW(nullptr); }

HWND MainWindow() noexcept { return main_window; }
// Stores the handle without owning it. Win32Window's destructor clears it before destroying the
// window, if it is still the main one.
void SetMainWindow(HWND hwnd) noexcept { main_window = hwnd; }

}  // namespace ui::win32
