// Fuzzes the names import's readers with any file. Whatever the bytes, every candidate to
// add has a name of at most 99 bytes and a number of 1 to 35 characters of the dialled
// alphabet (digits, "*", "#"), so nothing read can break a line of the names file.
#include <cstdint>
#include <string>
#include <string_view>

#include "names/NamesImport.h"

using namespace kalvo;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckCandidates(const std::vector<ImportCandidate>& candidates) {
  for (const ImportCandidate& c : candidates) {
    if (c.outcome == ImportOutcome::Refused) {
      Check(c.problem != ImportProblem::None);
      continue;
    }
    Check(!c.name.empty() && c.name.size() <= 99);
    Check(!c.number.empty() && c.number.size() <= 35);
    for (char d : c.number) Check((d >= '0' && d <= '9') || d == '*' || d == '#');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = ImportText(bytes);
  CheckCandidates(ReadVCards(text, "49"));
  const CsvTable table = ReadCsv(text);
  Check(table.rows.size() == table.rowLines.size());
  CheckCandidates(CsvCandidates(table, GuessNameColumn(table), GuessNumberColumn(table), "49"));
  CheckCandidates(CsvCandidates(table, 0, 1, "49"));
  for (std::size_t i = 0; i + 1 < 8 && i < bytes.size(); ++i) {
    const std::string number = ImportNumberForm(bytes.substr(i, 40), "49");
    for (char d : number) Check((d >= '0' && d <= '9') || d == '*' || d == '#');
  }
  return 0;
}
