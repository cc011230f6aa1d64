// The framework's rules for texts and window geometry that need no window:
// the application title, the error box text and centring.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "framework/application.h"
#include "framework/dialogs.h"
#include "framework/rules.h"
#include "tests/framework/framework_environment.h"

namespace {

// Checks pure rules against tables of inputs and expected results: the title taken from a program
// path, the full stop added to error messages, the placing and sizing of windows, the order of
// font faces and the doubling of ampersands. The two text tables drive parameterized tests, one
// test per row, named after the row. The geometry tests loop over local rows and trace the current
// one, so a failure says which it was. Only the application title test asks a live object, the
// Application instance, and so relies on the test environment.
struct TitleRow {
  const char* name;
  std::string path;
  std::string title;
};

// "C:\X\XBTF.Patch.EXE" loses its folder, is cut at the first dot to "XBTF", and has all but the
// first letter lowered: "Xbtf". Both slashes separate folders, whatever the platform. Some
// literals are split because a hex escape would swallow a following letter such as B or D.
const TitleRow kTitleRows[] = {
    {"UnixPath", "/usr/bin/xbtf-patch", "xbtf-patch"},
    {"WindowsPathCutAtFirstDot", "C:\\X\\XBTF.Patch.EXE", "Xbtf"},
    {"LaterLettersLowered", "/opt/XBTF-Patch", "Xbtf-patch"},
    {"FirstLetterKeepsItsCase", "./xBTF", "xbtf"},
    {"BareFileName", "XBTF.EXE", "Xbtf"},
    {"DotInFolderIsNotTheCut", "/a.b/c.d.e", "c"},
    {"BackslashFolderWithDot", "C:\\Spiele.X\\PATCH", "Patch"},
    {"MixedSeparators", "C:\\games/X\\X0Patch", "X0patch"},
    {"NonAsciiLettersLowered",
     "/x/\xC3\x9C"
     "BER\xC3\x84.exe",
     "\xC3\x9C"
     "ber\xC3\xA4"},
    {"GreekLowered", "/x/\xCE\xA9\xCE\x9C\xCE\x95\xCE\x93\xCE\x91", "\xCE\xA9\xCE\xBC\xCE\xB5\xCE\xB3\xCE\xB1"},
    {"CyrillicLowered", "/x/\xD0\x96\xD0\xA3\xD0\x9A\xD0\x81", "\xD0\x96\xD1\x83\xD0\xBA\xD1\x91"},
    {"LatinExtendedLowered",
     "/x/\xC5\x81\xC3\x93"
     "D\xC5\xB9",
     "\xC5\x81\xC3\xB3"
     "d\xC5\xBA"},
    {"FirstLetterOutsideTheBmpKept",
     "/x/\xF0\x9D\x90\x80"
     "AB",
     "\xF0\x9D\x90\x80"
     "ab"},
    {"NotUtf8KeepsItsBytes",
     "/x/A\xC4"
     "BC",
     "A\xC4"
     "bc"},
    {"NameStartsWithDot", "/x/.hidden", ""},
    {"FolderOnly", "/usr/bin/", ""},
    {"Empty", "", ""},
};

// GoogleTest finds this by argument type and prints the row's name instead of its raw bytes.
void PrintTo(const TitleRow& row, std::ostream* out) { *out << row.name; }

class TitleFromProgramPathTest : public ::testing::TestWithParam<TitleRow> {};

TEST_P(TitleFromProgramPathTest, NameWithoutFolderCutAndLowered) {
  EXPECT_EQ(ui::TitleFromProgramPath(GetParam().path), GetParam().title);
}

// The row name becomes part of the test name, so it must be unique in the table and hold only
// letters and digits.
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

// The last character decides: above '.' (0x2E) it gets a full stop, otherwise the text stays. The
// last row fails if bytes are compared as signed char, since 0x9F would then be negative and fall
// below '.'.
const ErrorTextRow kErrorTextRows[] = {
    {"LetterGetsFullStop", "File not found", "File not found."},
    {"FullStopStays", "x.", "x."},
    {"ExclamationStays", "x!", "x!"},
    {"ParenthesisStays", "x)", "x)"},
    {"BlankStays", "x ", "x "},
    {"HyphenStays", "x-", "x-"},         // '-' is below '.'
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

// A window larger than the screen starts at 0, so its top left corner stays visible.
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
    EXPECT_EQ(ui::rules::CentredOrigin(row.screen, row.outer), row.origin);
  }
}

TEST(ClientExtentForOuter, TakesTheFrameOffButControlsAlwaysFit) {
  struct Row {
    const char* name;
    int outer, before, after, needed, client;
  };
  // The expected value is the larger of outer - before - after and needed, but at least 0. Thin
  // frame: 472 - 28 = 444 beats 441. Thick frame: 472 - 50 = 422 gives way to 441. Last row: -40
  // and -5 both end at 0.
  const Row rows[] = {
      {"no frame: client is the outer size", 643, 0, 0, 626, 643},
      {"thin frame taken off", 472, 24, 4, 441, 444},
      {"thick frame: the controls' size wins", 472, 40, 10, 441, 441},
      {"never negative", 10, 40, 10, -5, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ui::rules::ClientExtentForOuter(row.outer, row.before, row.after, row.needed), row.client);
  }
}

TEST(FaceCandidates, TheFaceFirstThenSansSerifStandInsOnEveryBackend) {
  const std::vector<std::string> at96 = ui::rules::FaceCandidates("MS Sans Serif", 96);
  // ASSERT, not EXPECT, because the lines below index into the list.
  ASSERT_GE(at96.size(), 3u);
  EXPECT_EQ(at96[0], "MS Sans Serif");
  EXPECT_NE(std::ranges::find(at96, "Liberation Sans"), at96.end());
  EXPECT_EQ(std::count(at96.begin(), at96.end(), "Microsoft Sans Serif"), 1);
  // Above 96 dpi the scalable face of the same design is asked for first;
  // where it is missing the face itself still comes before any stand-in.
  const std::vector<std::string> at144 = ui::rules::FaceCandidates("MS Sans Serif", 144);
  ASSERT_GE(at144.size(), 3u);
  EXPECT_EQ(at144[0], "Microsoft Sans Serif");
  EXPECT_EQ(at144[1], "MS Sans Serif");
  EXPECT_EQ(std::count(at144.begin(), at144.end(), "Microsoft Sans Serif"), 1);
  // Other faces get no such replacement, even at high dpi.
  EXPECT_EQ(ui::rules::FaceCandidates("Tahoma", 192)[0], "Tahoma");
}

TEST(DoubledAmpersands, EveryAmpersandDoubledNothingElseChanged) {
  // A pair already doubled becomes four, so a text must go through the rule only once.
  EXPECT_EQ(ui::rules::DoubledAmpersands("A&B && C&"), "A&&B &&&& C&&");
  EXPECT_EQ(ui::rules::DoubledAmpersands("Patchbutton"), "Patchbutton");
  EXPECT_EQ(ui::rules::DoubledAmpersands(""), "");
}

}  // namespace
