// The system's files on Windows, through the Windows API. Names are UTF-8
// and converted to UTF-16 for CreateFileW. A name in a folder that Windows
// virtualizes opens the user's VirtualStore copy when there is one
// (windows_virtual_store.h), and the identity check asks again where the
// name leads. Every refused request throws
// EInOutError with GetLastError's own code, which is already the numbering
// the save-file operations report (2 file not found, 3 path not found,
// 5 access denied, 32 sharing violation ...).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "patch/errors.h"
#include "patch/file_system.h"
#include "patch/windows_file_system.h"
#include "patch/windows_virtual_store.h"

namespace patch {

namespace windows_detail {

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace windows_detail

namespace {

// Largest count handed to one ReadFile or WriteFile call (a DWORD holds it).
constexpr size_t kMaxChunk = 1u << 30;

constexpr int64_t kMaxSaveSize = std::numeric_limits<int32_t>::max();

std::error_code Win32Error(DWORD error) { return {static_cast<int>(error), std::system_category()}; }

// Throws for the call that failed just now. `context` builds the text for
// diagnostics only after GetLastError() is taken, so that nothing in between
// can change the code.
template <class Context>
[[noreturn]] void ThrowLastError(Context context) {
  const DWORD error = GetLastError();
  // A failing call that left no error code behind still has to fail: report
  // it as a general failure rather than as "no error".
  if (error == 0) throw EInOutError(io_code::kGeneralFailure, context() + ": no error code");
  throw EInOutError(static_cast<int>(error), Win32Error(error), context());
}

// The UTF-16 form of a UTF-8 name. A name that is no valid UTF-8, or that
// holds a NUL (which would cut the name short), is refused with
// io_code::kInvalidName (ERROR_INVALID_NAME) so that no other file is opened by mistake.
std::wstring WideName(const std::string& name) {
  if (name.empty()) return std::wstring();
  if (name.find('\0') != std::string::npos) {
    throw EInOutError(io_code::kInvalidName, Win32Error(ERROR_INVALID_NAME), "open " + name + ": NUL in the name");
  }
  if (name.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    throw EInOutError(io_code::kFilenameTooLong, Win32Error(ERROR_FILENAME_EXCED_RANGE), "open: name too long");
  }
  const int length = static_cast<int>(name.size());
  const int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0);
  if (wide_length <= 0) {
    const DWORD error = GetLastError();
    throw EInOutError(io_code::kInvalidName, Win32Error(error), "open " + name + ": not UTF-8");
  }
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, wide.data(), wide_length) !=
      wide_length) {
    const DWORD error = GetLastError();
    throw EInOutError(io_code::kInvalidName, Win32Error(error), "open " + name + ": not UTF-8");
  }
  return wide;
}

// The UTF-8 form of a UTF-16 path, for diagnostics; a path that does not
// convert, or holds an unpaired surrogate, is shown as "?". The surrogates
// are checked here: Windows XP knows no WC_ERR_INVALID_CHARS and would
// pass them on.
std::string Utf8Name(const std::wstring& wide) {
  if (wide.empty() || wide.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return "?";
  for (size_t i = 0; i < wide.size(); ++i) {
    if (IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() && IS_LOW_SURROGATE(wide[i + 1])) {
      ++i;
    } else if (IS_HIGH_SURROGATE(wide[i]) || IS_LOW_SURROGATE(wide[i])) {
      return "?";
    }
  }
  const int length = static_cast<int>(wide.size());
  const int narrow_length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (narrow_length <= 0) return "?";
  std::string narrow(static_cast<size_t>(narrow_length), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, narrow.data(), narrow_length, nullptr, nullptr) !=
      narrow_length) {
    return "?";
  }
  return narrow;
}

// The file that `requested` (a name as given to OpenExisting) leads to now:
// the full path of its VirtualStore copy where there is one
// (VirtualStoreCopy), else `requested` itself.
std::wstring Resolved(const std::wstring& requested) {
  const std::wstring copy = VirtualStoreCopy(requested);
  return copy.empty() ? requested : copy;
}

