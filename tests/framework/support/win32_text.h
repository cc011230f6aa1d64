// Small helpers of the Win32 test support: UTF-8 and UTF-16, the texts and
// classes of windows, the virtual keys, and what a text shows after the prefix rule of the
// standard controls ("&&" is one "&", "&x" underlines x).
#pragma once

#include <windows.h>

#include <string>

#include "tests/framework/support/probe.h"

namespace ui::testing::win32 {

inline std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

inline std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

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
