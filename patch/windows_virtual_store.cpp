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

#include "patch/windows_virtual_store.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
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

// The functions of Windows Vista and later that the lookup uses, looked up
// at run time: the 32-bit program also starts on Windows XP, which has
// neither.
using KnownFolderPathFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
using CompareOrdinalFn = int(WINAPI*)(LPCWCH, int, LPCWCH, int, BOOL);

struct VistaFunctions {
  KnownFolderPathFn known_folder_path = nullptr;  // shell32!SHGetKnownFolderPath
  CompareOrdinalFn compare_ordinal = nullptr;     // kernel32!CompareStringOrdinal
};

std::atomic<bool> vista_missing_for_testing{false};

template <class F>
F Function(HMODULE module, const char* name) noexcept {
  if (module == nullptr) return nullptr;
  // Through void (*)(), the type GCC's -Wcast-function-type accepts for any
  // function: a cast from one function pointer type to another is exact,
  // one through void* is only conditionally supported.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// shell32.dll from the system folder (never from the current folder, where
// the save lies), loaded once and kept for the process; nullptr when it
// cannot be loaded.
HMODULE SystemShell32() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH - 14) return nullptr;
  std::wstring path(folder, length);
  path += L"\\shell32.dll";
  return LoadLibraryW(path.c_str());
}

// The functions this Windows has (looked up once); none while a test
// pretends they are missing.
VistaFunctions Vista() {
  static const VistaFunctions found = [] {
    VistaFunctions functions;
    functions.compare_ordinal = Function<CompareOrdinalFn>(GetModuleHandleW(L"kernel32.dll"), "CompareStringOrdinal");
    functions.known_folder_path = Function<KnownFolderPathFn>(SystemShell32(), "SHGetKnownFolderPath");
    return functions;
  }();
  if (vista_missing_for_testing.load()) return VistaFunctions();
  return found;
}

