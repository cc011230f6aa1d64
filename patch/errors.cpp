// Messages of the save-file errors and the error object that carries them.
#include "patch/errors.h"

#include <utility>

namespace patch {

std::string InOutErrorMessage(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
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
