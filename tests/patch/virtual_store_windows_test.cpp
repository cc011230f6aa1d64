// The VirtualStore lookup: the mapping from a path to its copy's path as a
// table of named cases with folders given by the test; the folders decided
// from what Windows answered, as a table of the answers of Windows XP, of
// 32- and 64-bit Windows and of a 32-bit process on 64-bit Windows; the
// registry string that names the 64-bit Program Files folder; the folders
// this Windows names; the save file opened through the system's files
// in a folder under Program Files with and without a copy in the
// VirtualStore, also with the Vista look-ups missing as on Windows XP; and
// its identity check when the game makes its copy while the save is open,
// alone and in a money run.
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The tests run on Vista and later (under Wine) and call CompareStringOrdinal
// directly; the 32-bit build compiles for XP's headers, which lack it.
#if defined(_WIN32_WINNT) && _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#undef WINVER
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name Windows gives the version a program targets
#define _WIN32_WINNT 0x0600  // NOLINT(cppcoreguidelines-macro-usage): read by <windows.h>, so a macro
#define WINVER 0x0600        // NOLINT(cppcoreguidelines-macro-usage): read by <windows.h>, so a macro
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "patch/errors.h"
#include "patch/file_system.h"
#include "patch/save_file.h"
#include "patch/search.h"
#include "patch/windows_virtual_store.h"
#include "tests/patch/support/cascade_runner.h"
#include "tests/patch/support/outcome.h"
#include "tests/patch/support/recording_files.h"
#include "tests/patch/support/save_builder.h"
#include "tests/patch/support/windows_files.h"
#include "tests/patch/support/windows_leftovers.h"

