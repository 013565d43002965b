/*
 * Reads the type of number from a party number struct and puts "00", "+" or "0" before the
 * caller's digits when a leading zero is wanted.
 */
#include "capi/CallingNumber.h"

namespace kalvo {

int TypeOfNumberOf(const std::uint8_t* s) {
  if (!s || s[0] == 0) return kTypeOfNumberUnknown;
  const std::uint8_t* content = s + 1;
  // Escaped form: 0xFF and a 16-bit little-endian length; a zero length leaves no content byte to
  // read.
  if (s[0] == 0xFF) {
    if ((s[1] | (s[2] << 8)) == 0) return kTypeOfNumberUnknown;
    content = s + 3;
  }
  // For example, a first content byte of 0x91 gives (0x91 >> 4) & 7 = 1, international.
  return (content[0] >> 4) & 0x07;
}

std::string CallerNumberText(std::string_view digits, int typeOfNumber, bool leadingZero,
                             bool internationalPlus) {
  if (digits.empty() || !leadingZero) return std::string(digits);
  std::string text;
  if (typeOfNumber == kTypeOfNumberInternational) {
    text = internationalPlus ? "+" : "00";
  } else {
    text = "0";
  }
  text += digits;
  return text;
}

}  // namespace kalvo
