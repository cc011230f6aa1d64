// The save file X0.SAV byte by byte, on real files in a fresh temporary
// folder. Portable: the same cases run on POSIX and, built with mingw, on
// Windows.
#include "patch/save_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "patch/errors.h"
#include "patch/file_system.h"
#include "tests/patch/support/faulty_file_system.h"
#include "tests/patch/support/forwarding_files.h"
#include "tests/patch/support/outcome.h"
#include "tests/patch/support/scoped_state.h"
#include "tests/patch/support/temp_dir.h"

namespace patch {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Fault;
using testing::FaultyFileSystem;
using testing::FileOp;
using testing::ForwardingHandle;
using testing::Outcome;
using testing::TempDir;

// 2147483647, the largest size and position that fit the int32_t in which these tests hold them. A
// file one byte longer is the first whose size is refused with code 223.
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// ---------------------------------------------------------------- messages

TEST(InOutErrorMessage, TextForEachCode) {
  // Seven codes have words of their own: 2, 3, 4, 5, 100, 101 and 106. The other rows fall back to
  // "I/O error " and the number in decimal, with no special case for 0 or for a negative code.
  const struct {
    const char* name;
    int code;
    const char* message;
  } rows[] = {
      {"file not found", 2, "File not found"},
      {"path not found", 3, "Invalid filename"},
      {"too many open files", 4, "Too many open files"},
      {"access denied", 5, "File access denied"},
      {"read beyond end", 100, "Read beyond end of file"},
      {"disk full", 101, "Disk full"},
      {"invalid numeric input", 106, "Invalid numeric input"},
      {"sharing violation", 32, "I/O error 32"},
      {"write would extend", 38, "I/O error 38"},
      {"file not open", 103, "I/O error 103"},
      {"invalid name", 123, "I/O error 123"},
      {"file too large", 223, "I/O error 223"},
      {"symbolic-link loop", 1921, "I/O error 1921"},
      {"zero", 0, "I/O error 0"},
      {"one", 1, "I/O error 1"},
      {"negative", -7, "I/O error -7"},
      {"largest", kInt32Max, "I/O error 2147483647"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(InOutErrorMessage(row.code), row.message);
    // The system error and the context stay the same for each row although they describe a refused
    // open. If either leaked into what(), the rows for other codes would no longer match.
    const EInOutError error(row.code, std::error_code(13, std::generic_category()), "open 'X0.SAV': Permission denied");
    EXPECT_STREQ(error.what(), row.message);
    EXPECT_EQ(error.ErrorCode(), row.code);
  }
}

// The text of the standard error behind an EInOutError: "context: system's message".
std::string SystemText(const std::system_error& e) { return e.std::system_error::what(); }

TEST(EInOutError, KeepsSystemErrorAndContextOutOfTheMessage) {
  const std::error_code eacces(EACCES, std::generic_category());
  try {
    throw EInOutError(5, eacces, "open 'X0.SAV'");
  } catch (const Exception& e) {  // reaches the player as the program's own error
    // A cast to a reference throws std::bad_cast when the object is of another type, so a wrong
    // exception class fails the test here instead of giving a null pointer.
    const auto& io = dynamic_cast<const EInOutError&>(e);
    EXPECT_STREQ(io.what(), "File access denied");
    EXPECT_EQ(io.ErrorCode(), 5);
    EXPECT_EQ(io.code(), eacces);
    EXPECT_STREQ(io.code().category().name(), "generic");
    EXPECT_EQ(io.Context(), "open 'X0.SAV'");
    // SystemText calls std::system_error::what() by its qualified name, which bypasses the virtual
    // override that returns the box text. That is how the test reaches the longer text behind it.
    EXPECT_EQ(SystemText(io), "open 'X0.SAV': " + eacces.message());
  }
  // Caught as a standard error, it is one std::exception (not two), and
  // what() is still the box text.
  try {
    throw EInOutError(2, std::error_code(ENOENT, std::generic_category()), "open 'X0.SAV'");
  } catch (const std::exception& e) {
    // Reaching this handler is part of the check: if the object held two std::exception bases, the
    // conversion would be ambiguous, the handler would not match, and the exception would leave
    // the test.
    EXPECT_STREQ(e.what(), "File not found");
    EXPECT_NE(dynamic_cast<const std::system_error*>(&e), nullptr);
  }
}

// Failures without a system error behind them carry the program's own code
// in its own category, so that every EInOutError has a meaningful code():
// each code of io_code has a description of its own there, not the text
// for an unknown code, and the standard text is "context: description".
TEST(EInOutError, WithoutSystemErrorCarriesTheProgramsCode) {
  // The list is kept by hand. A constant added to io_code is checked only once it is added here
  // too.
  const int codes[] = {
      io_code::kFileNotFound,        io_code::kPathNotFound,   io_code::kTooManyOpenFiles,   io_code::kAccessDenied,
      io_code::kInvalidHandle,       io_code::kGeneralFailure, io_code::kSharingViolation,   io_code::kHandleEof,
      io_code::kInvalidParameter,    io_code::kReadBeyondEnd,  io_code::kDiskFull,           io_code::kFileNotOpen,
      io_code::kInvalidNumericInput, io_code::kDiskFullSystem, io_code::kInvalidName,        io_code::kFilenameTooLong,
      io_code::kFileTooLarge,        io_code::kIoDevice,       io_code::kCantResolveFilename};
  // Collects the texts seen so far. insert() returns false in `second` when an earlier code had
  // the same text, so two codes that share a description are caught at the later one.
  std::set<std::string> descriptions;
  for (const int code : codes) {
    SCOPED_TRACE(code);
    const EInOutError e(code, "read at position 45000");
    EXPECT_EQ(e.code(), std::error_code(code, io_category()));
    EXPECT_STREQ(e.code().category().name(), "xbtf-io");
    const std::string description = e.code().message();
    EXPECT_NE(description, "I/O error " + std::to_string(code)) << "the text for an unknown code";
    EXPECT_TRUE(descriptions.insert(description).second) << "another code's description too: " << description;
    EXPECT_EQ(SystemText(e), "read at position 45000: " + description);
    EXPECT_EQ(e.what(), InOutErrorMessage(code));
  }
  // Without a context the standard text starts with the box text.
  EXPECT_EQ(SystemText(EInOutError(io_code::kReadBeyondEnd)), "Read beyond end of file: read beyond end of file");
  // The system's own error wins over the program's code when there is one.
  const std::error_code eio(EIO, std::generic_category());
  EXPECT_EQ(EInOutError(io_code::kIoDevice, eio, "flush").code(), eio);
}

// ---------------------------------------------------------------- opening

class SaveFileTest : public testing::TempDirTest {
 protected:
  // Each test gets a new fixture and so a save that was never opened. As a member of the derived
  // class it is destroyed before the inherited dir_, so a save left open by a failed assertion is
  // closed before the temporary folder goes.
  TSaveFile save_;
};

TEST_F(SaveFileTest, MissingFileIsNotFoundAndNothingIsCreated) {
  EXPECT_EQ(Outcome([&] { save_.Open(); }), "2: File not found");
  EXPECT_FALSE(save_.IsOpen());
  EXPECT_FALSE(fs::exists(kSaveFileName));
  // Looks at the whole folder, not just at the save's name, so that a file created under some
  // other name would be noticed as well.
  EXPECT_TRUE(fs::is_empty(dir_.Path()));
}

// Open() takes no path, so these cases go to the file system directly. What decides between codes
// 2 and 3 is where the path breaks: a missing last part in an existing folder is 2, a folder part
// that is missing or is a plain file is 3.
TEST_F(SaveFileTest, MissingFolderOnThePathIsInvalidFilename) {
  TempDir::WriteFile("plain", Bytes(3));
  const struct {
    const char* name;
    const char* path;
  } rows[] = {
      {"folder missing", "nofolder/X0.SAV"},
      {"folders missing", "no/such/folder/X0.SAV"},
      {"a file where a folder should be", "plain/X0.SAV"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Outcome([&] { SystemFileSystem().OpenExisting(row.path); }), "3: Invalid filename");
  }
  // The refused open must not have created the folders on the way to the file either.
  EXPECT_FALSE(fs::exists("nofolder"));
  EXPECT_FALSE(fs::exists("no"));
  EXPECT_EQ(TempDir::ReadFile("plain"), Bytes(3));
}

TEST_F(SaveFileTest, FolderNamedLikeTheSaveIsAccessDenied) {
  fs::create_directory(kSaveFileName);
  EXPECT_EQ(Outcome([&] { save_.Open(); }), "5: File access denied");
  EXPECT_FALSE(save_.IsOpen());
  EXPECT_TRUE(fs::is_directory(kSaveFileName));
}

// One object goes through two different failures and then a success, which shows that neither
// failure leaves anything behind that would block or distort the next Open. The folder has to be
// removed before the file can take the same name.
TEST_F(SaveFileTest, AfterAFailedOpenAFreshOpenWorks) {
  EXPECT_EQ(Outcome([&] { save_.Open(); }), "2: File not found");
  fs::create_directory(kSaveFileName);
  EXPECT_EQ(Outcome([&] { save_.Open(); }), "5: File access denied");
  fs::remove(kSaveFileName);
  TempDir::WriteFile(kSaveFileName, Bytes(5));
  ASSERT_EQ(Outcome([&] { save_.Open(); }), "ok");
  EXPECT_EQ(save_.Size(), 5);
  EXPECT_EQ(save_.ReadByte(), Bytes(5)[0]);
  save_.Close();
}

TEST_F(SaveFileTest, OpenNeverCreatesNorTruncatesAndStartsAtZero) {
  const std::vector<uint8_t> bytes = Bytes(40);
  TempDir::WriteFile(kSaveFileName, bytes);
  save_.Open();
  // Two reads leave the position at 2 before the close. Had the position survived into the second
  // open, the read after it would return the byte at 2 and not the one at 0.
  EXPECT_EQ(save_.ReadByte(), bytes[0]);
  EXPECT_EQ(save_.ReadByte(), bytes[1]);
  save_.Close();
  save_.Open();
  EXPECT_EQ(save_.ReadByte(), bytes[0]);  // the second open starts at 0 again
  save_.Close();
  EXPECT_EQ(TempDir::ReadFile(kSaveFileName), bytes);
}

TEST_F(SaveFileTest, OpeningAnOpenSaveClosesItFirst) {
  TempDir::WriteFile(kSaveFileName, Bytes(10));
  // Declared before the guard that lends it to save_, so it is destroyed after that guard. save_
  // is a fixture member and outlives both, which is why the test closes it before they go out of
  // scope.
  FaultyFileSystem files;
  const testing::ScopedFileSystem use_files(save_, files);
  save_.Open();
  // Moves away from 0 so that the read after the second Open can tell a fresh position from a kept
  // one.
  save_.Seek(6);
  save_.Open();
  EXPECT_EQ(save_.ReadByte(), Bytes(10)[0]);
  EXPECT_EQ(files.Operations(FileOp::kOpen), 2);
  // This one close belongs to the first handle and was made by the second Open; the explicit Close
  // below comes after the count.
  EXPECT_EQ(files.Operations(FileOp::kClose), 1);
  save_.Close();
}

TEST_F(SaveFileTest, OtherProgramsMayReadAndWriteWhileTheSaveIsOpen) {
  TempDir::WriteFile(kSaveFileName, Bytes(8));
  save_.Open();
  std::unique_ptr<FileHandle> other;
  // On Windows a second open for writing succeeds only if the share mode of the first handle
  // allows it, so this line also holds the save to sharing both reading and writing.
  ASSERT_EQ(Outcome([&] { other = SystemFileSystem().OpenExisting(kSaveFileName); }), "ok");
  const uint8_t b = 0xEE;
  other->Seek(2);
  EXPECT_EQ(other->Write(&b, 1), 1u);
  other->Close();
  save_.Seek(2);
  EXPECT_EQ(save_.ReadByte(), 0xEE);
  save_.Close();
}

// ---------------------------------------------------------------- reading and writing

TEST_F(SaveFileTest, RoundTripOverwritesOnlyTheBytesWritten) {
  std::vector<uint8_t> bytes = Bytes(16);
  TempDir::WriteFile(kSaveFileName, bytes);
  save_.Open();
  save_.Seek(0);
  EXPECT_EQ(save_.Size(), 16);
  for (size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_EQ(save_.ReadByte(), bytes[i]) << "at " << i;
  }
  save_.Seek(5);
  save_.WriteByte(0xAB);
  save_.WriteByte(0xCD);
  // Reads straight after a write with no Seek in between. C streams demand a reposition at that
  // point; the save file has a single position that both directions share, here 7 after the writes
  // at 5 and 6.
  EXPECT_EQ(save_.ReadByte(), bytes[7]);  // each write advanced by one
  save_.Seek(5);
  EXPECT_EQ(save_.ReadByte(), 0xAB);  // a read sees the earlier write
  EXPECT_EQ(save_.ReadByte(), 0xCD);
  save_.Seek(15);
  save_.WriteByte(0x64);  // the last byte may be written
  save_.Flush();
  save_.Close();
  EXPECT_FALSE(save_.IsOpen());
  bytes[5] = 0xAB;
  bytes[6] = 0xCD;
  bytes[15] = 0x64;
  EXPECT_EQ(TempDir::ReadFile(kSaveFileName), bytes);
}

TEST_F(SaveFileTest, ReadsAndWritesGoStraightToTheFile) {
  TempDir::WriteFile(kSaveFileName, Bytes(8));
  save_.Open();
  EXPECT_EQ(save_.ReadByte(), Bytes(8)[0]);
  {
    // Opening with both in and out keeps the contents, while out alone would cut the file to
    // nothing. The inner block matters too: its end closes the stream and so pushes the buffered
    // byte to the file before the save reads it.
    std::fstream other(kSaveFileName, std::ios::in | std::ios::out | std::ios::binary);
    other.seekp(1);
    other.put(static_cast<char>(0x99));
  }
  EXPECT_EQ(save_.ReadByte(), 0x99);  // nothing of the file was kept in memory
  save_.WriteByte(0x42);              // at 2, visible to others before flush or close
  EXPECT_EQ(TempDir::ReadFile(kSaveFileName)[2], 0x42);
  save_.Close();
}

// Pins the cost and the directness of byte access: 100 reads are 100 requests and 4 writes are 4.
// Reading ahead or gathering writes would lower the counts, and the save could then miss what
// another program changed.
TEST_F(SaveFileTest, EachByteIsOneRequest) {
  TempDir::WriteFile(kSaveFileName, Bytes(100));
  FaultyFileSystem files;
  const testing::ScopedFileSystem use_files(save_, files);
  save_.Open();
  for (int i = 0; i < 100; ++i) save_.ReadByte();
  EXPECT_EQ(files.Operations(FileOp::kRead), 100);
  // The 100 reads have moved the position to the end of the file, where a write is refused with
  // 38, so it must go back inside first.
  save_.Seek(10);
  for (int i = 0; i < 4; ++i) save_.WriteByte(0x64);
  EXPECT_EQ(files.Operations(FileOp::kWrite), 4);
  save_.Close();
}

TEST_F(SaveFileTest, EmptyFileOpensWithSizeZeroAndHasNothingToRead) {
  TempDir::WriteFile(kSaveFileName, {});
  ASSERT_EQ(Outcome([&] { save_.Open(); }), "ok");
  EXPECT_EQ(save_.Size(), 0);
  EXPECT_EQ(Outcome([&] { save_.ReadByte(); }), "100: Read beyond end of file");
  // In an empty file position 0 is already the end, so even the first write would lengthen the
  // file and is refused like any other write at the end.
  EXPECT_EQ(Outcome([&] { save_.WriteByte(1); }), "38: I/O error 38");
  EXPECT_TRUE(save_.IsOpen());
  save_.Close();
  EXPECT_EQ(fs::file_size(kSaveFileName), 0u);
}

// A position at or beyond the end is accepted; a read there fails, a write
// is refused and never lengthens the save, which stays open.
TEST_F(SaveFileTest, AtOrBeyondTheEndAReadFailsAndAWriteIsRefused) {
  const std::vector<uint8_t> bytes = Bytes(8);
  TempDir::WriteFile(kSaveFileName, bytes);
  const struct {
    const char* name;
    int32_t position;
  } rows[] = {
      {"at the end", 8},
      {"one beyond", 9},
      {"far beyond", 1000000},
      {"largest position", kInt32Max},
  };
  save_.Open();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Outcome([&] { save_.Seek(row.position); }), "ok");
    EXPECT_EQ(Outcome([&] { save_.ReadByte(); }), "100: Read beyond end of file");
    // Sets the position again so that the write is tried at the row's position, whatever the
    // failed read did to it.
    save_.Seek(row.position);
    EXPECT_EQ(Outcome([&] { save_.WriteByte(0x64); }), "38: I/O error 38");
    ASSERT_TRUE(save_.IsOpen());  // still open: the run goes on to close it
    // Going back to the last byte shows that the refusals left the save usable and not merely
    // marked as open.
    save_.Seek(7);
    EXPECT_EQ(save_.ReadByte(), bytes[7]);
  }
  save_.Close();
  EXPECT_EQ(TempDir::ReadFile(kSaveFileName), bytes);
}

