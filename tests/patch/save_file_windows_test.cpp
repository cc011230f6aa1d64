// The save file on Windows: what only the Windows API can set up (another
// program's share mode, the read-only attribute, device names, UTF-16 names,
// under Wine a write cut short by Linux's file-size limit) and the codes
// and messages the player then sees. Each test works in a
// fresh folder of its own that is the current folder while it runs.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "patch/errors.h"
#include "patch/file_system.h"
#include "patch/patch_dialogs.h"
#include "patch/save_file.h"
#include "patch/search.h"
#include "patch/state.h"
#include "patch/windows_file_system.h"
#include "tests/patch/support/outcome.h"
#include "tests/patch/support/save_builder.h"
#include "tests/patch/support/windows_files.h"
#include "tests/patch/support/windows_leftovers.h"

namespace patch {

namespace {

namespace fs = std::filesystem;
using testing::Failure;
using testing::FailureOf;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

constexpr int64_t kLargestSave = 2147483647;  // 2^31 - 1

// Wine run by the superuser opens files whatever their permission bits, and
// the read-only attribute is nothing but those bits there; Windows itself
// refuses write access to a read-only file for every user.
bool ReadOnlyIgnoredHere() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return false;
  wchar_t user[257];
  DWORD length = 257;
  return GetUserNameW(user, &length) && std::wstring(user) == L"root";
}

// Makes `name` exactly `size` bytes long without writing them (sparse
// where the file system allows it).
void SetFileLength(const std::wstring& name, int64_t size) {
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "open failed: " << GetLastError();
  LARGE_INTEGER end;
  end.QuadPart = size;
  const bool ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  ASSERT_TRUE(ok) << "resize failed: " << GetLastError();
}

class WindowsSaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_folder_ = fs::current_path();
    folder_ = fs::temp_directory_path() / (L"xbtf-win-" + testing::UniqueSuffix());
    ASSERT_TRUE(testing::RemoveTree(folder_)) << "cannot clear " << folder_;
    ASSERT_TRUE(fs::create_directory(folder_));
    fs::current_path(folder_);
  }

  void TearDown() override {
    CloseOther();
    fs::current_path(old_folder_);
    testing::RemoveTree(folder_);
  }

  // Another program opens X0.SAV with `access` and `share`.
 public:
  void OpenOther(DWORD access, DWORD share) {
    other_ = CreateFileW(L"X0.SAV", access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other_, INVALID_HANDLE_VALUE) << "other open failed: " << GetLastError();
  }
  void CloseOther() {
    if (other_ != INVALID_HANDLE_VALUE) CloseHandle(other_);
    other_ = INVALID_HANDLE_VALUE;
  }

 protected:
  fs::path old_folder_;
  fs::path folder_;
  HANDLE other_ = INVALID_HANDLE_VALUE;
};

// One way X0.SAV cannot be opened: how to bring it about, the code and the
// message of the failed open, and how to remove the cause again.
struct RefusedOpen {
  const char* name;
  std::function<void(WindowsSaveFileTest&)> cause;
  int code;
  const char* message;
  std::function<void(WindowsSaveFileTest&)> remedy;
};

class RefusedOpenTest : public WindowsSaveFileTest, public ::testing::WithParamInterface<RefusedOpen> {};

const std::vector<uint8_t> kSave = {0x10, 0x20, 0x30, 0x40};

// The open fails with the row's code and message, leaves the file closed,
// creates nothing and changes no byte; once the cause is gone the next open
// works as usual.
TEST_P(RefusedOpenTest, OpenFailsWithTheSystemsCodeAndAfterwardsOpensAgain) {
  const RefusedOpen& row = GetParam();
  if (std::string(row.name) == "ReadOnlyAttribute" && ReadOnlyIgnoredHere()) {
    GTEST_SKIP() << "Wine run as root ignores the read-only attribute; "
                    "scripts/windows-tests runs this as an ordinary user";
  }
  ASSERT_NO_FATAL_FAILURE(row.cause(*this));
  const bool had_file = fs::is_regular_file("X0.SAV");

  TSaveFile save;
  const Failure failure = FailureOf([&] { save.Open(); });
  EXPECT_EQ(failure.code, row.code);
  EXPECT_EQ(failure.message, row.message);
  EXPECT_FALSE(save.IsOpen());
  EXPECT_EQ(fs::is_regular_file("X0.SAV"), had_file) << "the open created or removed X0.SAV";

  ASSERT_NO_FATAL_FAILURE(row.remedy(*this));
  save.Open();
  EXPECT_TRUE(save.IsOpen());
  EXPECT_EQ(save.ReadByte(), kSave[0]);
  save.Close();
}

