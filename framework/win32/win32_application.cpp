// The toolkit on Win32: DPI awareness, common controls, the message loop,
// the boxes; the program's path and lower-casing.
#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "framework/backend.h"
#include "framework/controls.h"
#include "framework/dialogs.h"
#include "framework/win32/win32_dialogs.h"
#include "framework/win32/win32_impl.h"
#include "framework/win32/win32_support.h"

namespace ui {

namespace {

// Runs the framework on Win32 and supplies the program's path and a lower-casing helper. Start
// creates the one toolkit object, whose constructor turns on DPI awareness before anything creates
// a window. Windows come from OpenWindow and boxes from the dialog service it owns. RunLoop then
// dispatches this thread's messages until QuitLoop posts WM_QUIT, and returns the code given
// there. ProgramPath and LowerCaseAfterFirst don't use that object.
class Win32Application final : public backend::NativeApplication {
 public:
  Win32Application() {
    win32::EnableDpiAwareness();
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES;  // buttons, labels and the query's field
    InitCommonControlsEx(&controls);
  }

  std::unique_ptr<backend::NativeWindow> OpenWindow(backend::WindowEvents& events, const Font& font) override {
    return std::make_unique<win32::Win32Window>(events, font);
  }

  int RunLoop() override {
    MSG message;
    for (;;) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      // 0 means WM_QUIT, whose wParam carries the code passed to PostQuitMessage. BOOL is an int,
      // so the error value -1 needs its own test; treated as true, it would dispatch a message
      // that was never filled in.
      if (got == 0) return static_cast<int>(message.wParam);
      if (got == -1) return 0;
      TranslateMessage(&message);
      DispatchMessageW(&message);  // every window procedure catches what its handlers throw
    }
  }

  void QuitLoop(int code) noexcept override { PostQuitMessage(code); }

  DialogService& Dialogs() noexcept override { return dialogs_; }

 private:
  Win32DialogService dialogs_;
};

}  // namespace

std::unique_ptr<backend::NativeApplication> backend::Start(int&, char**) {
  return std::make_unique<Win32Application>();
}

std::string backend::ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that doesn't fit is cut and the returned length equals the buffer size, so only a
    // smaller length proves the path complete. Otherwise the buffer doubles, from 260 to 520 and
    // so on.
    if (length < path.size()) {
      path.resize(length);
      return win32::Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> backend::LowerCaseAfterFirst(const std::string& text) {
  // MultiByteToWideChar fails on a length of 0, which would make an empty text look like invalid
  // UTF-8 below.
  if (text.empty()) return text;
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;  // not UTF-8
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  // A first character outside the Basic Multilingual Plane takes two UTF-16 units, and both must
  // be skipped to leave it whole. "ABC" becomes "Abc"; a text of one character is left as it is.
  const std::size_t first = IS_HIGH_SURROGATE(wide[0]) && wide.size() > 1 ? 2 : 1;
  if (wide.size() > first) CharLowerBuffW(wide.data() + first, static_cast<DWORD>(wide.size() - first));
  return win32::Narrow(wide);
}

}  // namespace ui