TEST_F(SaveFileTest, SaveShortenedByAnotherProgramIsNeverLengthened) {
  TempDir::WriteFile(kSaveFileName, Bytes(10));
  save_.Open();
  EXPECT_EQ(save_.Size(), 10);
  // The size seen earlier must not be remembered. Position 6 lies inside the old 10 bytes but
  // beyond the new 4, so the write there is refused, while position 3 is the new last byte and may
  // be written.
  fs::resize_file(kSaveFileName, 4);
  save_.Seek(6);
  EXPECT_EQ(Outcome([&] { save_.WriteByte(0x64); }), "38: I/O error 38");
  save_.Seek(3);
  EXPECT_EQ(Outcome([&] { save_.WriteByte(0x64); }), "ok");
  EXPECT_EQ(save_.Size(), 4);
  save_.Close();
  std::vector<uint8_t> expected = Bytes(4);
  expected[3] = 0x64;
  EXPECT_EQ(TempDir::ReadFile(kSaveFileName), expected);
}

TEST_F(SaveFileTest, NegativePositionIsInvalidAndChangesNothing) {
  const std::vector<uint8_t> bytes = Bytes(8);
  TempDir::WriteFile(kSaveFileName, bytes);
  save_.Open();
  save_.Seek(3);
  uint8_t buffer[4] = {};
  // Each operation must reject the negative position before it moves anything; the read after the
  // loop relies on the position still being the 3 set above.
  const struct {
    const char* name;
    std::function<void()> op;
  } rows[] = {
      {"position -1", [&] { save_.Seek(-1); }},
      {"position of the smallest int32", [&] { save_.Seek(std::numeric_limits<int32_t>::min()); }},
      {"block at -1", [&] { save_.ReadBlock(-1, buffer, sizeof buffer); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Outcome(row.op), "87: I/O error 87");
    ASSERT_TRUE(save_.IsOpen());
  }
  EXPECT_EQ(save_.ReadByte(), bytes[3]);  // the position stayed where it was
  save_.Close();
}

TEST_F(SaveFileTest, ReadBlockStopsOnlyAtTheEndAndMovesThePosition) {
  const std::vector<uint8_t> bytes = Bytes(10);
  TempDir::WriteFile(kSaveFileName, bytes);
  save_.Open();
  std::vector<uint8_t> buffer(100, 0);

  // Four bytes from 0 leave the position at 4, which the next ReadByte confirms.
  EXPECT_EQ(save_.ReadBlock(0, buffer.data(), 4), 4u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4));
  EXPECT_EQ(save_.ReadByte(), bytes[4]);

  // Asks for 100 bytes at 6 in a file of 10 and gets 10 - 6 = 4. A short count is how a block read
  // reports the end; it raises no error, unlike ReadByte at the same place.
  EXPECT_EQ(save_.ReadBlock(6, buffer.data(), buffer.size()), 4u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4),
            std::vector<uint8_t>(bytes.begin() + 6, bytes.end()));
  EXPECT_EQ(Outcome([&] { save_.ReadByte(); }), "100: Read beyond end of file");

  EXPECT_EQ(save_.ReadBlock(10, buffer.data(), buffer.size()), 0u);
  // A start far beyond the end is treated like one exactly at the end: 0 bytes and no failure.
  EXPECT_EQ(save_.ReadBlock(500, buffer.data(), buffer.size()), 0u);

  EXPECT_EQ(save_.ReadBlock(3, buffer.data(), 0), 0u);
  EXPECT_EQ(save_.ReadByte(), bytes[3]);  // an empty block still positions
  save_.Close();
}