// GetLastError's code is kept in the system category, with the system's own
// text after the context, for the player who asks for help.
TEST_F(WindowsSaveFileTest, MissingFileKeepsTheSystemsErrorAndText) {
  TSaveFile save;
  const Failure failure = FailureOf([&] { save.Open(); });
  EXPECT_EQ(failure.message, "File not found");
  EXPECT_EQ(failure.system, std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
  EXPECT_EQ(failure.system_text, "open X0.SAV: " + std::system_category().message(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(std::system_category().message(ERROR_FILE_NOT_FOUND).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, RefusedOpenTest,
    ::testing::Values(
        RefusedOpen{"Missing", [](WindowsSaveFileTest&) {}, io_code::kFileNotFound, "File not found",
                    [](WindowsSaveFileTest&) { WriteFileBytes(L"X0.SAV", kSave); }},
        RefusedOpen{"FolderNamedX0Sav", [](WindowsSaveFileTest&) { ASSERT_TRUE(CreateDirectoryW(L"X0.SAV", nullptr)); },
                    io_code::kAccessDenied, "File access denied",
                    [](WindowsSaveFileTest&) {
                      ASSERT_TRUE(RemoveDirectoryW(L"X0.SAV"));
                      WriteFileBytes(L"X0.SAV", kSave);
                    }},
        RefusedOpen{"HeldWithoutSharing",
                    [](WindowsSaveFileTest& t) {
                      WriteFileBytes(L"X0.SAV", kSave);
                      t.OpenOther(GENERIC_READ, 0);
                    },
                    io_code::kSharingViolation, "I/O error 32", [](WindowsSaveFileTest& t) { t.CloseOther(); }},
        // The other program lets others read but not write; the save is
        // always opened for writing as well.
        RefusedOpen{"HeldSharingOnlyReading",
                    [](WindowsSaveFileTest& t) {
                      WriteFileBytes(L"X0.SAV", kSave);
                      t.OpenOther(GENERIC_READ, FILE_SHARE_READ);
                    },
                    io_code::kSharingViolation, "I/O error 32", [](WindowsSaveFileTest& t) { t.CloseOther(); }},
        RefusedOpen{"ReadOnlyAttribute",
                    [](WindowsSaveFileTest&) {
                      WriteFileBytes(L"X0.SAV", kSave);
                      ASSERT_TRUE(SetFileAttributesW(L"X0.SAV", FILE_ATTRIBUTE_READONLY));
                    },
                    io_code::kAccessDenied, "File access denied",
                    [](WindowsSaveFileTest&) { ASSERT_TRUE(SetFileAttributesW(L"X0.SAV", FILE_ATTRIBUTE_NORMAL)); }},
        RefusedOpen{"OneByteLargerThanASigned32BitSize",
                    [](WindowsSaveFileTest&) {
                      WriteFileBytes(L"X0.SAV", kSave);
                      SetFileLength(L"X0.SAV", kLargestSave + 1);
                    },
                    io_code::kFileTooLarge, "I/O error 223",
                    [](WindowsSaveFileTest&) { SetFileLength(L"X0.SAV", 4); }}),
    [](const ::testing::TestParamInfo<RefusedOpen>& info) { return std::string(info.param.name); });

TEST_F(WindowsSaveFileTest, MissingFolderOnThePathIsPathNotFound) {
  for (const char* name : {"no such folder\\X0.SAV", "no such folder/X0.SAV"}) {
    const Failure failure = FailureOf([&] { SystemFileSystem().OpenExisting(name); });
    EXPECT_EQ(failure.code, io_code::kPathNotFound) << name;
    EXPECT_EQ(failure.message, "Invalid filename") << name;
  }
  EXPECT_FALSE(fs::exists("no such folder"));
}

// A device opens like a file but is no disk file: refused as access denied.
TEST_F(WindowsSaveFileTest, DeviceIsRefusedAsAccessDenied) {
  const Failure failure = FailureOf([] { SystemFileSystem().OpenExisting("NUL"); });
  EXPECT_EQ(failure.code, io_code::kAccessDenied);
  EXPECT_EQ(failure.message, "File access denied");
}

// The largest save that a signed 32-bit size holds opens, and its last byte
// is the last one that can be read.
TEST_F(WindowsSaveFileTest, LargestSaveOpensAndEndsWhereItsSizeSays) {
  SetFileLength(L"X0.SAV", kLargestSave);
  TSaveFile save;
  save.Open();
  EXPECT_EQ(save.Size(), kLargestSave);
  save.Seek(static_cast<int32_t>(kLargestSave - 1));
  EXPECT_EQ(save.ReadByte(), 0);
  const Failure at_end = FailureOf([&] { save.ReadByte(); });
  EXPECT_EQ(at_end.code, io_code::kReadBeyondEnd);
  EXPECT_EQ(at_end.message, "Read beyond end of file");
  save.Close();
}

// Another program that shares reading and writing may have the save open
// before and while the patch works on it, and each sees the other's bytes
// at once: nothing is held back in a buffer.
TEST_F(WindowsSaveFileTest, AnotherProgramSharingReadAndWriteSeesEveryByteAtOnce) {
  WriteFileBytes(L"X0.SAV", kSave);
  OpenOther(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);

  TSaveFile save;
  save.Open();
  save.Seek(1);
  save.WriteByte(0x64);

  const LARGE_INTEGER start{};
  ASSERT_TRUE(SetFilePointerEx(other_, start, nullptr, FILE_BEGIN));
  uint8_t seen[4] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(other_, seen, 4, &got, nullptr));
  ASSERT_EQ(got, 4u);
  EXPECT_EQ(seen[1], 0x64);

  const uint8_t theirs = 0x99;
  DWORD put = 0;
  ASSERT_TRUE(SetFilePointerEx(other_, start, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(other_, &theirs, 1, &put, nullptr));
  save.Seek(0);
  EXPECT_EQ(save.ReadByte(), 0x99);

  // And a program that comes later may still open it for reading and writing.
  HANDLE later = CreateFileW(L"X0.SAV", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(later, INVALID_HANDLE_VALUE) << GetLastError();
  if (later != INVALID_HANDLE_VALUE) CloseHandle(later);
  save.Close();
}

// Names are UTF-8 and reach the system as the same characters; a name that
// is no UTF-8, or that a NUL would cut short, is refused instead of opening
// some other file.
TEST_F(WindowsSaveFileTest, NamesAreUtf8AndBadNamesAreRefused) {
  ASSERT_TRUE(CreateDirectoryW(L"Spielst\u00e4nde", nullptr));
  WriteFileBytes(L"Spielst\u00e4nde\\X0.SAV", kSave);
  WriteFileBytes(L"X0.SAV", {0x01});

  auto file = SystemFileSystem().OpenExisting("Spielst\xc3\xa4nde\\X0.SAV");
  uint8_t bytes[4] = {};
  EXPECT_EQ(file->Read(bytes, 4), 4u);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), kSave);
  file->Close();

  for (const std::string& bad : {std::string("Spielst\xe4nde\\X0.SAV"),  // Latin-1, not UTF-8
                                 std::string("X0.SAV\0.bak", 11)}) {
    const Failure failure = FailureOf([&] { SystemFileSystem().OpenExisting(bad); });
    EXPECT_EQ(failure.code, ERROR_INVALID_NAME);
    EXPECT_EQ(failure.message, "I/O error 123");
  }
}

// ---------------------------------------------------------------- replaced while open

// Shows nothing; while the first position box is open another program tries
// to put a new file in the place of X0.SAV, and the answer is noted.
class ReplacingDialogs : public PatchDialogs {
 public:
  explicit ReplacingDialogs(std::function<BOOL()> replace) : replace_(std::move(replace)) {}
  void ShowInformation(const std::string& text) override {
    shown.push_back(text);
    if (!text.starts_with(kFirstPosition)) return;
    tried = true;
    replaced = replace_();
    error = GetLastError();
  }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  std::vector<std::string> shown;
  bool tried = false;
  BOOL replaced = FALSE;
  DWORD error = 0;

 private:
  std::function<BOOL()> replace_;
};

struct Replacement {
  const char* name;
  std::function<BOOL()> replace;
};

void PrintTo(const Replacement& row, std::ostream* out) { *out << row.name; }

class ReplacedWhileOpenTest : public WindowsSaveFileTest, public ::testing::WithParamInterface<Replacement> {};

// The save is opened without FILE_SHARE_DELETE: while it is open, another
// program can neither rename a new file over X0.SAV nor replace it, so the
// copies the player saw in the position boxes are written in the file that
// X0.SAV names, and "Patch O.K!" is true. The new file stays where it was.
TEST_P(ReplacedWhileOpenTest, FailsAndTheSaveIsPatched) {
  const std::array<uint8_t, 4> money = {0x00, 0x12, 0xD6, 0x87};
  const std::vector<uint8_t> save =
      testing::SaveBuilder::Constant(200000, 0xEE).WithPattern(money).Decoy(1000).Decoy(2000).Release();
  WriteFileBytes(L"X0.SAV", save);
  const std::vector<uint8_t> fresh(200000, 0x11);
  WriteFileBytes(L"X0.NEW", fresh);

  ReplacingDialogs dialogs(GetParam().replace);
  PatchState state;
  state.SaveFile.Open();
  state.SaveFileSize = state.SaveFile.Size();
  state.MoneyPattern = money;
  SearchFunction3(state, dialogs);
  state.SaveFile.Close();

  ASSERT_TRUE(dialogs.tried);
  EXPECT_FALSE(dialogs.replaced) << "the save was replaced while open";
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{std::string(kFirstPosition) + "1000",
                                                     std::string(kSecondPosition) + "2000", kPatchOk}));
  EXPECT_EQ(state.HitCount, 2);
  EXPECT_TRUE(ReadFileBytes(L"X0.SAV") == testing::PatchedCopy(save, {1000, 2000})) << "X0.SAV is not the patched save";
  EXPECT_TRUE(ReadFileBytes(L"X0.NEW") == fresh) << "the new file was changed";

  // Once the save is closed the same replacement works: it failed because
  // the save was open.
  EXPECT_TRUE(GetParam().replace()) << "error " << GetLastError() << "; while open: " << dialogs.error;
  EXPECT_TRUE(ReadFileBytes(L"X0.SAV") == fresh) << "the replacement did not take place";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ReplacedWhileOpenTest,
    ::testing::Values(Replacement{"MoveFileExReplacingExisting",
                                  [] { return MoveFileExW(L"X0.NEW", L"X0.SAV", MOVEFILE_REPLACE_EXISTING); }},
                      Replacement{"ReplaceFile",
                                  [] {
                                    return ReplaceFileW(fs::absolute("X0.SAV").c_str(), fs::absolute("X0.NEW").c_str(),
                                                        nullptr, 0, nullptr, nullptr);
                                  }}),
    [](const ::testing::TestParamInfo<Replacement>& info) { return std::string(info.param.name); });

// The open save is the file its path names, until that path leads to
// another file or to none. Its own name cannot be taken while it is open
// (see above), but where the file system lets a folder on the path be
// renamed (Wine does; Windows refuses while a file in it is open), the path
// leads nowhere (ERROR_PATH_NOT_FOUND), and then to a new file.
TEST_F(WindowsSaveFileTest, StillNamedUntilThePathLeadsElsewhere) {
  ASSERT_TRUE(CreateDirectoryW(L"game", nullptr));
  WriteFileBytes(L"game\\X0.SAV", kSave);
  WriteFileBytes(L"X0.SAV", kSave);
  auto plain = SystemFileSystem().OpenExisting("X0.SAV");
  EXPECT_TRUE(plain->StillNamed());
  plain->Close();

  auto save = SystemFileSystem().OpenExisting("game\\X0.SAV");
  EXPECT_TRUE(save->StillNamed());
  if (!MoveFileW(L"game", L"moved")) {
    save->Close();
    GTEST_SKIP() << "the folder of an open file cannot be renamed here (" << GetLastError() << ")";
  }
  EXPECT_FALSE(save->StillNamed());
  ASSERT_TRUE(CreateDirectoryW(L"game", nullptr));
  WriteFileBytes(L"game\\X0.SAV", kSave);
  EXPECT_FALSE(save->StillNamed());
  save->Close();
}

// Two answers of GetFileInformationByHandle are one file only when the
// volume and both halves of the file index agree: the same index on another
// volume is another file; size, times and attributes do not count. (Wine
// takes the volume serial number from the drive letter and the index from
// the inode number: two files that differ in their volume alone would need
// two file systems mounted by root under two drives, so the comparison is
// tested on its own.)
TEST(SameFile, VolumeAndBothHalvesOfTheIndexMustAgree) {
  BY_HANDLE_FILE_INFORMATION base{};
  base.dwVolumeSerialNumber = 0x4D000000;
  base.nFileIndexHigh = 0x7;
  base.nFileIndexLow = 0x2;
  base.nFileSizeLow = 810000;
  const struct {
    const char* name;
    void (*change)(BY_HANDLE_FILE_INFORMATION&);
    bool same;
  } rows[] = {
      {"all equal", [](BY_HANDLE_FILE_INFORMATION&) {}, true},
      {"another volume", [](BY_HANDLE_FILE_INFORMATION& i) { i.dwVolumeSerialNumber = 0x4E000000; }, false},
      {"another high half of the index", [](BY_HANDLE_FILE_INFORMATION& i) { i.nFileIndexHigh = 0x8; }, false},
      {"another low half of the index", [](BY_HANDLE_FILE_INFORMATION& i) { i.nFileIndexLow = 0x3; }, false},
      {"the halves of the index swapped",
       [](BY_HANDLE_FILE_INFORMATION& i) { std::swap(i.nFileIndexHigh, i.nFileIndexLow); }, false},
      {"another size, time, attributes and link count",
       [](BY_HANDLE_FILE_INFORMATION& i) {
         i.nFileSizeLow = 4;
         i.ftLastWriteTime.dwLowDateTime = 1;
         i.dwFileAttributes = FILE_ATTRIBUTE_READONLY;
         i.nNumberOfLinks = 2;
       },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    BY_HANDLE_FILE_INFORMATION other = base;
    row.change(other);
    EXPECT_EQ(windows_detail::SameFile(base, other), row.same);
    EXPECT_EQ(windows_detail::SameFile(other, base), row.same);
  }
}

// ---------------------------------------------------------------- writes the system takes in part

#ifdef __x86_64__
// A Linux system call made straight from this program: under Wine on Linux
// the program runs in a Linux process, and the kernel takes the call as
// that process's own. Returns the call's result, or -errno.
int64_t LinuxCall(int64_t number, int64_t a, int64_t b, int64_t c, int64_t d) {
  // NOLINTNEXTLINE(misc-const-correctness): the asm statement writes it
  int64_t result = 0;
  // NOLINTNEXTLINE(misc-const-correctness): the register the syscall reads, set before the asm statement
  register int64_t r10 asm("r10") = d;
  asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
  return result;
}
#endif

// Why Linux calls cannot be made from here, or an empty text: only under
// Wine on Linux, and only from a 64-bit program.
std::string NoLinuxCalls() {
#ifdef __x86_64__
  using HostVersion = void(__cdecl*)(const char**, const char**);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Through void (*)(), as win32_support.cpp's UserFunction casts.
  const auto host =
      ntdll == nullptr
          ? nullptr
          : reinterpret_cast<HostVersion>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "wine_get_host_version")));
  if (host == nullptr) return "not under Wine: Windows has no limit on the size of a process's files";
  const char* system = nullptr;
  const char* release = nullptr;
  host(&system, &release);
  if (system == nullptr || std::string(system) != "Linux") return "Wine runs on another system than Linux";
  return {};
