/*
 * Turns what a directory hands back into DirectoryHit rows, and a chosen hit into a call record.
 * Text lines pass through NextLine, which strips line ends and caps each line at kMaxLine bytes,
 * into ReadLines. ReadLines skips the header and then feeds single lines to ParseKeyedRecord or
 * groups of four lines to ParseFiveLineRecord, stopping at kMaxDirectoryHits. ReadResultText and
 * ReadResultFile differ only in where their LineReader reads from. ReadLibraryRecord decodes one
 * fixed-size memory record on its own.
 */
#include "lookup/ResultFormats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "base/LineReader.h"
#include "base/Trim.h"
#include "platform/Text.h"

namespace kalvo {
namespace {

// The keys of a mode-0 record in the order they must appear, with the width each value is
// cut to (characters).
struct Key {
  const char* name;
  std::size_t width;
};
constexpr std::array<Key, 11> kKeys{{
    {"NA", 49},
    {"VN", 49},
    {"ZUS", 127},
    {"STR", 127},
    {"HNR", 127},
    {"PLZ", 9},
    {"ORT", 127},
    {"TELZU", 127},
    {"VW", 127},
    {"TEL", 127},
    {"MAIN", 127},
}};
// Each enumerator is the position of its key in kKeys, because values[k] is filled by that
// position; reordering one list without the other mixes up the fields.
enum KeyIndex { NA, VN, ZUS, STR, HNR, PLZ, ORT, TELZU, VW, TEL, MAIN };

// A result line is kept to this many bytes; the rest of an overlong line is passed over.
constexpr std::size_t kMaxLine = 4096;

bool IsScanSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The next line of `reader` without its line end, at most kMaxLine bytes of it.
bool NextLine(LineReader& reader, std::string* line) {
  line->clear();
  std::string_view piece;
  bool any = false;
  // The loop keeps appending pieces until one ends in '\n', so an overlong line is still consumed
  // whole, though only its first kMaxLine bytes are kept (a 5000-byte line keeps 4096). Input
  // ending without a line end still yields its last line.
  while (reader.ReadLine(&piece)) {
    any = true;
    if (line->size() < kMaxLine)
      line->append(piece.substr(0, std::min(piece.size(), kMaxLine - line->size())));
    if (!piece.empty() && piece.back() == '\n') break;
  }
  if (any) *line = std::string(WithoutLineEnd(*line));
  return any;
}

template <std::size_t N>
void Put(char (&field)[N], std::string_view text) {
  CopyText(field, text);
}

}  // namespace

bool ParseKeyedRecord(std::string_view line, DirectoryHit* hit) {
  *hit = DirectoryHit{};
  line = WithoutLineEnd(line);
  std::string values[kKeys.size()];
  std::size_t pos = 0;
  std::size_t read = 0;
  for (std::size_t k = 0; k < kKeys.size(); ++k) {
    const std::string_view name = kKeys[k].name;
    // The ':' is checked only after the name matched, so pos + name.size() never passes the line's
    // end.
    if (line.substr(pos, name.size()) != name || line.substr(pos + name.size(), 1) != ":") break;
    pos += name.size() + 1;
    // When no ';' is left, find gives npos and min turns it into the line's length, so the value
    // runs to the end.
    const std::size_t end = std::min(line.find(';', pos), line.size());
    if (end == pos) break;  // an empty value ends the record
    const std::string_view value = line.substr(pos, end - pos);
    values[k] = std::string(value.substr(0, std::min(value.size(), kKeys[k].width)));
    read = k + 1;
    if (end == line.size()) break;  // no ';' after the value: nothing follows
    pos = end + 1;
  }
  // read is 0 only when NA was missing or empty.
  if (read == 0) return false;
  Put(hit->LastName, TrimField(values[NA]));
  Put(hit->FirstName, TrimField(values[VN]));
  // Two empty values still give a lone blank here.
  Put(hit->Street, values[STR] + " " + values[HNR]);
  Put(hit->Town, values[ORT]);
  // ZUS, PLZ, TELZU and MAIN are read but never reach the hit.
  Put(hit->Number, std::string(TrimField(values[VW])) + std::string(TrimField(values[TEL])));
  return true;
}

bool ParseFiveLineRecord(const std::string_view* lines, std::size_t count, DirectoryHit* hit) {
  *hit = DirectoryHit{};
  std::string_view l[4];
  // Slots at or past count stay empty views, so a record cut short at the end of the file still
  // parses the lines it has.
  for (std::size_t i = 0; i < 4 && i < count; ++i) l[i] = TrimField(WithoutLineEnd(lines[i]));
  if (l[0].empty() && l[1].empty() && l[2].empty() && l[3].empty()) return false;

  // 1. "%s %[^\r\n]": the first word, then (after blanks) the rest of the line.
  std::string_view s = l[0];
  while (!s.empty() && IsScanSpace(s.front())) s.remove_prefix(1);
  // For a first line of "A B C", FirstName becomes "A" and LastName "B C".
  std::size_t word = 0;
  while (word < s.size() && !IsScanSpace(s[word])) ++word;
  Put(hit->FirstName, s.substr(0, word));
  s.remove_prefix(word);
  while (!s.empty() && IsScanSpace(s.front())) s.remove_prefix(1);
  Put(hit->LastName, s);
  // 2. and 3.: whole lines.
  Put(hit->Street, l[1]);
  Put(hit->Town, l[2]);
  // 4. "(%[^)]) %[^\r\n]": the area code in parentheses, then the number.
  s = l[3];
  // A line that does not open with "(", or opens with "()", leaves Number empty. "(030) 1234"
  // gives "0301234"; without a ')' the whole rest after '(' is taken.
  if (s.size() >= 2 && s.front() == '(' && s[1] != ')') {
    s.remove_prefix(1);
    const std::size_t close = std::min(s.find(')'), s.size());
    std::string number(s.substr(0, close));
    if (close < s.size()) {
      s.remove_prefix(close + 1);
      while (!s.empty() && IsScanSpace(s.front())) s.remove_prefix(1);
      number += s;
    }
    Put(hit->Number, number);
  }
  return true;
}

DirectoryHit ReadLibraryRecord(const unsigned char* record) {
  auto text = [record](std::size_t offset) {
    std::size_t length = record[offset];
    // For example, Number at offset 522 yields at most 20 characters, even when its length byte
    // says 255.
    length = std::min(length, kLibraryRecordSize - offset - 1);  // never past the record
    const char* start = reinterpret_cast<const char*>(record + offset + 1);
    return std::string(start, strnlen(start, length));
  };
  DirectoryHit hit;
  Put(hit.FirstName, text(LibraryLayout::FirstName));
  Put(hit.LastName, text(LibraryLayout::LastName));
  Put(hit.Street, text(LibraryLayout::Street) + " " + text(LibraryLayout::HouseNumber));
  Put(hit.Town, text(LibraryLayout::Town));
  Put(hit.Number, text(LibraryLayout::AreaCode) + text(LibraryLayout::Number));
  return hit;
}

namespace {

std::vector<DirectoryHit> ReadLines(LineReader& reader, ResultMode mode) {
  std::vector<DirectoryHit> hits;
  std::string line;
  // A file that ends inside the header gives no hits.
  const int header = mode == ResultMode::Keyed ? 1 : 3;
  for (int i = 0; i < header; ++i)
    if (!NextLine(reader, &line)) return hits;
  DirectoryHit hit;
  if (mode == ResultMode::Keyed) {
    while (hits.size() < kMaxDirectoryHits && NextLine(reader, &line))
      if (ParseKeyedRecord(line, &hit)) hits.push_back(hit);
    return hits;
  }
  std::string record[4];
  // A record is four lines plus a separator. Reading stops after a short record, or when no
  // separator follows, but the record read so far is still parsed first.
  while (hits.size() < kMaxDirectoryHits && NextLine(reader, &record[0])) {
    std::size_t count = 1;
    while (count < 4 && NextLine(reader, &record[count])) ++count;
    // The views point into record[], which the next NextLine overwrites; ParseFiveLineRecord has
    // copied them into hit by then.
    const std::string_view views[4] = {record[0], record[1], record[2], record[3]};
    if (ParseFiveLineRecord(views, count, &hit)) hits.push_back(hit);
    if (count < 4 || !NextLine(reader, &line)) break;  // the separator line
  }
  return hits;
}

}  // namespace

std::vector<DirectoryHit> ReadResultText(std::string_view content, ResultMode mode) {
  auto reader = LineReader::OverMemory(content);
  return reader ? ReadLines(*reader, mode) : std::vector<DirectoryHit>{};
}

bool ReadResultFile(const std::string& path, ResultMode mode, std::vector<DirectoryHit>* hits) {
  auto reader = LineReader::Open(path, false);
  // Only a failed open gives false; an empty or header-only file gives true with no hits.
  if (!reader) return false;
  *hits = ReadLines(*reader, mode);
  return true;
}

CallData HitRecord(const DirectoryHit& hit, std::string_view searchedNumber, int klickTelOrder) {
  CallData call;
  ClearCallData(call);
  // With klickTelOrder 1 the last name comes first; any other value puts the first name first.
  if (klickTelOrder == 1)
    FormatInto(call.CallerName, sizeof call.CallerName, "%s %s", hit.LastName, hit.FirstName);
  else
    FormatInto(call.CallerName, sizeof call.CallerName, "%s %s", hit.FirstName, hit.LastName);
  CopyText(call.CallerNumber, searchedNumber);
  return call;
}

}  // namespace kalvo
