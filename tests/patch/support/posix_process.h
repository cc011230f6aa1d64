// POSIX helpers of the save-file and reliability tests: a body run in a
// child process, another process that holds a lock on a file, and the
// process's open descriptors as /proc/self/fd shows them (Linux).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace patch::testing {

// Writes all of `text` to `fd`; stops quietly when the descriptor fails.
inline void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Everything `fd` gives until its end (or a failure).
inline std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// Runs `body` in a child process and returns the text it returned, the text
// of an exception it threw, or how the child ended abnormally ("child
// killed by signal N"). The child never returns into the test framework; a
// child that takes longer than `seconds` is ended by SIGALRM. Output
// buffered before the fork is written first, so that the child does not
// write it again.
inline std::string InChild(const std::function<std::string()>& body, unsigned seconds = 20) {
  std::fflush(nullptr);
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return "fork failed";
  }
  if (pid == 0) {
    ::close(out[0]);
    ::alarm(seconds);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = std::string("exception in child: ") + e.what();
    }
    std::fflush(nullptr);
    WriteAll(out[1], result);
    ::_exit(0);
  }
  ::close(out[1]);
  std::string result = ReadAll(out[0]);
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
  return result;
}

enum class Lock { kFlockExclusive, kFlockShared, kWriteLock, kReadLock, kWriteLockOnOneByte };

// Another process that opens file `name` for reading and writing and holds
// `lock` on it (taken without waiting) until Release() or the object's end.
class LockHolder {
 public:
  LockHolder(const char* name, Lock lock) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(release) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      WriteAll(ready[1], TakeLock(name, lock) ? "L" : "E");
      ::close(ready[1]);
      ReadAll(release[0]);  // until the test closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    locked_ = pid_ > 0 && ReadAll(ready[0]) == "L";
    ::close(ready[0]);
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;  // it owns the child process
  LockHolder& operator=(const LockHolder&) = delete;

  // True when the other process holds the lock.
  bool locked() const { return locked_; }

  // Ends the other process, and with it the lock; waits until it is gone.
  void Release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

 private:
  // In the child: opens `name` and takes the lock; false when either fails.
  static bool TakeLock(const char* name, Lock lock) {
    const int fd = ::open(name, O_RDWR);
    if (fd < 0) return false;
    struct flock range{};
    range.l_whence = SEEK_SET;
    switch (lock) {
      case Lock::kFlockExclusive:
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      case Lock::kFlockShared:
        return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
      case Lock::kWriteLock:
      case Lock::kReadLock:
      case Lock::kWriteLockOnOneByte:
        range.l_type = lock == Lock::kReadLock ? F_RDLCK : F_WRLCK;
        range.l_start = lock == Lock::kWriteLockOnOneByte ? 5 : 0;
        range.l_len = lock == Lock::kWriteLockOnOneByte ? 1 : 0;
        return ::fcntl(fd, F_SETLK, &range) == 0;
    }
    return false;
  }

  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// The numbers of the descriptors this process has open now that refer to
// `path` (resolved as /proc/self/fd shows them); every one when `path` is
// empty. The walk's own descriptor of /proc/self/fd counts among every one.
inline std::vector<int> OpenDescriptors(const std::filesystem::path& path = {}) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path target = path.empty() ? fs::path() : fs::weakly_canonical(fs::absolute(path), error);
  std::vector<int> fds;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code link_error;
    if (path.empty() || (fs::read_symlink(entry.path(), link_error) == target && !link_error)) {
      fds.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  return fds;
}

// How many descriptors of this process refer to `path`.
inline int OpenDescriptorsOn(const std::filesystem::path& path) {
  return static_cast<int>(OpenDescriptors(path).size());
}

}  // namespace patch::testing
