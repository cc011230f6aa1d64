// The save file on POSIX systems: what only POSIX sets up - errno values,
// permissions for a user other than root, read-only mounts, pipes and
// devices, locks held by other processes, sparse files beyond 2 GiB, the
// descriptor limit, the file-size limit that cuts writes short, and two
// file systems that number their files alike.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX declares kill and sigaction here, not <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "patch/errors.h"
#include "patch/file_system.h"
#include "patch/patch_dialogs.h"
#include "patch/posix_file_system.h"
#include "patch/save_file.h"
#include "patch/search.h"
#include "patch/state.h"
#include "tests/patch/support/outcome.h"
#include "tests/patch/support/posix_process.h"
#include "tests/patch/support/save_builder.h"
#include "tests/patch/support/temp_dir.h"

namespace patch {

namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ErrnoOutcome;
using testing::InChild;
using testing::Lock;
using testing::LockHolder;
using testing::OpenDescriptors;
using testing::TempDir;

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

std::string OpenOutcome(const std::string& name) {
  return ErrnoOutcome([&] { SystemFileSystem().OpenExisting(name); });
}

// The user a child runs as where file permissions must count: the tests'
// own user, or nobody when the tests run as root, whom permissions do not
// stop.
struct UnprivilegedUser {
  bool drop = false;  // the tests run as root: the child becomes nobody
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();

  // In the child: becomes that user. An empty text, or why it could not.
  std::string Become() const {
    if (drop && (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)) {
      return std::string("cannot drop to nobody: ") + std::strerror(errno);
    }
    return ::geteuid() == 0 ? "still root" : "";
  }
};

// The user above; nullopt when the tests run as root and there is no user
// nobody.
std::optional<UnprivilegedUser> FindUnprivilegedUser() {
  UnprivilegedUser user;
  if (::geteuid() != 0) return user;
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  user.drop = true;
  user.uid = nobody->pw_uid;
  user.gid = nobody->pw_gid;
  return user;
}

// Puts the calling process into a mount namespace of its own whose mounts
// no other process sees, and that ends with it; in a child only. Without
// the right to mount (not root), in a user namespace of its own as well.
// Returns an empty text or why it could not.
std::string EnterPrivateMountNamespace() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "no mount namespace";
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "no private mounts";
  return {};
}

// ---------------------------------------------------------------- errno mapping

// The codes of the errno values that no case of these tests brings about
// on a real file: the others (ENOENT, ENOTDIR, EMFILE, EACCES, EROFS,
// ELOOP, ENAMETOOLONG, EFBIG, EINVAL) are each checked below, and in
// save_file_test.cpp, where a real file or name fails with them.
TEST(PosixErrorCodes, ErrnoValuesNoTestBringsAboutHaveTheirCode) {
  const struct {
    const char* name;
    int error;
    int code;
  } rows[] = {
      {"ENFILE", ENFILE, 4},        {"EPERM", EPERM, 5},    {"EISDIR", EISDIR, 5}, {"ETXTBSY", ETXTBSY, 5},
      {"ENOSPC", ENOSPC, 112},      {"EIO", EIO, 1117},     {"EBADF", EBADF, 31},  {"EAGAIN", EAGAIN, 31},
      {"EOVERFLOW", EOVERFLOW, 31}, {"EDQUOT", EDQUOT, 31}, {"unknown 0", 0, 31},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(posix_detail::IoCodeForErrno(row.error, nullptr), row.code);
  }
}

class PosixSaveFileTest : public testing::TempDirTest {};

// ---------------------------------------------------------------- flush

// Boxes in order; while the box `swap_at` is open the save is moved to
// kWrittenName and X0.SAV made a FIFO, whose descriptor takes the place of
// the save's: X0.SAV still names the open file, and fsync on it fails
// (EINVAL), as it may fail on a disk that lost the written bytes.
constexpr char kWrittenName[] = "X0.WRITTEN";
class FsyncFailingDialogs : public PatchDialogs {
 public:
  explicit FsyncFailingDialogs(std::string swap_at) : swap_at_(std::move(swap_at)) {}
  void ShowInformation(const std::string& text) override {
    shown.push_back(text);
    if (text != swap_at_) return;
    const std::vector<int> fds = OpenDescriptors(kSaveFileName);
    if (fds.size() != 1 || ::rename(kSaveFileName, kWrittenName) != 0 || ::mkfifo(kSaveFileName, 0600) != 0) return;
    const int fifo = ::open(kSaveFileName, O_RDWR | O_CLOEXEC);  // O_RDWR: no wait for a reader
    if (fifo < 0) return;
    swapped = ::dup2(fifo, fds[0]) == fds[0];
    ::close(fifo);
  }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  std::vector<std::string> shown;
  bool swapped = false;