#else
  return "Linux calls are made from the 64-bit test program only";
#endif
}

// While it lives, the files of this process may grow to `limit` bytes only
// and SIGXFSZ, which would end the process, is ignored: Linux's file-size
// limit (RLIMIT_FSIZE, by prlimit64 and rt_sigaction). Wine's WriteFile
// then takes only the bytes up to the limit of a write that reaches past
// it, also in a file that is longer already, and refuses one that starts at
// it. Restores the limit and the signal's action when it goes. `trouble`
// says why it could set up neither, empty when it did.
class ScopedLinuxFileSizeLimit {
 public:
  explicit ScopedLinuxFileSizeLimit(uint64_t limit) {
    trouble = NoLinuxCalls();
#ifdef __x86_64__
    if (!trouble.empty()) return;
    const SignalAction ignore{1 /* SIG_IGN */, 0, 0, 0};
    if (LinuxCall(kRtSigaction, kSigXfsz, reinterpret_cast<int64_t>(&ignore),
                  reinterpret_cast<int64_t>(&previous_action_), sizeof(uint64_t)) != 0) {
      trouble = "rt_sigaction refused";
      return;
    }
    ignoring_ = true;
    if (LinuxCall(kPrlimit64, 0, kRlimitFsize, 0, reinterpret_cast<int64_t>(&previous_limit_)) != 0) {
      trouble = "prlimit64 refused to read the limit";
      return;
    }
    const Limit lower{limit, previous_limit_.max};
    if (LinuxCall(kPrlimit64, 0, kRlimitFsize, reinterpret_cast<int64_t>(&lower), 0) != 0) {
      trouble = "prlimit64 refused the limit";
      return;
    }
    limited_ = true;
#else
    (void)limit;
#endif
  }