// ---------------------------------------------------------------- closed save

TEST_F(SaveFileTest, EveryOperationOnAClosedSaveIsFileNotOpen) {
  TempDir::WriteFile(kSaveFileName, Bytes(8));
  uint8_t buffer[4];
  const struct {
    const char* name;
    std::function<void()> op;
  } operations[] = {
      {"size", [&] { save_.Size(); }},
      {"position", [&] { save_.Seek(0); }},
      {"read", [&] { save_.ReadByte(); }},
      {"write", [&] { save_.WriteByte(0x64); }},
      {"flush", [&] { save_.Flush(); }},
      {"close", [&] { save_.Close(); }},
      {"read block", [&] { save_.ReadBlock(0, buffer, sizeof buffer); }},
      {"write block", [&] { save_.WriteBlock(0, buffer, sizeof buffer); }},
      {"name check", [&] { save_.StillNamed(); }},
  };
  // Each of the three states is arranged anew before each of the nine operations, 27 runs on the
  // same save_. "never opened" has to stay first, because the later states open that object and it
  // could not be called never opened after them.
  const struct {
    const char* name;
    std::function<void()> arrange;
  } states[] = {
      {"never opened", [] {}},
      {"after close",
       [&] {
         save_.Open();
         save_.Close();
       }},
      {"after a failed open",
       [&] {
         // The file is moved aside so that Open fails, then moved back, so the next arrangement
         // and the final comparison find it in place.
         fs::rename(kSaveFileName, "elsewhere");
         EXPECT_EQ(Outcome([&] { save_.Open(); }), "2: File not found");
         fs::rename("elsewhere", kSaveFileName);
       }},
  };
  for (const auto& state : states) {
    for (const auto& operation : operations) {
      SCOPED_TRACE(std::string(operation.name) + ", " + state.name);
      state.arrange();
      EXPECT_EQ(Outcome(operation.op), "103: I/O error 103");
      EXPECT_FALSE(save_.IsOpen());
    }
  }
  EXPECT_EQ(TempDir::ReadFile(kSaveFileName), Bytes(8));
}