 private:
  std::string swap_at_;
};

// The money patch flushes the save before "Patch O.K!" and takes fsync's
// answer: when fsync fails, the failure ends the cascade with its error, and
// "Patch O.K!" is never shown for bytes that may not be on the disk.
TEST_F(PosixSaveFileTest, FailingFsyncEndsTheMoneyPatchBeforePatchOk) {
  // A save that stage 1 patches: the record at 60000, the mirror at 700000.
  const std::array<uint8_t, 4> money = {0x00, 0x12, 0xD6, 0x87};
  const std::vector<uint8_t> save =
      testing::SaveBuilder::Constant(810000, 0xEE).WithPattern(money).Record(60000).Mirror(700000).Release();
  TempDir::WriteFile(kSaveFileName, save);

  FsyncFailingDialogs dialogs(std::string(kSecondPosition) + "700000");
  PatchState state;
  state.SaveFile.Open();
  state.SaveFileSize = state.SaveFile.Size();
  state.MoneyPattern = money;
  std::string outcome = "no failure";
  std::error_code system_error;
  try {
    SearchFunction1(state, dialogs);
  } catch (const EInOutError& e) {
    outcome = std::to_string(e.ErrorCode());
    system_error = e.code();
  }
  state.SaveFile.Close();  // closes the FIFO's descriptor that replaced the save's

  ASSERT_TRUE(dialogs.swapped) << "the save's descriptor could not be replaced";
  EXPECT_EQ(outcome, std::to_string(io_code::kInvalidParameter));
  EXPECT_EQ(system_error, std::error_code(EINVAL, std::generic_category()));
  EXPECT_EQ(dialogs.shown,
            (std::vector<std::string>{std::string(kFirstPosition) + "60000", std::string(kSecondPosition) + "700000"}));
  // The writes came before the flush and stay.
  const std::vector<uint8_t> left = TempDir::ReadFile(kWrittenName);
  ASSERT_EQ(left.size(), save.size());
  EXPECT_EQ(std::vector<uint8_t>(left.begin() + 60000, left.begin() + 60004), std::vector<uint8_t>(4, PatchByte));
  EXPECT_EQ(std::vector<uint8_t>(left.begin() + 700000, left.begin() + 700004), std::vector<uint8_t>(4, PatchByte));
}

// ---------------------------------------------------------------- the file the name names

// What another program does to the name X0.SAV while the save is open, and
// whether the open save is still the file named X0.SAV afterwards ("true",
// "false", or the failure of the lookup).
struct NameChange {
  const char* name;
  std::function<void()> change;
  const char* outcome;
};

void PrintTo(const NameChange& row, std::ostream* out) { *out << row.name; }

class StillNamedTest : public testing::TempDirTest, public ::testing::WithParamInterface<NameChange> {};

