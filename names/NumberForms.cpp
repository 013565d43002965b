/*
 * Brings a phone number to one matching form. When NeedsWork finds nothing to change, MatchingForm
 * returns the same view. Otherwise it writes a copy into *storage: "+" becomes "00", separators
 * and a "(0)" after the country part are dropped, and the own country's "00" prefix becomes the
 * trunk "0". OwnInternationalPrefix builds the own prefix and keeps it across calls.
 */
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

// "00" and the country code, made once per code: the index makes the form of every entry.
std::string_view OwnInternationalPrefix(int ownCountryCode) {
  // The prefix lives in one static buffer, so the returned view stays valid until a call for
  // another code rewrites it.
  static int madeFor = -1;
  static char prefix[16];
  if (madeFor != ownCountryCode) {
    std::snprintf(prefix, sizeof prefix, "00%d", ownCountryCode);
    madeFor = ownCountryCode;
  }
  return prefix;
}

}  // namespace

std::string_view MatchingForm(std::string_view number, int ownCountryCode, std::string* storage) {
  const std::string_view ownInternational = OwnInternationalPrefix(ownCountryCode);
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
  // The view points into *storage, so it lives only as long as that string is unchanged.
  return out;
}

}  // namespace kalvo
