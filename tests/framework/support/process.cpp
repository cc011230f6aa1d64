/*
 * Helpers that work on the whole test process: prepared environment variables, a redirected
 * standard error and child runs of this executable. The two classes keep what their destructors
 * need to undo: the folder that was made, or the saved descriptor and the file's path. Small
 * wrappers hide the different names of the descriptor calls, so StderrCapture is written once for
 * both platforms. The two run functions have a separate body for each platform and report through
 * a plain int, where -1 means that no usable exit code came back.
 */
#include "tests/framework/support/process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "tests/framework/support/win32_utf8.h"
#else
#include <fcntl.h>
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): POSIX declares setenv and mkdtemp here, not <cstdlib>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ui::testing {

namespace {

#ifdef _WIN32
int Dup(int fd) noexcept { return _dup(fd); }
int Dup2(int from, int to) noexcept { return _dup2(from, to); }
int Close(int fd) noexcept { return _close(fd); }
int OpenForWriting(const std::filesystem::path& path) noexcept {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

#else
int Dup(int fd) noexcept { return dup(fd); }
int Dup2(int from, int to) noexcept { return dup2(from, to); }
int Close(int fd) noexcept { return close(fd); }
int OpenForWriting(const std::filesystem::path& path) noexcept {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
}
#endif

}  // namespace

#ifdef _WIN32
GuiSession::GuiSession() = default;
GuiSession::~GuiSession() = default;
#else
GuiSession::GuiSession() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // as under ctest, also when run by hand
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    char folder[] = "/tmp/xbtf-gui-tests-XXXXXX";  // mkdtemp makes it 0700
    // When mkdtemp fails, runtime_dir_ stays empty and XDG_RUNTIME_DIR unset, and the destructor
    // then has nothing to remove.
    if (mkdtemp(folder) != nullptr) {
      runtime_dir_ = folder;
      setenv("XDG_RUNTIME_DIR", folder, 1);
    }
  }
}

GuiSession::~GuiSession() {
  // rmdir takes away only an empty folder, so anything still in it keeps the folder in place.
  if (!runtime_dir_.empty()) rmdir(runtime_dir_.c_str());
}
#endif

StderrCapture::StderrCapture() {
  std::random_device entropy;
  path_ = std::filesystem::temp_directory_path() / ("xbtf-stderr-" + std::to_string(entropy()) + ".txt");
  // Text buffered before the capture must leave through the old descriptor, or it would turn up in
  // the captured file.
  std::fflush(stderr);
  const int file = OpenForWriting(path_);
  // saved_ keeps its -1 here, which tells the destructor that descriptor 2 was never redirected.
  if (file < 0) return;
  saved_ = Dup(2);
  Dup2(file, 2);
  // Descriptor 2 now refers to the open file itself, so the first descriptor is no longer needed.
  Close(file);
}

StderrCapture::~StderrCapture() {
  // The flush comes before the descriptor is put back, so that buffered text still goes to the
  // file and not to the real standard error.
  std::fflush(stderr);
  if (saved_ >= 0) {
    Dup2(saved_, 2);
    Close(saved_);
  }
  // The overload with an error code reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::string StderrCapture::Text() {
  std::fflush(stderr);
  std::ifstream in(path_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string without_cr;  // Windows' text mode may add CR before LF
  for (const char c : text)
    if (c != '\r') without_cr += c;
  return without_cr;
}

#ifdef _WIN32

using win32::Widen;

int RunThisProgram(const std::string& test, const std::string& name, const std::string& value) {
  std::wstring program(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (n == 0) return -1;
    // A result equal to the buffer size means the path was cut off, so the buffer doubles (260,
    // then 520 characters) until the result is smaller. That result excludes the terminating null
    // and is the exact length.
    if (n < program.size()) {
      program.resize(n);
      break;
    }
    program.resize(program.size() * 2);
  }
  std::wstring command = L"\"" + program + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + Widen(test);
  const std::wstring wide_name = Widen(name);
  // The child inherits this process's environment, so the variable has to be set here before
  // CreateProcessW and is removed right after it, whether or not the start succeeded.
  if (!SetEnvironmentVariableW(wide_name.c_str(), Widen(value).c_str())) return -1;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  if (!started) return -1;
  CloseHandle(process.hThread);
  DWORD code = static_cast<DWORD>(-1);
  const bool ended =
      WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &code);
  // A child still running after 60 seconds is ended here, and the caller gets -1, not the 97.
  if (!ended) TerminateProcess(process.hProcess, 97);
  CloseHandle(process.hProcess);
  return ended ? static_cast<int>(code) : -1;
}

int RunWithoutPrivileges(const std::function<int()>& check) { return check(); }

#else

int RunThisProgram(const std::string& test, const std::string& name, const std::string& value) {
  const std::string filter = "--gtest_filter=" + test;
  // Unwritten output would be copied into the child by fork and could then appear twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The child runs the one test whatever shard of this program runs now:
    // with GoogleTest's sharding variables it would run only the tests of
    // that shard that match the filter, maybe none, and end with 0.
    for (const char* sharding : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"}) {
      unsetenv(sharding);
    }
    setenv(name.c_str(), value.c_str(), 1);
    execl("/proc/self/exe", "tests", "--gtest_also_run_disabled_tests", filter.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; the caller then sees 98 as the exit code. _exit skips the
    // exit handlers and buffers copied from the parent.
    _exit(98);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RunWithoutPrivileges(const std::function<int()>& check) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The group goes first: once the user id is no longer root's, the process may not change its
    // group any more.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    // An exit status carries only the low 8 bits, so the result of check must lie in 0 to 255 to
    // arrive unchanged; 256 would arrive as 0.
    _exit(check());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

#endif

}  // namespace ui::testing
