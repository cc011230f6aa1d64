// Whole files written and read through the Windows API itself, beside the
// save file under test: what another program does to X0.SAV.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace patch::testing {

// Creates (or replaces) `path` with `bytes`; a failure fails the test.
inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "create failed: " << GetLastError();
  DWORD written = 0;
  const BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  ASSERT_TRUE(ok && written == bytes.size());
}

// Every byte of `path`, read while others may read and write it; empty
// when it cannot be read whole.
inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::filesystem::file_size(path)));
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  DWORD got = 0;
  const BOOL ok = bytes.empty() || ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(h);
  if (!ok || got != bytes.size()) return {};
  return bytes;
}

}  // namespace patch::testing
