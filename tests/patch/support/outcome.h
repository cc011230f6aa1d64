// How a call on the save file ended, as one line a test compares or in its
// parts, and test bytes; shared by the save-file tests of every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "patch/errors.h"

namespace patch::testing {

// "ok", or "<code>: <message>" of the EInOutError that `body` threw, or
// "other exception: <what>" for any other exception. With `with_errno`,
// " (errno N)" follows the message: the errno behind the failure, 0 when no
// system error stands behind it.
inline std::string Outcome(const std::function<void()>& body, bool with_errno) {
  try {
    body();
  } catch (const EInOutError& e) {
    std::string text = std::to_string(e.ErrorCode()) + ": " + e.what();
    if (with_errno) {
      const int error = e.code().category() == std::generic_category() ? e.code().value() : 0;
      text += " (errno " + std::to_string(error) + ")";
    }
    return text;
  } catch (const std::exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "ok";
}

inline std::string Outcome(const std::function<void()>& body) { return Outcome(body, false); }
// The same with the errno.
inline std::string ErrnoOutcome(const std::function<void()>& body) { return Outcome(body, true); }

// The EInOutError that `action` threw, in parts; code -1 when it threw none.
struct Failure {
  int code = -1;
  std::string message;      // what(): the box text
  std::error_code system;   // code()
  std::string system_text;  // std::system_error::what(): "context: system's message"
};
inline Failure FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EInOutError& e) {
    return {e.ErrorCode(), e.what(), e.code(), e.std::system_error::what()};
  }
  return {};
}

// n bytes, none equal to its neighbour.
inline std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

}  // namespace patch::testing