// Two file names as the file system compares them: ordinal, ignoring case
// (CompareStringOrdinal, `compare`).
bool SameName(CompareOrdinalFn compare, const std::wstring& a, const std::wstring& b) {
  constexpr size_t kMax = static_cast<size_t>(std::numeric_limits<int>::max());
  if (a.size() > kMax || b.size() > kMax) return false;
  return compare(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// `path` lies in `folder` or is `folder`; a folder that is a drive's root
// holds no virtualized path.
bool Below(CompareOrdinalFn compare, const DrivePath& path, const DrivePath& folder) {
  if (folder.parts.empty() || path.drive != folder.drive) return false;
  if (path.parts.size() < folder.parts.size()) return false;
  for (size_t i = 0; i < folder.parts.size(); ++i) {
    if (!SameName(compare, path.parts[i], folder.parts[i])) return false;
  }
  return true;
}

struct CoTaskMemDeleter {
  void operator()(wchar_t* p) const noexcept { CoTaskMemFree(p); }
};

// The known folder's path (KF_FLAG_DEFAULT); empty when the system names
// none.
std::wstring KnownFolder(KnownFolderPathFn known_folder_path, const GUID& id) {
  wchar_t* raw = nullptr;
  const HRESULT result = known_folder_path(id, 0, nullptr, &raw);
  const std::unique_ptr<wchar_t, CoTaskMemDeleter> path(raw);  // freed also on failure
  if (FAILED(result) || path == nullptr) return std::wstring();
  return std::wstring(path.get());
}

// A 32-bit process on 64-bit Windows: IsWow64Process (Windows XP SP2 and
// later); false when it fails.
bool IsWow64() noexcept {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

struct KeyCloser {
  void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};

// `data` up to its first NUL, or all of it.
std::wstring UpToNul(std::wstring data) {
  const size_t nul = data.find(L'\0');
  if (nul != std::wstring::npos) data.resize(nul);
  return data;
}

// `text` with its environment variables expanded; empty when that fails.
std::wstring Expanded(const std::wstring& text) {
  std::wstring result(std::max<size_t>(text.size() + 1, MAX_PATH), L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (result.size() > std::numeric_limits<DWORD>::max()) return std::wstring();
    const DWORD need = ExpandEnvironmentStringsW(text.c_str(), result.data(), static_cast<DWORD>(result.size()));
    if (need == 0) return std::wstring();
    if (need <= result.size()) return UpToNul(std::move(result));
    result.assign(need, L'\0');
  }
  return std::wstring();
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

std::wstring VirtualStoreCandidate(const std::wstring& full_path, const VirtualizedFolders& folders) {
  const std::optional<DrivePath> path = ParseDrivePath(full_path);
  if (!path) return std::wstring();
  std::wstring store = folders.local_app_data;
  while (!store.empty() && IsSeparator(store.back())) store.pop_back();
  if (store.empty()) return std::wstring();

  const CompareOrdinalFn compare = Vista().compare_ordinal;
  if (compare == nullptr) return std::wstring();

  bool redirected = false;
  for (const std::wstring& protected_folder : folders.protected_folders) {
    const std::optional<DrivePath> folder = ParseDrivePath(protected_folder);
    if (folder && Below(compare, *path, *folder)) {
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

VirtualizedFolders VirtualizedFoldersFrom(const SystemAnswers& answers) {
  VirtualizedFolders folders;
  if (!answers.vista_lookups) return folders;
  for (const std::wstring* folder :
       {&answers.program_files, &answers.program_files_x86, &answers.windows, &answers.program_data}) {
    if (!folder->empty()) folders.protected_folders.push_back(*folder);
  }
  if (answers.wow64) {
    const std::wstring& program_files_64 =
        answers.program_files_64.empty() ? answers.program_files_dir_64 : answers.program_files_64;
    if (!program_files_64.empty()) folders.protected_folders.push_back(program_files_64);
  }
  folders.local_app_data = answers.local_app_data;
  return folders;
}

SystemAnswers AskWindows() {
  SystemAnswers answers;
  const VistaFunctions vista = Vista();
  answers.vista_lookups = vista.known_folder_path != nullptr && vista.compare_ordinal != nullptr;
  if (!answers.vista_lookups) return answers;
  answers.program_files = KnownFolder(vista.known_folder_path, FOLDERID_ProgramFiles);
  answers.program_files_x86 = KnownFolder(vista.known_folder_path, FOLDERID_ProgramFilesX86);
  answers.windows = KnownFolder(vista.known_folder_path, FOLDERID_Windows);
  answers.program_data = KnownFolder(vista.known_folder_path, FOLDERID_ProgramData);
  answers.local_app_data = KnownFolder(vista.known_folder_path, FOLDERID_LocalAppData);
  answers.wow64 = IsWow64();
  if (answers.wow64) {
    const wchar_t* const key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    answers.program_files_64 = RegistryString(HKEY_LOCAL_MACHINE, key, L"ProgramW6432Dir", KEY_WOW64_64KEY);
    answers.program_files_dir_64 = RegistryString(HKEY_LOCAL_MACHINE, key, L"ProgramFilesDir", KEY_WOW64_64KEY);
  }
  return answers;
}

VirtualizedFolders SystemVirtualizedFolders() { return VirtualizedFoldersFrom(AskWindows()); }

std::wstring RegistryString(HKEY root, const wchar_t* subkey, const wchar_t* value, REGSAM view) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE | view, &raw) != ERROR_SUCCESS) return std::wstring();
  const std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser> key(raw);
  // The value may change between asking its size and reading it: asked again then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD bytes = 0;
    LONG status = RegQueryValueExW(key.get(), value, nullptr, &type, nullptr, &bytes);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes == 0) {
      return std::wstring();
    }
    std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');  // room for a NUL the data lacks
    // NOLINTNEXTLINE(bugprone-misplaced-widening-cast): a registry value's size; on i686 size_t is as wide as DWORD
    DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::wstring();
    data.resize(std::min<size_t>(data.size(), got / sizeof(wchar_t)));
    data = UpToNul(std::move(data));
    if (type == REG_EXPAND_SZ && !data.empty()) return Expanded(data);
    return data;
  }
  return std::wstring();
}

void PretendVistaLookupsMissing(bool missing) noexcept { vista_missing_for_testing.store(missing); }

std::wstring VirtualStoreCopy(const std::wstring& name) {
  if (name.empty()) return std::wstring();
  const VirtualizedFolders folders = SystemVirtualizedFolders();
  if (folders.local_app_data.empty()) return std::wstring();  // nothing virtualized (Windows XP)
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

  std::wstring candidate = VirtualStoreCandidate(folder + full.substr(split), folders);
  if (candidate.empty()) return std::wstring();
  const DWORD attributes = GetFileAttributesW(candidate.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::wstring();
  }
  return candidate;
}

}  // namespace patch
