/*
 * Covers the call record helpers: CopyText cuts text to a field's width, ServiceText and
 * CipOfServiceText map CIP values to service names and back, TimeDateText joins date and time, and
 * FileNamePart strips the folder from a path.
 */
#include "calls/CallData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/Text.h"

namespace kalvo {
namespace {

TEST(CallData, FieldsAreCutToTheirWidth) {
  CallData call;
  ClearCallData(call);
  CopyText(call.CallerName, std::string(150, 'n'));
  CopyText(call.CallerNumber, std::string(50, '7'));
  // 150 and 50 characters come back as 99 and 35, each field keeping room for its NUL.
  EXPECT_EQ(std::strlen(call.CallerName), 99u);
  EXPECT_EQ(std::strlen(call.CallerNumber), 35u);
  // The neighbouring field is untouched by the cut.
  EXPECT_EQ(call.CIPValue[0], '\0');
}

TEST(CallData, ServiceTexts) {
  struct Case {
    unsigned cip;
    const char* text;
  } cases[] = {
      {0, "k. Angabe"},
      {1, "ISDN Telefon"},
      {2, "64 kB Data"},
      {3, "64 kB Data"},
      {10, "10"},
      {15, "15"},
      {16, "Telephony"},
      {20, "Teletex"},
      {21, "Teletex"},
      {26, "7 kHz Telephony"},
      {28, "Video 2nd"},
      // Not defined by the standard: the number itself.
      {29, "29"},
      {255, "255"},
  };
  // Values 0 to 28 come from the table, where neighbouring values may share a text; above that the
  // number itself is written out.
  for (const Case& c : cases) EXPECT_EQ(ServiceText(c.cip), c.text) << c.cip;
}

TEST(CallData, CipOfServiceTextGivesTheFirstPosition) {
  struct Case {
    const char* text;
    int cip;
  } cases[] = {
      {"Teletex", 20},   {"64 kB Data", 2}, {"k. Angabe", 0}, {"13", 13},
      {"Video 2nd", 28}, {"telephony", 29}, {"", 29},         {"Fax", 29},
  };
  // The lookup is case sensitive. An unknown or empty text gives 29, and a shared text gives its
  // lowest value (2 for "64 kB Data").
  for (const Case& c : cases) EXPECT_EQ(CipOfServiceText(c.text), c.cip) << c.text;
  for (int cip = 0; cip < kServiceTextCount; ++cip) {
    EXPECT_LE(std::strlen(ServiceTextTable[cip]), 35u);
    // Every entry fits 35 characters and maps back to its own value or to an earlier one with the
    // same text.
    EXPECT_LE(CipOfServiceText(ServiceTextTable[cip]), cip);
  }
}

TEST(CallData, TimeDateTextJoinsWithTwoBlanks) {
  CallData call;
  ClearCallData(call);
  CopyText(call.Date, "05.06.2000");
  CopyText(call.Time, "20:38:38");
  EXPECT_EQ(TimeDateText(call), "05.06.2000  20:38:38");
}

TEST(CallData, FileNamePart) {
  EXPECT_EQ(FileNamePart("C:\\Kalvo\\050600203838.wav"), "050600203838.wav");
  EXPECT_EQ(FileNamePart("/home/u/kalvo/050600203838.wav"), "050600203838.wav");
  EXPECT_EQ(FileNamePart("plain.wav"), "plain.wav");
  // A trailing separator leaves an empty name.
  EXPECT_EQ(FileNamePart("dir/"), "");
}

}  // namespace
}  // namespace kalvo
