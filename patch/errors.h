// The program's errors. Every failure of the save-file operations is an
// EInOutError: a std::system_error whose code() is what went wrong as the
// system reported it (errno, GetLastError) or, where the system reported
// nothing, the program's own code in io_category(); its ErrorCode() is the
// code in the Windows numbering that picks the message shown to the player
// (InOutErrorMessage(), the one place for those texts). A failed
// text-to-integer conversion is an EConvertError, a negative money amount an
// EMoneyAmountError.
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace patch {

// What every error that reaches the player has: what() is the text of the
// error box. A mix-in beside exactly one standard exception class (each
// concrete error below derives from one), so that catching std::exception
// catches every error of the program, and catching Exception only these.
class Exception {
 public:
  virtual ~Exception() = default;
  virtual const char* what() const noexcept = 0;

 protected:
  Exception() = default;
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  Exception(Exception&&) = default;
  Exception& operator=(Exception&&) = default;
};

// Every code the program produces itself, in one numbering on every system,
// so that one table (InOutErrorMessage) picks the box's text: codes up to 99
// and from 107 on are Windows' system error codes (ERROR_FILE_NOT_FOUND = 2,
// ... as GetLastError reports them, and as the POSIX file system translates
// errno to them, ENOSPC to 112); 100 to 106 are the program's own I/O
// codes, for failures that no system error stands behind (100 read beyond
// end of file, 101 disk write error, 103 file not open, 106 invalid numeric
// input). On Windows any other GetLastError code can reach the player as
// well, as "I/O error <code>".
namespace io_code {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kGeneralFailure = 31;
inline constexpr int kSharingViolation = 32;
inline constexpr int kHandleEof = 38;  // a write would extend the file
inline constexpr int kInvalidParameter = 87;
inline constexpr int kReadBeyondEnd = 100;  // read found no byte
// 101, "disk write error": raised when a write call took fewer bytes than
// asked without reporting an error. Its box reads "Disk full", the likely
// cause the player can act on; a disk that is full makes the call itself
// fail, with kDiskFullSystem.
inline constexpr int kDiskFull = 101;
inline constexpr int kFileNotOpen = 103;  // an operation on a closed save file
inline constexpr int kInvalidNumericInput = 106;
inline constexpr int kDiskFullSystem = 112;  // ERROR_DISK_FULL, ENOSPC: no space left
inline constexpr int kInvalidName = 123;     // a name with a NUL, or no valid UTF-8 (Windows)
inline constexpr int kFilenameTooLong = 206;
inline constexpr int kFileTooLarge = 223;  // more bytes than a signed 32-bit size holds
inline constexpr int kIoDevice = 1117;
inline constexpr int kCantResolveFilename = 1921;  // symbolic-link loop
}  // namespace io_code

// The message of the error box for an I/O error code: "File not found",
// "File access denied", ... or "I/O error %d" for every code without a text.
std::string InOutErrorMessage(int code);

// The category of failures that no system error stands behind (a read
// beyond the end, a write that would extend the file, an operation on a
// closed file ...): its name is "xbtf-io", a value is an io_code, and
// message() describes it in English.
const std::error_category& io_category() noexcept;

class EInOutError : public std::system_error, public Exception {
 public:
  // code: the save file's error code (io_code, Windows numbering), which
  // picks the message; system: the system's own error behind it, errno in
  // std::generic_category() or GetLastError in std::system_category(), or
  // empty when there is none, which makes it {code, io_category()};
  // context: what was being done ("read X0.SAV at position 45000"), for
  // diagnostics (never shown in the box).
  EInOutError(int code, std::error_code system, const std::string& context);
  explicit EInOutError(int code, const std::string& context = {});

  // The text of the error box ("File not found", ...). The standard
  // "context: system message" stays reachable as std::system_error::what().
  const char* what() const noexcept override;
  int ErrorCode() const noexcept { return code_; }
  // The context given at construction.
  std::string Context() const { return context_.what(); }

 private:
  int code_;
  // Strings that copy without throwing, as an exception's members should.
  std::runtime_error message_;
  std::runtime_error context_;
};

// A text that is no integer: "'%s' is not a valid integer value".
class EConvertError : public std::runtime_error, public Exception {
 public:
  using std::runtime_error::runtime_error;
  const char* what() const noexcept override { return std::runtime_error::what(); }
};

// A money amount that the patch cannot search for (a negative one).
class EMoneyAmountError : public std::runtime_error, public Exception {
 public:
  using std::runtime_error::runtime_error;
  const char* what() const noexcept override { return std::runtime_error::what(); }
};

}  // namespace patch
