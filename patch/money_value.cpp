// The money patch's first steps: the money query, the text-to-integer
// conversion, the hexadecimal digit text and the four-byte search pattern.
#include "patch/money_value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "patch/errors.h"
#include "patch/patch_dialogs.h"
#include "patch/search.h"
#include "patch/state.h"

namespace patch {

namespace {

constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr const char* kBadParameters = "Falsche Parameter!";

constexpr const char* kQueryCaption = "Abfrage";
constexpr const char* kQueryPrompt = "Vorhandene Geldsumme ohne Komma:";

// Value of a decimal digit, or -1. Plain byte comparisons: no locale, and
// bytes of multi-byte characters (Arabic or full-width digits) are refused.
int DecimalDigit(char ch) { return ch >= '0' && ch <= '9' ? ch - '0' : -1; }

// Value of a hexadecimal digit in either case, or -1.
int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

[[noreturn]] void RefuseInteger(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid integer value");
}

// 1-based position of ch in "0123456789ABCDEF", 0 when it is not there.
int HexPosition(char ch) {
  const size_t index = kHexDigits.find(ch);
  return index == std::string_view::npos ? 0 : static_cast<int>(index) + 1;
}

}  // namespace

int32_t StrToInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;

  if (i < text.size() && text[i] == '$') {
    ++i;
    const size_t first_digit = i;
    uint64_t value = 0;  // never above 2^32 - 1 here, so no overflow
    for (; i < text.size(); ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0) RefuseInteger(text);
      value = value * 16 + static_cast<uint64_t>(digit);
      if (value > 0xFFFFFFFFu) RefuseInteger(text);
    }
    if (i == first_digit) RefuseInteger(text);
    // The 32 bits as a signed number: $80000000..$FFFFFFFF are negative.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t first_digit = i;
  int64_t value = 0;  // never above 2147483647 here, so no overflow
  for (; i < text.size(); ++i) {
    const int digit = DecimalDigit(text[i]);
    if (digit < 0) RefuseInteger(text);
    value = value * 10 + digit;
    if (value > 2147483647) RefuseInteger(text);  // also for '-': -2147483648 is refused
  }
  if (i == first_digit) RefuseInteger(text);
  return static_cast<int32_t>(negative ? -value : value);
}

std::string IntToBase(int32_t value, uint8_t base) {
  if (value < 0 || base < 2 || base > 36) return kBadParameters;
  const int32_t b = base;

  // The digits, each but the last followed by placeholder zeros that the
  // next digit partly replaces. q never exceeds r, so nothing overflows.
  std::string t;
  int32_t r = value;
  bool first_pass = true;
  while (r >= b) {
    int32_t q = b;
    int32_t k = 1;
    int32_t c = r / b;
    while (c >= b) {
      q = q * b;
      k = k + 1;
      c = r / q;
    }
    if (!first_pass) {
      const size_t drop = static_cast<size_t>(k) < t.size() ? static_cast<size_t>(k) : t.size();
      t.erase(t.size() - drop);
    }
    first_pass = false;
    t += kDigits[static_cast<size_t>(c)];
    t.append(static_cast<size_t>(k - 1), '0');
    r = r - c * q;
  }
  t += kDigits[static_cast<size_t>(r)];

  if (t.size() % 2 != 0) t.insert(0, 1, '0');
  while (t.size() < 8) t.insert(0, 1, '0');
  // Twice, no more: a zero pair at the end is dropped and "00" put in front;
  // this also cuts a longer text to eight characters.
  for (int pass = 0; pass < 2; ++pass) {
    if (t[t.size() - 2] == '0' && t[t.size() - 1] == '0') t = "00" + t.substr(0, 6);
  }
  return t;
}

uint8_t HexPairToByte(const std::string& s) {
  // A missing or foreign character has position 0, i.e. digit value -1.
  const int p1 = !s.empty() ? HexPosition(s[0]) : 0;
  const int p2 = s.size() > 1 ? HexPosition(s[1]) : 0;
  return static_cast<uint8_t>(((p1 - 1) * 16 + (p2 - 1)) & 0xFF);
}

void MoneyPatch(PatchState& state, PatchDialogs& dialogs) {
  state.HitCount = 0;

  // What the query reports is not looked at: after Cancel the text is still
  // empty and the conversion refuses it.
  std::string typed;
  dialogs.InputQuery(kQueryCaption, kQueryPrompt, typed);
  const int32_t amount = StrToInt(typed);

  // A negative amount has no digit text to search for; it is refused before
  // anything is read, and MoneyPattern keeps its bytes.
  if (amount < 0) {
    throw EMoneyAmountError("'" + typed + "' ist keine gültige Geldsumme: sie darf nicht negativ sein");
  }

  const std::string digits = IntToBase(amount, 16);
  for (size_t i = 0; i < state.MoneyPattern.size(); ++i) {
    state.MoneyPattern[i] = HexPairToByte(digits.substr(2 * i, 2));
  }

  SearchFunction1(state, dialogs);
}

}  // namespace patch
