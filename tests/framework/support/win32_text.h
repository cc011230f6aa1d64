// Small helpers of the Win32 test support: the texts and classes of
// windows (UTF-8 and UTF-16: win32_utf8.h), the virtual keys, and what a text shows after the prefix rule of the
// standard controls ("&&" is one "&", "&x" underlines x).
#pragma once

#include <windows.h>

#include <string>

#include "tests/framework/support/probe.h"
#include "tests/framework/support/win32_utf8.h"

namespace ui::testing::win32 {

inline std::wstring WideText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

inline std::string Text(HWND window) { return Narrow(WideText(window)); }

inline std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

inline LONG_PTR StyleOf(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }

// The text as a standard control draws it without DT_NOPREFIX.
inline std::string ShownWithPrefixRule(const std::wstring& text, bool* accelerator) {
  std::wstring shown;
  bool marked = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != L'&') marked = true;
    } else if (text[i] == L'&') {
      continue;  // a last lone '&' shows nothing
    }
    shown += text[i];
  }
  if (accelerator != nullptr) *accelerator = marked;
  return Narrow(shown);
}

// The virtual-key code of a key the tests press.
inline UINT VirtualKey(Key key) {
  switch (key) {
    case Key::kTab:
      return VK_TAB;
    case Key::kSpace:
      return VK_SPACE;
    case Key::kReturn:
      return VK_RETURN;
    case Key::kEscape:
      return VK_ESCAPE;
  }
  return 0;
}

}  // namespace ui::testing::win32
