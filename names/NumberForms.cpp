#include "names/NumberForms.h"

#include <cstdio>

namespace kalvo {

namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '-' || c == '/' || c == '(' || c == ')';
}

bool NeedsWork(std::string_view number, std::string_view ownInternational) {
  if (!number.empty() && number[0] == '+') return true;
  if (number.substr(0, ownInternational.size()) == ownInternational) return true;
  for (char c : number) {
    if (IsSeparator(c)) return true;
  }
  return false;
}

}  // namespace

std::string_view MatchingForm(std::string_view number, int ownCountryCode, std::string* storage) {
  char own[16];
  std::snprintf(own, sizeof own, "00%d", ownCountryCode);
  const std::string_view ownInternational(own);
  if (!NeedsWork(number, ownInternational)) return number;

  std::string& out = *storage;
  out.clear();
  std::size_t i = 0;
  if (!number.empty() && number[0] == '+') {
    out = "00";
    i = 1;
  }
  for (; i < number.size(); ++i) {
    // "+49 (0)30 ...": the trunk prefix in parentheses is not dialled from abroad.
    if (number.compare(i, 3, "(0)") == 0 && out.size() > 2 && out.compare(0, 2, "00") == 0) {
      i += 2;
      continue;
    }
    if (!IsSeparator(number[i])) out += number[i];
  }
  if (out.compare(0, ownInternational.size(), ownInternational) == 0) {
    out.replace(0, ownInternational.size(), "0");
  }
  return out;
}

}  // namespace kalvo