TEST_P(StillNamedTest, AfterTheNameChanged) {
  TempDir::WriteFile(kSaveFileName, Bytes(8));
  TSaveFile save;
  save.Open();
  GetParam().change();
  bool still = false;
  const std::string result = ErrnoOutcome([&] { still = save.StillNamed(); });
  EXPECT_EQ(result == "ok" ? (still ? "true" : "false") : result, GetParam().outcome);
  save.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StillNamedTest,
    ::testing::Values(NameChange{"unchanged", [] {}, "true"},
                      NameChange{"rewritten_in_place", [] { TempDir::WriteFile(kSaveFileName, Bytes(3)); }, "true"},
                      NameChange{"renamed_over_by_a_new_file",
                                 [] {
                                   TempDir::WriteFile("new", Bytes(8));
                                   fs::rename("new", kSaveFileName);
                                 },
                                 "false"},
                      NameChange{"removed", [] { fs::remove(kSaveFileName); }, "false"},
                      NameChange{"renamed_away", [] { fs::rename(kSaveFileName, "elsewhere"); }, "false"},
                      NameChange{"renamed_away_and_back",
                                 [] {
                                   fs::rename(kSaveFileName, "elsewhere");
                                   fs::rename("elsewhere", kSaveFileName);
                                 },
                                 "true"},
                      NameChange{"a_folder_under_the_name",
                                 [] {
                                   fs::remove(kSaveFileName);
                                   fs::create_directory(kSaveFileName);
                                 },
                                 "false"},
                      NameChange{"a_link_to_the_open_file",
                                 [] {
                                   fs::rename(kSaveFileName, "real");
                                   fs::create_symlink("real", kSaveFileName);
                                 },
                                 "true"},
                      NameChange{"a_link_to_another_file",
                                 [] {
                                   TempDir::WriteFile("other", Bytes(8));
                                   fs::remove(kSaveFileName);
                                   fs::create_symlink("other", kSaveFileName);
                                 },
                                 "false"},
                      NameChange{"a_dangling_link",
                                 [] {
                                   fs::remove(kSaveFileName);
                                   fs::create_symlink("nowhere", kSaveFileName);
                                 },
                                 "false"},
                      // A name that cannot be looked up is a failure of the lookup, not
                      // an answer: the error ends the patch run, and nothing is written.
                      NameChange{"a_link_loop",
                                 [] {
                                   fs::remove(kSaveFileName);
                                   fs::create_symlink(kSaveFileName, kSaveFileName);
                                 },
                                 "1921: I/O error 1921 (errno 40)"}),
    [](const ::testing::TestParamInfo<NameChange>& info) { return std::string(info.param.name); });

// A name with a folder: that folder removed and a file put in its place
// (ENOTDIR) leaves no X0.SAV there; a folder that the user may no longer
// search (EACCES) is a failure of the lookup, 5, for a user other than
// root (root may search every folder).
TEST_F(PosixSaveFileTest, StillNamedWhenTheFolderChanges) {
  fs::create_directory("game");
  TempDir::WriteFile("game/X0.SAV", Bytes(8));
  {
    std::unique_ptr<FileHandle> handle = SystemFileSystem().OpenExisting("game/X0.SAV");
    EXPECT_TRUE(handle->StillNamed());
    fs::rename("game", "moved");
    TempDir::WriteFile("game", Bytes(2));
    EXPECT_EQ(ErrnoOutcome([&] { EXPECT_FALSE(handle->StillNamed()); }), "ok");
    handle->Close();
    fs::remove("game");
    fs::rename("moved", "game");
  }

  const std::optional<UnprivilegedUser> user = FindUnprivilegedUser();
  if (!user) GTEST_SKIP() << "no user nobody";
  if (user->drop) {
    ASSERT_EQ(::chown("game", user->uid, user->gid), 0);
    ASSERT_EQ(::chown("game/X0.SAV", user->uid, user->gid), 0);
  }
  const std::string result = InChild([&]() -> std::string {
    if (std::string failed = user->Become(); !failed.empty()) return failed;
    std::unique_ptr<FileHandle> handle = SystemFileSystem().OpenExisting("game/X0.SAV");
    if (::chmod("game", 0) != 0) return "cannot close the folder";
    const std::string shut = ErrnoOutcome([&] { handle->StillNamed(); });
    ::chmod("game", 0755);
    const std::string open = handle->StillNamed() ? "true" : "false";
    return "shut: " + shut + "; open again: " + open;
  });
  EXPECT_EQ(result, "shut: 5: File access denied (errno 13); open again: true");
}

