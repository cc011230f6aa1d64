// The framework's rules for texts and window geometry that need no window:
// the application title, the error box text and centring.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "framework/application.h"
#include "framework/dialogs.h"
#include "framework/backend.h"
#include "tests/framework/framework_environment.h"

namespace {

struct TitleRow {
  const char* name;
  std::string path;
  std::string title;
};

const TitleRow kTitleRows[] = {
    {"UnixPath", "/usr/bin/xbtf-patch", "xbtf-patch"},
    {"WindowsPathCutAtFirstDot", "C:\\X\\XBTF.Patch.EXE", "Xbtf"},
    {"LaterLettersLowered", "/opt/XBTF-Patch", "Xbtf-patch"},
    {"FirstLetterKeepsItsCase", "./xBTF", "xbtf"},
    {"BareFileName", "XBTF.EXE", "Xbtf"},
    {"DotInFolderIsNotTheCut", "/a.b/c.d.e", "c"},
    {"BackslashFolderWithDot", "C:\\Spiele.X\\PATCH", "Patch"},
    {"MixedSeparators", "C:\\games/X\\X0Patch", "X0patch"},
    {"NonAsciiLettersLowered", "/x/\xC3\x9C" "BER\xC3\x84.exe", "\xC3\x9C" "ber\xC3\xA4"},
    {"NotUtf8KeepsItsBytes", "/x/A\xC4" "BC", "A\xC4" "bc"},
    {"NameStartsWithDot", "/x/.hidden", ""},
    {"FolderOnly", "/usr/bin/", ""},
    {"Empty", "", ""},
};

void PrintTo(const TitleRow& row, std::ostream* out) { *out << row.name; }

class TitleFromProgramPathTest : public ::testing::TestWithParam<TitleRow> {};

TEST_P(TitleFromProgramPathTest, NameWithoutFolderCutAndLowered) {
  EXPECT_EQ(ui::TitleFromProgramPath(GetParam().path), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Paths, TitleFromProgramPathTest, ::testing::ValuesIn(kTitleRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApplicationTitle, ComesFromTheProgramPathItWasStartedBy) {
  EXPECT_EQ(ui::Application::Instance().Title(), framework_testing::kTitle);
}

struct ErrorTextRow {
  const char* name;
  std::string message;
  std::string text;
};

const ErrorTextRow kErrorTextRows[] = {
    {"LetterGetsFullStop", "File not found", "File not found."},
    {"FullStopStays", "x.", "x."},
    {"ExclamationStays", "x!", "x!"},
    {"ParenthesisStays", "x)", "x)"},
    {"BlankStays", "x ", "x "},
    {"HyphenStays", "x-", "x-"},  // '-' is below '.'
    {"SlashGetsFullStop", "x/", "x/."},  // '/' is just above '.'
    {"Empty", "", ""},
    {"DigitGetsFullStop", "1", "1."},
    {"QuoteGetsFullStop", "'' is not a valid integer value", "'' is not a valid integer value."},
    {"SharpSGetsFullStop", "Stra\xC3\x9F", "Stra\xC3\x9F."},  // UTF-8 ending: bytes above 0x7F
};

void PrintTo(const ErrorTextRow& row, std::ostream* out) { *out << row.name; }

class ErrorBoxTextTest : public ::testing::TestWithParam<ErrorTextRow> {};

TEST_P(ErrorBoxTextTest, FullStopAfterCharactersAboveIt) {
  EXPECT_EQ(ui::ErrorBoxText(GetParam().message), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Messages, ErrorBoxTextTest, ::testing::ValuesIn(kErrorTextRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CentredOrigin, HalfTheDifferenceTruncatedAndNeverNegative) {
  struct Row {
    int screen, outer, origin;
  };
  const Row rows[] = {
      {1024, 643, 190}, {768, 472, 148}, {1025, 643, 191},  // 382 / 2, 383 / 2 truncated
      {643, 643, 0},    {642, 643, 0},   {500, 643, 0},     // -1 / 2 is 0; -143 / 2 raised to 0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.screen << " - " << row.outer);
    EXPECT_EQ(ui::detail::CentredOrigin(row.screen, row.outer), row.origin);
  }
}

}  // namespace
