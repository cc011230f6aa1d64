// What the reliability tests of the window share: the amount they type, a
// fresh main window with the scripted dialog service in a fresh temporary
// folder, a watchdog that ends a test that hangs, and a look at the
// process's open descriptors.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "patch/file_system.h"
#include "patch/state.h"
#include "tests/app/app_environment.h"
#include "tests/framework/support/scripted_dialog_service.h"
#include "tests/patch/support/posix_process.h"
#include "tests/patch/support/scoped_state.h"
#include "tests/patch/support/temp_dir.h"

namespace reliability {

// The amount the tests type into the money query, and its money pattern.
inline constexpr const char* kAmount = "1234567";
inline constexpr std::array<uint8_t, 4> kPattern{0x00, 0x12, 0xD6, 0x87};

// How many descriptors of this process refer to a path.
using patch::testing::OpenDescriptorsOn;

// Ends the whole test program with SIGALRM when one test runs longer than
// `seconds`: a hang shows as a failure at once, before CTest's time limit.
class Watchdog {
 public:
  explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

// A main window in a fresh temporary folder, its boxes and query scripted.
// A test that puts its own file system under the save file does so with a
// patch::testing::ScopedFileSystem.
class WindowTest : public app_testing::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    app_testing::TestApplication().SetDialogs(&dialogs);
    form->ProgrammStart();
  }

  static patch::PatchState& State() { return patch::ProgramState(); }
  static const std::string& Title() { return app_testing::TestApplication().Title(); }

  // Every entry of the temporary folder, sorted.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  }

  Watchdog watchdog_{120};
  patch::testing::TempDir folder_;
  ui::testing::ScriptedDialogService dialogs;
  // The patch state as at start-up during the test, and as before it
  // afterwards; goes first, so the save is closed before its folder goes.
  patch::testing::ScopedPatchState program_state_;
};

}  // namespace reliability