// Two fresh tmpfs mounts number their files alike, so X0.SAV in the one and
// X0.SAV in the other have the same inode number on two devices: the save
// opened in the first is not the file that X0.SAV names once the current
// folder is the second. In a child in a mount namespace of its own, which
// takes the mounts with it when it ends.
TEST_F(PosixSaveFileTest, AFileWithTheSameInodeOnAnotherFileSystemIsAnotherFile) {
  fs::create_directory("one");
  fs::create_directory("two");
  const std::string result = InChild([]() -> std::string {
    if (const std::string trouble = EnterPrivateMountNamespace(); !trouble.empty()) return "skip: " + trouble;
    for (const char* folder : {"one", "two"}) {
      if (::mount("xbtf", folder, "tmpfs", 0, "size=64k") != 0) return "skip: no tmpfs";
      TempDir::WriteFile(fs::path(folder) / kSaveFileName, Bytes(8));
    }
    struct stat one{};
    struct stat two{};
    if (::stat("one/X0.SAV", &one) != 0 || ::stat("two/X0.SAV", &two) != 0) return "cannot look the saves up";
    // Without these two the case below would prove nothing.
    std::string text = std::string(one.st_ino == two.st_ino ? "same inode" : "other inodes") +
                       (one.st_dev != two.st_dev ? " on two devices" : " on one device");
    if (::chdir("one") != 0) return "cannot enter one";
    TSaveFile save;
    save.Open();
    text += std::string("; named in one: ") + (save.StillNamed() ? "true" : "false");
    if (::chdir("../two") != 0) return "cannot enter two";
    text += std::string("; in two: ") + (save.StillNamed() ? "true" : "false");
    save.Close();
    return text;
  });
  if (result.starts_with("skip: ")) GTEST_SKIP() << "cannot mount two file systems here: " << result;
  EXPECT_EQ(result, "same inode on two devices; named in one: true; in two: false");
}

// ---------------------------------------------------------------- writes the system takes in part

// Runs body in a child whose files may not grow past `limit` bytes
// (RLIMIT_FSIZE) and that ignores SIGXFSZ, which would end it: the system
// then cuts a write that reaches past the limit short to end there, also in
// a file that is longer already, and refuses one that starts at the limit
// (EFBIG). The limit and the signal's disposition end with the child.
std::string InChildWithFileSizeLimit(rlim_t limit, const std::function<std::string()>& body) {
  return InChild([&]() -> std::string {
    if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return "cannot ignore SIGXFSZ";
    rlimit fsize{};
    if (::getrlimit(RLIMIT_FSIZE, &fsize) != 0) return "cannot read RLIMIT_FSIZE";
    fsize.rlim_cur = limit;
    if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) return "cannot set RLIMIT_FSIZE";
    return body();
  });
}

// The patch's four bytes at 8 in files of 16 bytes that may grow to 10
// only: the system takes 2 bytes and refuses the rest. The handle counts
// those 2 and fails (its position past them alone), and the block write
// fails too: never done, the 2 bytes written, those past the limit as they
// were. The same write at 2, below the limit, is whole.
TEST_F(PosixSaveFileTest, AWriteTheSystemTakesInPartIsNeverDone) {
  const uint8_t patch[4] = {0x64, 0x64, 0x64, 0x64};
  TempDir::WriteFile("H.SAV", Bytes(16));
  TempDir::WriteFile(kSaveFileName, Bytes(16));
  const std::string result = InChildWithFileSizeLimit(10, [&]() -> std::string {
    std::unique_ptr<FileHandle> handle = SystemFileSystem().OpenExisting("H.SAV");
    handle->Seek(2);
    const size_t below = handle->Write(patch, sizeof patch);
    handle->Seek(8);
    const std::string across = ErrnoOutcome([&] { handle->Write(patch, sizeof patch); });
    const int64_t position = handle->Position();
    handle->Close();
    TSaveFile save;
    save.Open();
    const std::string block = ErrnoOutcome([&] { save.WriteBlock(8, patch, sizeof patch); });
    save.Close();
    return "below: " + std::to_string(below) + "; across: " + across + " at " + std::to_string(position) +
           "; block: " + block;
  });
  EXPECT_EQ(result,
            "below: 4; across: 223: I/O error 223 (errno 27) at 10; "
            "block: 223: I/O error 223 (errno 27)");
  std::vector<uint8_t> handle_expected = Bytes(16);
  std::vector<uint8_t> block_expected = Bytes(16);
  for (const size_t p : {2, 3, 4, 5}) handle_expected[p] = 0x64;
  for (const size_t p : {8, 9}) handle_expected[p] = block_expected[p] = 0x64;
  EXPECT_EQ(TempDir::ReadFile("H.SAV"), handle_expected);
  EXPECT_EQ(TempDir::ReadFile(kSaveFileName), block_expected);
}

// ---------------------------------------------------------------- names

