// The save file on Windows: what only the Windows API can set up (another
// program's share mode, the read-only attribute, device names, UTF-16 names)
// and the codes and messages the player then sees. Each test works in a
// fresh folder of its own that is the current folder while it runs.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "patch/errors.h"
#include "patch/file_system.h"
#include "patch/patch_dialogs.h"
#include "patch/save_file.h"
#include "patch/search.h"
#include "patch/state.h"

namespace patch {
namespace {

namespace fs = std::filesystem;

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

// Creates (or replaces) `name` with `bytes`, through the Windows API.
void WriteFileBytes(const std::wstring& name, const std::vector<uint8_t>& bytes) {
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "create failed: " << GetLastError();
  DWORD written = 0;
  const BOOL ok = bytes.empty() ||
                  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  ASSERT_TRUE(ok && written == bytes.size());
}

// Makes `name` exactly `size` bytes long without writing them (sparse
// where the file system allows it).
void SetFileLength(const std::wstring& name, int64_t size) {
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "open failed: " << GetLastError();
  LARGE_INTEGER end;
  end.QuadPart = size;
  const bool ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  ASSERT_TRUE(ok) << "resize failed: " << GetLastError();
}

// The code and message of the EInOutError that `action` throws; code -1
// when it throws none.
struct Failure {
  int code = -1;
  std::string message;
  std::error_code system;  // the EInOutError's code()
  std::string system_text;  // its std::system_error::what()
};
Failure FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EInOutError& e) {
    return {e.ErrorCode(), e.what(), e.code(), e.std::system_error::what()};
  }
  return {};
}

class WindowsSaveFileTest : public ::testing::Test {
 public:
  void SetUp() override {
    static std::atomic<int> serial{0};
    old_folder_ = fs::current_path();
    folder_ = fs::temp_directory_path() /
              ("xbtf-win-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(serial++));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::current_path(folder_);
  }

  void TearDown() override {
    CloseOther();
    fs::current_path(old_folder_);
    // A read-only file cannot be deleted on Windows: clear the attribute first.
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
      SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(folder_, ignored);
  }

  // Another program opens X0.SAV with `access` and `share`.
  void OpenOther(DWORD access, DWORD share) {
    other_ = CreateFileW(L"X0.SAV", access, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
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

class RefusedOpenTest : public WindowsSaveFileTest,
                        public ::testing::WithParamInterface<RefusedOpen> {};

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
  EXPECT_EQ(failure.system_text,
            "open X0.SAV: " + std::system_category().message(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(std::system_category().message(ERROR_FILE_NOT_FOUND).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, RefusedOpenTest,
    ::testing::Values(
        RefusedOpen{"Missing", [](WindowsSaveFileTest&) {}, io_code::kFileNotFound,
                    "File not found",
                    [](WindowsSaveFileTest&) { WriteFileBytes(L"X0.SAV", kSave); }},
        RefusedOpen{"FolderNamedX0Sav",
                    [](WindowsSaveFileTest&) { ASSERT_TRUE(CreateDirectoryW(L"X0.SAV", nullptr)); },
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
                    io_code::kSharingViolation, "I/O error 32",
                    [](WindowsSaveFileTest& t) { t.CloseOther(); }},
        // The other program lets others read but not write; the save is
        // always opened for writing as well.
        RefusedOpen{"HeldSharingOnlyReading",
                    [](WindowsSaveFileTest& t) {
                      WriteFileBytes(L"X0.SAV", kSave);
                      t.OpenOther(GENERIC_READ, FILE_SHARE_READ);
                    },
                    io_code::kSharingViolation, "I/O error 32",
                    [](WindowsSaveFileTest& t) { t.CloseOther(); }},
        RefusedOpen{"ReadOnlyAttribute",
                    [](WindowsSaveFileTest&) {
                      WriteFileBytes(L"X0.SAV", kSave);
                      ASSERT_TRUE(SetFileAttributesW(L"X0.SAV", FILE_ATTRIBUTE_READONLY));
                    },
                    io_code::kAccessDenied, "File access denied",
                    [](WindowsSaveFileTest&) {
                      ASSERT_TRUE(SetFileAttributesW(L"X0.SAV", FILE_ATTRIBUTE_NORMAL));
                    }},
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

  LARGE_INTEGER start{};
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
  HANDLE later = CreateFileW(L"X0.SAV", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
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
    if (text.rfind(kFirstPosition, 0) != 0) return;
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

std::vector<uint8_t> ReadFileBytes(const std::wstring& name) {
  std::vector<uint8_t> bytes(static_cast<size_t>(fs::file_size(name)));
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  DWORD got = 0;
  const BOOL ok = bytes.empty() || ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(h);
  if (!ok || got != bytes.size()) return {};
  return bytes;
}

struct Replacement {
  const char* name;
  std::function<BOOL()> replace;
};

void PrintTo(const Replacement& row, std::ostream* out) { *out << row.name; }

class ReplacedWhileOpenTest : public WindowsSaveFileTest,
                              public ::testing::WithParamInterface<Replacement> {};

// The save is opened without FILE_SHARE_DELETE: while it is open, another
// program can neither rename a new file over X0.SAV nor replace it, so the
// copies the player saw in the position boxes are written in the file that
// X0.SAV names, and "Patch O.K!" is true. The new file stays where it was.
TEST_P(ReplacedWhileOpenTest, FailsAndTheSaveIsPatched) {
  std::vector<uint8_t> save(200000, 0xEE);
  const std::array<uint8_t, 4> money = {0x00, 0x12, 0xD6, 0x87};
  for (size_t at : {size_t{1000}, size_t{2000}}) std::copy(money.begin(), money.end(), save.begin() + static_cast<std::ptrdiff_t>(at));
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
  std::vector<uint8_t> patched = save;
  for (size_t at : {size_t{1000}, size_t{2000}}) std::fill_n(patched.begin() + static_cast<std::ptrdiff_t>(at), 4, PatchByte);
  EXPECT_TRUE(ReadFileBytes(L"X0.SAV") == patched) << "X0.SAV is not the patched save";
  EXPECT_TRUE(ReadFileBytes(L"X0.NEW") == fresh) << "the new file was changed";

  // Once the save is closed the same replacement works: it failed because
  // the save was open.
  EXPECT_TRUE(GetParam().replace()) << "error " << GetLastError() << "; while open: " << dialogs.error;
  EXPECT_TRUE(ReadFileBytes(L"X0.SAV") == fresh) << "the replacement did not take place";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ReplacedWhileOpenTest,
    ::testing::Values(
        Replacement{"MoveFileExReplacingExisting",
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

}  // namespace
}  // namespace patch
