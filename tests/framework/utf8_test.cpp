// UTF-8 inside the program, UTF-16 at the Windows API: what goes over the
// boundary comes back unchanged, and broken text is replaced, never passed on.
#include "framework/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using ui::utf8::Decode;
using ui::utf8::Encode;
using ui::utf8::FromUtf16;
using ui::utf8::ToLower;
using ui::utf8::ToUtf16;

// Checks the conversions between UTF-8, UTF-16 and code points, and the lowering of single
// letters. Well-formed text must survive the way there and back. Ill-formed input is treated in
// two ways: Decode refuses it with an empty optional, while ToUtf16, FromUtf16 and Encode put
// U+FFFD in its place and carry on.
struct RoundTrip {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf8Test, WellFormedTextCrossesToUtf16AndBack) {
  const RoundTrip cases[] = {
      {"empty", "", u""},
      {"ascii", "Patche jetzt!", u"Patche jetzt!"},
      {"german", "mu\xC3\x9F ben\xC3\xB6tigt", u"mu\u00DF ben\u00F6tigt"},
      {"euro, three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"emoji, a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest scalar value", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const RoundTrip& c : cases) {
    EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(FromUtf16(c.utf16), c.utf8) << c.name;
    const auto points = Decode(c.utf8);
    // Stops here on failure, as the next line dereferences the optional.
    ASSERT_TRUE(points.has_value()) << c.name;
    EXPECT_EQ(Encode(*points), c.utf8) << c.name;
  }
}

TEST(Utf8Test, IllFormedUtf8IsRefusedByDecodeAndReplacedAtTheBoundary) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"overlong slash", "\xC0\xAF"},
      {"encoded surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"cut after the lead byte", "\xE2\x82"},
      {"lone continuation byte", "\x80"},
      {"Windows-1252 umlaut", "\xFC"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Decode(c.text).has_value()) << c.name;
    const std::u16string wide = ToUtf16(c.text);
    ASSERT_FALSE(wide.empty()) << c.name;
    // How many replacement characters a broken sequence yields is left open; there must be at
    // least one and nothing else.
    for (char16_t unit : wide) EXPECT_EQ(unit, u'\uFFFD') << c.name;
  }
  // The literal is split because 'b' is a hex digit and would be read as part of the escape.
  EXPECT_EQ(ToUtf16("a\xFC" "b"), u"a\uFFFDb") << "the text around a bad byte stays";
}

TEST(Utf8Test, UnpairedSurrogatesAndNonScalarValuesBecomeTheReplacementCharacter) {
  EXPECT_EQ(FromUtf16(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(FromUtf16(u"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(FromUtf16(std::u16string(1, u'\xD83D')), "\xEF\xBF\xBD") << "high surrogate at the end";
  // Each bad value gets its own replacement: a surrogate and a number above 0x10FFFF give two.
  EXPECT_EQ(Encode({U'a', 0xD800, 0x110000}), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8Test, ToLowerCoversTheLettersOfTheTitle) {
  const struct {
    char32_t upper, lower;
  } cases[] = {
      {U'A', U'a'},      {U'Z', U'z'},      {0xC4, 0xE4} /* Ä */, {0xDE, 0xFE} /* Þ */,
      {0x141, 0x142} /* Ł */, {0x100, 0x101} /* Ā */, {0x130, U'i'} /* İ */,
      {0x178, 0xFF} /* Ÿ */,  {0x17D, 0x17E} /* Ž */, {0x3A9, 0x3C9} /* Ω */,
      {0x386, 0x3AC} /* Ά */, {0x416, 0x436} /* Ж */, {0x401, 0x451} /* Ё */,
  };
  for (const auto& c : cases) EXPECT_EQ(ToLower(c.upper), c.lower) << static_cast<uint32_t>(c.upper);
  // Values that a plain range rule would wrongly shift: 0xD7 lies among the capitals 0xC0 to 0xDE,
  // which move up by 0x20, and 0x3A2 is an unassigned gap among the Greek capitals.
  for (char32_t unchanged : {U'a', U'1', U'.', char32_t{0xDF} /* ß */, char32_t{0xD7} /* × */,
                             char32_t{0x3A2}, char32_t{0x20AC}})
    EXPECT_EQ(ToLower(unchanged), unchanged) << static_cast<uint32_t>(unchanged);
}

}  // namespace
