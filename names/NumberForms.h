// The forms a telephone number may be written in, in the names file and as a caller
// number, brought to one form so that all of them match the same caller:
//
//   national form            0301234567
//   international prefix     0049301234567,  00442079460000
//   "+" form                 +49 30 1234567, +44 (0)20 7946 0000
//
// The one form is the number as the program shows a caller with the Leading Zero setting:
// trunk prefix "0" for a number of the own country, international prefix "00" for any
// other. Blanks, "-", "/", "(" and ")" are dropped, and so is a trunk prefix written in
// parentheses after the country code ("(0)", a common way of writing numbers). A number
// that starts with neither "0" nor "+" (a subscriber number, or digits as a PBX sends them)
// is only stripped of its separators.
#pragma once

#include <string>
#include <string_view>

namespace kalvo {

// The matching form of `number` for the country code `ownCountryCode` (1..999). Returns
// `number` itself when it is already in that form (no separator, no "+", not the own
// country's international form), else the made form, kept in *storage.
[[nodiscard]] std::string_view MatchingForm(std::string_view number, int ownCountryCode,
                                            std::string* storage);

}  // namespace kalvo
