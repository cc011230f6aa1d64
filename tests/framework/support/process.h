// Process-level helpers of the GUI tests that differ between POSIX and
// Windows: what the program writes to standard error, running this test
// program again as a child, and checks that need file permissions to hold.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace ui::testing {

// What a GUI test program sets up before the application object exists and
// removes after it: on POSIX the offscreen Qt platform (unless one is set)
// and a private runtime folder; on Windows nothing.
class GuiSession {
 public:
  GuiSession();
  ~GuiSession();
  GuiSession(const GuiSession&) = delete;
  GuiSession& operator=(const GuiSession&) = delete;

 private:
  std::string runtime_dir_;
};

// Collects what the process writes to standard error (file descriptor 2)
// while the object lives; standard error is restored afterwards.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Everything written so far.
  std::string Text();

 private:
  // A path, not a string: removing it in the destructor converts nothing
  // (on Windows a string would be converted to UTF-16 there, which can throw).
  std::filesystem::path path_;
  int saved_ = -1;
};

// Runs this test program again with the one test `test` (which may be a
// DISABLED_ one), with the environment variable `name` set to `value` (and,
// on Linux, without GoogleTest's sharding variables, which CTest sets for a
// program run in shards; the Windows runs are never sharded).
// Returns the child's exit code, or -1 when it could not be run.
int RunThisProgram(const std::string& test, const std::string& name, const std::string& value);

// Runs `check` where file permissions hold: on POSIX in a child process
// that has dropped root's privileges (it becomes nobody); on Windows in this
// process (the test runner starts the tests as a user without them).
// Returns what `check` returned, 10 when the privileges could not be
// dropped, -1 when the child did not end normally.
int RunWithoutPrivileges(const std::function<int()>& check);

}  // namespace ui::testing
