/*
 * Turns vCard or CSV text into import candidates and judges them against the names file.
 * ImportText first makes the bytes UTF-8. Then ReadVCards, or ReadCsv followed by GuessNameColumn,
 * GuessNumberColumn and CsvCandidates, builds candidates through MakeCandidate, which puts the
 * number into the names file's form with ImportNumberForm, converts the name to Windows-1252 and
 * refuses bad ones. Candidates start out as Add, so JudgeCandidates has to run before EntriesToAdd
 * to mark duplicates, whether in the file or earlier in the list.
 */
#include "names/NamesImport.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/Text.h"

namespace kalvo {
namespace {

// The field widths minus the terminator: the longest number and name a NameEntry can hold.
constexpr std::size_t kMaxNumber = sizeof(NameEntry::Number) - 1;
constexpr std::size_t kMaxName = sizeof(NameEntry::Name) - 1;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == Lower(prefix);
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Checks only the lead bytes and the count of continuation bytes that follow them; a sequence cut
// off by the end of the text makes it false.
bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// Fills name and shownName from a UTF-8 name; false when Windows-1252 cannot hold it.
bool TakeName(ImportCandidate& c, std::string_view utf8) {
  const std::string name(Trimmed(utf8));
  c.shownName = name;
  std::string bytes = Utf8ToCp1252(name);
  // A name whose conversion does not come back unchanged is refused as not Latin; the cut to 99
  // bytes comes after this test, so shownName keeps the whole name.
  if (Cp1252ToUtf8(bytes) != name) return false;
  if (bytes.size() > kMaxName) bytes.resize(kMaxName);
  c.name = bytes;
  return true;
}

// Name and number of one card or row into a judged-later candidate (or a refused one).
ImportCandidate MakeCandidate(std::string_view name, std::string_view rawNumber, int line,
                              std::string_view ownCountryCode) {
  ImportCandidate c;
  c.line = line;
  c.rawNumber = std::string(Trimmed(rawNumber));
  const bool latin = TakeName(c, name);
  auto refuse = [&c](ImportProblem p) {
    c.outcome = ImportOutcome::Refused;
    c.problem = p;
    c.number.clear();
  };
  // The checks run in this order, so a card with neither number nor name is reported as NoNumber;
  // a refused candidate keeps rawNumber and shownName for the preview, but its number is cleared.
  if (c.rawNumber.empty()) {
    refuse(ImportProblem::NoNumber);
  } else if (c.number = ImportNumberForm(c.rawNumber, ownCountryCode); c.number.empty()) {
    refuse(ImportProblem::NotANumber);
  } else if (c.number.size() > kMaxNumber) {
    refuse(ImportProblem::NumberTooLong);
  } else if (c.shownName.empty()) {
    refuse(ImportProblem::NoName);
  } else if (!latin) {
    refuse(ImportProblem::NameNotLatin);
  }
  return c;
}

// ---- vCard ----

// Undoes the escapes of a vCard text value ("\,", "\;", "\\", "\n").
std::string Unescape(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      // An escaped newline becomes a blank, so the name stays on one line; a backslash at the very
      // end of the value is kept as it is.
      out += (n == 'n' || n == 'N') ? ' ' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

// The components of a structured value split at unescaped ";".
std::vector<std::string> Components(std::string_view v) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Escapes are carried over unchanged so that an escaped ";" does not split, and they are
    // undone for each component afterwards.
    if (v[i] == '\\' && i + 1 < v.size()) {
      parts.back() += v.substr(i, 2);
      ++i;
    } else if (v[i] == ';') {
      parts.emplace_back();
    } else {
      parts.back() += v[i];
    }
  }
  for (std::string& p : parts) p = Unescape(p);
  return parts;
}

struct Card {
  int line = 0;
  std::string fn, n;
  std::vector<std::string> tels;
};

void EmitCard(const Card& card, std::string_view cc, std::vector<ImportCandidate>& out) {
  std::string name = card.fn;
  // Without an FN, the N value "Rossi;Carla;;;" gives "Carla Rossi"; Components always returns at
  // least one part, so p[0] exists.
  if (Trimmed(name).empty() && !card.n.empty()) {
    // N is Family;Given;Additional;Prefix;Suffix.
    const std::vector<std::string> p = Components(card.n);
    std::string given = p.size() > 1 ? p[1] : "";
    name = std::string(Trimmed(given));
    const std::string family(Trimmed(p[0]));
    if (!family.empty()) name = name.empty() ? family : name + " " + family;
  }
  // A card with no TEL still yields one candidate, refused as NoNumber, so it appears in the
  // preview.
  if (card.tels.empty()) {
    out.push_back(MakeCandidate(name, "", card.line, cc));
    return;
  }
  for (const std::string& tel : card.tels) out.push_back(MakeCandidate(name, tel, card.line, cc));
}

}  // namespace