TEST_F(PosixSaveFileTest, NamesTheSystemCannotOpen) {
  TempDir::WriteFile("plain", Bytes(3));
  fs::create_symlink("loop-b", "loop-a");
  fs::create_symlink("loop-a", "loop-b");
  fs::create_symlink("nowhere", "dangling");
  const std::string long_name(300, 'x');
  const struct {
    const char* name;
    std::string path;
    const char* outcome;
  } rows[] = {
      {"dangling link", "dangling", "2: File not found (errno 2)"},
      {"missing folder, absolute", "/no-such-folder-xbtf/X0.SAV", "3: Invalid filename (errno 2)"},
      {"empty name", "", "3: Invalid filename (errno 2)"},
      {"name with a NUL", std::string("plain\0.SAV", 10), "3: Invalid filename (errno 22)"},
      {"link loop", "loop-a", "1921: I/O error 1921 (errno 40)"},
      {"name too long", long_name, "206: I/O error 206 (errno 36)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(OpenOutcome(row.path), row.outcome);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status("nowhere")));
  EXPECT_EQ(TempDir::ReadFile("plain"), Bytes(3));
}

// ---------------------------------------------------------------- no regular file

struct NotAFile {
  const char* name;
  // Makes X0.SAV; false when this system does not allow it.
  std::function<bool()> make;
};

void PrintTo(const NotAFile& row, std::ostream* out) { *out << row.name; }

class NotARegularFile : public testing::TempDirTest, public ::testing::WithParamInterface<NotAFile> {};

TEST_P(NotARegularFile, IsRefusedWithAccessDeniedWithoutWaiting) {
  if (!GetParam().make()) GTEST_SKIP() << "cannot make " << GetParam().name << " here";
  const size_t before = OpenDescriptors().size();
  // In a child with a time limit: an open that waited would end it by signal.
  EXPECT_EQ(InChild(
                [] {
                  TSaveFile save;
                  return ErrnoOutcome([&] { save.Open(); });
                },
                10),
            "5: File access denied (errno 0)");
  EXPECT_EQ(OpenDescriptors().size(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotARegularFile,
    ::testing::Values(NotAFile{"fifo", [] { return ::mkfifo("X0.SAV", 0666) == 0; }},
                      NotAFile{"link_to_dev_null", [] { return ::symlink("/dev/null", "X0.SAV") == 0; }},
                      NotAFile{"device_node", [] { return ::mknod("X0.SAV", S_IFCHR | 0666, makedev(1, 3)) == 0; }},
                      NotAFile{"folder", [] { return ::mkdir("X0.SAV", 0777) == 0; }},
                      NotAFile{"socket",
                               [] {
                                 const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                                 sockaddr_un address{};
                                 address.sun_family = AF_UNIX;
                                 std::strcpy(address.sun_path, "X0.SAV");
                                 const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                                                                      sizeof address) == 0;
                                 if (fd >= 0) ::close(fd);
                                 return bound;
                               }}),
    [](const ::testing::TestParamInfo<NotAFile>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- access

TEST_F(PosixSaveFileTest, ReadOnlyFileIsAccessDeniedForAUserOtherThanRoot) {
  TempDir::WriteFile(kSaveFileName, Bytes(8));
  TempDir::WriteFile("W.SAV", Bytes(8));
  ::chmod(kSaveFileName, 0444);
  ::chmod("W.SAV", 0666);
  const std::optional<UnprivilegedUser> user = FindUnprivilegedUser();
  if (!user) GTEST_SKIP() << "no user nobody";
  const std::string result = InChild([&]() -> std::string {
    if (std::string failed = user->Become(); !failed.empty()) return failed;
    // The same folder holds a writable file this user can open, so the
    // refusal below is the file's own.
    const std::string control = OpenOutcome("W.SAV");
    TSaveFile save;
    return "W.SAV " + control + "; X0.SAV " + ErrnoOutcome([&] { save.Open(); }) +
           (save.IsOpen() ? " open" : " closed");
  });
  EXPECT_EQ(result, "W.SAV ok; X0.SAV 5: File access denied (errno 13) closed");
  EXPECT_EQ(TempDir::ReadFile(kSaveFileName), Bytes(8));
}

// Makes a private, read-only tmpfs at `folder` holding X0.SAV; in a child
// only. Returns an empty text or why it could not.
std::string MountReadOnlySave(const std::string& folder) {
  if (std::string trouble = EnterPrivateMountNamespace(); !trouble.empty()) return trouble;
  if (::mount("xbtf", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return "no tmpfs";
  TempDir::WriteFile(folder + "/X0.SAV", Bytes(8));
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    return "no read-only remount";
  }
  return {};
}

TEST_F(PosixSaveFileTest, FileOnAReadOnlyFileSystemIsAccessDenied) {
  fs::create_directory("ro");
  const std::string result = InChild([]() -> std::string {
    const std::string trouble = MountReadOnlySave("ro");
    if (!trouble.empty()) return "skip: " + trouble;
    if (::chdir("ro") != 0) return "cannot enter ro";
    TSaveFile save;
    return ErrnoOutcome([&] { save.Open(); });
  });
  if (result.starts_with("skip: ")) GTEST_SKIP() << result;
  EXPECT_EQ(result, "5: File access denied (errno 30)");
}

TEST_F(PosixSaveFileTest, TooManyOpenFiles) {
  TempDir::WriteFile(kSaveFileName, Bytes(8));
  const std::string result = InChild([]() -> std::string {
    // UBSan checks an object's dynamic type through a pipe the first time
    // it meets that type at a call; with no descriptor left the check fails
    // and reports a false error. The save is opened and closed, and the
    // failure read, once while descriptors are free, so that the checks
    // below find the types already known.
    {
      TSaveFile warm;
      const std::string opened = ErrnoOutcome([&] {
        warm.Open();
        warm.Close();
      });
      if (opened != "ok") return "cannot open the save: " + opened;
      ErrnoOutcome([] { throw EInOutError(4, std::make_error_code(std::errc::too_many_files_open), "warm-up"); });
    }
    const rlimit low{32, 32};
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return "cannot lower the limit";
    std::vector<int> spare;
    for (int fd = -1; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) spare.push_back(fd);
    if (errno != EMFILE) return "filled up with errno " + std::to_string(errno);
    TSaveFile save;
    const std::string full = ErrnoOutcome([&] { save.Open(); });
    ::close(spare.back());
    const std::string freed = ErrnoOutcome([&] { save.Open(); });
    return "full: " + full + "; one free: " + freed;
  });
  EXPECT_EQ(result, "full: 4: Too many open files (errno 24); one free: ok");
}

// ---------------------------------------------------------------- locks of other processes

TEST_F(PosixSaveFileTest, FileLockedExclusivelyByAnotherProcessIsASharingViolation) {
  TempDir::WriteFile(kSaveFileName, Bytes(8));
  const struct {
    const char* name;
    Lock lock;
    const char* outcome;
  } rows[] = {
      {"flock exclusive", Lock::kFlockExclusive, "32: I/O error 32 (errno 11)"},
      {"write lock on the whole file", Lock::kWriteLock, "32: I/O error 32 (errno 11)"},
      {"write lock on one byte", Lock::kWriteLockOnOneByte, "32: I/O error 32 (errno 11)"},
      {"flock shared", Lock::kFlockShared, "ok"},
      {"read lock", Lock::kReadLock, "ok"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = OpenDescriptors().size();
    {
      const LockHolder holder(kSaveFileName, row.lock);
      ASSERT_TRUE(holder.locked());
      TSaveFile save;
      EXPECT_EQ(ErrnoOutcome([&] { save.Open(); }), row.outcome);
      EXPECT_EQ(save.IsOpen(), std::string(row.outcome) == "ok");
      if (save.IsOpen()) save.Close();
    }
    EXPECT_EQ(OpenDescriptors().size(), before);
    // The lock is gone with its holder: the next open works.
    TSaveFile save;
    EXPECT_EQ(ErrnoOutcome([&] { save.Open(); }), "ok");
    save.Close();
  }
  EXPECT_EQ(TempDir::ReadFile(kSaveFileName), Bytes(8));
}

TEST_F(PosixSaveFileTest, OpenSaveTakesNoLock) {
  TempDir::WriteFile(kSaveFileName, Bytes(8));
  TSaveFile save;
  save.Open();
  save.ReadByte();
  save.Seek(1);
  save.WriteByte(0x64);
  for (const Lock lock : {Lock::kFlockExclusive, Lock::kWriteLock}) {
    const LockHolder holder(kSaveFileName, lock);
    EXPECT_TRUE(holder.locked()) << "lock " << static_cast<int>(lock);
  }
  save.Close();
}

// ---------------------------------------------------------------- sizes

TEST_F(PosixSaveFileTest, SaveOfMoreThan2GiBIsFileTooLarge) {
  TempDir::WriteFile(kSaveFileName, {});
  const size_t before = OpenDescriptors().size();
  fs::resize_file(kSaveFileName, uint64_t{1} << 31);  // sparse: costs no disk space
  TSaveFile save;
  EXPECT_EQ(ErrnoOutcome([&] { save.Open(); }), "223: I/O error 223 (errno 0)");
  EXPECT_FALSE(save.IsOpen());
  EXPECT_EQ(OpenDescriptors().size(), before);

  fs::resize_file(kSaveFileName, uint64_t{1} << 32);  // 0 when cut to 32 bits
  EXPECT_EQ(ErrnoOutcome([&] { save.Open(); }), "223: I/O error 223 (errno 0)");

  fs::resize_file(kSaveFileName, static_cast<uint64_t>(kInt32Max));
  ASSERT_EQ(ErrnoOutcome([&] { save.Open(); }), "ok");
  EXPECT_EQ(save.Size(), kInt32Max);
  save.Seek(kInt32Max - 1);
  EXPECT_EQ(save.ReadByte(), 0);
  EXPECT_EQ(ErrnoOutcome([&] { save.ReadByte(); }), "100: Read beyond end of file (errno 0)");
  save.Seek(kInt32Max - 1);
  save.WriteByte(0x64);
  save.Seek(kInt32Max - 1);
  EXPECT_EQ(save.ReadByte(), 0x64);
  EXPECT_EQ(ErrnoOutcome([&] { save.WriteByte(0x64); }), "38: I/O error 38 (errno 0)");
  save.Close();
  EXPECT_EQ(fs::file_size(kSaveFileName), static_cast<uint64_t>(kInt32Max));
}

TEST_F(PosixSaveFileTest, SaveGrownBeyond2GiBWhileOpenIsFileTooLarge) {
  TempDir::WriteFile(kSaveFileName, Bytes(100));
  TSaveFile save;
  save.Open();
  EXPECT_EQ(save.Size(), 100);
  fs::resize_file(kSaveFileName, uint64_t{1} << 31);
  EXPECT_EQ(ErrnoOutcome([&] { save.Size(); }), "223: I/O error 223 (errno 0)");
  EXPECT_TRUE(save.IsOpen());
  save.Close();
}

// ---------------------------------------------------------------- descriptors

TEST_F(PosixSaveFileTest, EveryOpenDescriptorIsReleased) {
  TempDir::WriteFile(kSaveFileName, Bytes(8));
  const size_t before = OpenDescriptors().size();
  {
    TSaveFile save;
    save.Open();
    EXPECT_EQ(OpenDescriptors().size(), before + 1);
    save.Close();
    EXPECT_EQ(OpenDescriptors().size(), before);
    save.Open();
  }  // destroyed while open: closed quietly
  EXPECT_EQ(OpenDescriptors().size(), before);

  std::unique_ptr<FileHandle> handle = SystemFileSystem().OpenExisting(kSaveFileName);
  handle->Close();
  EXPECT_EQ(OpenDescriptors().size(), before);
  uint8_t b = 0;
  EXPECT_EQ(ErrnoOutcome([&] { handle->Read(&b, 1); }), "6: I/O error 6 (errno 9)");
  EXPECT_EQ(ErrnoOutcome([&] { handle->Close(); }), "6: I/O error 6 (errno 9)");
}

TEST_F(PosixSaveFileTest, OpenedDescriptorIsBlockingAndNotInherited) {
  TempDir::WriteFile(kSaveFileName, Bytes(8));
  const size_t before = OpenDescriptors().size();
  std::unique_ptr<FileHandle> handle = SystemFileSystem().OpenExisting(kSaveFileName);
  // The new descriptor is the one that refers to X0.SAV.
  const std::vector<int> on_save = OpenDescriptors(kSaveFileName);
  ASSERT_EQ(on_save.size(), 1u);
  const int found = on_save[0];
  EXPECT_EQ(OpenDescriptors().size(), before + 1);
  const int status_flags = ::fcntl(found, F_GETFL);
  EXPECT_EQ(status_flags & O_NONBLOCK, 0);
  EXPECT_EQ(status_flags & O_ACCMODE, O_RDWR);
  EXPECT_NE(::fcntl(found, F_GETFD) & FD_CLOEXEC, 0);
  handle->Close();
}

}  // namespace
}  // namespace patch
