/*
 * Tests how MSN entries move between the store and record.msnList. Each entry is eight store
 * values named by its 1-based number. One of them joins Number, Text and SoundFile with bars;
 * loading splits it and saving rebuilds it. Cases fill the store through Store and StoreEntries,
 * load, and then check splitting, cutting to field sizes, a round trip, and ResizeMsnList.
 * ResizeMsnList refills kept entries from the store, leaves new ones empty, and on failure leaves
 * both the list and the count as they were.
 */
#include <string>

#include "platform/Text.h"
#include "tests/settings/SettingsFixture.h"

namespace kalvo::test {
namespace {

using MsnListTest = SettingsTest;

// Name formats of the eight values of one entry, where %d is the entry number. Tests use them to
// check which entries were kept or deleted.
constexpr const char* kEntryValues[] = {
    "MSN%dCheck", "MSN%dLog",        "MSN%dDde",        "MSN%dOnlyNumbers",
    "MSN%d",      "MSN%dAnsageWave", "MSN%dAnswerWave", "MSN%dNoNumAnsageWave",
};

// Builds a value name such as MSN3Check from a format and an entry number.
std::string Named(const char* format, int n) {
  return Format(format, n);
}

// Stores all eight values of entries 1..count, with texts naming the entry.
void StoreEntries(SettingsStore& s, int count) {
  for (int n = 1; n <= count; ++n) {
    s.WriteDword(Named("MSN%dCheck", n), 1);
    s.WriteDword(Named("MSN%dLog", n), 1);
    s.WriteDword(Named("MSN%dDde", n), 0);
    s.WriteDword(Named("MSN%dOnlyNumbers", n), 1);
    s.WriteString(Named("MSN%d", n), Format("%d|Line %d|ring%d.wav", 100 + n, n, n));
    s.WriteString(Named("MSN%dAnsageWave", n), Format("info%d.wav", n));
    s.WriteString(Named("MSN%dAnswerWave", n), Format("answer%d.wav", n));
    s.WriteString(Named("MSN%dNoNumAnsageWave", n), Format("nonum%d.wav", n));
  }
}

struct SplitCase {
  // The joined text written as MSN1.
  const char* stored;
  // Number, Text and SoundFile expected after the split.
  const char* number;
  const char* text;
  const char* sound;
};

class MsnSplitTest : public SettingsTest, public ::testing::WithParamInterface<SplitCase> {};

// A missing part leaves its field empty, empty parts stay empty, and anything after a third bar is
// dropped.
TEST_P(MsnSplitTest, JoinedTextIsSplitAtTheBars) {
  const SplitCase& c = GetParam();
  Store([&](SettingsStore& s) {
    // A count of 1, so only MSN1 is read.
    s.WriteDword("NumberOfMSN", 1);
    s.WriteString("MSN1", c.stored);
  });
  LoadSettings(record);
  ASSERT_EQ(record.msnList.size(), 1u);
  EXPECT_STREQ(record.msnList[0].Number, c.number);
  EXPECT_STREQ(record.msnList[0].Text, c.text);
  EXPECT_STREQ(record.msnList[0].SoundFile, c.sound);
}

INSTANTIATE_TEST_SUITE_P(Splits, MsnSplitTest,
                         ::testing::Values(  //   stored                  Number     Text SoundFile
                             SplitCase{"4711", "4711", "", ""},               //
                             SplitCase{"4711|Office", "4711", "Office", ""},  //
                             SplitCase{"4711|Office|ring.wav", "4711", "Office", "ring.wav"},
                             SplitCase{"4711|Office|ring.wav|more", "4711", "Office", "ring.wav"},
                             SplitCase{"|Fax|", "", "Fax", ""},  //
                             SplitCase{"", "", "", ""}));

// A 120-digit number is cut to 99 characters. The cut applies to that part alone, so Text after
// the bar is still read.
TEST_F(MsnListTest, SplitPartsAreCutToTheirFields) {
  const std::string number(120, '1');
  Store([&](SettingsStore& s) {
    s.WriteDword("NumberOfMSN", 1);
    s.WriteString("MSN1", number + "|x|y");
  });
  LoadSettings(record);
  EXPECT_EQ(std::string(record.msnList[0].Number), std::string(99, '1'));
  EXPECT_STREQ(record.msnList[0].Text, "x");
}

// Loads two full entries and checks the second field by field. It then edits one text and saves,
// to check how the joined text is rebuilt.
TEST_F(MsnListTest, EntriesRoundTripThroughSaveAndLoad) {
  Store([&](SettingsStore& s) {
    s.WriteDword("NumberOfMSN", 2);
    StoreEntries(s, 2);
  });
  LoadSettings(record);
  ASSERT_EQ(record.msnList.size(), 2u);
  const MsnEntry& e = record.msnList[1];
  EXPECT_EQ(e.Check, 1);
  EXPECT_EQ(e.Log, 1);
  EXPECT_EQ(e.Dde, 0);
  EXPECT_EQ(e.OnlyNumbers, 1);
  EXPECT_STREQ(e.Number, "102");
  EXPECT_STREQ(e.Text, "Line 2");
  EXPECT_STREQ(e.SoundFile, "ring2.wav");
  EXPECT_STREQ(e.AnsageWave, "info2.wav");
  EXPECT_STREQ(e.AnswerWave, "answer2.wav");
  EXPECT_STREQ(e.NoNumAnsageWave, "nonum2.wav");

  // A byte above 0x7f must come back in the stored text unchanged, joined with bars.
  CopyText(record.msnList[1].Text, "Fax \xe4");  // 8-bit text
  SaveSettings(record);
  EXPECT_EQ(StoredText("MSN2"), "102|Fax \xe4|ring2.wav");
  EXPECT_EQ(StoredDword("MSN2OnlyNumbers"), 1u);
}

// Saving cuts the joined text to 187 characters: 99 for Number, plus 1 bar, plus 87 of Text's 99.
// That drops the last 12 characters of Text and the whole SoundFile part with its bar.
TEST_F(MsnListTest, JoinedTextOver187CharactersIsCutOnSave) {
  StoreDword("NumberOfMSN", 1);
  LoadSettings(record);
  CopyText(record.msnList[0].Number, std::string(99, 'n'));
  CopyText(record.msnList[0].Text, std::string(99, 't'));
  CopyText(record.msnList[0].SoundFile, "/home/anna/ring.wav");
  SaveSettings(record);
  const std::string stored = StoredText("MSN1");
  EXPECT_EQ(stored.size(), 187u);
  EXPECT_EQ(stored, std::string(99, 'n') + "|" + std::string(87, 't'));
}

// The leftover MSN99 shows that deletion reaches entry 99, not just the old count. Minimize shows
// that other values are left alone.
TEST_F(MsnListTest, LoweringTheCountFrom5To3DeletesEntries4To99) {
  Store([&](SettingsStore& s) {
    s.WriteDword("NumberOfMSN", 5);
    StoreEntries(s, 5);
    s.WriteString("MSN99", "99|stale|");  // left over from long ago
    s.WriteDword("Minimize", 7);
  });
  LoadSettings(record);
  ASSERT_EQ(record.msnList.size(), 5u);

  // A result of 0 means the resize succeeded.
  ASSERT_EQ(ResizeMsnList(record, 3), 0);
  SaveSettings(record);
  EXPECT_EQ(record.values.NumberOfMSN, 3u);
  EXPECT_EQ(record.msnList.size(), 3u);
  EXPECT_STREQ(record.msnList[2].Number, "103");  // reloaded from the store
  for (int n : {4, 5, 99}) {
    for (const char* format : kEntryValues)
      EXPECT_FALSE(HasValue(Named(format, n))) << Named(format, n);
  }
  for (const char* format : kEntryValues) EXPECT_TRUE(HasValue(Named(format, 3))) << format;
  EXPECT_EQ(StoredDword("NumberOfMSN"), 3u);
  EXPECT_EQ(StoredDword("Minimize"), 7u);

  // Raising the count again brings back nothing of the deleted entries.
  ASSERT_EQ(ResizeMsnList(record, 5), 0);
  // The deleted store values leave the regrown entries 4 and 5 empty and zero.
  EXPECT_STREQ(record.msnList[3].Number, "");
  EXPECT_EQ(record.msnList[3].Check, 0);
}

// A resize refills kept entries from the store, so the edit to entry 0 is lost, and the new third
// entry starts empty.
TEST_F(MsnListTest, ResizeDiscardsUnsavedEdits) {
  Store([&](SettingsStore& s) {
    s.WriteDword("NumberOfMSN", 2);
    StoreEntries(s, 2);
  });
  LoadSettings(record);
  CopyText(record.msnList[0].Number, "edited");
  ASSERT_EQ(ResizeMsnList(record, 3), 0);
  EXPECT_STREQ(record.msnList[0].Number, "101");
  EXPECT_STREQ(record.msnList[2].Number, "");
}

TEST_F(MsnListTest, FailedResizeKeepsListAndCount) {
  Store([&](SettingsStore& s) {
    s.WriteDword("NumberOfMSN", 2);
    StoreEntries(s, 2);
  });
  LoadSettings(record);
  // A limit of 2 lets the current list stand but cannot hold 9 entries.
  SetMsnListAllocationLimit(2);
  // A result of -1 reports the failed allocation.
  EXPECT_EQ(ResizeMsnList(record, 9), -1);
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, "memory allocation error");
  EXPECT_EQ(services.desktop.boxes[0].caption, "ERROR");
  EXPECT_EQ(record.values.NumberOfMSN, 2u);
  ASSERT_EQ(record.msnList.size(), 2u);
  EXPECT_STREQ(record.msnList[1].Number, "102");
  EXPECT_TRUE(HasValue("MSN2"));  // nothing deleted either
  EXPECT_EQ(endedWith, -2);       // the program goes on
}

}  // namespace
}  // namespace kalvo::test
