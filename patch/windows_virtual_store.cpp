// The VirtualStore lookup: the pure mapping from a path to its copy's path,
// and the Windows calls that name the folders and look for the copy.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "patch/windows_virtual_store.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace patch {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

wchar_t UpperAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// A path of the form "X:\a\b": its drive letter (upper case) and its
// components, with empty and "." components dropped and ".." taking the
// component before it away, as Windows reads a full path.
struct DrivePath {
  wchar_t drive;
  std::vector<std::wstring> parts;
};

// The path's drive and components; nothing for every other form: relative,
// drive-relative ("C:x"), network ("\\server\share"), long or device paths
// ("\\?\C:\", "\\.\C:\").
std::optional<DrivePath> ParseDrivePath(const std::wstring& path) {
  if (path.size() < 3 || !IsAsciiLetter(path[0]) || path[1] != L':' || !IsSeparator(path[2])) {
    return std::nullopt;
  }
  DrivePath result{UpperAscii(path[0]), {}};
  size_t begin = 3;
  while (begin <= path.size()) {
    size_t end = begin;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::wstring part = path.substr(begin, end - begin);
    if (part == L"..") {
      if (!result.parts.empty()) result.parts.pop_back();
    } else if (!part.empty() && part != L".") {
      result.parts.push_back(std::move(part));
    }
    begin = end + 1;
  }
  return result;
}

// Two file names as the file system compares them: ordinal, ignoring case.
bool SameName(const std::wstring& a, const std::wstring& b) {
  constexpr size_t kMax = static_cast<size_t>(std::numeric_limits<int>::max());
  if (a.size() > kMax || b.size() > kMax) return false;
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// `path` lies in `folder` or is `folder`; a folder that is a drive's root
// holds no virtualized path.
bool Below(const DrivePath& path, const DrivePath& folder) {
  if (folder.parts.empty() || path.drive != folder.drive) return false;
  if (path.parts.size() < folder.parts.size()) return false;
  for (size_t i = 0; i < folder.parts.size(); ++i) {
    if (!SameName(path.parts[i], folder.parts[i])) return false;
  }
  return true;
}

struct CoTaskMemDeleter {
  void operator()(wchar_t* p) const noexcept { CoTaskMemFree(p); }
};

// The known folder's path; empty when the system names none.
std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  std::unique_ptr<wchar_t, CoTaskMemDeleter> path(raw);  // freed also on failure
  if (FAILED(result) || path == nullptr) return std::wstring();
  return std::wstring(path.get());
}

// The long form of an existing `path`; `path` itself when it has none.
std::wstring LongPath(const std::wstring& path) {
  const DWORD need = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (need == 0) return path;
  std::wstring result(need, L'\0');
  const DWORD got = GetLongPathNameW(path.c_str(), result.data(), need);
  if (got == 0 || got >= need) return path;
  result.resize(got);
  return result;
}

}  // namespace

std::wstring VirtualStoreCandidate(const std::wstring& full_path,
                                   const VirtualizedFolders& folders) {
  const std::optional<DrivePath> path = ParseDrivePath(full_path);
  if (!path) return std::wstring();
  std::wstring store = folders.local_app_data;
  while (!store.empty() && IsSeparator(store.back())) store.pop_back();
  if (store.empty()) return std::wstring();

  bool redirected = false;
  for (const std::wstring& protected_folder : folders.protected_folders) {
    const std::optional<DrivePath> folder = ParseDrivePath(protected_folder);
    if (folder && Below(*path, *folder)) {
      redirected = true;
      break;
    }
  }
  if (!redirected) return std::wstring();

  store += L"\\VirtualStore";
  for (const std::wstring& part : path->parts) {
    store += L'\\';
    store += part;
  }
  return store;
}

VirtualizedFolders SystemVirtualizedFolders() {
  VirtualizedFolders folders;
  const KNOWNFOLDERID* const ids[] = {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
                                       &FOLDERID_Windows, &FOLDERID_ProgramData};
  for (const KNOWNFOLDERID* id : ids) {
    std::wstring folder = KnownFolder(*id);
    if (!folder.empty()) folders.protected_folders.push_back(std::move(folder));
  }
  folders.local_app_data = KnownFolder(FOLDERID_LocalAppData);
  return folders;
}

std::wstring VirtualStoreCopy(const std::wstring& name) {
  if (name.empty()) return std::wstring();
  const DWORD need = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (need == 0) return std::wstring();
  std::wstring full(need, L'\0');
  wchar_t* file_part = nullptr;
  const DWORD got = GetFullPathNameW(name.c_str(), need, full.data(), &file_part);
  if (got == 0 || got >= need || file_part == nullptr) return std::wstring();
  const size_t split = static_cast<size_t>(file_part - full.data());
  full.resize(got);
  std::wstring folder = LongPath(full.substr(0, split));
  if (!folder.empty() && !IsSeparator(folder.back())) folder += L'\\';

  const std::wstring candidate =
      VirtualStoreCandidate(folder + full.substr(split), SystemVirtualizedFolders());
  if (candidate.empty()) return std::wstring();
  const DWORD attributes = GetFileAttributesW(candidate.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::wstring();
  }
  return candidate;
}

}  // namespace patch