// ---------------------------------------------------------------- sizes

// A file system whose one file claims `size` bytes and holds none.
class ClaimedSizeFiles : public FileSystem {
 public:
  // Lets the size limits be tested without a file of 2 GiB or more on the disk.
  explicit ClaimedSizeFiles(int64_t size) : size_(size) {}
  // Accepts any name and gives each open a handle of its own that starts at position 0.
  std::unique_ptr<FileHandle> OpenExisting(const std::string&) override {
    struct Handle : FileHandle {
      explicit Handle(int64_t size) : size(size) {}
      int64_t Size() override { return size; }
      void Seek(int64_t p) override { position = p; }
      int64_t Position() override { return position; }
      size_t Read(uint8_t*, size_t) override { return 0; }
      // Takes any write at any position, stores nothing and leaves the claimed size alone. A
      // refusal seen in a test with these files therefore comes from TSaveFile, not from the file
      // beneath it.
      size_t Write(const uint8_t*, size_t n) override {
        position += static_cast<int64_t>(n);
        return n;
      }
      void Flush() override {}
      bool StillNamed() override { return true; }
      void Close() override {}
      int64_t size;
      int64_t position = 0;
    };
    return std::make_unique<Handle>(size_);
  }

 private:
  int64_t size_;
};

TEST(SaveFileSize, AboveTheLargestSigned32BitSizeIsFileTooLarge) {
  const struct {
    const char* name;
    // Held in 64 bits, since three of the rows do not fit in 32. Cut to a signed 32-bit number,
    // 2^31 would turn negative, while 2^32 and 2^32 + 10 would look like the small, valid sizes 0
    // and 10.
    int64_t size;
    const char* outcome;
  } rows[] = {
      {"largest signed 32-bit size", kInt32Max, "ok"},
      {"one byte more", int64_t{1} << 31, "223: I/O error 223"},
      {"4 GiB, zero when cut to 32 bits", int64_t{1} << 32, "223: I/O error 223"},
      {"4 GiB + 10, ten when cut to 32 bits", (int64_t{1} << 32) + 10, "223: I/O error 223"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ClaimedSizeFiles files(row.size);
    TSaveFile save(files);
    // Runs outside Outcome, so a failure here would fail the test: with these files the oversized
    // rows are expected to open and to be refused when Size is asked.
    save.Open();
    // Starts at a value no file can have. When Size throws, the assignment does not happen, so the
    // comparison below is made just for the row within the limit.
    int32_t size = -1;
    EXPECT_EQ(Outcome([&] { size = save.Size(); }), row.outcome);
    if (row.size <= kInt32Max) {
      EXPECT_EQ(size, row.size);
    }
    save.Close();
  }
}

TEST(SaveFileSize, LastPositionOfTheLargestFileIsWritable) {
  ClaimedSizeFiles files(kInt32Max);
  TSaveFile save(files);
  save.Open();
  // 2147483646, the last byte of the claimed file. Writing it moves the position to 2147483647,
  // equal to the size and still within int32_t, and there the next write is refused.
  save.Seek(kInt32Max - 1);
  EXPECT_EQ(Outcome([&] { save.WriteByte(0x64); }), "ok");
  // The position is now 2^31 - 1, the end: no wrap to a negative position.
  EXPECT_EQ(Outcome([&] { save.WriteByte(0x64); }), "38: I/O error 38");
  save.Close();
}

// ---------------------------------------------------------------- injected failures

TEST_F(SaveFileTest, WriteThatWritesNothingIsDiskFull) {
  const std::vector<uint8_t> bytes = Bytes(8);
  TempDir::WriteFile(kSaveFileName, bytes);
  FaultyFileSystem files;
  // The first write request reports 0 bytes taken and raises no error of its own, so it is up to
  // the save file to turn that count into code 101.
  files.Inject(Fault::Nth(1).Of(FileOp::kWrite).TransferNothing());
  const testing::ScopedFileSystem use_files(save_, files);
  save_.Open();
  save_.Seek(2);
  EXPECT_EQ(Outcome([&] { save_.WriteByte(0x64); }), "101: Disk full");
  EXPECT_TRUE(save_.IsOpen());
  EXPECT_EQ(TempDir::ReadFile(kSaveFileName), bytes);
  // No Seek comes before this write, so it lands at 2 only if the failed one left the position
  // there. The fault was for the first write alone and is used up.
  save_.WriteByte(0x64);  // the failed write did not advance the position
  save_.Close();
  std::vector<uint8_t> expected = bytes;
  expected[2] = 0x64;
  EXPECT_EQ(TempDir::ReadFile(kSaveFileName), expected);
}

// A block write overwrites bytes that all exist, with one write request: a
// block not wholly inside the file is refused before anything is written
// (38), a write the file system takes only in part is a full disk (101,
// the bytes it took written), one that takes nothing as well.
TEST_F(SaveFileTest, WriteBlockWritesAllOrRefuses) {
  const uint8_t patch[4] = {0x64, 0x64, 0x64, 0x64};
  FaultyFileSystem nothing;
  // Good for one row: the fault strikes the first write, which is the block, and the 0x01 written
  // afterwards goes through. Another row on the same object would meet no fault.
  nothing.Inject(Fault::Nth(1).Of(FileOp::kWrite).TransferNothing());
  // Takes one byte of a longer write, so a block at 2 leaves 0x64 at 2 and the position at 3. A
  // single byte is still written whole.
  testing::OneByteWriteFiles one_byte(SystemFileSystem());
  FaultyFileSystem counting;
  // For a block that is refused or cut short the table states both what reached the file and where
  // the position ended. With 8 bytes in the file, a block of 4 fits up to position 4, since 4 + 4
  // = 8; from 5 it would need 9 and nothing is written.
  const struct {
    const char* name;
    FileSystem* files;
    int32_t position;
    const char* outcome;
    std::vector<int64_t> written;  // positions now 0x64
    // Where the next byte must land, or -1 for rows in which nothing is written after the block. A
    // value of 8 is the end of the file, so the byte tried there must be refused.
    int64_t position_after;
  } rows[] = {
      {"inside", &counting, 2, "ok", {2, 3, 4, 5}, 6},
      {"ending at the end", &counting, 4, "ok", {4, 5, 6, 7}, 8},
      {"one byte past the end", &counting, 5, "38: I/O error 38", {}, -1},
      {"at the end", &counting, 8, "38: I/O error 38", {}, -1},
      {"negative position", &counting, -1, "87: I/O error 87", {}, -1},
      {"the file takes one byte", &one_byte, 2, "101: Disk full", {2}, 3},
      {"the file takes nothing", &nothing, 2, "101: Disk full", {}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir::WriteFile(kSaveFileName, Bytes(8));
    // Clears the counts of the row before, so that the number of writes checked at the end belongs
    // to this row.
    counting.Reset();
    TSaveFile save(*row.files);
    save.Open();
    EXPECT_EQ(Outcome([&] { save.WriteBlock(row.position, patch, sizeof patch); }), row.outcome);
    // Finds the position by its effect: a 0x01 written without a Seek marks it in the file. For
    // the row "inside" the block fills 2 to 5 and the mark must appear at 6.
    if (row.position_after >= 0) {
      EXPECT_EQ(Outcome([&] { save.WriteByte(0x01); }), row.position_after < 8 ? "ok" : "38: I/O error 38");
    }
    save.Close();
    std::vector<uint8_t> expected = Bytes(8);
    for (const int64_t p : row.written) expected[static_cast<size_t>(p)] = 0x64;
    if (row.position_after >= 0 && row.position_after < 8) expected[static_cast<size_t>(row.position_after)] = 0x01;
    EXPECT_EQ(TempDir::ReadFile(kSaveFileName), expected);
    if (row.files == &counting && std::string(row.outcome) == "ok") {
      // One request for the block, and one for the byte after it when that
      // is still inside the file.
      EXPECT_EQ(counting.Operations(FileOp::kWrite), row.position_after < 8 ? 2 : 1);
    }
  }
}

TEST_F(SaveFileTest, ReadThatFindsNoByteIsReadBeyondEnd) {
  TempDir::WriteFile(kSaveFileName, Bytes(8));
  FaultyFileSystem files;
  // The file has 8 bytes, yet the first read reports none. The save takes a count of 0 as the end
  // of the file and does not advance, so the next read still returns the byte at 0.
  files.Inject(Fault::Nth(1).Of(FileOp::kRead).TransferNothing());
  const testing::ScopedFileSystem use_files(save_, files);
  save_.Open();
  EXPECT_EQ(Outcome([&] { save_.ReadByte(); }), "100: Read beyond end of file");
  EXPECT_EQ(save_.ReadByte(), Bytes(8)[0]);
  save_.Close();
}

TEST_F(SaveFileTest, FailedCloseStillClosesTheFile) {
  TempDir::WriteFile(kSaveFileName, Bytes(8));
  FaultyFileSystem underneath;  // sees what reaches the system's file
  // Names the lower layer by its base type so that the constructor taking a file system to wrap is
  // chosen. Passing `underneath` itself would select the copy constructor, and the two would not
  // be stacked.
  FileSystem& system_side = underneath;
  FaultyFileSystem files(system_side);
  // The upper layer reports the failure while the lower one counts, so the test can see that the
  // system's file was closed although the caller got an error.
  files.FailNthOf(FileOp::kClose, 1, io_code::kIoDevice, std::error_code(EIO, std::generic_category()));
  const testing::ScopedFileSystem use_files(save_, files);
  save_.Open();
  EXPECT_EQ(Outcome([&] { save_.Close(); }), "1117: I/O error 1117");
  EXPECT_FALSE(save_.IsOpen());
  EXPECT_EQ(underneath.Operations(FileOp::kClose), 1);
  // The failed Close already gave the file up. A second one is not a retry but an operation on a
  // closed save.
  EXPECT_EQ(Outcome([&] { save_.Close(); }), "103: I/O error 103");
  EXPECT_EQ(Outcome([&] { save_.Open(); }), "ok");
  save_.Close();
}

// Files whose reads of more than one byte move half the bytes and then fail,
// as a read that the system breaks off part way does.
class HalfReadFiles : public FileSystem {
 public:
  std::unique_ptr<FileHandle> OpenExisting(const std::string& name) override {
    // Wraps a real handle, so the bytes moved before the failure are real and the system's own
    // position moves with them.
    return std::make_unique<Handle>(SystemFileSystem().OpenExisting(name));
  }

 private:
  class Handle : public ForwardingHandle {
   public:
    using ForwardingHandle::ForwardingHandle;
    size_t Read(uint8_t* buffer, size_t n) override {
      // Reads of 0 or 1 byte cannot be halved into something that still moves bytes, so they pass
      // through unchanged and ReadByte works as usual with these files.
      if (n < 2) return Inner().Read(buffer, n);
      Inner().Read(buffer, n / 2);
      // Thrown after the inner read has moved the position by n / 2, so the caller learns of the
      // failure but not how far the file went.
      throw EInOutError(io_code::kIoDevice, "read broken off");
    }
  };
};

// After a block read that failed part way the save file stands where the
// file does, not where the read began: a write there is checked against the
// end of the file at that position, and a save is never lengthened.
TEST_F(SaveFileTest, AfterAFailedReadTheFilesPositionCounts) {
  TempDir::WriteFile(kSaveFileName, Bytes(100));
  HalfReadFiles files;
  const testing::ScopedFileSystem use_files(save_, files);
  save_.Open();
  uint8_t buffer[20];
  // Of the 40 bytes asked for at 80, half are read, 80 + 20 = 100, and then the read fails. A save
  // that still believed it stood at 80 would let the next write through, and the file, standing at
  // 100, would grow by a byte.
  EXPECT_EQ(Outcome([&] { save_.ReadBlock(80, buffer, 40); }), "1117: I/O error 1117");  // stops at 100
  EXPECT_EQ(Outcome([&] { save_.WriteByte(0x64); }), "38: I/O error 38");
  save_.Close();
  EXPECT_EQ(TempDir::ReadFile(kSaveFileName), Bytes(100));
}

TEST(FaultyFileSystem, FailsTheNthOfAKindOnceOrFromThenOn) {
  // Declared first and so destroyed last, after the save. This test has no fixture that would
  // provide the folder.
  TempDir dir;
  TempDir::WriteFile(kSaveFileName, Bytes(8));
  FaultyFileSystem files;
  // Counts reads alone: the first works, and the second and those after it fail with 31. The seek
  // fault on the next line has its own count and strikes once.
  files.Inject(Fault::Nth(2).Of(FileOp::kRead).Code(31).FromThenOn());
  files.FailNthOf(FileOp::kSeek, 1, 87);
  TSaveFile save(files);
  save.Open();
  EXPECT_EQ(Outcome([&] { save.Seek(1); }), "87: I/O error 87");
  EXPECT_EQ(Outcome([&] { save.Seek(1); }), "ok");  // once only
  EXPECT_EQ(Outcome([&] { save.ReadByte(); }), "ok");
  EXPECT_EQ(Outcome([&] { save.ReadByte(); }), "31: I/O error 31");
  EXPECT_EQ(Outcome([&] { save.ReadByte(); }), "31: I/O error 31");
  // One failed seek and two failed reads.
  EXPECT_EQ(files.FailuresInjected(), 3);
  // One open, two seeks and three reads. Operations that were made to fail are counted as well.
  EXPECT_EQ(files.Operations(), 6);
  EXPECT_EQ(files.Operations(FileOp::kRead), 3);
  save.Close();

  files.Reset();
  EXPECT_EQ(files.Operations(), 0);
  save.Open();
  EXPECT_EQ(save.ReadByte(), Bytes(8)[0]);
  // The log starts empty after Reset and names the operations in order, so nothing from before the
  // Reset, the close included, appears in it.
  EXPECT_EQ(files.LogText(), "open read");
  save.Close();
}

}  // namespace
}  // namespace patch
