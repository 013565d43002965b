/*
 * Exercises LineReader over files and memory. ReadLine hands out each line with its line end, in
 * pieces of at most 256 bytes, while ReadWholeLine joins the pieces. Open logs a missing file only
 * when asked, and TrimField is checked against its in-place twin.
 */
#include "base/LineReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Trim.h"
#include "platform/Paths.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

// Reads until ReadLine returns false, copying each view into a string of its own.
std::vector<std::string> Pieces(LineReader& reader) {
  std::vector<std::string> out;
  std::string_view line;
  while (reader.ReadLine(&line)) out.emplace_back(line);
  return out;
}

TEST(LineReader, HandsOutLinesWithTheirLineEnds) {
  test::TempDir dir;
  test::WriteFile(dir.file("a.txt"), "one\r\ntwo\n\nlast");
  auto reader = LineReader::Open(dir.file("a.txt"), false);
  ASSERT_TRUE(reader);
  EXPECT_EQ(Pieces(*reader), (std::vector<std::string>{"one\r\n", "two\n", "\n", "last"}));
}

// The 600 bytes split into 256 + 256 + 88, with the newline staying on the last piece.
TEST(LineReader, OverlongLinesComeInPiecesOf256Bytes) {
  std::string longLine(600, 'x');
  std::string data = "a\n" + longLine + "\nb\n";
  auto reader = LineReader::OverMemory(data);
  std::vector<std::string> pieces = Pieces(*reader);
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0], "a\n");
  EXPECT_EQ(pieces[1], std::string(256, 'x'));
  EXPECT_EQ(pieces[2], std::string(256, 'x'));
  EXPECT_EQ(pieces[3], std::string(88, 'x') + "\n");
  EXPECT_EQ(pieces[4], "b\n");

  // A fresh reader whose ReadWholeLine returns the same 600 bytes joined into one line.
  auto whole = LineReader::OverMemory(data);
  std::string line;
  std::vector<std::string> lines;
  while (whole->ReadWholeLine(&line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a\n", longLine + "\n", "b\n"}));
}

TEST(LineReader, EmptyFileHasNoLines) {
  auto reader = LineReader::OverMemory("");
  std::string_view line;
  EXPECT_FALSE(reader->ReadLine(&line));
  // A second read after the end still returns false.
  EXPECT_FALSE(reader->ReadLine(&line));
}

TEST(LineReader, MissingFileIsReportedOnlyWhenAsked) {
  test::FakeServices services;
  test::TempDir dir;
  // The error log lies in the program directory, here the temporary folder.
  SetProgramDirectory(dir.path());
  EXPECT_FALSE(LineReader::Open(dir.file("missing"), false));
  EXPECT_EQ(test::ReadFile(Paths().ErrorLogPath), "");
  EXPECT_FALSE(LineReader::Open(dir.file("missing"), true));
  EXPECT_NE(test::ReadFile(Paths().ErrorLogPath).find(dir.file("missing")), std::string::npos);
}

TEST(LineReader, TrimRemovesTrailingBlanksThenLeadingBlanksAndHyphens) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  0301  ", "0301"}, {"- -0301", "0301"}, {"0301-", "0301-"}, {"a - b", "a - b"},
      {"   ", ""},          {"---", ""},         {"", ""},           {"\t x", "\t x"},
  };
  // Only blanks are cut at the end, so "0301-" keeps its hyphen. A tab counts as no blank, and
  // inner blanks stay.
  for (const Case& c : cases) {
    EXPECT_EQ(TrimField(c.in), c.out) << c.in;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s", c.in);
    TrimFieldInPlace(buffer);
    EXPECT_STREQ(buffer, c.out);
  }
}

}  // namespace
}  // namespace kalvo