std::string ImportNumberForm(std::string_view raw, std::string_view ownCountryCode) {
  std::string_view s = Trimmed(raw);
  if (StartsWithNoCase(s, "tel:")) s.remove_prefix(4);
  // A tel: URI may carry parameters (";ext=12") after the number.
  s = s.substr(0, s.find(';'));
  std::string digits;
  bool plus = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // "+49 (0)30 ...": the national 0 written beside the country code is not dialled.
    if (c == '(' && s.substr(i, 3) == "(0)" && (plus || digits.compare(0, 2, "00") == 0)) {
      i += 2;
      continue;
    }
    if (c == ' ' || c == '-' || c == '/' || c == '.' || c == '(' || c == ')' || c == '\t') continue;
    // Only a "+" before any digit is taken; a later one falls through to the final return and
    // makes the number invalid.
    if (c == '+' && digits.empty() && !plus) {
      plus = true;
      continue;
    }
    if ((c >= '0' && c <= '9') || c == '*' || c == '#') {
      digits += c;
      continue;
    }
    return {};
  }
  if (digits.empty()) return {};
  std::string international;
  if (plus) {
    international = digits;
  } else if (digits.size() > 2 && digits.compare(0, 2, "00") == 0) {
    international = digits.substr(2);
  } else {
    return digits;
  }
  if (!ownCountryCode.empty() &&
      international.compare(0, ownCountryCode.size(), ownCountryCode) == 0)
    return "0" + international.substr(ownCountryCode.size());
  return "00" + international;
}

bool LooksLikeVCard(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (Lower(Trimmed(text.substr(start, end - start))) == "begin:vcard") return true;
    start = end + 1;
  }
  return false;
}

std::string ImportText(std::string_view bytes) {
  // The byte-order mark is dropped before the UTF-8 test, so it is absent from the text in both
  // cases.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.remove_prefix(3);
  if (ValidUtf8(bytes)) return std::string(bytes);
  return Cp1252ToUtf8(bytes);
}

std::vector<ImportCandidate> ReadVCards(std::string_view text, std::string_view cc) {
  // Unfold: a line that begins with a blank or TAB continues the one before (RFC 6350 3.2).
  struct Line {
    std::string text;
    int number;
  };
  std::vector<Line> lines;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    ++number;
    // A continuation is appended without its leading blank and keeps the line number of the first
    // physical line; a continuation before any other line stands on its own.
    if (!l.empty() && (l[0] == ' ' || l[0] == '\t') && !lines.empty()) {
      lines.back().text += l.substr(1);
    } else {
      lines.push_back({std::string(l), number});
    }
    start = end + 1;
  }

  std::vector<ImportCandidate> out;
  bool inCard = false;
  Card card;
  auto damaged = [&out](int line, std::string name) {
    ImportCandidate c;
    c.line = line;
    c.shownName = std::move(name);
    c.outcome = ImportOutcome::Refused;
    c.problem = ImportProblem::DamagedCard;
    out.push_back(std::move(c));
  };
  for (const Line& l : lines) {
    const std::string_view t = Trimmed(l.text);
    if (t.empty()) continue;
    const std::size_t colon = t.find(':');
    const std::string_view head = t.substr(0, colon);
    const std::string_view value = colon == std::string_view::npos ? "" : t.substr(colon + 1);
    // The property name without its group ("item1.TEL") and parameters ("TEL;TYPE=cell").
    std::string_view property = head.substr(0, head.find(';'));
    if (const std::size_t dot = property.find('.'); dot != std::string_view::npos)
      property.remove_prefix(dot + 1);
    const std::string prop = Lower(property);
    if (prop == "begin" && Lower(value) == "vcard") {
      // A second BEGIN inside a card reports the open card as damaged, under its FN, and starts
      // afresh; each line outside any card is reported on its own with no name.
      if (inCard) damaged(card.line, card.fn);  // the card before never ended
      inCard = true;
      card = Card();
      card.line = l.number;
    } else if (!inCard) {
      damaged(l.number, "");
    } else if (prop == "end" && Lower(value) == "vcard") {
      EmitCard(card, cc, out);
      inCard = false;
    } else if (prop == "fn") {
      card.fn = Unescape(value);
    } else if (prop == "n") {
      card.n = std::string(value);
    } else if (prop == "tel") {
      card.tels.push_back(Unescape(value));
    }
  }
  // A card still open at the end of the text is reported as damaged as well.
  if (inCard) damaged(card.line, card.fn);
  return out;
}

