// The operating system's files, behind an interface so that the save-file
// operations can be tested against injected failures and built on POSIX and
// on Windows alike. Every call either completes or throws EInOutError with a
// code in the Windows numbering (errors.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace patch {

// One open file.
class FileHandle {
 public:
  virtual ~FileHandle() = default;  // closes the file quietly if still open

  // Number of bytes in the file now.
  virtual int64_t Size() = 0;
  // Makes `position` the current position; beyond the end is allowed.
  virtual void Seek(int64_t position) = 0;
  // The current position: where the last Seek put it, advanced by every byte
  // that Read and Write moved since, also by those a failing call moved
  // before it failed. The one record of the position: callers keep no copy.
  virtual int64_t Position() = 0;
  // Reads up to n bytes at the current position into buffer and advances the
  // position by the count, which is 0 at or beyond the end of the file.
  // Short counts only at the end of the file.
  virtual size_t Read(uint8_t* buffer, size_t n) = 0;
  // Writes up to n bytes at the current position; returns how many were
  // written and advances the position by that count. A count below n means
  // the system took no more bytes without reporting an error. A write the
  // system refuses throws with the system's code (a full disk, ENOSPC or
  // ERROR_DISK_FULL: 112); bytes taken before it stay written.
  virtual size_t Write(const uint8_t* buffer, size_t n) = 0;
  // Forces every written byte to stable storage.
  virtual void Flush() = 0;
  // Whether the name this file was opened by still leads to this same file,
  // followed as OpenExisting would follow it now (on Windows to the name's
  // VirtualStore copy where there is one): false when another program has
  // since put another file under that name (written a new file and renamed
  // it over this one, say), removed the name, or, on Windows, made or lost
  // the VirtualStore copy the name leads to, so that writes through this
  // handle would reach a file that the name no longer leads to. Looks the
  // name up once (on Windows after looking for its copy), without opening
  // it for reading or writing; a relative name counts from the current
  // folder as it is now. Throws EInOutError when the lookup fails for
  // another reason than the file (or a folder on its path) being gone.
  virtual bool StillNamed() = 0;
  // Closes the file. The handle is closed afterwards also when this throws.
  virtual void Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens the existing regular file `name` for reading and writing while
  // letting other programs read and write it. Never creates or truncates.
  // Refuses a file another program holds exclusively (code 32), a name that
  // is no regular file, and a file too large for a signed 32-bit size. The
  // new handle stands at position 0.
  virtual std::unique_ptr<FileHandle> OpenExisting(const std::string& name) = 0;
};

// This system's files (POSIX or Windows).
FileSystem& SystemFileSystem();

}  // namespace patch
