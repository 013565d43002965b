/*
 * Checks how a calling party number struct, in its short or 0xFF-escaped length form, yields its
 * type of number. It also checks how that type chooses the prefix written before the digits, and
 * that a connection slot keeps the type once its numbers are set. TypeOfNumberOf reads bits 7..5
 * of octet 3, CallerNumberText adds a prefix only when a leading zero is asked for, and Line
 * stores both numbers per slot.
 */
#include "capi/CallingNumber.h"

#include <gtest/gtest.h>

#include "capi/ConnectionTable.h"
#include "capi/Line.h"
#include "tests/support/FakeCapiDriver.h"

namespace kalvo {
namespace {

using test::Bytes;
namespace raw = test::fakecapi;

// Octet 3 of the Calling party number (ITU-T Q.931 4.5.10): bit 8 extension, bits 7..5 type
// of number, bits 4..1 numbering plan (1 = ISDN/telephony, E.164).
TEST(CallingNumberTest, TypeOfNumberIsReadFromOctetThree) {
  // Each case pairs a raw struct, length byte first, with the type the reader must return; type
  // bits 011 expect plain 3, so a type without its own constant is passed on rather than turned
  // into unknown.
  struct Case {
    Bytes number;
    int type;
  } cases[] = {
      {raw::CallingNumber("301234", 0x21), kTypeOfNumberNational},
      {raw::CallingNumber("442079460000", 0x11), kTypeOfNumberInternational},
      {raw::CallingNumber("1234567", 0x41), kTypeOfNumberSubscriber},
      {raw::CallingNumber("301234", 0x01), kTypeOfNumberUnknown},
      {raw::CallingNumber("301234", 0x00), kTypeOfNumberUnknown},
      {Bytes{1, 0x91}, kTypeOfNumberInternational},  // extension bit set, no octet 3a
      {Bytes{3, 0x31, 0x81, '1'}, 3},                // network specific: passed on as read
      {Bytes{0xFF, 3, 0, 0x11, 0x81, '4'}, kTypeOfNumberInternational},  // escaped length
      {Bytes{0xFF, 0, 0}, kTypeOfNumberUnknown},
      {Bytes{0}, kTypeOfNumberUnknown},
  };
  // The streamed size tells which case failed. Worked case: 0x21 has bits 7..5 of 010, the
  // national type; 0x01 and 0x00 have 000 and give unknown; the escaped form FF 03 00 reads length
  // 3 and then octet 3 of 0x11, type 001.
  for (const Case& c : cases) EXPECT_EQ(TypeOfNumberOf(c.number.data()), c.type) << c.number.size();
  // A null struct also gives unknown.
  EXPECT_EQ(TypeOfNumberOf(nullptr), kTypeOfNumberUnknown);
}

// With leadingZero set, national gets one 0 and international gets 00, or a plus sign when plus is
// set; subscriber, unknown and other types get one 0 whatever plus says. Without leadingZero the
// digits pass unchanged, and empty digits stay empty even for international.
TEST(CallingNumberTest, PrefixFollowsTheTypeOfNumberOnlyWithLeadingZero) {
  struct Case {
    const char* digits;
    int type;
    bool leadingZero, plus;
    const char* text;
  } cases[] = {
      // digits          type                          zero   plus   text
      {"301234567", kTypeOfNumberNational, true, false, "0301234567"},
      {"442079460000", kTypeOfNumberInternational, true, false, "00442079460000"},
      {"442079460000", kTypeOfNumberInternational, true, true, "+442079460000"},
      {"1234567", kTypeOfNumberSubscriber, true, false, "01234567"},
      {"1234567", kTypeOfNumberSubscriber, true, true, "01234567"},
      {"301234567", kTypeOfNumberUnknown, true, false, "0301234567"},
      {"301234567", 3, true, true, "0301234567"},
      {"301234567", kTypeOfNumberNational, false, false, "301234567"},
      {"442079460000", kTypeOfNumberInternational, false, false, "442079460000"},
      {"442079460000", kTypeOfNumberInternational, false, true, "442079460000"},
      {"1234567", kTypeOfNumberSubscriber, false, false, "1234567"},
      {"301234567", kTypeOfNumberUnknown, false, false, "301234567"},
      {"", kTypeOfNumberInternational, true, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CallerNumberText(c.digits, c.type, c.leadingZero, c.plus), c.text)
        << c.digits << " type " << c.type << " zero " << c.leadingZero << " plus " << c.plus;
  }
}

// A fresh slot reports unknown; once the numbers are set with octet 3 of 0x11 it reports
// international and keeps only the digits, and slot -1 gives unknown.
TEST(CallingNumberTest, TheSlotKeepsTheTypeOfItsCallingNumber) {
  Line line;
  const int slot = line.AllocConnection();
  EXPECT_EQ(line.CallingNumberType(slot), kTypeOfNumberUnknown);  // no number yet
  Bytes called = raw::CalledNumber("4711");
  Bytes calling = raw::CallingNumber("442079460000", 0x11);
  line.SetConnectionNumbers(slot, called.data(), calling.data());
  EXPECT_EQ(line.CallingNumberType(slot), kTypeOfNumberInternational);
  EXPECT_EQ(line.CallingDigits(slot), "442079460000");
  EXPECT_EQ(line.CallingNumberType(-1), kTypeOfNumberUnknown);
}

}  // namespace
}  // namespace kalvo
