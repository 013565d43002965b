// The three result forms of a directory, as table cases: well-formed records, the rules
// that cut a record short, and damaged ones (each read from an exact-size copy, so a read
// past the input is caught by the sanitizers).
#include "lookup/ResultFormats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kalvo {
namespace {

// Expected values for one DirectoryHit, kept as std::string so a mismatch prints both texts in
// full.
struct Hit {
  std::string number, first, last, street, town;
};

// Compares all five fields one by one, so a failure names the field that differs.
void ExpectHit(const DirectoryHit& got, const Hit& want) {
  EXPECT_EQ(got.Number, want.number);
  EXPECT_EQ(got.FirstName, want.first);
  EXPECT_EQ(got.LastName, want.last);
  EXPECT_EQ(got.Street, want.street);
  EXPECT_EQ(got.Town, want.town);
}

// The expected hit for this record drops the blank after "Muster" and the one before "Erika", and
// ignores ZUS, PLZ, TELZU and MAIN. It joins STR and HNR with a blank into "Hauptstr. 12a" and
// joins VW " 030" and TEL "-1234567" into "0301234567".
const std::string kFull =
    "NA:Muster ;VN: Erika;ZUS:Dr.;STR:Hauptstr.;HNR:12a;PLZ:10115;ORT:Berlin;TELZU:x;"
    "VW: 030;TEL:-1234567;MAIN:1;";

struct KeyedCase {
  const char* why;
  std::string line;
  // Whether ParseKeyedRecord is expected to return true; hit is only compared when it is.
  bool read;
  Hit hit;
};

TEST(ResultFormats, KeyedRecords) {
  // 60 bytes, longer than the last-name field, so the case shows the cut at 49.
  const std::string long60(60, 'L');
  const KeyedCase cases[] = {
      {"a whole record", kFull, true, {"0301234567", "Erika", "Muster", "Hauptstr. 12a", "Berlin"}},
      {"with its CR LF",
       kFull + "\r\n",
       true,
       {"0301234567", "Erika", "Muster", "Hauptstr. 12a", "Berlin"}},
      {"empty first name stops the record: no number",
       "NA:Muster;VN:;ZUS:;STR:Weg;VW:030;TEL:1;",
       true,
       {"", "", "Muster", " ", ""}},
      {"a missing key stops it",
       "NA:Muster;VN:Erika;STR:Weg;",
       true,
       {"", "Erika", "Muster", " ", ""}},
      {"empty house number: street and a blank",
       "NA:A;VN:B;ZUS:C;STR:Weg;HNR:;ORT:X;",
       true,
       {"", "B", "A", "Weg ", ""}},
      {"last value without ';'",
       "NA:A;VN:B;ZUS:C;STR:S;HNR:1;PLZ:1;ORT:T;TELZU:x;VW:030;TEL:99",
       true,
       {"03099", "B", "A", "S 1", "T"}},
      {"long last name cut to 49",
       "NA:" + long60 + ";",
       true,
       {"", "", std::string(49, 'L'), " ", ""}},
      {"a postcode over 9 is cut, the next key still read",
       "NA:A;VN:B;ZUS:C;STR:S;HNR:1;PLZ:1234567890123;ORT:Town;",
       true,
       {"", "B", "A", "S 1", "Town"}},
      {"no record at all", "hello", false, {}},
      {"empty line", "", false, {}},
      {"NA empty", "NA:;VN:x;", false, {}},
      {"key without colon", "NA", false, {}},
      {"lower-case key", "na:x;", false, {}},
  };
  for (const KeyedCase& c : cases) {
    SCOPED_TRACE(c.why);
    // The vector holds no terminator after the last byte, so a read one byte past the line leaves
    // the allocation.
    std::vector<char> exact(c.line.begin(), c.line.end());
    DirectoryHit hit;
    ASSERT_EQ(ParseKeyedRecord(std::string_view(exact.data(), exact.size()), &hit), c.read);
    // A rejected line's hit is never looked at, so nothing is expected of what it holds.
    if (c.read) ExpectHit(hit, c.hit);
  }
}

TEST(ResultFormats, EveryKeyedValueIsCutToItsField) {
  // 300 bytes is far past every field's width, so each expected length below is that field's cap.
  const std::string v(300, 'x');
  std::string line;
  for (const char* key :
       {"NA", "VN", "ZUS", "STR", "HNR", "PLZ", "ORT", "TELZU", "VW", "TEL", "MAIN"})
    line += std::string(key) + ":" + v + ";";
  DirectoryHit hit;
  // std::string converts to the parameter here; this case cares only about widths, not exact-size
  // reads.
  ASSERT_TRUE(ParseKeyedRecord(line, &hit));
  EXPECT_EQ(std::strlen(hit.LastName), 49u);
  EXPECT_EQ(std::strlen(hit.FirstName), 49u);
  // The street is STR, a blank and HNR, each 300 bytes, yet it stays at 127.
  EXPECT_EQ(std::strlen(hit.Street), 127u);
  EXPECT_EQ(std::strlen(hit.Town), 63u);
  // The number joins VW and TEL, 600 bytes in all, cut to 35.
  EXPECT_EQ(std::strlen(hit.Number), 35u);
}

struct FileCase {
  const char* why;
  ResultMode mode;
  std::string content;
  std::vector<Hit> hits;
};

TEST(ResultFormats, ResultFiles) {
  // Three lines, the last one blank, that mode 1 skips before its first record. The keyed cases
  // skip only one line, and the "header only" case shows that two lines give no hit.
  const std::string header3 = "D-Info\r\nSuche 0301234567\r\n\r\n";
  // In mode 1 the first word of the name line is the first name and the rest is the last name,
  // with the outer blanks trimmed. The second line is the street and the third is the town. From
  // the number line only the digits count, taken from inside and after the parentheses. For
  // example "(089)  7654" gives "0897654", while "030 1234" without parentheses gives an empty
  // number.
  const FileCase cases[] = {
      {"mode 0: first line skipped",
       ResultMode::Keyed,
       "header\r\n" + kFull + "\r\n" + kFull + "\r\n",
       {{"0301234567", "Erika", "Muster", "Hauptstr. 12a", "Berlin"},
        {"0301234567", "Erika", "Muster", "Hauptstr. 12a", "Berlin"}}},
      {"mode 0: only a header", ResultMode::Keyed, kFull + "\r\n", {}},
      {"mode 0: blank and junk lines skipped",
       ResultMode::Keyed,
       "h\r\n\r\njunk\r\nNA:X;\r\n",
       {{"", "", "X", " ", ""}}},
      {"mode 0: a line of 10000 bytes",
       ResultMode::Keyed,
       "h\r\nNA:" + std::string(10000, 'y') + ";\r\nNA:Z;\r\n",
       {{"", "", std::string(49, 'y'), " ", ""}, {"", "", "Z", " ", ""}}},
      {"mode 1: two records",
       ResultMode::FiveLine,
       header3 +
           "Erika Muster-Meier\r\nHauptstr. 12a\r\n10115 Berlin\r\n(030) 1234567\r\n----\r\n" +
           "  Hans  von Berg  \r\n Weg 1 \r\nOrt\r\n(089)  7654\r\n----\r\n",
       {{"0301234567", "Erika", "Muster-Meier", "Hauptstr. 12a", "10115 Berlin"},
        {"0897654", "Hans", "von Berg", "Weg 1", "Ort"}}},
      {"mode 1: lines trimmed of leading hyphens",
       ResultMode::FiveLine,
       header3 + "--Erika Muster\r\n-Weg\r\nOrt\r\n(030)1\r\n",
       {{"0301", "Erika", "Muster", "Weg", "Ort"}}},
      {"mode 1: a single word, no parentheses",
       ResultMode::FiveLine,
       header3 + "Erika\r\nWeg\r\nOrt\r\n030 1234\r\n----\r\n",
       {{"", "Erika", "", "Weg", "Ort"}}},
      {"mode 1: unclosed parenthesis",
       ResultMode::FiveLine,
       header3 + "A B\r\nS\r\nT\r\n(0301234\r\n",
       {{"0301234", "A", "B", "S", "T"}}},
      {"mode 1: empty parentheses",
       ResultMode::FiveLine,
       header3 + "A B\r\nS\r\nT\r\n() 12\r\n",
       {{"", "A", "B", "S", "T"}}},
      {"mode 1: record cut short by the end",
       ResultMode::FiveLine,
       header3 + "A B\r\nS",
       {{"", "A", "B", "S", ""}}},
      {"mode 1: header only", ResultMode::FiveLine, "a\r\nb\r\n", {}},
      {"mode 1: LF line ends and no final one",
       ResultMode::FiveLine,
       "a\nb\nc\nA B\nS\nT\n(1)2",
       {{"12", "A", "B", "S", "T"}}},
      {"mode 1: a blank record is skipped",
       ResultMode::FiveLine,
       header3 + "\r\n\r\n\r\n\r\n----\r\n",
       {}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<char> exact(c.content.begin(), c.content.end());
    const auto hits = ReadResultText(std::string_view(exact.data(), exact.size()), c.mode);
    // Asserting the count first keeps the index loop below inside both vectors.
    ASSERT_EQ(hits.size(), c.hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) ExpectHit(hits[i], c.hits[i]);
  }
}

TEST(ResultFormats, MissingFileIsReported) {
  std::vector<DirectoryHit> hits;
  // Only the false return is checked; hits is not compared after a failed open.
  EXPECT_FALSE(ReadResultFile("/nonexistent/DINFO.PRZ", ResultMode::Keyed, &hits));
}

// Writes a length byte at offset, then the text. Passing claimed makes the length byte differ from
// the bytes actually written.
void PutText(std::vector<unsigned char>& record, std::size_t offset, const std::string& text,
             int claimed = -1) {
  // A negative claimed, the default, stores the true text size.
  record[offset] = static_cast<unsigned char>(claimed < 0 ? text.size() : claimed);
  // The copy is clamped to the room left in the record, so the helper itself never writes past the
  // end.
  std::memcpy(record.data() + offset + 1, text.data(),
              std::min(text.size(), record.size() - offset - 1));
}

TEST(ResultFormats, LibraryRecords) {
  // A zero byte everywhere makes every unset field an empty text.
  std::vector<unsigned char> r(kLibraryRecordSize, 0);
  PutText(r, LibraryLayout::FirstName, "Erika");
  PutText(r, LibraryLayout::LastName, "Muster");
  PutText(r, LibraryLayout::Street, "Hauptstr.");
  PutText(r, LibraryLayout::HouseNumber, "12a");
  PutText(r, LibraryLayout::Town, "Berlin");
  PutText(r, LibraryLayout::AreaCode, "030");
  PutText(r, LibraryLayout::Number, "1234567");
  // The expected street and number are joined from separate fields: "Hauptstr." plus a blank plus
  // "12a", and "030" plus "1234567".
  ExpectHit(ReadLibraryRecord(r.data()),
            {"0301234567", "Erika", "Muster", "Hauptstr. 12a", "Berlin"});
}

TEST(ResultFormats, LyingLengthBytesAreCutAtTheRecordsEnd) {
  // Every byte 0xFF: each length claims 255 characters; the number's would run 235 bytes
  // past the record. An exact-size copy lets the sanitizers see any read past it.
  std::vector<unsigned char> r(kLibraryRecordSize, 0xFF);
  const DirectoryHit hit = ReadLibraryRecord(r.data());
  // The length bytes claim 255, but the expected lengths are the field caps.
  EXPECT_EQ(std::strlen(hit.FirstName), 49u);
  EXPECT_EQ(std::strlen(hit.Number), 35u);
  // The number's length byte claims 255, but only 20 bytes of the record are left.
  std::vector<unsigned char> z(kLibraryRecordSize, 0);
  PutText(z, LibraryLayout::Number, std::string(20, '7'), 255);
  // Exactly the 20 bytes that are present are expected, nothing from beyond the record.
  EXPECT_EQ(std::string(ReadLibraryRecord(z.data()).Number), std::string(20, '7'));
  // A zero byte ends a text early.
  PutText(z, LibraryLayout::Town, std::string("Ber\0lin", 7));
  // The Town length byte claims 7, but the text ends at the zero byte after "Ber".
  EXPECT_EQ(std::string(ReadLibraryRecord(z.data()).Town), "Ber");
}

TEST(ResultFormats, HitRecordNamesInTheChosenOrder) {
  DirectoryHit hit;
  std::strcpy(hit.FirstName, "Erika");
  std::strcpy(hit.LastName, "Muster");
  std::strcpy(hit.Number, "0301234567");
  // The last argument picks the name order: 0 puts the first name first, 1 puts the last name
  // first, with a blank between them.
  CallData first = HitRecord(hit, "0301234567", 0);
  EXPECT_STREQ(first.CallerName, "Erika Muster");
  EXPECT_STREQ(first.CallerNumber, "0301234567");
  CallData last = HitRecord(hit, "0301234567", 1);
  EXPECT_STREQ(last.CallerName, "Muster Erika");
  // Both names at their widths still fit the record's name, cut to 99.
  std::memset(hit.FirstName, 'f', 49);
  std::memset(hit.LastName, 'l', 49);
  // 49 + 1 blank + 49 = 99 characters, so the whole joined name is expected.
  EXPECT_EQ(std::strlen(HitRecord(hit, "1", 0).CallerName), 99u);
}

}  // namespace
}  // namespace kalvo
