// The save file on POSIX systems. Opens an existing regular file for reading
// and writing without taking a lock, refuses one that another program holds
// under an exclusive lock, and reports every refusal of the system as an
// EInOutError with a code in the Windows numbering (IoCodeForErrno is the one
// place where errno values become codes).
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64  // NOLINT(bugprone-reserved-identifier,cppcoreguidelines-macro-usage): libc's switch
// for sizes and offsets beyond 2 GiB on 32-bit systems, defined before any of its headers
#endif

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "patch/errors.h"
#include "patch/file_system.h"
#include "patch/posix_file_system.h"

namespace patch {

namespace {

// True when `name` names a file inside a folder that does not exist (or is
// no folder), so that a missing file is "path not found" rather than "file
// not found".
bool FolderPartMissing(const std::string& name) {
  const std::string::size_type slash = name.find_last_of('/');
  if (slash == std::string::npos) return false;
  const std::string folder = slash == 0 ? std::string("/") : name.substr(0, slash);
  struct stat st{};
  return ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

}  // namespace

namespace posix_detail {

int IoCodeForErrno(int error, const char* name) {
  switch (error) {
    case ENOENT:
      if (name != nullptr && (*name == '\0' || FolderPartMissing(name))) {
        return io_code::kPathNotFound;
      }
      return io_code::kFileNotFound;
    case ENOTDIR:
      return io_code::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return io_code::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return io_code::kAccessDenied;
    case ELOOP:
      return io_code::kCantResolveFilename;
    case ENAMETOOLONG:
      return io_code::kFilenameTooLong;
    case ENOSPC:
      return io_code::kDiskFullSystem;
    case EIO:
      return io_code::kIoDevice;
    case EFBIG:
      return io_code::kFileTooLarge;
    case EINVAL:
      return io_code::kInvalidParameter;
    default:
      return io_code::kGeneralFailure;
  }
}

}  // namespace posix_detail

namespace {

using posix_detail::IoCodeForErrno;

constexpr int64_t kLargestSaveSize = std::numeric_limits<int32_t>::max();
// Largest count handed to one read or write call; longer requests loop.
constexpr size_t kLargestTransfer = size_t{1} << 30;

std::error_code Errno(int error) { return {error, std::generic_category()}; }

[[noreturn]] void FailWithErrno(int error, const std::string& what, const char* name = nullptr) {
  throw EInOutError(IoCodeForErrno(error, name), Errno(error), what);
}

// An open regular file. Keeps the current position itself and reads and
// writes at it with pread/pwrite, so positioning costs no system call.
class PosixFileHandle final : public FileHandle {
 public:
  PosixFileHandle(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixFileHandle() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFileHandle(const PosixFileHandle&) = delete;
  PosixFileHandle& operator=(const PosixFileHandle&) = delete;

  int64_t Size() override {
    RequireOpen("size");
    struct stat st{};
    if (::fstat(fd_, &st) != 0) FailWithErrno(errno, "size of '" + name_ + "'");
    return static_cast<int64_t>(st.st_size);
  }

  void Seek(int64_t position) override {
    RequireOpen("position");
    if (position < 0) {
      throw EInOutError(io_code::kInvalidParameter, Errno(EINVAL),
                        "position " + std::to_string(position) + " in '" + name_ + "'");
    }
    position_ = position;
  }

  int64_t Position() override {
    RequireOpen("position");
    return position_;
  }

  size_t Read(uint8_t* buffer, size_t n) override {
    RequireOpen("read");
    return Transfer(n, "read from",
                    [&](size_t done, size_t chunk, off_t at) { return ::pread(fd_, buffer + done, chunk, at); });
  }

  size_t Write(const uint8_t* buffer, size_t n) override {
    RequireOpen("write");
    return Transfer(n, "write to",
                    [&](size_t done, size_t chunk, off_t at) { return ::pwrite(fd_, buffer + done, chunk, at); });
  }

  void Flush() override {
    RequireOpen("flush");
    while (::fsync(fd_) != 0) {
      if (errno != EINTR) FailWithErrno(errno, "flush of '" + name_ + "'");
    }
  }

  // fstat of the descriptor against stat of the name (which follows links,
  // as the open did): the same file when device and inode agree. The name
  // gone (ENOENT, or ENOTDIR: a folder on its path is no folder now) means
  // another file or none: false. Every other failure of either call throws
  // with its errno's code.
  bool StillNamed() override {
    RequireOpen("identity check");
    struct stat held{};
    if (::fstat(fd_, &held) != 0) FailWithErrno(errno, "identity of '" + name_ + "'");
    struct stat named{};
    if (::stat(name_.c_str(), &named) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return false;
      FailWithErrno(errno, "lookup of '" + name_ + "'");
    }
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  }

  void Close() override {
    RequireOpen("close");
    const int fd = std::exchange(fd_, -1);
    // The descriptor is gone after close() whatever it reports; EINTR and
    // EINPROGRESS only say that the last writes may still be under way.
    if (::close(fd) != 0 && errno != EINTR && errno != EINPROGRESS) {
      FailWithErrno(errno, "close of '" + name_ + "'");
    }
  }

 private:
  void RequireOpen(const char* what) const {
    if (fd_ < 0) {
      throw EInOutError(io_code::kInvalidHandle, Errno(EBADF), std::string(what) + " of '" + name_ + "' after close");
    }
  }

  // Moves up to n bytes at the current position with `call(done, chunk,
  // offset)` (pread or pwrite), retrying after EINTR, until n are done or a
  // call moves nothing (the end of the file, or a write the system refused
  // to take). Advances the position by the count, also when a call fails.
  template <class Call>
  size_t Transfer(size_t n, const char* what, Call call) {
    size_t done = 0;
    while (done < n) {
      const size_t chunk = std::min(n - done, kLargestTransfer);
      const ssize_t moved = call(done, chunk, static_cast<off_t>(position_ + static_cast<int64_t>(done)));
      if (moved < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        position_ += static_cast<int64_t>(done);
        FailWithErrno(error, std::string(what) + " '" + name_ + "'");
      }
      if (moved == 0) break;
      done += static_cast<size_t>(moved);
    }
    position_ += static_cast<int64_t>(done);
    return done;
  }

  int fd_;
  std::string name_;
  int64_t position_ = 0;
};

// Whether another program holds the open file `fd` exclusively: under a
// flock(LOCK_EX), or under a POSIX write lock on any part of it. Locks the
// system cannot report on (no lock support on the file system) count as
// none.
bool HeldExclusivelyByOther(int fd, std::string& holder) {
  int r = -1;
  do {
    r = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    ::flock(fd, LOCK_UN);
  } else if (errno == EWOULDBLOCK) {
    holder = "held under an exclusive flock";
    return true;
  }

  struct flock query{};
  query.l_type = F_RDLCK;  // conflicts only with write locks of others
  query.l_whence = SEEK_SET;
  query.l_start = 0;
  query.l_len = 0;  // the whole file
  if (::fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK) {
    holder = "locked for writing by process " + std::to_string(query.l_pid);
    return true;
  }
  return false;
}

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<FileHandle> OpenExisting(const std::string& name) override {
    const std::string what = "open '" + name + "'";
    if (name.find('\0') != std::string::npos) {
      // The system would see only the part before the NUL: another file.
      throw EInOutError(io_code::kPathNotFound, Errno(EINVAL), what + ": name contains a NUL");
    }
    // Refuse a folder, pipe or device before opening it: opening some
    // devices already acts on them.
    struct stat st{};
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      throw EInOutError(io_code::kAccessDenied, what + ": not a regular file");
    }

    // O_NONBLOCK: a pipe or device that replaced the file since the check
    // above must not block the open.
    int fd = -1;
    do {
      fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) FailWithErrno(errno, what, name.c_str());
    // Owns the descriptor from here on: every refusal below closes it.
    auto handle = std::make_unique<PosixFileHandle>(fd, name);

    if (::fstat(fd, &st) != 0) FailWithErrno(errno, what);
    if (!S_ISREG(st.st_mode)) {
      throw EInOutError(io_code::kAccessDenied, what + ": not a regular file");
    }
    std::string holder;
    if (HeldExclusivelyByOther(fd, holder)) {
      throw EInOutError(io_code::kSharingViolation, Errno(EWOULDBLOCK), what + ": " + holder);
    }
    if (static_cast<int64_t>(st.st_size) > kLargestSaveSize) {
      throw EInOutError(io_code::kFileTooLarge,
                        what + ": " + std::to_string(static_cast<int64_t>(st.st_size)) + " bytes");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      FailWithErrno(errno, what);
    }
    return handle;
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static PosixFileSystem files;
  return files;
}

}  // namespace patch