CsvTable ReadCsv(std::string_view text) {
  CsvTable table;
  // The separator is the one of ",", ";", TAB and "|" found most often in the header line
  // (outside quotes).
  const std::string_view first = text.substr(0, text.find('\n'));
  int best = 0;
  bool quoted = false;
  // Only a strictly higher count wins, so ties go to the earlier of ",", ";", TAB and "|", and a
  // header with none of them keeps ","; for example "Name;Telefon" yields ";".
  for (char sep : {',', ';', '\t', '|'}) {
    int n = 0;
    quoted = false;
    for (char c : first) {
      if (c == '"') quoted = !quoted;
      if (!quoted && c == sep) ++n;
    }
    if (n > best) {
      best = n;
      table.separator = sep;
    }
  }
  // RFC 4180: a quoted field may hold separators, line ends and doubled quotes.
  std::vector<std::vector<std::string>> records;
  std::vector<int> starts;
  std::vector<std::string> record;
  std::string field;
  int line = 1, recordLine = 1;
  bool inQuotes = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuotes) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        inQuotes = false;
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    // A quote opens a quoted field only at the field's start, and blanks before it are dropped; a
    // quote anywhere else is an ordinary character, and characters after a closing quote join the
    // same field.
    if (c == '"' && Trimmed(field).empty()) {
      field.clear();
      inQuotes = true;
      any = true;
    } else if (c == table.separator) {
      record.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      // A line with no content makes no record. "\r\n" and a bare "\r" each end one line, and
      // recordLine follows where the next record starts, counting line ends inside quotes.
      if (any || !field.empty()) {
        record.push_back(field);
        records.push_back(record);
        starts.push_back(recordLine);
      }
      record.clear();
      field.clear();
      any = false;
      ++line;
      recordLine = line;
    } else {
      field += c;
      any = true;
    }
  }
  if (any || !field.empty()) {
    record.push_back(field);
    records.push_back(record);
    starts.push_back(recordLine);
  }
  // The first record is the header; rowLines stays parallel to rows.
  if (records.empty()) return table;
  table.header = records.front();
  table.rows.assign(records.begin() + 1, records.end());
  table.rowLines.assign(starts.begin() + 1, starts.end());
  return table;
}

namespace {

int GuessColumn(const CsvTable& table, std::initializer_list<const char*> words) {
  // The first word that a header cell holds wins, so "name" beats "first name" when both exist.
  for (const char* w : words)
    for (std::size_t i = 0; i < table.header.size(); ++i)
      if (Lower(Trimmed(table.header[i])) == w) return static_cast<int>(i);
  for (const char* w : words)
    for (std::size_t i = 0; i < table.header.size(); ++i)
      if (Lower(table.header[i]).find(w) != std::string::npos) return static_cast<int>(i);
  return -1;
}

}  // namespace

int GuessNameColumn(const CsvTable& table) {
  return GuessColumn(table, {"name", "full name", "display name", "anzeigename", "formatted name",
                             "fn", "kontakt", "contact"});
}

int GuessNumberColumn(const CsvTable& table) {
  return GuessColumn(table, {"number", "phone", "telephone", "rufnummer", "telefon", "tel",
                             "mobile", "handy", "nummer"});
}

std::vector<ImportCandidate> CsvCandidates(const CsvTable& table, int nameColumn, int numberColumn,
                                           std::string_view cc) {
  std::vector<ImportCandidate> out;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const std::vector<std::string>& row = table.rows[r];
    auto cell = [&row](int column) -> std::string {
      // A column of -1, or one past the end of a short row, gives an empty cell, which
      // MakeCandidate refuses as NoNumber or NoName.
      return column >= 0 && static_cast<std::size_t>(column) < row.size() ? row[column] : "";
    };
    out.push_back(MakeCandidate(cell(nameColumn), cell(numberColumn), table.rowLines[r], cc));
  }
  return out;
}

void JudgeCandidates(std::vector<ImportCandidate>& candidates, int ownCountryCode) {
  std::set<std::string> seen;
  for (ImportCandidate& c : candidates) {
    if (c.outcome == ImportOutcome::Refused) continue;
    // Only an exact match in the file counts. The first candidate with a given number is judged
    // Add and later ones with the same number Duplicate, so the order of the candidates decides
    // which one is kept.
    const bool inFile = LookupName(c.number, ownCountryCode, nullptr, 0, nullptr) == 0;
    c.outcome =
        inFile || !seen.insert(c.number).second ? ImportOutcome::Duplicate : ImportOutcome::Add;
  }
}

std::vector<NameEntry> EntriesToAdd(const std::vector<ImportCandidate>& candidates) {
  std::vector<NameEntry> entries;
  for (const ImportCandidate& c : candidates) {
    // Duplicates and refused candidates are skipped; the names and numbers taken already fit the
    // fields' widths.
    if (c.outcome != ImportOutcome::Add) continue;
    NameEntry e = NewNameEntry();
    CopyText(e.Name, c.name);
    CopyText(e.Number, c.number);
    entries.push_back(e);
  }
  return entries;
}

}  // namespace kalvo
