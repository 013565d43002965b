// kalvo-reverz, the batch-way directory shipped with the program: its CSV reading and
// matching, and its result file read back by the lookup's own reader.
#include "tools/kalvo-reverz/Reverz.h"

#include <gtest/gtest.h>

#include "lookup/ResultFormats.h"

namespace kalvo {
namespace {

// The rows cover a header line, quoted fields with a doubled quote and an embedded comma, a UTF-8
// town, a row with too few fields and a last row without a line end.
const char* const kCsv =
    "name,street,town,number\r\n"
    "Erika Muster,Hauptstr. 12,10115 Berlin,030 1234567\r\n"
    "\"Hans \"\"Hansi\"\" Berg\",\"Weg 1, Hinterhaus\",M\xC3\xBCnchen,(089) 7654-3\r\n"
    "Firma Beispiel,Allee 3,Bonn,0228/555\r\n"
    "too,few\r\n"
    "Erika Zwei,Nebenweg,Berlin,0301234567";

TEST(Reverz, CsvLinesAndNumbers) {
  reverz::Entry e;
  // A quoted comma stays in its field, "" becomes one quote, and the blanks around " e " are
  // trimmed.
  ASSERT_TRUE(reverz::ParseCsvLine("\"a,b\",\"c\"\"d\", e ,1", &e));
  EXPECT_EQ(e.name, "a,b");
  EXPECT_EQ(e.street, "c\"d");
  EXPECT_EQ(e.town, "e");
  EXPECT_EQ(e.number, "1");
  // Three fields is one short of the four the entry needs.
  EXPECT_FALSE(reverz::ParseCsvLine("a,b,c", &e));
  // Only the digits survive: parentheses, blanks, slash and hyphen are dropped.
  EXPECT_EQ(reverz::Digits("(030) 123/45-67"), "0301234567");
}

TEST(Reverz, SearchFindsEveryEntryWithTheDigitsAndConvertsUtf8) {
  // Rows one and five match: "030 1234567" and "0301234567" both reduce to the same digits.
  const auto hits = reverz::Search(kCsv, "0301234567");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].name, "Erika Muster");
  EXPECT_EQ(hits[1].name, "Erika Zwei");
  const auto munich = reverz::Search(kCsv, "08976543");
  ASSERT_EQ(munich.size(), 1u);
  EXPECT_EQ(munich[0].name, "Hans \"Hansi\" Berg");
  EXPECT_EQ(munich[0].town, "M\xFCnchen");  // Windows-1252
  EXPECT_TRUE(reverz::Search(kCsv, "").empty());
  // "0228" is only a leading part of the row's "0228555", so it finds nothing.
  EXPECT_TRUE(reverz::Search(kCsv, "0228").empty());  // whole numbers only
}

TEST(Reverz, ResultFileIsReadBackByTheLookup) {
  const auto text = reverz::ResultFile("0301234567", reverz::Search(kCsv, "0301234567"));
  const auto hits = ReadResultText(text, ResultMode::FiveLine);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_STREQ(hits[0].FirstName, "Erika");
  EXPECT_STREQ(hits[0].LastName, "Muster");
  EXPECT_STREQ(hits[0].Street, "Hauptstr. 12");
  EXPECT_STREQ(hits[0].Town, "10115 Berlin");
  EXPECT_STREQ(hits[0].Number, "0301234567");
  EXPECT_STREQ(hits[1].Number, "0301234567");  // a number without groups
  // The first argument differs from the searched digits; the hits still come back with their own
  // numbers.
  const auto munich = ReadResultText(reverz::ResultFile("x", reverz::Search(kCsv, "08976543")),
                                     ResultMode::FiveLine);
  ASSERT_EQ(munich.size(), 1u);
  EXPECT_STREQ(munich[0].Number, "08976543");
  // The reader splits the name at its first blank, so "Hans" becomes the first name and the rest,
  // quotes included, the last name.
  EXPECT_STREQ(munich[0].LastName, "\"Hansi\" Berg");
  // An empty hit list gives a file with no records.
  EXPECT_TRUE(ReadResultText(reverz::ResultFile("1", {}), ResultMode::FiveLine).empty());
}

}  // namespace
}  // namespace kalvo
