// The directory of kalvo-reverz: a CSV file of name, street, town and number, searched
// by the digits of a number; the hits written as the batch way's result file (three
// header lines, then five lines per subscriber). docs/reverse-lookup.md has both forms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kalvo::reverz {

struct Entry {
  std::string name, street, town, number;
};

// One CSV line (without its line end): fields separated by ',', a field in double quotes
// may hold ',' and doubled quotes. false when it has fewer than four fields.
[[nodiscard]] bool ParseCsvLine(std::string_view line, Entry* entry);
// The digits of a number ("030/123 45-67" gives "0301234567").
std::string Digits(std::string_view number);
// The entries of `csv` (whole file) whose number has the digits of `searched`. A first
// line without a digit in its number field is a header. Texts in UTF-8 are converted to
// Windows-1252, the program's character set; other bytes pass unchanged.
std::vector<Entry> Search(std::string_view csv, std::string_view searched);
// The result file for `searched` with `hits`, CR LF line ends.
std::string ResultFile(std::string_view searched, const std::vector<Entry>& hits);

}  // namespace kalvo::reverz
