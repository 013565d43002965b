// The calling party number as the program shows, journals, publishes and looks it up: the
// digits the network sent, with the prefix its type of number calls for.
//
// The type of number is bits 7..5 of octet 3 of the Calling party number information
// element (ETS 300 102-1 4.5.10, ITU-T Q.931 4.5.10); COMMON-ISDN-API 2.0 hands that octet
// over as the first content byte of the Calling party number struct, before the
// presentation/screening octet and the digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvo {

// Types of number (ITU-T Q.931 table 4-11). The values the program acts on are named;
// network-specific (3), abbreviated (6) and the reserved values are treated as unknown.
inline constexpr int kTypeOfNumberUnknown = 0;
inline constexpr int kTypeOfNumberInternational = 1;
inline constexpr int kTypeOfNumberNational = 2;
inline constexpr int kTypeOfNumberSubscriber = 4;

// The type of number of a Calling (or Called) party number struct: bits 7..5 of its first
// content byte. Unknown for a null or empty struct. A struct in the escaped form (0xFF and
// a 16-bit length) is read the same way.
[[nodiscard]] int TypeOfNumberOf(const std::uint8_t* numberStruct);

// How the caller's digits become the number text. With `leadingZero` clear the digits stay
// as they are, whatever their type (the line's digits are taken to be dialable as sent, a
// PBX's habit). With it set an international number gets the international prefix "00",
// or "+" when `internationalPlus` is set; every other type gets the trunk prefix "0", as
// the program has always done for a national number. Empty digits stay empty.
[[nodiscard]] std::string CallerNumberText(std::string_view digits, int typeOfNumber,
                                           bool leadingZero, bool internationalPlus);

}  // namespace kalvo
