// UTF-8, the program's text encoding inside, and UTF-16, the encoding at the
// boundary of the Windows API. Backend-free, so that the rules are tested
// on every system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::utf8 {

// The code points of `text`; nullopt when it is not well-formed UTF-8
// (overlong forms, surrogates and values above U+10FFFF are not).
std::optional<std::vector<char32_t>> Decode(std::string_view text);

// The UTF-8 form of `code_points`. A value that is no Unicode scalar value
// (a surrogate, above U+10FFFF) becomes U+FFFD.
std::string Encode(const std::vector<char32_t>& code_points);

// The lower-case letter of `c` for the Latin, Greek and Cyrillic letters of
// the Basic Multilingual Plane's first blocks; every other code point as it
// is.
char32_t ToLower(char32_t c);

// UTF-8 to UTF-16: ill-formed sequences become U+FFFD each.
std::u16string ToUtf16(std::string_view text);
// UTF-16 to UTF-8: an unpaired surrogate becomes U+FFFD.
std::string FromUtf16(std::u16string_view text);

}  // namespace ui::utf8
