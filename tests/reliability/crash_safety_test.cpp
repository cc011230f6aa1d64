// Crash safety: a money patch on a 64 MB save, run by a child process that
// is killed (SIGKILL) at random moments of the run. Whenever it dies, the
// save must keep its length and differ from the original only at the two
// places of the patch, each of their bytes either original or PatchByte.
// The moments are drawn over the length of an undisturbed run, for a save
// that stage 1, stage 2 and stage 3 each patch, until enough runs of each
// were killed while they ran; about a minute on an idle machine, longer on
// a busy one, up to a hard limit below the test's CTest time limit.
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX declares kill and sigaction here, not <csignal>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "patch/save_file.h"
#include "patch/search.h"
#include "tests/patch/support/save_builder.h"
#include "tests/patch/support/temp_dir.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX asks the program to declare it

namespace {

using patch::testing::SaveBuilder;
using patch::testing::TempDirTest;
using Clock = std::chrono::steady_clock;

constexpr size_t kSaveSize = size_t{64} << 20;
constexpr const char* kAmount = "1234567";
constexpr std::array<uint8_t, 4> kPattern{0x00, 0x12, 0xD6, 0x87};
// Runs killed while they ran, per scenario.
constexpr int kKillsWanted = 100;
// The whole test stops killing runs after this long, far above what it needs
// on an idle machine and below its CTest limit (300 s): fewer kills than
// wanted by then fail it.
constexpr auto kHardLimit = std::chrono::seconds(240);

struct Scenario {
  const char* name;
  void (*place)(SaveBuilder&);
  std::array<int64_t, 2> copies;
};

const Scenario kScenarios[] = {
    {"stage1", [](SaveBuilder& s) { s.Record(60000).Mirror(700000); }, {60000, 700000}},
    {"stage2", [](SaveBuilder& s) { s.Record(20000000).Mirror(50000000, false, true); }, {20000000, 50000000}},
    {"stage3", [](SaveBuilder& s) { s.Decoy(10000000).Decoy(60000000); }, {10000000, 60000000}},
};

// The environment for runs that will be killed: under LeakSanitizer a run
// killed while it checks for leaks at exit leaves a report about the
// checker's lost thread, which says nothing about the program.
std::vector<std::string> KilledRunEnvironment() {
  std::vector<std::string> entries;
  bool asan_options = false;
  for (char* const* entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (text.starts_with("ASAN_OPTIONS=")) {
      text += ":detect_leaks=0";
      asan_options = true;
    }
    entries.push_back(text);
  }
  // Made in place: GCC 12 at -O2 takes the move of a temporary string into
  // the vector for a copy out of bounds (-Warray-bounds, a false report).
  if (!asan_options) entries.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  return entries;
}

// Starts the driver; with `to_be_killed` in the environment above.
pid_t StartDriver(bool to_be_killed = false) {
  static std::vector<std::string> killed_environment = KilledRunEnvironment();
  std::vector<char*> envp;
  envp.reserve(killed_environment.size() + 1);
  for (std::string& entry : killed_environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): posix_spawn takes char* const[] and writes none of them
  char* const argv[] = {const_cast<char*>(XBTF_CRASH_DRIVER), const_cast<char*>(kAmount), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, XBTF_CRASH_DRIVER, nullptr, nullptr, argv, to_be_killed ? envp.data() : environ) != 0) {
    return -1;
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// What a killed run left in the save: "" when it is sound, else the fault.
// Counts the patched bytes into `patched`.
std::string Inspect(const std::vector<uint8_t>& original, const Scenario& s, int& patched) {
  const int fd = ::open(patch::kSaveFileName, O_RDONLY);
  if (fd < 0) return "cannot open the save";
  struct stat st{};
  ::fstat(fd, &st);
  if (static_cast<size_t>(st.st_size) != original.size()) {
    ::close(fd);
    return "length changed to " + std::to_string(st.st_size);
  }
  void* mapped = ::mmap(nullptr, original.size(), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return "cannot map the save";
  const auto* now = static_cast<const uint8_t*>(mapped);
  std::string fault;
  patched = 0;
  size_t from = 0;
  for (const int64_t q : s.copies) {
    const size_t at = static_cast<size_t>(q);
    if (std::memcmp(now + from, original.data() + from, at - from) != 0) {
      fault = "a byte changed below " + std::to_string(q);
    }
    for (size_t i = at; i < at + 4; ++i) {
      if (now[i] == patch::PatchByte && original[i] != patch::PatchByte) {
        ++patched;
      } else if (now[i] != original[i]) {
        fault = "byte " + std::to_string(i) + " is neither original nor 0x64";
      }
    }
    from = at + 4;
  }
  if (std::memcmp(now + from, original.data() + from, original.size() - from) != 0) {
    fault = "a byte changed above the second copy";
  }
  ::munmap(mapped, original.size());
  return fault;
}

// Puts the eight bytes of the two copies back.
void Restore(const std::vector<uint8_t>& original, const Scenario& s) {
  const int fd = ::open(patch::kSaveFileName, O_WRONLY);
  ASSERT_GE(fd, 0);
  for (const int64_t q : s.copies) {
    ASSERT_EQ(::pwrite(fd, original.data() + q, 4, q), 4);
  }
  ::close(fd);
}

class CrashSafetyTest : public TempDirTest {};

TEST_F(CrashSafetyTest, KilledPatchRunsLeaveOnlyWholeOrPartPatchedCopies) {
  std::mt19937_64 random(std::random_device{}());
  const Clock::time_point hard_limit = Clock::now() + kHardLimit;
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    SaveBuilder builder = SaveBuilder::RandomAvoiding(kSaveSize, 64, {0x00, patch::PatchByte});
    builder.WithPattern(kPattern);
    s.place(builder);
    const std::vector<uint8_t>& original = builder.Bytes();
    builder.Write();

    // Undisturbed runs patch both copies; the quickest sets the time scale.
    Clock::duration run_time = Clock::duration::max();
    for (int i = 0; i < 5; ++i) {
      const Clock::time_point start = Clock::now();
      const pid_t pid = StartDriver();
      ASSERT_GT(pid, 0);
      const int status = Wait(pid);
      run_time = std::min(run_time, Clock::now() - start);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      int patched = 0;
      ASSERT_EQ(Inspect(original, s, patched), "");
      ASSERT_EQ(patched, 8);
      Restore(original, s);
    }

    // The moments span the quickest undisturbed run and a tenth more, at
    // first. The load of the machine changes the length of a run: a run that
    // finishes before it is killed narrows the span to the time it was given
    // (at least its moment: a busy machine wakes this test late), and ten
    // runs in a row killed before they finished widen it by a quarter, so
    // that the moments keep reaching the end of a run.
    auto longest = std::chrono::duration_cast<std::chrono::microseconds>(run_time * 11 / 10);
    int patched = 0;
    int killed = 0, finished = 0, untouched = 0, part = 0, whole = 0, killed_in_a_row = 0;
    while (killed < kKillsWanted && Clock::now() < hard_limit) {
      const std::chrono::microseconds moment(std::uniform_int_distribution<int64_t>(0, longest.count())(random));
      const Clock::time_point start = Clock::now();
      const pid_t pid = StartDriver(true);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(moment);
      const auto alive = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
      ::kill(pid, SIGKILL);
      const int end = Wait(pid);
      if (WIFSIGNALED(end)) {
        ++killed;
        if (++killed_in_a_row == 10) {
          longest = longest * 5 / 4;
          killed_in_a_row = 0;
        }
      } else {
        ASSERT_TRUE(WIFEXITED(end) && WEXITSTATUS(end) == 0) << "status " << end;
        ++finished;
        longest = std::min(longest, alive);
        killed_in_a_row = 0;
      }
      const std::string fault = Inspect(original, s, patched);
      ASSERT_EQ(fault, "") << "after " << killed << " kills";
      if (patched == 0)
        ++untouched;
      else if (patched == 8)
        ++whole;
      else
        ++part;
      if (WIFEXITED(end)) {
        EXPECT_EQ(patched, 8) << "a finished run patched both copies";
      }
      if (patched != 0) Restore(original, s);
    }
    std::cout << "[ crashes  ] " << s.name << ": run " << run_time / std::chrono::milliseconds(1)
              << " ms, moments up to " << longest / std::chrono::milliseconds(1) << " ms at the end; " << killed
              << " killed, " << finished << " finished; saves left untouched " << untouched << ", part-patched " << part
              << ", patched " << whole << "\n";
    ASSERT_EQ(killed, kKillsWanted) << "too few runs were killed while they ran within " << kHardLimit.count() << " s ("
                                    << finished << " finished before their moment)";
  }
}

}  // namespace