class WindowsFileHandle final : public FileHandle {
 public:
  // `requested` is the name as the caller gave it to OpenExisting, in
  // UTF-16 and in UTF-8 (`requested_name`); `name` is the UTF-8 form of the
  // path that was opened (the VirtualStore copy's full path where the open
  // went there), for diagnostics.
  WindowsFileHandle(HANDLE handle, std::string name, std::wstring requested, std::string requested_name)
      : handle_(handle),
        name_(std::move(name)),
        requested_(std::move(requested)),
        requested_name_(std::move(requested_name)) {}

  // Closes the file quietly if it is still open; an error here has no one
  // to go to.
  ~WindowsFileHandle() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  WindowsFileHandle(const WindowsFileHandle&) = delete;
  WindowsFileHandle& operator=(const WindowsFileHandle&) = delete;

  // GetFileSizeEx: the size now, also after writes through this or another
  // handle. Fails with GetLastError's code.
  int64_t Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(Open("size"), &size)) ThrowLastError([&] { return "size " + name_; });
    return size.QuadPart;
  }

  // SetFilePointerEx from the start of the file. Beyond the end is allowed;
  // a negative position is refused by the system (ERROR_NEGATIVE_SEEK, 131).
  void Seek(int64_t position) override {
    LARGE_INTEGER distance;
    distance.QuadPart = position;
    if (!SetFilePointerEx(Open("seek"), distance, nullptr, FILE_BEGIN)) {
      ThrowLastError([&] { return "seek " + name_ + " to " + std::to_string(position); });
    }
  }

  // SetFilePointerEx by 0 from the current position: the system's own record.
  int64_t Position() override {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(Open("position"), zero, &position, FILE_CURRENT)) {
      ThrowLastError([&] { return "position in " + name_; });
    }
    return position.QuadPart;
  }

  // ReadFile until n bytes are in or the file ends; 0 at or beyond the end.
  // A refused read throws with GetLastError's code; bytes read before it are
  // lost to the caller, as the position has advanced past them.
  size_t Read(uint8_t* buffer, size_t n) override {
    HANDLE handle = Open("read");
    return Transfer(n, "read ", [&](size_t done, DWORD ask, DWORD* got) {
      return ReadFile(handle, buffer + done, ask, got, nullptr);
    });
  }

  // WriteFile until n bytes are out or a call writes nothing; returns the
  // count written, which is short only when the system took fewer bytes.
  size_t Write(const uint8_t* buffer, size_t n) override {
    HANDLE handle = Open("write");
    return Transfer(n, "write ", [&](size_t done, DWORD ask, DWORD* put) {
      return WriteFile(handle, buffer + done, ask, put, nullptr);
    });
  }

  // FlushFileBuffers: the written bytes reach the disk.
  void Flush() override {
    if (!FlushFileBuffers(Open("flush"))) ThrowLastError([&] { return "flush " + name_; });
  }

  // The volume serial number and file index of this handle
  // (GetFileInformationByHandle) against those of the file that the
  // requested name leads to now, found as OpenExisting finds it: the
  // name's VirtualStore copy where there is one now (VirtualStoreCopy),
  // else the name itself (relative to the current folder as it is now).
  // So a save opened in a virtualized folder is no longer named once the
  // game has made its VirtualStore copy, and a copy that was opened is no
  // longer named once the name leads to the folder's own file. That file
  // is opened for the comparison with no access rights and full sharing
  // (and FILE_FLAG_BACKUP_SEMANTICS, so that a folder put under the name
  // opens too and differs) and closed again. The file gone
  // (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND) means another file or
  // none: false. Every other failure of the open or of the comparison
  // throws with GetLastError's code; a failure while looking for the copy
  // counts as "no copy", as in OpenExisting. While this handle is open,
  // other programs can neither rename nor delete its file (it is opened
  // without FILE_SHARE_DELETE); a folder on the path may still be renamed
  // where the file system allows it.
  bool StillNamed() override {
    BY_HANDLE_FILE_INFORMATION held;
    if (!GetFileInformationByHandle(Open("identity check"), &held)) {
      ThrowLastError([&] { return "identity of " + name_; });
    }
    const std::wstring path = Resolved(requested_);
    const std::string name = path == requested_ ? requested_name_ : Utf8Name(path);
    HANDLE named = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
      ThrowLastError([&] { return "lookup of " + name; });
    }
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL got = GetFileInformationByHandle(named, &info);
    const DWORD error = GetLastError();
    CloseHandle(named);
    if (!got) {
      SetLastError(error);
      ThrowLastError([&] { return "identity of the file named " + name; });
    }
    return windows_detail::SameFile(held, info);
  }

  // CloseHandle. The handle is given up before the result is looked at, so
  // the file counts as closed also when the close fails.
  void Close() override {
    HANDLE handle = Open("close");
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) ThrowLastError([&] { return "close " + name_; });
  }

 private:
  // The open handle; an operation after Close fails with ERROR_INVALID_HANDLE.
  HANDLE Open(const char* what) const {
    if (handle_ == INVALID_HANDLE_VALUE) {
      throw EInOutError(io_code::kInvalidHandle, Win32Error(ERROR_INVALID_HANDLE),
                        std::string(what) + " " + name_ + ": closed");
    }
    return handle_;
  }

  // Moves up to n bytes with `call(done, ask, &moved)` (ReadFile or
  // WriteFile) until n are done or a call moves nothing.
  template <class Call>
  size_t Transfer(size_t n, const char* what, Call call) {
    size_t total = 0;
    while (total < n) {
      const DWORD ask = static_cast<DWORD>(std::min(n - total, kMaxChunk));
      DWORD moved = 0;
      if (!call(total, ask, &moved)) ThrowLastError([&] { return what + name_; });
      if (moved == 0) break;
      total += moved;
    }
    return total;
  }

  HANDLE handle_;
  std::string name_;
  std::wstring requested_;
  std::string requested_name_;
};

