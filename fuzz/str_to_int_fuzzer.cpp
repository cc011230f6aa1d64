// libFuzzer target: the text-to-integer conversion of the money query.
// Every input is taken as a typed text. StrToInt must never crash, must
// accept exactly the texts that the simple reference below accepts, with
// the same value, and must refuse every other text with EConvertError
// "'<text>' is not a valid integer value" (as far as its first NUL, since
// the message travels as a C string).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "patch/errors.h"
#include "patch/money_value.h"

namespace {

// The grammar written out plainly: blanks, then a sign and decimal digits
// up to 2147483647 in magnitude, or '$' and hexadecimal digits below 2^32
// taken as a signed 32-bit number; nothing else anywhere.
std::optional<int32_t> Reference(const std::string& text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return std::nullopt;
  std::string rest = text.substr(start);

  if (rest[0] == '$') {
    std::string digits = rest.substr(1);
    if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return std::nullopt;
    }
    const size_t significant = digits.find_first_not_of('0');
    digits = significant == std::string::npos ? "0" : digits.substr(significant);
    if (digits.size() > 8) return std::nullopt;
    const unsigned long value = std::strtoul(digits.c_str(), nullptr, 16);
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }

  bool negative = false;
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.erase(0, 1);
  }
  if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const size_t significant = rest.find_first_not_of('0');
  rest = significant == std::string::npos ? "0" : rest.substr(significant);
  if (rest.size() > 10 || (rest.size() == 10 && rest > "2147483647")) return std::nullopt;
  const long long value = std::strtoll(rest.c_str(), nullptr, 10);
  return static_cast<int32_t>(negative ? -value : value);
}

[[noreturn]] void Mismatch(const std::string& text, const std::string& what) {
  std::fprintf(stderr, "StrToInt mismatch for a text of %zu bytes: %s\n", text.size(), what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<int32_t> expected = Reference(text);
  try {
    const int32_t value = patch::StrToInt(text);
    if (!expected) Mismatch(text, "accepted as " + std::to_string(value) + ", should be refused");
    if (value != *expected) {
      Mismatch(text, "gave " + std::to_string(value) + ", should give " + std::to_string(*expected));
    }
  } catch (const patch::EConvertError& error) {
    if (expected) Mismatch(text, "refused, should give " + std::to_string(*expected));
    // what() is a C string: a typed NUL ends the message there.
    const std::string message = "'" + text + "' is not a valid integer value";
    if (error.what() != message.substr(0, message.find('\0'))) {
      Mismatch(text, std::string("refused with the message ") + error.what());
    }
  }
  return 0;
}
