// The money patch's first steps: ask for the amount the game shows, turn the
// text into an integer and the integer into the four-byte search pattern.
#pragma once

#include <cstdint>
#include <string>

#include "patch/patch_dialogs.h"
#include "patch/state.h"

namespace patch {

// The run-time conversion: blanks (spaces only), then an optional sign and
// decimal digits in -2147483647..2147483647, or '$' and hexadecimal digits
// below 2^32 taken as a signed 32-bit number; nothing after the last digit.
// Throws EConvertError "'<text>' is not a valid integer value" otherwise.
int32_t StrToInt(const std::string& text);

// value in `base` (2..36) as a digit text of at least eight characters,
// brought to the program's eight-character form; "Falsche Parameter!" for a
// negative value or a base outside 2..36. Never throws.
//
// The form is the program's own, and it is NOT the plain digit text:
// trailing "00" pairs (at most two) are dropped and "00" put in front, so
//   IntToBase(255, 16)   == "000000FF"
//   IntToBase(256, 16)   == "00000001"   (not "00000100")
//   IntToBase(25600, 16) == "00000064"
//   IntToBase(65536, 16) == "00000001"
// MoneyPatch builds MoneyPattern from this form, pair by pair, and the
// search looks for exactly those four bytes in the save: "fixing" the form
// would change which bytes the money patch searches for.
std::string IntToBase(int32_t value, uint8_t base);

// The first two characters of s read as a two-digit hexadecimal number
// (upper-case digits only), kept to eight bits.
uint8_t HexPairToByte(const std::string& s);

// Patch point 1. Expects state.SaveFile open and state.SaveFileSize set.
// Sets HitCount to 0, asks for the amount, builds MoneyPattern and runs the
// search cascade. Before anything is searched it throws EConvertError for a
// text that is no integer and EMoneyAmountError for a negative amount
// ("'<text>' ist keine gültige Geldsumme: sie darf nicht negativ sein");
// MoneyPattern then keeps its bytes. Passes on EInOutError.
void MoneyPatch(PatchState& state, PatchDialogs& dialogs);

}  // namespace patch
