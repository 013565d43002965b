/*
 * Trims a field's trailing blanks, then its leading blanks and hyphens; the in-place form shifts
 * what is kept to the buffer's start.
 */
#include "base/Trim.h"

#include <cstring>

namespace kalvo {

std::string_view TrimField(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '-')) text.remove_prefix(1);
  return text;
}

void TrimFieldInPlace(char* text) {
  std::string_view trimmed = TrimField(text);
  // memmove, because the kept text overlaps the place it moves to.
  std::memmove(text, trimmed.data(), trimmed.size());
  text[trimmed.size()] = '\0';
}

}  // namespace kalvo
