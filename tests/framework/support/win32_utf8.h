// UTF-8 and UTF-16 for the Windows test code: the window tests' support,
// the child processes of process.cpp and the end-to-end tests' window-tree
// probe (tests/e2e-wine/probe.cpp, built alone by tests/e2e-wine/build-tools),
// so it needs nothing but <windows.h> and the standard library.
// An ill-formed sequence comes out as Windows' conversion makes it (U+FFFD);
// these helpers report no failure.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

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

}  // namespace ui::testing::win32