  // NOLINTNEXTLINE(modernize-use-equals-default): empty only where no limit was set (not on x86-64)
  ~ScopedLinuxFileSizeLimit() {
#ifdef __x86_64__
    if (limited_) LinuxCall(kPrlimit64, 0, kRlimitFsize, reinterpret_cast<int64_t>(&previous_limit_), 0);
    if (ignoring_) {
      LinuxCall(kRtSigaction, kSigXfsz, reinterpret_cast<int64_t>(&previous_action_), 0, sizeof(uint64_t));
    }
#endif
  }

  ScopedLinuxFileSizeLimit(const ScopedLinuxFileSizeLimit&) = delete;
  ScopedLinuxFileSizeLimit& operator=(const ScopedLinuxFileSizeLimit&) = delete;

  std::string trouble;

 private:
  // x86-64 Linux's numbers of the calls, the signal and the limit.
  static constexpr int64_t kRtSigaction = 13, kPrlimit64 = 302, kSigXfsz = 25, kRlimitFsize = 1;

  struct Limit {  // the kernel's struct rlimit64
    uint64_t current, max;
  };
  struct SignalAction {  // the kernel's struct sigaction on x86-64
    uint64_t handler, flags, restorer, mask;
  };
  Limit previous_limit_{};
  SignalAction previous_action_{};
  bool ignoring_ = false;
  bool limited_ = false;
};