namespace patch {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// While it lives, SHGetKnownFolderPath and CompareStringOrdinal count as
// missing, as on Windows XP; afterwards they are found again.
class ScopedVistaLookupsMissing {
 public:
  ScopedVistaLookupsMissing() { PretendVistaLookupsMissing(true); }
  ~ScopedVistaLookupsMissing() { PretendVistaLookupsMissing(false); }
  ScopedVistaLookupsMissing(const ScopedVistaLookupsMissing&) = delete;
  ScopedVistaLookupsMissing& operator=(const ScopedVistaLookupsMissing&) = delete;
};

// --- the mapping ---------------------------------------------------------------

const std::wstring kStore = L"C:\\Users\\Ann\\AppData\\Local\\VirtualStore";

VirtualizedFolders StandardFolders() {
  return {{L"C:\\Program Files", L"C:\\Program Files (x86)", L"C:\\Windows", L"C:\\ProgramData"},
          L"C:\\Users\\Ann\\AppData\\Local"};
}

struct MappingCase {
  const char* name;
  std::wstring path;
  std::wstring expected;  // empty: not redirected
  VirtualizedFolders folders = StandardFolders();
};

class VirtualStoreMappingTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(VirtualStoreMappingTest, MapsAsWindowsRedirects) {
  const MappingCase& row = GetParam();
  EXPECT_EQ(VirtualStoreCandidate(row.path, row.folders), row.expected);
}

VirtualizedFolders With(std::vector<std::wstring> protected_folders,
                        std::wstring local = L"C:\\Users\\Ann\\AppData\\Local") {
  return {std::move(protected_folders), std::move(local)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, VirtualStoreMappingTest,
    ::testing::Values(
        // Each virtualized folder, at any depth, and the folder itself.
        MappingCase{"ProgramFiles", L"C:\\Program Files\\X-BTF\\X0.SAV", kStore + L"\\Program Files\\X-BTF\\X0.SAV"},
        MappingCase{"ProgramFilesX86Deeper", L"C:\\Program Files (x86)\\Egosoft\\X-BTF\\X0.SAV",
                    kStore + L"\\Program Files (x86)\\Egosoft\\X-BTF\\X0.SAV"},
        MappingCase{"WindowsFolder", L"C:\\Windows\\Games\\X0.SAV", kStore + L"\\Windows\\Games\\X0.SAV"},
        MappingCase{"ProgramData", L"C:\\ProgramData\\X-BTF\\X0.SAV", kStore + L"\\ProgramData\\X-BTF\\X0.SAV"},
        MappingCase{"DirectlyInProgramFiles", L"C:\\Program Files\\X0.SAV", kStore + L"\\Program Files\\X0.SAV"},
        // Case: file names and drive letters compare without case; the copy
        // keeps the path's own spelling.
        MappingCase{"OtherCase", L"c:\\PROGRAM FILES\\x-btf\\x0.sav", kStore + L"\\PROGRAM FILES\\x-btf\\x0.sav"},
        MappingCase{"NonAsciiCase", L"C:\\SPIELE \u00c4\\X-BTF\\X0.SAV",
                    L"C:\\L\\VirtualStore\\SPIELE \u00c4\\X-BTF\\X0.SAV", With({L"C:\\Spiele \u00e4"}, L"C:\\L")},
        // Separators: "/" for "\", doubled and trailing ones, "." and "..".
        MappingCase{"ForwardSlashes", L"C:/Program Files/X-BTF/X0.SAV", kStore + L"\\Program Files\\X-BTF\\X0.SAV"},
        MappingCase{"DoubledSeparators", L"C:\\\\Program Files\\\\X-BTF\\X0.SAV",
                    kStore + L"\\Program Files\\X-BTF\\X0.SAV"},
        MappingCase{"TrailingSeparatorOnTheFolders", L"C:\\Program Files\\X-BTF\\X0.SAV",
                    L"C:\\L\\VirtualStore\\Program Files\\X-BTF\\X0.SAV", With({L"C:\\Program Files\\\\"}, L"C:\\L\\")},
        MappingCase{"DotDotIntoProgramFiles", L"C:\\Games\\..\\Program Files\\.\\X-BTF\\X0.SAV",
                    kStore + L"\\Program Files\\X-BTF\\X0.SAV"},
        MappingCase{"DotDotOutOfProgramFiles", L"C:\\Program Files\\..\\Games\\X0.SAV", L""},
        // Look-alikes: only whole components of the exact folders count.
        MappingCase{"ProgramFilesFurtherDown", L"C:\\Games\\Program Files\\X\\X0.SAV", L""},
        MappingCase{"ProgramFilesAsPrefixOfAName", L"C:\\Program Files Games\\X-BTF\\X0.SAV", L""},
        MappingCase{"X86IsNotProgramFiles", L"C:\\Program Files (x86)\\X-BTF\\X0.SAV", L"",
                    With({L"C:\\Program Files"})},
        MappingCase{"ProgramFilesIsNotX86", L"C:\\Program Files\\X-BTF\\X0.SAV", L"",
                    With({L"C:\\Program Files (x86)"})},
        MappingCase{"UsersFolder", L"C:\\Users\\Ann\\Games\\X0.SAV", L""},
        MappingCase{"RootOfTheDrive", L"C:\\X0.SAV", L""},
        // Other drives, network, long, device and relative paths.
        MappingCase{"OtherDrive", L"D:\\Program Files\\X-BTF\\X0.SAV", L""},
        MappingCase{"NetworkPath", L"\\\\server\\share\\Program Files\\X-BTF\\X0.SAV", L""},
        MappingCase{"NetworkPathToTheDrive", L"\\\\server\\C$\\Program Files\\X-BTF\\X0.SAV", L""},
        MappingCase{"LongPath", L"\\\\?\\C:\\Program Files\\X-BTF\\X0.SAV", L""},
        MappingCase{"DevicePath", L"\\\\.\\C:\\Program Files\\X-BTF\\X0.SAV", L""},
        MappingCase{"RelativePath", L"Program Files\\X-BTF\\X0.SAV", L""},
        MappingCase{"DriveRelativePath", L"C:Program Files\\X-BTF\\X0.SAV", L""}, MappingCase{"EmptyPath", L"", L""},
        // Folders that name nothing usable.
        MappingCase{"NoLocalAppData", L"C:\\Program Files\\X-BTF\\X0.SAV", L"", With({L"C:\\Program Files"}, L"")},
        MappingCase{"ProtectedFolderIsADrivesRoot", L"C:\\Games\\X0.SAV", L"", With({L"C:\\"})},
        MappingCase{"ProtectedFolderWithoutDrive", L"C:\\Program Files\\X-BTF\\X0.SAV", L"",
                    With({L"", L"\\Program Files", L"\\\\server\\Program Files"})},
        MappingCase{"ProtectedFolderOnOtherDrive", L"C:\\Program Files\\X-BTF\\X0.SAV", L"",
                    With({L"D:\\Program Files"})},
        MappingCase{"ProtectedFolderOnThisOtherDrive", L"d:\\programme\\X-BTF\\X0.SAV",
                    L"C:\\L\\VirtualStore\\programme\\X-BTF\\X0.SAV", With({L"D:\\Programme"}, L"C:\\L")}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

// Without CompareStringOrdinal (Windows XP) no path has a candidate.
TEST(VirtualStoreMappingWithoutVista, NoCandidate) {
  const ScopedVistaLookupsMissing xp;
  EXPECT_EQ(VirtualStoreCandidate(L"C:\\Program Files\\X-BTF\\X0.SAV", StandardFolders()), L"");
}

// --- the folders from what Windows answered ----------------------------------------

// Which folders the lookup takes from the answers of each kind of Windows
// and process, and where it looks for the save of a game installed in the
// 64-bit "C:\Program Files" and in "C:\Program Files (x86)".
struct AnswersCase {
  const char* name;
  SystemAnswers answers;
  std::vector<std::wstring> protected_folders;
  std::wstring local_app_data;
  std::wstring copy_in_program_files;  // empty: not redirected
  std::wstring copy_in_program_files_x86;
};

const std::wstring kLocal = L"C:\\Users\\Ann\\AppData\\Local";
const std::wstring kGame64 = L"C:\\Program Files\\X-BTF\\X0.SAV";
const std::wstring kGame32 = L"C:\\Program Files (x86)\\X-BTF\\X0.SAV";

// What Windows answers a process: Vista or later, WOW64 or not, the five
// known folders and the registry's 64-bit Program Files folder
// (ProgramW6432Dir).
SystemAnswers Answers(bool vista, bool wow64, std::wstring program_files, std::wstring program_files_x86,
                      std::wstring program_files_64 = L"", std::wstring local = kLocal) {
  SystemAnswers answers;
  answers.vista_lookups = vista;
  answers.wow64 = wow64;
  answers.program_files = std::move(program_files);
  answers.program_files_x86 = std::move(program_files_x86);
  answers.windows = L"C:\\Windows";
  answers.program_data = L"C:\\ProgramData";
  answers.local_app_data = std::move(local);
  answers.program_files_64 = std::move(program_files_64);
  return answers;
}

// `answers` with ProgramFilesDir of the registry's 64-bit view too.
SystemAnswers WithProgramFilesDir(SystemAnswers answers, std::wstring program_files_dir_64) {
  answers.program_files_dir_64 = std::move(program_files_dir_64);
  return answers;
}

void PrintTo(const AnswersCase& row, std::ostream* out) { *out << row.name; }

class VirtualizedFoldersFromTest : public ::testing::TestWithParam<AnswersCase> {};

TEST_P(VirtualizedFoldersFromTest, DecidesFromTheAnswers) {
  const AnswersCase& row = GetParam();
  const VirtualizedFolders folders = VirtualizedFoldersFrom(row.answers);
  EXPECT_EQ(folders.protected_folders, row.protected_folders);
  EXPECT_EQ(folders.local_app_data, row.local_app_data);
  EXPECT_EQ(VirtualStoreCandidate(kGame64, folders), row.copy_in_program_files);
  EXPECT_EQ(VirtualStoreCandidate(kGame32, folders), row.copy_in_program_files_x86);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VirtualizedFoldersFromTest,
    ::testing::Values(
        // The 64-bit program on 64-bit Windows (Vista and later).
        AnswersCase{"Process64OnWindows64",
                    Answers(true, false, L"C:\\Program Files", L"C:\\Program Files (x86)"),
                    {L"C:\\Program Files", L"C:\\Program Files (x86)", L"C:\\Windows", L"C:\\ProgramData"},
                    kLocal,
                    kStore + L"\\Program Files\\X-BTF\\X0.SAV",
                    kStore + L"\\Program Files (x86)\\X-BTF\\X0.SAV"},
        // The 32-bit program on 64-bit Windows: Windows names Program Files
        // (x86) for both; the 64-bit folder comes from the registry's
        // 64-bit view, so a game in it is found too.
        AnswersCase{"Process32OnWindows64",
                    Answers(true, true, L"C:\\Program Files (x86)", L"C:\\Program Files (x86)", L"C:\\Program Files"),
                    {L"C:\\Program Files (x86)", L"C:\\Program Files (x86)", L"C:\\Windows", L"C:\\ProgramData",
                     L"C:\\Program Files"},
                    kLocal,
                    kStore + L"\\Program Files\\X-BTF\\X0.SAV",
                    kStore + L"\\Program Files (x86)\\X-BTF\\X0.SAV"},
        // Wine's 64-bit prefix: no ProgramW6432Dir, but ProgramFilesDir in
        // the 64-bit view names the 64-bit folder, and a game in it is found.
        AnswersCase{"Process32OnWindows64WithoutProgramW6432Dir",
                    WithProgramFilesDir(Answers(true, true, L"C:\\Program Files (x86)", L"C:\\Program Files (x86)"),
                                        L"C:\\Program Files"),
                    {L"C:\\Program Files (x86)", L"C:\\Program Files (x86)", L"C:\\Windows", L"C:\\ProgramData",
                     L"C:\\Program Files"},
                    kLocal,
                    kStore + L"\\Program Files\\X-BTF\\X0.SAV",
                    kStore + L"\\Program Files (x86)\\X-BTF\\X0.SAV"},
        // Both values named: ProgramW6432Dir, the one meant for a 32-bit
        // process, is taken.
        AnswersCase{"Process32OnWindows64WithBothValues",
                    WithProgramFilesDir(Answers(true, true, L"C:\\Program Files (x86)", L"C:\\Program Files (x86)",
                                                L"C:\\Program Files"),
                                        L"D:\\Programme"),
                    {L"C:\\Program Files (x86)", L"C:\\Program Files (x86)", L"C:\\Windows", L"C:\\ProgramData",
                     L"C:\\Program Files"},
                    kLocal,
                    kStore + L"\\Program Files\\X-BTF\\X0.SAV",
                    kStore + L"\\Program Files (x86)\\X-BTF\\X0.SAV"},
        // The registry named no 64-bit folder: only what Windows named.
        AnswersCase{"Process32OnWindows64WithoutTheRegistryValue",
                    Answers(true, true, L"C:\\Program Files (x86)", L"C:\\Program Files (x86)"),
                    {L"C:\\Program Files (x86)", L"C:\\Program Files (x86)", L"C:\\Windows", L"C:\\ProgramData"},
                    kLocal,
                    L"",
                    kStore + L"\\Program Files (x86)\\X-BTF\\X0.SAV"},
        // The 32-bit program on 32-bit Windows: one Program Files folder,
        // named twice.
        AnswersCase{"Process32OnWindows32",
                    Answers(true, false, L"C:\\Program Files", L"C:\\Program Files"),
                    {L"C:\\Program Files", L"C:\\Program Files", L"C:\\Windows", L"C:\\ProgramData"},
                    kLocal,
                    kStore + L"\\Program Files\\X-BTF\\X0.SAV",
                    L""},
        // Outside WOW64 the registry's answers are not taken.
        AnswersCase{"RegistryAnswerOutsideWow64IsIgnored",
                    Answers(true, false, L"C:\\Program Files (x86)", L"C:\\Program Files (x86)", L"C:\\Program Files"),
                    {L"C:\\Program Files (x86)", L"C:\\Program Files (x86)", L"C:\\Windows", L"C:\\ProgramData"},
                    kLocal,
                    L"",
                    kStore + L"\\Program Files (x86)\\X-BTF\\X0.SAV"},
        AnswersCase{"ProgramFilesDirOutsideWow64IsIgnored",
                    WithProgramFilesDir(Answers(true, false, L"C:\\Program Files (x86)", L"C:\\Program Files (x86)"),
                                        L"C:\\Program Files"),
                    {L"C:\\Program Files (x86)", L"C:\\Program Files (x86)", L"C:\\Windows", L"C:\\ProgramData"},
                    kLocal,
                    L"",
                    kStore + L"\\Program Files (x86)\\X-BTF\\X0.SAV"},
        // Windows XP: no Vista look-ups, nothing virtualized, whatever else
        // was answered.
        AnswersCase{"WindowsXp", Answers(false, false, L"C:\\Program Files", L"C:\\Program Files"), {}, L"", L"", L""},
        AnswersCase{"WindowsXp64Bit32BitProcess",
                    Answers(false, true, L"C:\\Program Files (x86)", L"C:\\Program Files (x86)", L"C:\\Program Files"),
                    {},
                    L"",
                    L"",
                    L""},
        // A folder Windows did not name is left out; without the local
        // application data nothing has a copy.
        AnswersCase{"NoX86FolderNamed",
                    Answers(true, false, L"C:\\Program Files", L""),
                    {L"C:\\Program Files", L"C:\\Windows", L"C:\\ProgramData"},
                    kLocal,
                    kStore + L"\\Program Files\\X-BTF\\X0.SAV",
                    L""},
        AnswersCase{
            "NoLocalAppDataNamed",
            Answers(true, true, L"C:\\Program Files (x86)", L"C:\\Program Files (x86)", L"C:\\Program Files", L""),
            {L"C:\\Program Files (x86)", L"C:\\Program Files (x86)", L"C:\\Windows", L"C:\\ProgramData",
             L"C:\\Program Files"},
            L"",
            L"",
            L""}),
    [](const ::testing::TestParamInfo<AnswersCase>& info) { return std::string(info.param.name); });

// --- the registry string -------------------------------------------------------------

// A new key of its own under HKEY_CURRENT_USER with the values a test
// writes; removed again at the end.
class RegistryStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    subkey_ = L"Software\\xbtf-patch-test-" + testing::UniqueSuffix();
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subkey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                              &disposition),
              ERROR_SUCCESS);
    ASSERT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY)) << "the key is there already";
  }
  void TearDown() override {
    if (key_ != nullptr) RegCloseKey(key_);
    RegDeleteKeyW(HKEY_CURRENT_USER, subkey_.c_str());
  }

  // Writes `bytes` bytes of `data` as the value `name` of type `type`.
  void Put(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  }
  // A string value, with its NUL or (`with_nul` false) without. Without it,
  // the counted characters are followed by another one in the buffer: Wine
  // stores a NUL that directly follows the counted bytes of a string with
  // it, as a terminator the caller left out of the count. Checks that the
  // stored data is the counted bytes alone.
  void PutString(const wchar_t* name, DWORD type, const std::wstring& text, bool with_nul = true) {
    if (with_nul) {
      // NOLINTNEXTLINE(bugprone-misplaced-widening-cast): a short text; on i686 size_t is as wide as DWORD
      Put(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
      return;
    }
    const std::wstring followed = text + L'#';
    // NOLINTNEXTLINE(bugprone-misplaced-widening-cast): a short text; on i686 size_t is as wide as DWORD
    Put(name, type, followed.c_str(), static_cast<DWORD>(text.size() * sizeof(wchar_t)));
    const std::vector<BYTE> stored = Stored(name);
    ASSERT_EQ(stored.size(), text.size() * sizeof(wchar_t)) << "the value was stored with a terminator";
    ASSERT_EQ(std::memcmp(stored.data(), text.data(), stored.size()), 0);
  }

  // The bytes of the value `name` as the registry holds them.
  std::vector<BYTE> Stored(const wchar_t* name) {
    DWORD bytes = 0;
    if (RegQueryValueExW(key_, name, nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return {};
    std::vector<BYTE> data(bytes);
    if (RegQueryValueExW(key_, name, nullptr, nullptr, data.data(), &bytes) != ERROR_SUCCESS) return {};
    data.resize(bytes);
    return data;
  }

  std::wstring Read(const wchar_t* name) { return RegistryString(HKEY_CURRENT_USER, subkey_.c_str(), name, 0); }

  std::wstring subkey_;
  HKEY key_ = nullptr;
};

TEST_F(RegistryStringTest, ReadsAStringWithOrWithoutItsTerminator) {
  PutString(L"with", REG_SZ, L"C:\\Program Files");
  PutString(L"without", REG_SZ, L"D:\\Programme", false);
  PutString(L"long", REG_SZ, std::wstring(700, L'x'), false);
  EXPECT_EQ(Read(L"with"), L"C:\\Program Files");
  EXPECT_EQ(Read(L"without"), L"D:\\Programme");
  EXPECT_EQ(Read(L"long"), std::wstring(700, L'x'));
}

TEST_F(RegistryStringTest, StopsAtTheFirstNulAndDropsAnOddByte) {
  const std::wstring inner(L"C:\\A\0junk", 9);
  PutString(L"inner", REG_SZ, inner, false);
  // "AB" and one byte of a third character: no NUL follows the counted
  // bytes for the registry to add, and the buffer holds every byte it reads.
  const wchar_t odd[] = {L'A', L'B', L'#'};
  Put(L"odd", REG_SZ, odd, 5);
  ASSERT_EQ(Stored(L"odd").size(), 5u);
  EXPECT_EQ(Read(L"inner"), L"C:\\A");
  EXPECT_EQ(Read(L"odd"), L"AB");
}

TEST_F(RegistryStringTest, ExpandsTheEnvironmentOfAnExpandableString) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"XBTF_TEST_FOLDER", L"E:\\Spiele"));
  PutString(L"expand", REG_EXPAND_SZ, L"%XBTF_TEST_FOLDER%\\Program Files", false);
  PutString(L"plain", REG_SZ, L"%XBTF_TEST_FOLDER%");
  const std::wstring expanded = Read(L"expand");
  const std::wstring plain = Read(L"plain");
  SetEnvironmentVariableW(L"XBTF_TEST_FOLDER", nullptr);
  EXPECT_EQ(expanded, L"E:\\Spiele\\Program Files");
  EXPECT_EQ(plain, L"%XBTF_TEST_FOLDER%") << "REG_SZ is taken as it is";
}

