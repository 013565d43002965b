// The trimming rule of the fields of the journal and the names file.
#pragma once

#include <string_view>

namespace kalvo {

// Trailing blanks removed, then leading blanks and hyphens.
std::string_view TrimField(std::string_view text);
// The same on a NUL-terminated buffer, in place.
void TrimFieldInPlace(char* text);

}  // namespace kalvo