// The patch's four bytes at 8 in files of 16 bytes that may grow to 10
// only: WriteFile takes 2 and refuses the rest. The handle fails with the
// system's code, its position past the 2 bytes alone, and the block write
// fails as well: never done, the 2 bytes written, those past the limit as
// they were. The same write at 2, below the limit, is whole. Nothing is
// checked while the limit holds, as the test's own output may go to a file.
TEST_F(WindowsSaveFileTest, AWriteTheSystemTakesInPartIsNeverDone) {
  const uint8_t patch[4] = {0x64, 0x64, 0x64, 0x64};
  std::vector<uint8_t> original(16);
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7 + 3);
  WriteFileBytes(L"H.SAV", original);
  WriteFileBytes(L"X0.SAV", original);
  auto handle = SystemFileSystem().OpenExisting("H.SAV");
  TSaveFile save;
  save.Open();
  std::string trouble;
  Failure below;
  Failure across;
  int64_t position = -1;
  Failure block;
  {
    const ScopedLinuxFileSizeLimit limit(10);
    trouble = limit.trouble;
    if (trouble.empty()) {
      below = FailureOf([&] {
        handle->Seek(2);
        handle->Write(patch, sizeof patch);
      });
      across = FailureOf([&] {
        handle->Seek(8);
        handle->Write(patch, sizeof patch);
      });
      position = handle->Position();
      block = FailureOf([&] { save.WriteBlock(8, patch, sizeof patch); });
    }
  }
  handle->Close();
  save.Close();
  if (!trouble.empty()) GTEST_SKIP() << "no file-size limit: " << trouble;

  EXPECT_EQ(below.code, -1) << below.message;
  for (const Failure* failure : {&across, &block}) {
    EXPECT_NE(failure->code, -1) << "a write the system took in part counted as done";
    EXPECT_EQ(failure->system.category(), std::system_category()) << failure->system_text;
    EXPECT_EQ(failure->system.value(), failure->code) << failure->system_text;
  }
  EXPECT_EQ(position, 10);
  std::vector<uint8_t> handle_expected = original;
  std::vector<uint8_t> block_expected = original;
  for (const size_t p : {2, 3, 4, 5}) handle_expected[p] = 0x64;
  for (const size_t p : {8, 9}) handle_expected[p] = block_expected[p] = 0x64;
  EXPECT_EQ(ReadFileBytes(L"H.SAV"), handle_expected);
  EXPECT_EQ(ReadFileBytes(L"X0.SAV"), block_expected);
}

}  // namespace
}  // namespace patch
