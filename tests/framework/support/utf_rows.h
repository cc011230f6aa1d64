// Texts that cross the window system's boundary, for each backend's test of
// its UTF-8 conversion (Qt: QString, Win32: UTF-16 at the Windows API):
// well-formed text comes back unchanged, broken text is replaced by U+FFFD,
// never passed on.
#pragma once

#include <string>

namespace framework_testing {

struct Utf16Row {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

inline const Utf16Row kWellFormedRows[] = {
    {"empty", "", u""},
    {"ascii", "Patche jetzt!", u"Patche jetzt!"},
    {"german", "mu\xC3\x9F ben\xC3\xB6tigt", u"mu\u00DF ben\u00F6tigt"},
    {"euro, three bytes", "\xE2\x82\xAC", u"\u20AC"},
    {"emoji, a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"highest scalar value", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
};

struct IllFormedRow {
  const char* name;
  std::string utf8;
};

inline const IllFormedRow kIllFormedRows[] = {
    {"overlong slash", "\xC0\xAF"},         {"encoded surrogate", "\xED\xA0\x80"},
    {"above U+10FFFF", "\xF4\x90\x80\x80"}, {"cut after the lead byte", "\xE2\x82"},
    {"lone continuation byte", "\x80"},     {"Windows-1252 umlaut", "\xFC"},
};

}  // namespace framework_testing
