// Importing callers: number forms, vCard 3.0/4.0 cards (folded lines, escapes, several TELs,
// damaged cards, names Windows-1252 cannot hold), CSV with its separators and RFC 4180
// quoting, and the judgement against the names file (duplicates in the file and in the import).
#include "names/NamesImport.h"

#include <gtest/gtest.h>

#include "names/NamesEditor.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/calls/CallsFixture.h"

namespace kalvo {
namespace {

// The home country is given as the text "49". A number that starts with that country's code loses
// the code and gets a trunk 0. A foreign code is kept behind "00", so "+44 20 7946 0000" becomes
// "00442079460000". "(0)" is dropped only after a country code, which is why "030 (0) 1234" keeps
// its zero as "03001234". A "tel:" prefix and a ";ext=" parameter are removed. Letters, a lone
// "+", empty text and "++" all give the empty string.
TEST(ImportNumberForm, NotationsBecomeTheNamesFileForm) {
  struct {
    const char* raw;
    const char* expected;
  } cases[] = {
      {"030 1234567", "0301234567"},
      {"+49 30 1234567", "0301234567"},
      {"+49 (0)30 1234567", "0301234567"},  // the national 0 beside the country code
      {"030 (0) 1234", "03001234"},
      {"0049-30-1234567", "0301234567"},
      {"+44 20 7946 0000", "00442079460000"},
      {"0044/20/79460000", "00442079460000"},
      {"tel:+49-30-1234567", "0301234567"},
      {"tel:+49-30-1234567;ext=12", "0301234567"},
      {"1234567", "1234567"},
      {"*31#", "*31#"},
      {"030 CALL ME", ""},
      {"+", ""},
      {"", ""},
      {"++4930", ""},
  };
  // The raw text is streamed with each failure so the case that failed can be told apart from the
  // others.
  for (const auto& c : cases) EXPECT_EQ(ImportNumberForm(c.raw, "49"), c.expected) << c.raw;
}

class NamesImportTest : public test::CallsFixture {};

// Flattens each candidate into "outcome name number problem @line" so a whole import compares as
// one vector. The problem is printed as its enum's integer value. A candidate with no number shows
// two spaces in a row, as in "refused No Phone  1 @23".
std::vector<std::string> Summary(const std::vector<ImportCandidate>& cs) {
  std::vector<std::string> out;
  for (const ImportCandidate& c : cs) {
    const char* what = c.outcome == ImportOutcome::Add         ? "add"
                       : c.outcome == ImportOutcome::Duplicate ? "dup"
                                                               : "refused";
    out.push_back(std::string(what) + " " + c.shownName + " " + c.number + " " +
                  std::to_string(static_cast<int>(c.problem)) + " @" + std::to_string(c.line));
  }
  return out;
}

TEST_F(NamesImportTest, VCardsWithSeveralNumbersDamagedCardsAndNonLatinNames) {
  // The names file already holds 0301111, so the first card's "030 1111", read in the file's form,
  // has to be judged a duplicate.
  WriteNames("0301111|Anna|X|-|||||\r\n");
  // Line numbers count across the whole text, and each candidate carries the line of its card's
  // BEGIN:VCARD: 1, 6, 13, 18, 23, 28, 33. The second card's TEL continues on a line that starts
  // with a space, so it must be joined to "+49 1712345678" before its number is formed. "\\," in
  // the third card's FN is an escaped comma.
  const std::string vcf =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Alt\r\nTEL;TYPE=home:030 1111\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Beispiel;Bert;;;\r\nitem1.TEL;TYPE=cell:+49 171\r\n "
      "2345678\r\n"
      "TEL;VALUE=uri:tel:+44-20-7946-0000\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:M\xC3\xBCller\\, Zo\xC3\xAB\r\nTEL:0891234\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\r\nTEL:0405555\r\nEND:"
      "VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:No Phone\r\nEMAIL:a@b.c\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Twice\r\nTEL:0891234\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut Off\r\nTEL:0222\r\n";
  ASSERT_TRUE(LooksLikeVCard(vcf));
  // Reading yields one candidate per TEL, or a single refused candidate for a card without a
  // usable number. Judging comes afterwards and marks duplicates both against the names file and
  // against earlier candidates.
  std::vector<ImportCandidate> cs = ReadVCards(ImportText(vcf), "49");
  JudgeCandidates(cs, 49);
  const std::vector<std::string> expected = {
      "dup Anna Alt 0301111 0 @1",              // the names file has the number
      "add Bert Beispiel 01712345678 0 @6",     // N, a folded TEL
      "add Bert Beispiel 00442079460000 0 @6",  // every TEL of the card
      "add M\xC3\xBCller, Zo\xC3\xAB 0891234 0 @13",
      "refused \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD  5 @18",  // Cyrillic: not Windows-1252
      "refused No Phone  1 @23",
      "dup Twice 0891234 0 @28",  // an earlier card has it
      "refused Cut Off  6 @33",   // no END:VCARD
  };
  EXPECT_EQ(Summary(cs), expected);
  // Only candidates judged Add are turned into entries, three here. The third one is the card
  // whose UTF-8 name must come out as Windows-1252 bytes.
  const std::vector<NameEntry> add = EntriesToAdd(cs);
  ASSERT_EQ(add.size(), 3u);
  EXPECT_EQ(std::string(add[2].Name), "M\xFCller, Zo\xEB");  // Windows-1252 in the file
  // Imported entries get the same flag values the names file's own lines carry, "X" and "-".
  EXPECT_STREQ(add[2].LogFlag, "X");
  EXPECT_STREQ(add[2].RejectFlag, "-");
}

TEST_F(NamesImportTest, CsvSeparatorsQuotingAndChosenColumns) {
  struct Case {
    const char* label;
    std::string text;
    char separator;
  } cases[] = {
      {"comma", "Name,Phone,Note\r\nAnna,030 1111,\"a, b\"\r\n\"Bert \"\"B\"\"\",+49 89 1234,\r\n",
       ','},
      {"semicolon", "Name;Phone;Note\nAnna;030 1111;a, b\nBert \"B\";+49 89 1234;\n", ';'},
      {"tab", "Name\tPhone\nAnna\t030 1111\nBert \"B\"\t+49 89 1234\n", '\t'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CsvTable table = ReadCsv(ImportText(c.text));
    EXPECT_EQ(table.separator, c.separator);
    ASSERT_EQ(GuessNameColumn(table), 0);
    ASSERT_EQ(GuessNumberColumn(table), 1);
    std::vector<ImportCandidate> cs = CsvCandidates(table, 0, 1, "49");
    JudgeCandidates(cs, 49);
    EXPECT_EQ(Summary(cs),
              (std::vector<std::string>{"add Anna 0301111 0 @2", "add Bert \"B\" 0891234 0 @3"}));
  }
  // A quoted field over two lines; a spreadsheet export in Windows-1252; empty cells.
  const CsvTable table = ReadCsv(ImportText(
      "Vorname;Name;Telefon (mobil)\r\n\"x\r\ny\";J\xFCrgen;0171 999\r\n;;0172\r\n;Leer;\r\n"));
  ASSERT_EQ(table.rows.size(), 3u);
  // The name column is "Name" (index 1), not "Vorname".
  EXPECT_EQ(GuessNameColumn(table), 1);
  EXPECT_EQ(GuessNumberColumn(table), 2);
  std::vector<ImportCandidate> cs = CsvCandidates(table, 1, 2, "49");
  JudgeCandidates(cs, 49);
  // The \xFC read from the Windows-1252 input is shown as UTF-8. A row with a number but no name
  // is refused with problem 4. A name without a number gets problem 1, the same code a card
  // without a phone gets.
  EXPECT_EQ(Summary(cs), (std::vector<std::string>{"add J\xC3\xBCrgen 0171999 0 @2",
                                                   "refused   4 @4", "refused Leer  1 @5"}));
}

// The existing line keeps its "/a.wav" field untouched. Bert is written before Zoe even though
// Zoe's card came first.
TEST_F(NamesImportTest, AddAllWritesThroughTheNormalSave) {
  WriteNames("0301111|Anna|X|-|/a.wav||||\r\n");
  std::vector<ImportCandidate> cs = ReadVCards(
      "BEGIN:VCARD\nFN:Zoe\nTEL:0302\nEND:VCARD\nBEGIN:VCARD\nFN:Bert\nTEL:0303\nEND:VCARD\n",
      "49");
  JudgeCandidates(cs, 49);
  NamesList list;
  list.Load();
  EXPECT_EQ(list.AddAll(EntriesToAdd(cs)), 0);
  EXPECT_EQ(test::ReadFile(Paths().NamesPath),
            "0301111|Anna|X|-|/a.wav||||\r\n0303|Bert|X|-|||||\r\n0302|Zoe|X|-|||||\r\n");
  // A failed save keeps the old file.
  const std::string before = test::ReadFile(Paths().NamesPath);
  // With the atomic write made to fail, AddAll reports -1 and the names file stays byte for byte
  // as it was.
  SetAtomicWriteFailureAfter(5);
  EXPECT_EQ(list.AddAll(EntriesToAdd(cs)), -1);
  EXPECT_EQ(test::ReadFile(Paths().NamesPath), before);
}

}  // namespace
}  // namespace kalvo
