// Importing callers from elsewhere into the names database: vCard 3.0/4.0 files (RFC 2426,
// RFC 6350) and CSV exports (RFC 4180 quoting, any common separator). The file is read into
// candidates (name and number), each is judged against the names file (to add, a duplicate,
// or refused with a reason), and only what the user then confirms is written, through
// SaveEntries like every other change. Nothing here writes or shows anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "names/NamesDatabase.h"

namespace kalvo {

enum class ImportOutcome { Add, Duplicate, Refused };

// Why a candidate is refused.
enum class ImportProblem {
  None,
  NoNumber,       // the card or row has no telephone number
  NotANumber,     // the number holds letters or other signs that dial nothing
  NumberTooLong,  // more than 35 characters in the names file's form
  NoName,         // no formatted name (nor a structured one) on the card, an empty cell
  NameNotLatin,   // the name has characters that Windows-1252 cannot hold
  DamagedCard,    // a card without END:VCARD, or a line outside any card
};

struct ImportCandidate {
  std::string name;       // Windows-1252, as the names file holds it (cut to 99 bytes)
  std::string number;     // the names file's form (national, leading 0), empty when refused
  std::string shownName;  // UTF-8, for the preview
  std::string rawNumber;  // UTF-8, as the file has it
  int line = 0;           // where the card or row starts (from 1)
  ImportOutcome outcome = ImportOutcome::Add;
  ImportProblem problem = ImportProblem::None;
};

// The number as the names file holds it: blanks, "-", "/", ".", and parentheses dropped;
// "+CC..." and "00CC..." with CC the own country code become "0...", another country keeps
// the international prefix "00"; a leading "tel:" (vCard 4 URIs) is dropped. Empty when the
// rest is not all digits (a "*" or "#" of a service code is kept).
std::string ImportNumberForm(std::string_view raw, std::string_view ownCountryCode);

// Reads every card of a vCard file: one candidate for every TEL of a card, named by FN (or
// N, "Given Family", when there is no FN). Folded lines are unfolded, escapes undone.
std::vector<ImportCandidate> ReadVCards(std::string_view text, std::string_view ownCountryCode);

// A CSV file's header and rows (separator found in the header line: "," ";" TAB or "|").
struct CsvTable {
  char separator = ',';
  std::vector<std::string> header;             // UTF-8
  std::vector<std::vector<std::string>> rows;  // UTF-8
  std::vector<int> rowLines;                   // where each row starts (from 1)
};
CsvTable ReadCsv(std::string_view text);
// The columns a header suggests for the name and the number (-1 when none fits).
int GuessNameColumn(const CsvTable& table);
int GuessNumberColumn(const CsvTable& table);
// One candidate per row from the chosen columns.
std::vector<ImportCandidate> CsvCandidates(const CsvTable& table, int nameColumn, int numberColumn,
                                           std::string_view ownCountryCode);

// Whether the file looks like vCard (it has a BEGIN:VCARD line).
bool LooksLikeVCard(std::string_view text);
// The file's text as UTF-8: kept when it is valid UTF-8 (a byte-order mark dropped), else
// read as Windows-1252 (spreadsheet exports on Windows).
std::string ImportText(std::string_view bytes);

// Judges every candidate not already refused: a number that an entry of the names file has
// exactly, or that an earlier candidate has, is a duplicate; the rest are added.
void JudgeCandidates(std::vector<ImportCandidate>& candidates, int ownCountryCode);

// The entries to add (LogFlag "X", RejectFlag "-", nothing else set).
std::vector<NameEntry> EntriesToAdd(const std::vector<ImportCandidate>& candidates);

}  // namespace kalvo
