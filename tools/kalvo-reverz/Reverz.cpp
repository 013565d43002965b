/*
 * Looks up subscribers in a CSV directory by the digits of a number and writes the hits as a
 * result file. Search splits the text at '\n' and hands each line to ParseCsvLine, which gives
 * four cleaned fields. It keeps the entries whose number has the same digits as the searched one.
 * Whether the file is UTF-8 is decided once for the whole text. ResultFile then writes each hit,
 * with its number formatted by NumberLine.
 */
#include "tools/kalvo-reverz/Reverz.h"

#include <cctype>

#include "platform/Text.h"

namespace kalvo::reverz {
namespace {

// Checks each lead byte's range and that the right count of 10xxxxxx continuation bytes follows;
// one bad sequence anywhere makes the whole file count as non-UTF-8.
bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t follow = 0;
    if (c < 0x80)
      follow = 0;
    else if (c >= 0xC2 && c < 0xE0)
      follow = 1;
    else if ((c & 0xF0) == 0xE0)
      follow = 2;
    else if (c >= 0xF0 && c < 0xF5)
      follow = 3;
    else
      return false;
    // This counts the bytes left after the lead: a lone "\xC3" at the end gives 0 < 1, so false.
    if (s.size() - i - 1 < follow) return false;
    for (std::size_t k = 1; k <= follow; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += follow + 1;
  }
  return true;
}

// One line of the result file: no line ends or control characters inside.
std::string Clean(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// "(area) rest": the area code is the first group of digits when the number has groups,
// else the whole number.
std::string NumberLine(std::string_view number) {
  std::string groups[2];
  int g = 0;
  bool inDigits = false;
  for (char c : number) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      // A digit after a gap switches to group 1 only once group 0 has digits, and later runs also
      // append there: "030/123 45-67" gives "(030) 1234567".
      if (!inDigits && !groups[0].empty()) g = 1;
      groups[g] += c;
      inDigits = true;
    } else {
      inDigits = false;
    }
  }
  // A number with no digits gives an empty fifth line.
  if (groups[0].empty()) return "";
  return "(" + groups[0] + ") " + groups[1];
}

}  // namespace

bool ParseCsvLine(std::string_view line, Entry* entry) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      // A quote opens quoting even in the middle of a field, and line ends kept inside quotes
      // become spaces in Clean.
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r' && c != '\n') {
      fields.back() += c;
    }
  }
  // Fields beyond the fourth are ignored.
  if (fields.size() < 4) return false;
  *entry = {Clean(fields[0]), Clean(fields[1]), Clean(fields[2]), Clean(fields[3])};
  return true;
}

std::string Digits(std::string_view number) {
  std::string out;
  for (char c : number)
    if (std::isdigit(static_cast<unsigned char>(c))) out += c;
  return out;
}

std::vector<Entry> Search(std::string_view csv, std::string_view searched) {
  const std::string wanted = Digits(searched);
  std::vector<Entry> hits;
  // Without this check, an empty search would match every entry whose number has no digits.
  if (wanted.empty()) return hits;
  const bool utf8 = IsUtf8(csv);
  bool first = true;
  while (!csv.empty()) {
    const std::size_t end = csv.find('\n');
    const std::string_view line = csv.substr(0, end);
    csv.remove_prefix(end == std::string_view::npos ? csv.size() : end + 1);
    Entry e;
    if (!ParseCsvLine(line, &e)) continue;
    const std::string digits = Digits(e.number);
    // Only the first line that parses can be a header, because lines that fail to parse skip the
    // loop before first is cleared.
    const bool header = first && digits.empty();
    first = false;
    if (header || digits != wanted) continue;
    if (utf8)
      for (std::string* s : {&e.name, &e.street, &e.town, &e.number}) *s = Utf8ToCp1252(*s);
    hits.push_back(e);
  }
  return hits;
}

std::string ResultFile(std::string_view searched, const std::vector<Entry>& hits) {
  std::string out =
      "kalvo-reverz\r\n" + Clean(searched) + "\r\n" + std::to_string(hits.size()) + "\r\n";
  for (const Entry& e : hits) {
    out += e.name + "\r\n" + e.street + "\r\n" + e.town + "\r\n" + NumberLine(e.number) + "\r\n";
    out += "--------------------\r\n";
  }
  return out;
}

}  // namespace kalvo::reverz
