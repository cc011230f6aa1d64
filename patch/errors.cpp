// Messages of the save-file errors and the error object that carries them.
#include "patch/errors.h"

#include <utility>

namespace patch {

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
      return "I/O error " + std::to_string(code);
  }
}

EInOutError::EInOutError(int code, int system_error, std::string context)
    : Exception(InOutErrorMessage(code)),
      code_(code),
      system_error_(system_error),
      context_(std::move(context)) {}

}  // namespace patch
