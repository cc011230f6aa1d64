// The money query, the text-to-integer conversion, IntToBase, HexPairToByte
// and the pattern that MoneyPatch hands to the search cascade.
#include "patch/money_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "patch/errors.h"
#include "patch/file_system.h"
#include "patch/state.h"
#include "tests/patch/support/recording_files.h"
#include "tests/patch/support/save_builder.h"
#include "tests/patch/support/scoped_state.h"
#include "tests/patch/support/scripted_dialogs.h"
#include "tests/patch/support/temp_dir.h"

namespace patch {
namespace {

using Pattern = std::array<uint8_t, 4>;

// The text goes between the quotes unchanged, blanks included, so a refused "123456 " keeps its
// trailing blank in the expected message. The StrToInt tests and the money query rows both compare
// against this wording.
std::string ConversionMessage(const std::string& text) { return "'" + text + "' is not a valid integer value"; }

// ---------------------------------------------------------------- StrToInt

struct AcceptedRow {
  // Becomes the last part of the generated test name, so it must be unique within its table and
  // consist of letters and digits, as googletest requires.
  const char* name;
  std::string text;
  int32_t value;
};
// googletest finds this overload by argument-dependent lookup and prints the row's name in its
// reports instead of a dump of the struct, which would include texts of 200 zeros.
void PrintTo(const AcceptedRow& row, std::ostream* out) { *out << row.name; }

const std::vector<AcceptedRow>& AcceptedRows() {
  // The rows fix two different ranges. Decimal text runs from -2147483647 to 2147483647, while
  // text behind "$" may fill all 32 bits and is read as two's complement, so "$80000000" is
  // INT32_MIN. Leading zeros never count towards an overflow, however many there are.
  static const std::vector<AcceptedRow> rows = {
      {"Plain", "123456", 123456},
      {"BlanksInFront", "   123456", 123456},
      {"PlusSign", "+123456", 123456},
      {"LeadingZeros", "000123456", 123456},
      {"HexUpper", "$1E240", 123456},
      {"HexLower", "$1e240", 123456},
      {"HexBlanksInFront", "  $1e240", 123456},
      {"Zero", "0", 0},
      {"MinusZero", " -0", 0},
      {"Max", "2147483647", INT32_MAX},
      {"MinAllowed", "-2147483647", -INT32_MAX},
      {"HexAllOnesIsMinusOne", "$FFFFFFFF", -1},
      {"HexTopBitIsMin", "$80000000", INT32_MIN},
      {"HexMaxPositive", "$7fffffff", INT32_MAX},
      {"HexSingleDigit", "$f", 15},
      {"ManyLeadingZeros", std::string(199, '0') + "1", 1},
      {"ManyLeadingZerosBeforeMax", std::string(200, '0') + "2147483647", INT32_MAX},
      {"ManyLeadingZerosNegative", "-" + std::string(200, '0') + "2147483647", -INT32_MAX},
      {"ManyHexLeadingZeros", "$" + std::string(200, '0') + "FFFFFFFF", -1},
  };
  return rows;
}

class StrToIntAccepts : public ::testing::TestWithParam<AcceptedRow> {};

TEST_P(StrToIntAccepts, GivesTheValue) { EXPECT_EQ(StrToInt(GetParam().text), GetParam().value); }

// ValuesIn copies the rows while the suites are being registered, before main runs. The table is a
// local static inside a function, so it is built on that first call and doesn't depend on the
// order of static initialization.
INSTANTIATE_TEST_SUITE_P(Table, StrToIntAccepts, ::testing::ValuesIn(AcceptedRows()),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedRow {
  const char* name;
  std::string text;
};
void PrintTo(const RefusedRow& row, std::ostream* out) { *out << row.name; }

const std::vector<RefusedRow>& RefusedRows() {
  // Blanks may stand in front only, and a sign and "$" exclude each other. "-2147483648" is
  // refused although it would fit an int32_t. The rows that wrap catch an accumulator without an
  // overflow check: 2^64 + 1 would come out as 1 and pass as valid.
  static const std::vector<RefusedRow> rows = {
      {"Empty", ""},
      {"BlankOnly", " "},
      {"DecimalOverflow", "2147483648"},
      {"MinInt", "-2147483648"},
      {"HexOverflow", "$100000000"},
      {"DecimalWrapsIn64Bits", "18446744073709551617"},  // 2^64 + 1
      {"HexWrapsIn64Bits", "$10000000000000001"},        // 2^64 + 1
      {"ManyLeadingZerosThenOverflow", std::string(190, '0') + "2147483648"},
      {"ManyHexLeadingZerosThenOverflow", "$" + std::string(190, '0') + "100000000"},
      {"BlankAfterDigits", "123456 "},
      {"BlankAfterSign", "- 1"},
      {"Comma", "1234,56"},
      {"FullStop", "1.234"},
      {"DollarAlone", "$"},
      {"PlusAlone", "+"},
      {"MinusAlone", "-"},
      {"Tab", "\t1"},
      {"CPrefix", "0x10"},
      {"Exponent", "1e3"},
      {"TwoSigns", "+-1"},
      {"DollarMinus", "$-1"},
      {"DollarPlus", "$+1"},
      {"PlusDollar", "+$1"},
      {"BlankAfterDollar", "$ 1"},
      {"LetterOutsideHex", "$1G"},
      {"HexLetterWithoutDollar", "1E240"},
      {"NonBreakingSpace",
       "\xC2\xA0"
       "1"},
      {"ArabicDigits", "\xD9\xA1\xD9\xA2\xD9\xA3"},                 // ١٢٣
      {"FullWidthDigits", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93"},  // １２３
      {"Latin1Byte", "12\xFF"},
  };
  return rows;
}

class StrToIntRefuses : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(StrToIntRefuses, WithTheTextAsTyped) {
  try {
    StrToInt(GetParam().text);
    // Reached only when StrToInt returns. FAIL records the failure and leaves the test; another
    // type of exception isn't caught here and is reported by googletest itself.
    FAIL() << "accepted";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), ConversionMessage(GetParam().text));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StrToIntRefuses, ::testing::ValuesIn(RefusedRows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StrToInt, RefusesAnEmbeddedNul) {
  // The length is passed explicitly because the constructor from a C string would stop at the NUL
  // and hand over a plain "1", which is an accepted text.
  EXPECT_THROW(StrToInt(std::string("1\0", 2)), EConvertError);
  // The literal is split in two because "\01" would be read as one octal escape, giving a single
  // character with the value 1 instead of a NUL followed by a digit.
  EXPECT_THROW(StrToInt(std::string("\0"
                                    "1",
                                    2)),
               EConvertError);
}

// A deliberately simple second reading of the accepted texts: the form by
// character sets, the range in 64-bit arithmetic that saturates far above
// every limit here (plain C++: also in the 32-bit build, which has no
// 128-bit integers).
std::optional<int32_t> ReferenceStrToInt(const std::string& text) {
  // For an empty or all-blank text find_first_not_of gives npos, and substr would throw on that.
  // The min turns it into the text's size, so the rest is simply empty and is refused below.
  std::string rest = text.substr(std::min(text.find_first_not_of(' '), text.size()));
  const bool hex = rest.starts_with("$");
  bool negative = false;
  // One prefix at most is removed. In "$-1", "+$1" or "+-1" the second prefix character stays in
  // the rest and fails the digit check.
  if (hex) {
    rest.erase(0, 1);
  } else if (rest.starts_with("+") || rest.starts_with("-")) {
    negative = rest[0] == '-';
    rest.erase(0, 1);
  }
  // The order of the characters matters: the position found in this string is turned into the
  // digit's value below, with the capitals at 10 to 15 and the small letters at 16 to 21.
  const std::string digits = hex ? "0123456789ABCDEFabcdef" : "0123456789";
  // The empty check refuses "", "$", "+" and "-" alone. After this line every character is known
  // to be in the digit set, so the find in the loop can't give npos.
  if (rest.empty() || rest.find_first_not_of(digits) != std::string::npos) return std::nullopt;

  const uint64_t cap = uint64_t{1} << 40;  // far above every limit here; cap * 16 + 15 fits
  uint64_t value = 0;
  for (const char ch : rest) {
    const size_t at = digits.find(ch);
    const uint64_t digit = at < 16 ? at : at - 6;  // 'a' at 16 is 10
    // Once the value has reached the cap, a further digit can't bring it down again, as the
    // product is at least ten times the cap before the min. A text for 2^64 + 1 therefore ends at
    // the cap and is refused instead of wrapping to 1.
    value = std::min<uint64_t>(value * (hex ? 16 : 10) + digit, cap);
  }
  if (!hex) {
    // The magnitude is compared before the sign is applied, which makes the decimal range
    // symmetric: "-2147483647" passes and "-2147483648" doesn't.
    if (value > 2147483647) return std::nullopt;
    const int64_t magnitude = static_cast<int64_t>(value);
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
  }
  if (value >= (uint64_t{1} << 32)) return std::nullopt;
  const int64_t bits = static_cast<int64_t>(value);
  // Values with the top bit set are moved down by 2^32 in 64-bit arithmetic, so the final cast is
  // in range: 0xFFFFFFFF is 4294967295 - 4294967296 = -1, and 0x80000000 becomes INT32_MIN.
  return static_cast<int32_t>(bits >= 0x80000000LL ? bits - 0x100000000LL : bits);
}

TEST(StrToInt, AgreesWithASimpleReferenceOnRandomTexts) {
  // The engine's sequence is fixed by the C++ standard, but the results of
  // uniform_int_distribution are not: another standard library may produce other texts from the
  // same seed.
  std::mt19937 random(20240611);  // NOLINT(bugprone-random-generator-seed): a fixed seed, so that a failure repeats
  // The string must not be empty, since size() - 1 would wrap around to the largest size_t.
  auto pick = [&](const std::string& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  // Gives 0 to n - 1, so n must be at least 1.
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const std::string alphabet = " +-$0123456789aAfFgG,.";
  // These entries are used with and without "$", which changes their meaning: "80000000" is a
  // valid decimal number and, behind "$", INT32_MIN; "2147483648" is too large either way.
  const std::vector<std::string> near_limits = {"2147483647", "2147483648", "2147483649", "4294967295", "4294967296",
                                                "7FFFFFFF",   "80000000",   "FFFFFFFF",   "100000000"};
  // Repeated entries act as weights. The last four prefixes make any text invalid, so the empty
  // one and "$" stand twice to keep enough texts acceptable.
  const std::vector<std::string> prefixes = {"", "", "+", "-", "$", "$", "$+", "+$", "-$", "$$"};
  // Every suffix but the empty one spoils the text, because nothing may follow the digits. Four
  // empty entries out of nine leave a fair share of texts valid.
  const std::vector<std::string> suffixes = {"", "", "", "", " ", ",5", "g", "$", "-"};

  int accepted = 0;
  int refused = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string text;
    if (round % 2 == 0) {
      // Any short string over the alphabet.
      const int length = below(9);
      for (int i = 0; i < length; ++i) text += pick(alphabet);
    } else {
      // Something close to the accepted forms, often near the limits.
      text.append(static_cast<size_t>(below(3)), ' ');
      text += prefixes[static_cast<size_t>(below(static_cast<int>(prefixes.size())))];
      // One time in three up to 11 zeros go in front of the digits, so that the limits are also
      // met in texts longer than the largest number.
      text.append(static_cast<size_t>(below(3) == 0 ? below(12) : 0), '0');
      if (below(2) == 0) {
        text += near_limits[static_cast<size_t>(below(static_cast<int>(near_limits.size())))];
      } else {
        const int digits = below(11);
        for (int i = 0; i < digits; ++i) text += pick(below(2) == 0 ? "0123456789" : "0123456789abcdefABCDEF");
      }
      text += suffixes[static_cast<size_t>(below(static_cast<int>(suffixes.size())))];
    }

    const std::optional<int32_t> expected = ReferenceStrToInt(text);
    // The reference is evaluated first and each outcome is compared with it. An empty optional
    // equals no value, so a text that StrToInt accepts and the reference refuses fails here, and
    // the handler covers the reverse case.
    try {
      const int32_t value = StrToInt(text);
      ASSERT_EQ(expected, value) << "accepted '" << text << "'";
      ++accepted;
    } catch (const EConvertError& e) {
      ASSERT_EQ(expected, std::nullopt) << "refused '" << text << "'";
      ASSERT_EQ(std::string(e.what()), ConversionMessage(text));
      ++refused;
    }
  }
  // The generator must reach both outcomes for the comparison to mean much.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 1000);
}

// --------------------------------------------------------------- IntToBase

struct BaseRow {
  const char* name;
  int32_t value;
  // Held as an int so that a failure prints a number, and cast to uint8_t at the call.
  int base;
  const char* digits;
};
void PrintTo(const BaseRow& row, std::ostream* out) { *out << row.name; }

class IntToBaseGives : public ::testing::TestWithParam<BaseRow> {};

TEST_P(IntToBaseGives, TheDigitText) {
  EXPECT_EQ(IntToBase(GetParam().value, static_cast<uint8_t>(GetParam().base)), GetParam().digits);
}

// Short results are padded with zeros to eight digits and odd lengths are made even. A trailing
// "00" pair then moves to the front, at most twice: 25600 is 6400 in hexadecimal, padded 00006400,
// and ends as 00000064.
INSTANTIATE_TEST_SUITE_P(
    Table, IntToBaseGives,
    ::testing::Values(
        // Base 16: amounts whose digits make money patterns of every shape.
        BaseRow{"Hex0", 0, 16, "00000000"}, BaseRow{"Hex5", 5, 16, "00000005"}, BaseRow{"Hex255", 255, 16, "000000FF"},
        BaseRow{"Hex256", 256, 16, "00000001"}, BaseRow{"Hex25600", 25600, 16, "00000064"},
        BaseRow{"Hex65536", 65536, 16, "00000001"}, BaseRow{"Hex123456", 123456, 16, "0001E240"},
        BaseRow{"Hex1234567", 1234567, 16, "0012D687"}, BaseRow{"Hex12345600", 12345600, 16, "0000BC61"},
        BaseRow{"Hex16777216", 16777216, 16, "00000100"}, BaseRow{"Hex19660800", 19660800, 16, "0000012C"},
        BaseRow{"Hex1684300900", 1684300900, 16, "64646464"}, BaseRow{"Hex2147483647", 2147483647, 16, "7FFFFFFF"},
        BaseRow{"HexZeroInside", 0x10000001, 16, "10000001"},
        // Other bases, from the examples.
        BaseRow{"Dec123456789MadeEven", 123456789, 10, "0123456789"}, BaseRow{"Dec12345678", 12345678, 10, "12345678"},
        BaseRow{"Dec1000", 1000, 10, "00000010"}, BaseRow{"Dec10000", 10000, 10, "00000001"},
        BaseRow{"Base36Z", 35, 36, "0000000Z"}, BaseRow{"Bin256CutToEight", 256, 2, "00000100"},
        // Spot checks: zeros inside, long results, the ends of the base range.
        BaseRow{"Dec100000001", 100000001, 10, "0100000001"}, BaseRow{"Dec1000000", 1000000, 10, "00000100"},
        BaseRow{"Dec1020304", 1020304, 10, "01020304"}, BaseRow{"Dec100", 100, 10, "00000001"},
        BaseRow{"BinZero", 0, 2, "00000000"}, BaseRow{"Bin5", 5, 2, "00000101"},
        BaseRow{"Bin1024", 1024, 2, "00000100"}, BaseRow{"BinMax", 2147483647, 2, "01111111111111111111111111111111"},
        BaseRow{"Base3", 8, 3, "00000022"}, BaseRow{"Base7", 100, 7, "00000202"},
        BaseRow{"Base36ZZ", 1295, 36, "000000ZZ"}, BaseRow{"Base36Ten", 36, 36, "00000010"},
        BaseRow{"Base36Max", 2147483647, 36, "00ZIK0ZJ"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntToBase, AnswersBadArgumentsWithText) {
  // Bad arguments give a text instead of an exception. The pairs cover negative values, bases just
  // outside 2 to 36, the largest uint8_t, and both arguments wrong at once.
  for (auto [value, base] : std::vector<std::pair<int32_t, int>>{
           {-1, 16}, {INT32_MIN, 10}, {123, 0}, {123, 1}, {123, 37}, {123, 255}, {-5, 1}}) {
    EXPECT_EQ(IntToBase(value, static_cast<uint8_t>(base)), "Falsche Parameter!") << value << " in base " << base;
  }
}

// Positional notation by repeated division, then the padding and the two
// zero-pair steps; checks the digit loop with its placeholder zeros.
std::string ReferenceIntToBase(int32_t value, int base) {
  std::string t;
  // The loop runs at least once, so 0 yields the digit "0" and not an empty text. The value must
  // not be negative, or the remainder would index before the digit string.
  do {
    t.insert(0, 1, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[value % base]);
    value /= base;
  } while (value > 0);
  if (t.size() % 2 != 0) t = "0" + t;
  while (t.size() < 8) t.insert(0, "0");
  for (int pass = 0; pass < 2; ++pass) {
    // Keeping six characters also shortens longer results: 256 in base 2 is padded to 0100000000,
    // the first pass makes it 00010000 and the second 00000100. A third pass would change nothing
    // here but would move the pair of 16777216 once more.
    if (t.ends_with("00")) t = "00" + t.substr(0, 6);
  }
  return t;
}

TEST(IntToBase, AgreesWithPlainDivisionInEveryBase) {
  std::mt19937 random(7);  // NOLINT(bugprone-random-generator-seed): a fixed seed, so that a failure repeats
  std::vector<int32_t> values = {0, 1, 2, 35, 36, 37, 1295, 1296, INT32_MAX, INT32_MAX - 1};
  for (int i = 0; i < 300; ++i) {
    // Random values of every size, and many with zero digits inside.
    const int bits = std::uniform_int_distribution<int>(1, 31)(random);
    // The shift lies between 1 and 31, so the result is below 2^bits and fits a non-negative
    // int32_t.
    values.push_back(static_cast<int32_t>(random() >> (32 - bits)));
  }
  for (int base = 2; base <= 36; ++base) {
    // The condition keeps power * base within int32_t, for the pushes as well as for the step.
    // Adding 1 is in range too: INT32_MAX is prime, so no such product can equal it.
    for (int32_t power = 1; power <= INT32_MAX / base; power *= base) {
      values.push_back(power * base);  // a one and zeros only
      values.push_back(power * base + 1);
      values.push_back(power * base - 1);
    }
    // The list keeps growing from base to base, so later bases are also tried on the powers of the
    // earlier ones.
    for (const int32_t value : values) {
      ASSERT_EQ(IntToBase(value, static_cast<uint8_t>(base)), ReferenceIntToBase(value, base))
          << value << " in base " << base;
    }
  }
}

// ----------------------------------------------------------- HexPairToByte

struct PairRow {
  const char* name;
  std::string text;
  int byte;
};
void PrintTo(const PairRow& row, std::ostream* out) { *out << row.name; }

class HexPairToByteGives : public ::testing::TestWithParam<PairRow> {};

TEST_P(HexPairToByteGives, TheByte) { EXPECT_EQ(HexPairToByte(GetParam().text), GetParam().byte); }

// The byte is high * 16 + low, cut to eight bits, with -1 for a foreign digit. "1g" gives 16 - 1 =
// 0x0F, "G0" gives -16 = 0xF0, and "ff" gives -17 = 0xEF. "0" alone gives 0 - 1 = 0xFF, so its one
// character still counts.
INSTANTIATE_TEST_SUITE_P(
    Table, HexPairToByteGives,
    ::testing::Values(PairRow{"ZeroZero", "00", 0}, PairRow{"ZeroF", "0F", 15}, PairRow{"FZero", "F0", 240},
                      PairRow{"FF", "FF", 255}, PairRow{"OneE", "1E", 30}, PairRow{"NineA", "9A", 0x9A},
                      PairRow{"OnlyFirstTwoCount", "1E240", 30},
                      // A character outside "0123456789ABCDEF" has the digit value -1.
                      PairRow{"LowerCaseIsForeign", "ff", 0xEF}, PairRow{"ForeignHigh", "fF", 0xFF},
                      PairRow{"ForeignLow", "1g", 0x0F}, PairRow{"ForeignBoth", "ls", 0xEF},
                      PairRow{"GZero", "G0", 0xF0}, PairRow{"BadParametersText", "Falsche Parameter!", 0xEF},
                      // A missing character counts as not found.
                      PairRow{"Empty", "", 0xEF}, PairRow{"OneCharF", "F", 0xEF}, PairRow{"OneCharZero", "0", 0xFF}),
    [](const auto& info) { return std::string(info.param.name); });

// -------------------------------------------------------------- MoneyPatch

const std::string kQueryLine = "query: Abfrage | Vorhandene Geldsumme ohne Komma: | start ''";

// The order of the members matters: they are destroyed in reverse. The recording files need the
// log before them, and the folder, declared first, outlives everything that has a file open in it.
class MoneyPatchTest : public ::testing::Test {
 protected:
  // Writes X0.SAV into the test's own current folder and opens it as the
  // patch run does, through files that count every request from here on.
  void OpenSave(const testing::SaveBuilder& save) {
    save.Write();
    // The recording file system must be in place before Open, so that the save's requests go
    // through it.
    use_files_.emplace(state_.SaveFile, files_);
    state_.SaveFile.Open();
    state_.SaveFile.Seek(0);
    state_.SaveFileSize = state_.SaveFile.Size();
    // Opening, seeking and asking for the size are requests as well. Clearing the counts last lets
    // a test claim that MoneyPatch itself made none.
    files_.calls = {};
  }

  testing::TempDir folder_;
  testing::EventLog file_log_;
  testing::RecordingFileSystem files_{SystemFileSystem(), file_log_};
  PatchState state_;
  // Closes the save before the files and the folder go.
  std::optional<testing::ScopedFileSystem> use_files_;
  testing::ScriptedDialogs dialogs_;
};

// The money patch refuses the text: nothing is searched, read or written.
struct RefusedQueryRow {
  const char* name;
  std::optional<std::string> answer;  // nullopt: Cancel
  std::string message;
  // True when an EConvertError is expected, false for a plain Exception: text that isn't a number
  // is told apart from a number that is negative.
  bool conversion_error;
};
void PrintTo(const RefusedQueryRow& row, std::ostream* out) { *out << row.name; }

class MoneyPatchRefuses : public MoneyPatchTest, public ::testing::WithParamInterface<RefusedQueryRow> {};

TEST_P(MoneyPatchRefuses, BeforeAnythingIsSearched) {
  // A save that stage 1 would patch at once for the pattern of 0.
  const auto save = testing::SaveBuilder::Constant(803100, 0x11).Record(50000).Mirror(600000);
  OpenSave(save);
  // Bytes that none of the answers would produce, so that a pattern written before the refusal
  // would show.
  const Pattern before = {0xDE, 0xAD, 0xBE, 0xEF};
  state_.MoneyPattern = before;
  // A count left by an earlier run. It must be 0 afterwards, which shows that the reset comes
  // before the query's text is refused.
  state_.HitCount = 7;
  dialogs_.AnswerQuery(GetParam().answer);

  try {
    MoneyPatch(state_, dialogs_);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_TRUE(GetParam().conversion_error) << "a conversion error: " << e.what();
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  } catch (const Exception& e) {
    EXPECT_FALSE(GetParam().conversion_error) << "not a conversion error: " << e.what();
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }

  EXPECT_EQ(state_.HitCount, 0);
  EXPECT_EQ(state_.MoneyPattern, before);
  EXPECT_EQ(dialogs_.shown, std::vector<std::string>{kQueryLine});
  EXPECT_EQ(files_.calls.seeks + files_.calls.reads + files_.calls.writes, 0u);
  EXPECT_TRUE(state_.SaveFile.IsOpen());
  EXPECT_EQ(testing::ReadWholeFile(), save.Bytes());
}

// Cancel and OK on an empty field end in the same message, with nothing between the quotes.
// "$FFFFFFFF" converts without error to -1 and is turned down only by the check for negative
// amounts.
INSTANTIATE_TEST_SUITE_P(
    Table, MoneyPatchRefuses,
    ::testing::Values(RefusedQueryRow{"Cancel", std::nullopt, ConversionMessage(""), true},
                      RefusedQueryRow{"OkOnEmptyField", std::string(), ConversionMessage(""), true},
                      RefusedQueryRow{"Comma", std::string(" 1234,56"), ConversionMessage(" 1234,56"), true},
                      RefusedQueryRow{"Negative", std::string(" -5"),
                                      "' -5' ist keine g\xC3\xBCltige Geldsumme: sie darf nicht negativ sein", false},
                      RefusedQueryRow{"NegativeByHex", std::string("$FFFFFFFF"),
                                      "'$FFFFFFFF' ist keine g\xC3\xBCltige Geldsumme: sie darf nicht negativ sein",
                                      false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MoneyPatchTest, StartsEveryQueryEmpty) {
  OpenSave(testing::SaveBuilder::Constant(100, 0x11));
  dialogs_.AnswerQuery(std::string("x"));
  EXPECT_THROW(MoneyPatch(state_, dialogs_), EConvertError);
  dialogs_.AnswerQuery(std::nullopt);
  EXPECT_THROW(MoneyPatch(state_, dialogs_), EConvertError);
  // The query line ends with the field's starting text. Had the "x" of the first query been kept,
  // the second line would differ.
  EXPECT_EQ(dialogs_.shown, (std::vector<std::string>{kQueryLine, kQueryLine}));
}

// The pattern as MoneyPatch builds it. On a save of 100 bytes stage 1's
// first read, at 45000, fails after the pattern has been built.
struct PatternRow {
  const char* name;
  std::string typed;
  Pattern pattern;
};
void PrintTo(const PatternRow& row, std::ostream* out) { *out << row.name; }

class MoneyPatchBuilds : public MoneyPatchTest, public ::testing::WithParamInterface<PatternRow> {};

TEST_P(MoneyPatchBuilds, ThePattern) {
  const auto save = testing::SaveBuilder::Constant(100, 0x11);
  OpenSave(save);
  dialogs_.AnswerQuery(GetParam().typed);
  try {
    MoneyPatch(state_, dialogs_);
    FAIL() << "the search on a 100-byte save did not fail";
  } catch (const EInOutError& e) {
    // The error code proves that the run got past the query and the pattern to the first read; an
    // error raised earlier would not carry it.
    EXPECT_EQ(e.ErrorCode(), io_code::kReadBeyondEnd);
  }
  EXPECT_EQ(state_.MoneyPattern, GetParam().pattern);
  EXPECT_EQ(dialogs_.shown, std::vector<std::string>{kQueryLine});
  EXPECT_EQ(testing::ReadWholeFile(), save.Bytes());
}

// IntToBase's digits (IntToBaseGives) and HexPairToByte's bytes
// (HexPairToByteGives) are tested on their own, the typed texts in
// StrToIntAccepts and in the two runs below: these rows show how MoneyPatch
// puts the pieces together, each pair of digits in its place.
INSTANTIATE_TEST_SUITE_P(Table, MoneyPatchBuilds,
                         ::testing::Values(PatternRow{"A0", "0", {0x00, 0x00, 0x00, 0x00}},
                                           PatternRow{"A1234567", "1234567", {0x00, 0x12, 0xD6, 0x87}},
                                           PatternRow{"A2147483647", "2147483647", {0x7F, 0xFF, 0xFF, 0xFF}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole money patch on real saves, the cascade running to its end.
TEST_F(MoneyPatchTest, PatchesBothCopiesInStageOne) {
  // 12345,67 typed as 1234567 (0x0012D687), with the markers of both copies.
  const Pattern pattern = {0x00, 0x12, 0xD6, 0x87};
  const auto save = testing::SaveBuilder::Constant(803100, 0x00).WithPattern(pattern).Record(50000).Mirror(600000);
  OpenSave(save);
  state_.HitCount = 9;
  // Blank, plus sign and leading zeros in one answer, to show that the typed text goes through the
  // full conversion. The old count of 9 must not be added to: the end result is 2.
  dialogs_.AnswerQuery(std::string(" +0001234567"));

  MoneyPatch(state_, dialogs_);

  EXPECT_EQ(dialogs_.shown, (std::vector<std::string>{kQueryLine, "1te gefundene Patchadr: 50000",
                                                      "2te gefundene Patchadr: 600000", "Patch O.K!"}));
  EXPECT_EQ(state_.HitCount, 2);
  EXPECT_EQ(state_.MoneyPattern, pattern);
  // Compares the whole file, so a byte changed anywhere but at the two patched places fails the
  // test too.
  EXPECT_EQ(testing::ReadWholeFile(), testing::PatchedCopy(save.Bytes(), {50000, 600000}));
}

TEST_F(MoneyPatchTest, RunsOnToStageThreeOnASmallSave) {
  // Two marked records of 123456 (typed in hexadecimal): stage 1 hands over
  // at the second, stage 2 finds two records and no mirror, stage 3 takes
  // the two plain matches.
  const auto save =
      testing::SaveBuilder::Constant(46000, 0x00).WithPattern({0x00, 0x01, 0xE2, 0x40}).Record(45100).Record(45200);
  OpenSave(save);
  // 0x1E240 is 123456, whose digits 0001E240 give the pattern 00 01 E2 40 that the save was built
  // with.
  dialogs_.AnswerQuery(std::string("  $1e240"));

  MoneyPatch(state_, dialogs_);

  // The list is compared in order: each stage that gives up announces the next before any address
  // appears, and the closing message comes once, after both addresses.
  EXPECT_EQ(dialogs_.shown,
            (std::vector<std::string>{kQueryLine, "2te Suchfunktion bitte starten!", "3te Suchfunktion bitte starten!",
                                      "1te gefundene Patchadr: 45100", "2te gefundene Patchadr: 45200", "Patch O.K!"}));
  EXPECT_EQ(state_.HitCount, 2);
  EXPECT_EQ(testing::ReadWholeFile(), testing::PatchedCopy(save.Bytes(), {45100, 45200}));
}

}  // namespace
}  // namespace patch