TEST_F(RegistryStringTest, NothingForAnotherTypeAnEmptyOrMissingValueOrKey) {
  const DWORD number = 42;
  Put(L"number", REG_DWORD, &number, sizeof number);
  PutString(L"empty", REG_SZ, L"");
  Put(L"nothing", REG_SZ, nullptr, 0);
  EXPECT_EQ(Read(L"number"), L"");
  EXPECT_EQ(Read(L"empty"), L"");
  EXPECT_EQ(Read(L"nothing"), L"");
  EXPECT_EQ(Read(L"missing"), L"");
  EXPECT_EQ(RegistryString(HKEY_CURRENT_USER, (subkey_ + L"\\missing").c_str(), L"with", 0), L"");
}

// Whether this process is a 32-bit one on 64-bit Windows, asked of Windows
// itself (not of the code under test); false when the call fails.
bool ThisProcessIsWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// ProgramFilesDir in the 64-bit view of HKLM names this process's Program
// Files folder, as SHGetKnownFolderPath does: in a 64-bit process and in a
// 32-bit process on 32-bit Windows (which has one view). In a 32-bit
// process on 64-bit Windows the 64-bit view names the other, 64-bit folder,
// and the 32-bit view this process's.
TEST(RegistryStringOfTheSystem, The64BitViewNamesProgramFiles) {
  const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  const std::wstring registry = RegistryString(HKEY_LOCAL_MACHINE, key, L"ProgramFilesDir", KEY_WOW64_64KEY);
  const SystemAnswers answers = AskWindows();
  ASSERT_FALSE(answers.program_files.empty());
  if (!ThisProcessIsWow64()) {
    EXPECT_TRUE(SameFolder(registry, answers.program_files)) << fs::path(registry).string();
    return;
  }
  const std::wstring registry32 = RegistryString(HKEY_LOCAL_MACHINE, key, L"ProgramFilesDir", KEY_WOW64_32KEY);
  EXPECT_TRUE(SameFolder(registry32, answers.program_files)) << fs::path(registry32).string();
  ASSERT_FALSE(registry.empty());
  EXPECT_FALSE(SameFolder(registry, answers.program_files)) << fs::path(registry).string();
  const DWORD attributes = GetFileAttributesW(registry.c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      << fs::path(registry).string();
}

// --- the system's folders --------------------------------------------------------

// This process on Windows Vista or later: the Vista look-ups, WOW64 as
// Windows reports it for this process (never for a 64-bit one); outside
// WOW64 no registry answer asked for; in WOW64 Windows names Program Files
// (x86) as both Program Files folders. With the look-ups missing, nothing
// else is asked.
TEST(AskWindowsTest, AnswersOfThisProcessAndOfWindowsXp) {
  const SystemAnswers answers = AskWindows();
  EXPECT_TRUE(answers.vista_lookups);
  const bool wow64 = ThisProcessIsWow64();
  if constexpr (sizeof(void*) == 8) {
    EXPECT_FALSE(wow64) << "a 64-bit process";
  }
  EXPECT_EQ(answers.wow64, wow64);
  EXPECT_FALSE(answers.program_files.empty());
  EXPECT_FALSE(answers.local_app_data.empty());
  if (wow64) {
    EXPECT_TRUE(SameFolder(answers.program_files, answers.program_files_x86))
        << fs::path(answers.program_files).string() << " / " << fs::path(answers.program_files_x86).string();
    EXPECT_FALSE(answers.program_files_64.empty() && answers.program_files_dir_64.empty())
        << "the registry's 64-bit view names the 64-bit Program Files folder";
  } else {
    EXPECT_TRUE(answers.program_files_64.empty());
    EXPECT_TRUE(answers.program_files_dir_64.empty());
  }

  const ScopedVistaLookupsMissing xp;
  const SystemAnswers old = AskWindows();
  EXPECT_FALSE(old.vista_lookups);
  EXPECT_FALSE(old.wow64);
  for (const std::wstring* folder : {&old.program_files, &old.program_files_x86, &old.windows, &old.program_data,
                                     &old.local_app_data, &old.program_files_64, &old.program_files_dir_64}) {
    EXPECT_TRUE(folder->empty()) << fs::path(*folder).string();
  }
  EXPECT_TRUE(SystemVirtualizedFolders().protected_folders.empty());
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Program Files, Program Files (x86), the Windows folder and ProgramData,
// and the local application data: existing folders with a drive letter. A
// 32-bit process on 64-bit Windows names a fifth, the 64-bit Program Files
// folder, which is none of the first two.
TEST(SystemVirtualizedFoldersTest, NamesTheFourFoldersAndLocalAppData) {
  const VirtualizedFolders folders = SystemVirtualizedFolders();
  const bool wow64 = ThisProcessIsWow64();
  ASSERT_EQ(folders.protected_folders.size(), wow64 ? 5u : 4u);
  if (wow64) {
    EXPECT_FALSE(SameFolder(folders.protected_folders[4], folders.protected_folders[0]));
    EXPECT_FALSE(SameFolder(folders.protected_folders[4], folders.protected_folders[1]));
  }
  std::vector<std::wstring> all = folders.protected_folders;
  all.push_back(folders.local_app_data);
  for (const std::wstring& folder : all) {
    ASSERT_GE(folder.size(), 3u);
    EXPECT_EQ(folder.substr(1, 2), L":\\") << fs::path(folder).string();
    EXPECT_TRUE(IsFolder(folder)) << fs::path(folder).string();
  }
  wchar_t windows[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(CompareStringOrdinal(folders.protected_folders[2].c_str(), -1, windows, -1, TRUE), CSTR_EQUAL);
  // A file in Program Files maps into the local application data's VirtualStore.
  const std::wstring copy = VirtualStoreCandidate(folders.protected_folders[0] + L"\\G\\X0.SAV", folders);
  EXPECT_EQ(copy, folders.local_app_data + L"\\VirtualStore" + folders.protected_folders[0].substr(2) + L"\\G\\X0.SAV");
}

// --- the save file in a virtualized folder -----------------------------------------

const std::vector<uint8_t> kInstalled = {0x01, 0x02, 0x03, 0x04};
const std::vector<uint8_t> kVirtual = {0x11, 0x12, 0x13, 0x14};

// A game folder of its own under Program Files and the place of its
// VirtualStore copy; the game folder is the current folder while the test
// runs. Everything is removed again and the current folder put back.
class VirtualizedGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const VirtualizedFolders folders = SystemVirtualizedFolders();
    ASSERT_FALSE(folders.protected_folders.empty());
    ASSERT_FALSE(folders.local_app_data.empty());
    const std::wstring game_name = L"xbtf-virtual-" + testing::UniqueSuffix();
    game_ = fs::path(folders.protected_folders[0]) / game_name;
    store_ = fs::path(VirtualStoreCandidate(game_.wstring(), folders));
    ASSERT_FALSE(store_.empty());
    for (const fs::path& left : {game_, store_, MovedStore()})
      ASSERT_TRUE(testing::RemoveTree(left)) << "cannot clear " << left;
    if (!CreateDirectoryW(game_.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ACCESS_DENIED) {
        GTEST_SKIP() << "Program Files is protected here (as on Windows for a user without "
                        "administrator rights); Wine lets the test set up the game there";
      }
      FAIL() << "CreateDirectoryW: " << error;
    }
    created_ = true;
    old_folder_ = fs::current_path();
    fs::current_path(game_);
  }

  void TearDown() override {
    if (!created_) return;
    fs::current_path(old_folder_);
    for (const fs::path& made : {game_, store_, MovedStore()}) testing::RemoveTree(made);
  }

  // The folder of the VirtualStore copy, and where a test may move it.
 public:
  const fs::path& Store() const { return store_; }
  fs::path MovedStore() const { return store_.wstring() + L" moved"; }

  // Writes the VirtualStore copy (and the folders above it).
  void PlaceCopy(const std::vector<uint8_t>& bytes) {
    fs::create_directories(store_);
    WriteFileBytes(store_ / "X0.SAV", bytes);
  }

  // Opens X0.SAV as the patch run does, reads its first byte and
  // overwrites its second one with 0x64.
  uint8_t PatchRun() {
    TSaveFile save;
    save.Open();
    const uint8_t first = save.ReadByte();
    save.WriteByte(0x64);
    save.Close();
    return first;
  }

 protected:
  fs::path game_;
  fs::path store_;
  fs::path old_folder_;
  bool created_ = false;
};

std::vector<uint8_t> Patched(std::vector<uint8_t> bytes) {
  bytes[1] = 0x64;
  return bytes;
}

// Where the patch run opens X0.SAV in a game folder under Program Files:
// the VirtualStore copy where there is one (the file the game loads), else
// the folder's own save. It reads the first byte and writes the second;
// the other file keeps its bytes, and no file is created.
enum class Copy { kNone, kFile, kFolder };  // at the copy's place: nothing, a save, a folder named X0.SAV

struct OpenCase {
  const char* name;
  bool folder_save;  // X0.SAV in the game folder
  Copy copy;
  bool opens_copy;          // else the folder's save
  bool xp = false;          // the Vista look-ups missing, as on Windows XP
  bool short_name = false;  // the game folder made current by its short (8.3) name
};

void PrintTo(const OpenCase& row, std::ostream* out) { *out << row.name; }

class VirtualStoreOpenTest : public VirtualizedGameTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(VirtualStoreOpenTest, OpensTheFileTheGameLoads) {
  const OpenCase& row = GetParam();
  if (row.folder_save) WriteFileBytes("X0.SAV", kInstalled);
  if (row.copy == Copy::kFile) PlaceCopy(kVirtual);
  if (row.copy == Copy::kFolder) fs::create_directories(store_ / "X0.SAV");
  if (row.short_name) {
    wchar_t short_name[MAX_PATH];
    const DWORD length = GetShortPathNameW(game_.c_str(), short_name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || fs::path(short_name) == game_) {
      GTEST_SKIP() << "this file system gives the folder no short name";
    }
    fs::current_path(short_name);
  }
  std::optional<ScopedVistaLookupsMissing> xp;
  if (row.xp) xp.emplace();

  EXPECT_EQ(PatchRun(), row.opens_copy ? kVirtual[0] : kInstalled[0]);
  const fs::path folder_save = game_ / "X0.SAV";
  const fs::path copy = store_ / "X0.SAV";
  if (row.opens_copy) {
    EXPECT_EQ(ReadFileBytes(copy), Patched(kVirtual));
  } else {
    EXPECT_EQ(ReadFileBytes(folder_save), Patched(kInstalled));
  }
  if (row.opens_copy && row.folder_save) {
    EXPECT_EQ(ReadFileBytes(folder_save), kInstalled);
  }
  if (!row.opens_copy && row.copy == Copy::kFile) {
    EXPECT_EQ(ReadFileBytes(copy), kVirtual);
  }
  if (!row.folder_save) {
    EXPECT_FALSE(fs::exists(folder_save));
  }
  if (row.copy == Copy::kNone) {
    EXPECT_FALSE(fs::exists(copy));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, VirtualStoreOpenTest,
    ::testing::Values(OpenCase{"TheCopyAndTheInstalledFile", true, Copy::kFile, true},
                      // A game that was installed without a save wrote its first
                      // one into the VirtualStore only.
                      OpenCase{"TheCopyAlone", false, Copy::kFile, true}, OpenCase{"NoCopy", true, Copy::kNone, false},
                      // A folder named X0.SAV in the VirtualStore is no save.
                      OpenCase{"AFolderNamedX0SavInTheVirtualStore", true, Copy::kFolder, false},
                      // Windows XP virtualizes nothing, also when a copy lies
                      // where the VirtualStore would be.
                      OpenCase{"TheCopyWithoutTheVistaLookUps", true, Copy::kFile, false, true},
                      OpenCase{"TheCopyFromTheFoldersShortName", true, Copy::kFile, true, false, true}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// Neither the folder nor the VirtualStore has the save: "File not found",
// about the name the program asked for, and nothing is created.
TEST_F(VirtualizedGameTest, NoSaveAnywhereIsFileNotFound) {
  TSaveFile save;
  const testing::Failure failure = testing::FailureOf([&] { save.Open(); });
  EXPECT_EQ(failure.code, io_code::kFileNotFound);
  EXPECT_TRUE(failure.system_text.starts_with("open X0.SAV: ")) << failure.system_text;
  EXPECT_FALSE(fs::exists(game_ / "X0.SAV"));
  EXPECT_FALSE(fs::exists(store_ / "X0.SAV"));
}

// A failure with the copy names the copy's full path: the line on standard
// error then says which file the program tried. Code and box text stay.
TEST_F(VirtualizedGameTest, AFailureWithTheCopyNamesTheCopy) {
  WriteFileBytes("X0.SAV", kInstalled);
  PlaceCopy(kVirtual);
  const fs::path copy = store_ / "X0.SAV";
  HANDLE holder = CreateFileW(copy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE) << GetLastError();
  TSaveFile save;
  const testing::Failure failure = testing::FailureOf([&] { save.Open(); });
  EXPECT_EQ(failure.code, io_code::kSharingViolation);
  EXPECT_EQ(failure.message, "I/O error 32");
  EXPECT_TRUE(failure.system_text.starts_with("open " + copy.string() + ": ")) << failure.system_text;
  CloseHandle(holder);
  EXPECT_FALSE(save.IsOpen());
  EXPECT_EQ(ReadFileBytes(copy), kVirtual);
  EXPECT_EQ(ReadFileBytes(game_ / "X0.SAV"), kInstalled);
}

// The open copy is the file its path names: the save's check before the
// writes looks at the copy, not at the folder's own X0.SAV (another file),
// and so lets the patch be written.
TEST_F(VirtualizedGameTest, TheOpenCopyIsStillTheFileNamed) {
  WriteFileBytes("X0.SAV", kInstalled);
  PlaceCopy(kVirtual);
  TSaveFile save;
  save.Open();
  EXPECT_TRUE(save.StillNamed());
  save.Close();
}

// --- the identity check while the game saves ----------------------------------------

// What happens to the game's files between the open and the identity check;
// false when this system does not let the test bring it about.
using NameChange = std::function<bool(VirtualizedGameTest&)>;

struct NameCheckCase {
  const char* name;
  bool folder_save;  // X0.SAV in the game folder at the open
  bool copy;         // the VirtualStore copy at the open
  NameChange change;
  bool still_named;
};

void PrintTo(const NameCheckCase& row, std::ostream* out) { *out << row.name; }

class VirtualStoreNameCheckTest : public VirtualizedGameTest, public ::testing::WithParamInterface<NameCheckCase> {};

// The check before the writes asks where X0.SAV leads now, as the open
// would: to the VirtualStore copy where there is one, else to the folder's
// own save; true only when that is the file the save holds. The check
// itself changes no byte.
TEST_P(VirtualStoreNameCheckTest, TheNameLeadsWhereAnOpenWouldGoNow) {
  const NameCheckCase& row = GetParam();
  if (row.folder_save) WriteFileBytes(game_ / "X0.SAV", kInstalled);
  if (row.copy) PlaceCopy(kVirtual);
  TSaveFile save;
  save.Open();
  if (!row.change(*this)) {
    const DWORD error = GetLastError();
    save.Close();
    GTEST_SKIP() << "this file system does not allow the change (" << error << ")";
  }
  EXPECT_EQ(save.StillNamed(), row.still_named);
  save.Close();
  if (row.folder_save) {
    EXPECT_EQ(ReadFileBytes(game_ / "X0.SAV"), kInstalled);
  }
}

bool NoChange(VirtualizedGameTest&) { return true; }

INSTANTIATE_TEST_SUITE_P(
    Changes, VirtualStoreNameCheckTest,
    ::testing::Values(
        // The game, virtualized, saves while a box is open: Windows makes
        // the copy, and the game loads that one from then on.
        NameCheckCase{"CopyMadeWhileTheFoldersSaveIsOpen", true, false,
                      [](VirtualizedGameTest& t) {
                        t.PlaceCopy(kInstalled);
                        return true;
                      },
                      false},
        // A folder named X0.SAV in the VirtualStore is no copy (the open
        // passes it by): the name still leads to the folder's save.
        NameCheckCase{"FolderNamedX0SavMadeInTheVirtualStore", true, false,
                      [](VirtualizedGameTest& t) { return fs::create_directories(t.Store() / "X0.SAV"); }, true},
        NameCheckCase{"FoldersSaveUnchanged", true, false, NoChange, true},
        NameCheckCase{"CopyUnchanged", true, true, NoChange, true},
        // The open copy cannot be deleted (it is held without
        // FILE_SHARE_DELETE), but where the file system lets its folder be
        // renamed (Wine does; Windows refuses while a file in it is open)
        // the copy is gone, and with no save in the game folder the name
        // leads nowhere.
        NameCheckCase{"CopyGoneWithItsFolderAndNoFoldersSave", false, true,
                      [](VirtualizedGameTest& t) { return MoveFileW(t.Store().c_str(), t.MovedStore().c_str()) != 0; },
                      false}),
    [](const ::testing::TestParamInfo<NameCheckCase>& info) { return std::string(info.param.name); });

// Opened through the copy, the name can come to lead to the folder's own
// save while the copy stays where it is: here because the Vista look-ups
// go missing, after which the lookup, as on Windows XP, finds no copy. The
// check follows the name, not the path that was opened.
TEST_F(VirtualizedGameTest, TheOpenCopyIsNoLongerNamedOnceTheNameLeadsToTheFoldersSave) {
  WriteFileBytes("X0.SAV", kInstalled);
  PlaceCopy(kVirtual);
  TSaveFile save;
  save.Open();
  EXPECT_EQ(save.ReadByte(), kVirtual[0]);
  {
    const ScopedVistaLookupsMissing xp;
    EXPECT_FALSE(save.StillNamed());
  }
  EXPECT_TRUE(save.StillNamed());
  save.Close();
}

// A money run through the system's files in the game folder, which has its
// own save and no copy yet, so the folder's save is opened. Stage 1 finds
// the record and the mirror, writes them into the folder's save and shows
// them; while its first position box is open the game saves and Windows
// makes the VirtualStore copy, holding the game's save with the money it
// had. The run writes nothing to the copy, shows the not-found box after
// the second position box (never "Patch O.K!") and leaves HitCount at 0;
// the folder's save, which the game no longer loads, keeps the two patched
// copies. The same run without the copy patches the folder's save: the run
// fails only by the copy. (What a save that another file took the place of
// at each other dialog leads to is in search_test.cpp's SearchRenameOver.)
TEST_F(VirtualizedGameTest, ACopyMadeAtAPositionBoxIsNotWrittenAndTheRunEndsNotFound) {
  constexpr std::array<uint8_t, 4> kMoney = {0x00, 0x12, 0xD6, 0x87};  // 1234567
  const std::vector<uint8_t> original =
      testing::SaveBuilder::Constant(810000, 0xEE).WithPattern(kMoney).Record(60000).Mirror(700000).Release();
  const std::vector<uint8_t> patched = testing::PatchedCopy(original, {60000, 700000});
  testing::CascadeInput input{kMoney};
  input.query = true;
  // The money run over X0.SAV as the system's files open it, `make_copy`
  // called at each change of `input`.
  auto run_with = [&](const std::function<void()>& make_copy) {
    WriteFileBytes(game_ / "X0.SAV", original);
    return testing::RunOver(testing::Cascade::kFast, SystemFileSystem(), input,
                            [&](const testing::SaveChange&) { make_copy(); });
  };

  const testing::CascadeRun control = run_with([] {});
  EXPECT_EQ(control.hit_count, 2);
  EXPECT_EQ(control.error, std::nullopt);
  ASSERT_FALSE(control.events.empty());
  EXPECT_EQ(control.events.back(), testing::BoxEvent(kPatchOk));
  EXPECT_TRUE(ReadFileBytes(game_ / "X0.SAV") == patched) << "the folder's save is not patched at both copies";
  EXPECT_FALSE(fs::exists(store_ / "X0.SAV"));

  input.changes = {{1, testing::SaveChange::Kind::kRewrite, 0, {}}};  // at the first position box
  size_t copies = 0;
  const testing::CascadeRun run = run_with([&] {
    PlaceCopy(original);
    ++copies;
  });
  testing::EventLog expected = {testing::QueryEvent()};
  for (const int64_t p : {60000, 700000}) {
    for (const std::string& write : testing::PatchEvents(p)) expected.push_back(write);
  }
  for (const std::string& box :
       {std::string(kFirstPosition) + "60000", std::string(kSecondPosition) + "700000", std::string(kNotFound)}) {
    expected.push_back(testing::BoxEvent(box));
  }
  EXPECT_EQ(copies, 1u);
  EXPECT_EQ(run.events, expected);
  EXPECT_EQ(run.hit_count, 0);
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_TRUE(ReadFileBytes(game_ / "X0.SAV") == patched) << "the folder's save holds other bytes";
  EXPECT_TRUE(ReadFileBytes(store_ / "X0.SAV") == original) << "the copy was written";
}

}  // namespace
}  // namespace patch
