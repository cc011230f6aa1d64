// The program's errors. Every failure of the save-file operations is an
// EInOutError carrying a code in the Windows numbering (2 file not found,
// 5 access denied, 100 read beyond end of file ...); the message shown to the
// player is chosen by that code in one place, InOutErrorMessage(). A failed
// text-to-integer conversion is an EConvertError.
#pragma once

#include <stdexcept>
#include <string>

namespace patch {

// Base of the errors that reach the player: what() is the text of the error box.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Codes used by the save-file operations. Codes that come from the operating
// system use the Windows numbering on every system.
namespace io_code {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kGeneralFailure = 31;
inline constexpr int kSharingViolation = 32;
inline constexpr int kHandleEof = 38;         // a write would extend the file
inline constexpr int kInvalidParameter = 87;
inline constexpr int kReadBeyondEnd = 100;    // read found no byte
inline constexpr int kDiskFull = 101;         // write wrote less than asked
inline constexpr int kInvalidNumericInput = 106;
inline constexpr int kDiskFullSystem = 112;
inline constexpr int kFilenameTooLong = 206;
inline constexpr int kFileTooLarge = 223;     // more bytes than a signed 32-bit size holds
inline constexpr int kIoDevice = 1117;
inline constexpr int kCantResolveFilename = 1921;  // symbolic-link loop
}  // namespace io_code

// The message of the error box for an I/O error code: "File not found",
// "File access denied", ... or "I/O error %d" for every code without a text.
std::string InOutErrorMessage(int code);

class EInOutError : public Exception {
 public:
  // code: the save file's error code; system_error: the operating system's
  // own number behind it (errno or GetLastError), 0 when there is none;
  // context: what was being done, for diagnostics (never shown in the box).
  explicit EInOutError(int code, int system_error = 0, std::string context = {});

  int ErrorCode() const noexcept { return code_; }
  int SystemError() const noexcept { return system_error_; }
  const std::string& Context() const noexcept { return context_; }

 private:
  int code_;
  int system_error_;
  std::string context_;
};

// A text that is no integer: "'%s' is not a valid integer value".
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace patch
