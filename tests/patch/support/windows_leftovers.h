// What a Windows test makes where it outlives the test program (the
// temporary folder, Program Files and the registry of a Wine prefix that is
// kept between runs): names that no other run uses, and the removal of what
// a killed run left behind.
#pragma once

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace patch::testing {

// "<process id>-<16 hexadecimal digits from std::random_device>": Wine gives
// out the same process ids run after run, so the id alone names the folder
// or key of an earlier run.
inline std::wstring UniqueSuffix() {
  std::random_device entropy;
  const unsigned long long value = (static_cast<unsigned long long>(entropy()) << 32U) | entropy();
  wchar_t digits[17] = {};
  std::swprintf(digits, 17, L"%016llx", value);
  return std::to_wstring(GetCurrentProcessId()) + L"-" + digits;
}

// Removes `path` with everything under it, read-only files included (Windows
// deletes no file that has the read-only attribute: it is cleared first).
// True when nothing is left at `path`.
inline bool RemoveTree(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(path, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  error.clear();
  fs::remove_all(path, error);
  return !error && !fs::exists(path, error) && !error;
}

}  // namespace patch::testing
