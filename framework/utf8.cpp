// UTF-8 and UTF-16 without a toolkit.
#include "framework/utf8.h"

namespace ui::utf8 {

namespace {

// Converts between UTF-8, code points and UTF-16, and lower-cases single letters by range
// arithmetic. Next reads and checks one code point, and Append writes one; the public conversions
// are loops around these two. They differ on bad input: Decode gives up at the first ill-formed
// byte, while ToUtf16 puts in kReplacement and goes on.
constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Reads one code point of `text` at `pos` and moves `pos` past it; nullopt
// (and `pos` one byte further) when the bytes there are not well-formed.
std::optional<char32_t> Next(std::string_view text, std::size_t& pos) {
  // Plain char may be signed, and a byte such as 0xC3 would then be negative and miss the range
  // tests below. The caller must pass `pos` below text.size().
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  if (text.size() - pos < length) {
    ++pos;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char continuation = byte(pos + i);
    if ((continuation & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    value = (value << 6) | (continuation & 0x3F);
  }
  // `minimum` catches overlong forms, such as E0 80 80, which gives 0 where three bytes need at
  // least 0x800. The other test catches ED A0 80 (the surrogate 0xD800) and F4 90 80 80
  // (0x110000).
  if (value < minimum || !IsScalarValue(value)) {
    // Moving one byte, not `length`, lets the next call look at the following bytes afresh. A text
    // cut off after E2 82 therefore yields two replacements in ToUtf16, one per byte.
    ++pos;
    return std::nullopt;
  }
  pos += length;
  return value;
}

void Append(std::string& out, char32_t c) {
  if (!IsScalarValue(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::optional<std::vector<char32_t>> Decode(std::string_view text) {
  std::vector<char32_t> result;
  result.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> c = Next(text, pos);
    if (!c) return std::nullopt;
    result.push_back(*c);
  }
  return result;
}

std::string Encode(const std::vector<char32_t>& code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) Append(out, c);
  return out;
}

char32_t ToLower(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE) && c != 0xD7) return c + 32;  // Latin-1
  if (c >= 0x100 && c <= 0x17F) {                             // Latin Extended-A
    if (c == 0x130) return U'i';
    if (c == 0x178) return 0xFF;
    // In these two runs the capitals have odd values (0x139 to 0x13A); in the rest of the block
    // they are even (0x100 to 0x101).
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    // 0x138 is a small letter with an even value, so the rule below would wrongly turn it into
    // 0x139.
    if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x400 && c <= 0x40F) return c + 80;  // Cyrillic
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  return c;
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = Next(text, pos).value_or(kReplacement);
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // For U+1F600, v is 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200,
      // give 0xDE00.
      const char32_t v = c - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

std::string FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      Append(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      // The low half was used up with the high one; without this step it would be read again as
      // unpaired.
      ++i;
    } else {
      Append(out, unit);  // an unpaired surrogate becomes U+FFFD
    }
  }
  return out;
}

}  // namespace ui::utf8