class WindowsFileSystem final : public FileSystem {
 public:
  // CreateFileW with OPEN_EXISTING, read and write access, sharing reading
  // and writing but not deleting (so no other program can rename or delete
  // the file, or rename another over it, while it is open): never creates
  // or truncates. Opens the VirtualStore copy in place of `requested`
  // where Windows would have redirected a virtualized program there
  // (VirtualStoreCopy); every failure then, and of every later
  // operation on the handle, names the copy's full path in its context (the
  // identity check names the file it looked up). The handle keeps the
  // requested name for its identity check (StillNamed).
  // Refuses with GetLastError's code (2 missing, 3 folder on the path
  // missing, 5 read-only or a folder, 32 held exclusively by another
  // program); refuses a handle that is no disk file (a device such as NUL, a
  // pipe) with 5 and a file larger than 2^31 - 1 bytes with 223. A refused
  // file is closed again.
  std::unique_ptr<FileHandle> OpenExisting(const std::string& requested) override {
    std::wstring wide = WideName(requested);
    const std::wstring path = Resolved(wide);
    const std::string name = path == wide ? requested : Utf8Name(path);
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) ThrowLastError([&] { return "open " + name; });
    auto file = std::make_unique<WindowsFileHandle>(handle, name, std::move(wide), requested);

    SetLastError(NO_ERROR);
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
      if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        ThrowLastError([&] { return "open " + name; });
      }
      throw EInOutError(io_code::kAccessDenied, "open " + name + ": not a disk file");
    }
    if (file->Size() > kMaxSaveSize) {
      throw EInOutError(io_code::kFileTooLarge, "open " + name + ": larger than 2^31 - 1 bytes");
    }
    return file;
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static WindowsFileSystem files;
  return files;
}

}  // namespace patch
