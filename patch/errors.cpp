// Messages of the save-file errors, the program's own error category and the
// error object that carries them.
#include "patch/errors.h"

#include <string>
#include <system_error>

namespace patch {

// Maps an I/O code to two separate texts and joins them in one exception. InOutErrorMessage gives
// the wording for the player, while the category's message() gives the diagnostic wording reached
// through code(). The EInOutError constructor computes the player's text once and stores it, so
// what() only hands it back. The two switches are independent, so a new code needs a case in each
// to have its own wording in both.
std::string InOutErrorMessage(int code) {
  switch (code) {
    case io_code::kFileNotFound:
      return "File not found";
    case io_code::kPathNotFound:
      return "Invalid filename";
    case io_code::kTooManyOpenFiles:
      return "Too many open files";
    case io_code::kAccessDenied:
      return "File access denied";
    case io_code::kReadBeyondEnd:
      return "Read beyond end of file";
    case io_code::kDiskFull:
      return "Disk full";
    case io_code::kInvalidNumericInput:
      return "Invalid numeric input";
    default:
      // Code 112 has no case above, so the player reads "I/O error 112", while the category
      // describes it as "not enough space on the disk".
      return "I/O error " + std::to_string(code);
  }
}

namespace {

class IoCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "xbtf-io"; }

  std::string message(int code) const override {
    switch (code) {
      case io_code::kFileNotFound:
        return "file not found";
      case io_code::kPathNotFound:
        return "path not found";
      case io_code::kTooManyOpenFiles:
        return "too many open files";
      case io_code::kAccessDenied:
        return "access denied";
      case io_code::kInvalidHandle:
        return "the file is closed";
      case io_code::kGeneralFailure:
        return "general failure";
      case io_code::kSharingViolation:
        return "the file is held by another program";
      case io_code::kHandleEof:
        return "the write would extend the file past its end";
      case io_code::kInvalidParameter:
        return "invalid parameter";
      case io_code::kReadBeyondEnd:
        return "read beyond end of file";
      case io_code::kDiskFull:
        return "disk write error: the write took fewer bytes than asked";
      case io_code::kFileNotOpen:
        return "file not open";
      case io_code::kInvalidNumericInput:
        return "invalid numeric input";
      case io_code::kDiskFullSystem:
        return "not enough space on the disk";
      case io_code::kInvalidName:
        return "invalid file name";
      case io_code::kFilenameTooLong:
        return "file name too long";
      case io_code::kFileTooLarge:
        return "the file is larger than 2147483647 bytes";
      case io_code::kIoDevice:
        return "I/O device error";
      case io_code::kCantResolveFilename:
        return "the file name cannot be resolved";
      default:
        return "I/O error " + std::to_string(code);
    }
  }
};

}  // namespace

const std::error_category& io_category() noexcept {
  // One shared instance matters because std::error_category compares by address and an error_code
  // keeps only a pointer to its category.
  static const IoCategory category;
  return category;
}

// An error_code tests false when its value is 0, whatever its category, and then {code,
// io_category()} replaces it. With code 112 and a system error of 28, ErrorCode() gives 112 and
// code().value() gives 28.
EInOutError::EInOutError(int code, std::error_code system, const std::string& context)
    : std::system_error(system ? system : std::error_code(code, io_category()),
                        context.empty() ? InOutErrorMessage(code) : context),
      code_(code),
      message_(InOutErrorMessage(code)),
      context_(context) {}

EInOutError::EInOutError(int code, const std::string& context) : EInOutError(code, std::error_code(), context) {}

// Overrides what() of both bases, so a handler for std::exception and one for Exception get the
// same text.
const char* EInOutError::what() const noexcept { return message_.what(); }

}  // namespace patch
