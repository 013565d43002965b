/*
 * Tests how LoadSettings fills the fixture's record from a store file. Each case writes values
 * with StoreDword or StoreText, loads, and then checks record.values, record.msnList, the window
 * hooks, the message boxes, endedWith and the error log. The range cases are parameterized: each
 * row names one value, a raw 32-bit word to store, and the number that must come out after
 * loading. The other cases cover width lists, texts, first-run values, the post-load hooks, list
 * sizing and an unreadable store. The last suite calls ClampWindowGeometry directly against a
 * fixed screen.
 */
#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/Text.h"
#include "tests/settings/SettingsFixture.h"

namespace kalvo::test {
namespace {

using LoadSettingsTest = SettingsTest;

// ---- Range checks -------------------------------------------------------------------

struct RangeCase {
  // Name of the stored value. The test checks "NumberOfMSN" and "MaxAnswerTime" by name and treats
  // every other name as TimeToAnswer.
  const char* name;
  // Raw word written to the store. Negative numbers are passed in through Signed.
  std::uint32_t stored;
  // The value the field must hold after loading.
  long expected;
};

class RangeTest : public SettingsTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, OutOfRangeValueIsReplaced) {
  const RangeCase& c = GetParam();
  StoreDword(c.name, c.stored);
  LoadSettings(record);
  const std::string name = c.name;
  // NumberOfMSN also sets how many list entries are made, so the test checks the list length as
  // well as the count.
  if (name == "NumberOfMSN") {
    EXPECT_EQ(record.values.NumberOfMSN, static_cast<unsigned>(c.expected));
    EXPECT_EQ(record.msnList.size(), static_cast<std::size_t>(c.expected));
  } else if (name == "MaxAnswerTime") {
    EXPECT_EQ(record.values.MaxAnswerTime, c.expected);
  } else {
    EXPECT_EQ(record.values.TimeToAnswer, c.expected);
  }
}

// Converts modulo 2^32, so -5 becomes 4294967291. The store then holds the bit pattern of the
// negative number as a dword.
constexpr std::uint32_t Signed(int v) {
  return static_cast<std::uint32_t>(v);
}

// The rows pin the bounds on both sides. NumberOfMSN keeps 1 and 99 and falls back to 3.
// MaxAnswerTime keeps 1 and 300 and falls back to 60. TimeToAnswer keeps 0 and 45 and falls back
// to 4. A stored -1 counts as too large for NumberOfMSN, while a stored -5 counts as negative for
// MaxAnswerTime.
INSTANTIATE_TEST_SUITE_P(Ranges, RangeTest,
                         ::testing::Values(  //        name             stored       loaded as
                             RangeCase{"NumberOfMSN", 0, 3},              //
                             RangeCase{"NumberOfMSN", 100, 3},            //
                             RangeCase{"NumberOfMSN", 4294967295u, 3},    // unsigned: -1 is huge
                             RangeCase{"NumberOfMSN", 1, 1},              //
                             RangeCase{"NumberOfMSN", 99, 99},            //
                             RangeCase{"MaxAnswerTime", 0, 60},           //
                             RangeCase{"MaxAnswerTime", 301, 60},         //
                             RangeCase{"MaxAnswerTime", Signed(-5), 60},  // signed check
                             RangeCase{"MaxAnswerTime", 1, 1},            //
                             RangeCase{"MaxAnswerTime", 300, 300},        //
                             RangeCase{"TimeToAnswer", Signed(-1), 4},    //
                             RangeCase{"TimeToAnswer", 46, 4},            //
                             RangeCase{"TimeToAnswer", 0, 0},             //
                             RangeCase{"TimeToAnswer", 45, 45}));

// A text under the name of a number is not converted, so the field keeps the value a fresh record
// starts with.
TEST_F(LoadSettingsTest, NumberStoredAsTextIsNoNumber) {
  StoreText("NumberOfMSN", "5");
  LoadSettings(record);
  EXPECT_EQ(record.values.NumberOfMSN, 20u);  // the initial value, untouched
}

// ---- Width lists ----------------------------------------------------------------------

TEST_F(LoadSettingsTest, PartialColumnWidthFillsInOrderAndEighthBecomes135) {
  // Only three numbers are stored. Entries 4 to 7 keep the 53 to 56 already in memory, and the
  // eighth becomes 135 instead of keeping 57.
  StoreText("ColumnWidth", "1,2,3");
  // Distinct starting values 50..57, so any entry that loading overwrites can be seen.
  for (int i = 0; i < 8; ++i) record.values.ColumnWidth[i] = 50 + i;
  LoadSettings(record);
  EXPECT_EQ(std::vector<int>(record.values.ColumnWidth, record.values.ColumnWidth + 8),
            (std::vector<int>{1, 2, 3, 53, 54, 55, 56, 135}));
}

TEST_F(LoadSettingsTest, ColumnWidthWithFirstSevenZeroGetsTheDefaults) {
  // A stored list whose first seven entries are zero, even with a nonzero eighth, and text that
  // holds no numbers both end in the same full default list.
  for (const char* stored : {"0,0,0,0,0,0,0,9", "garbage"}) {
    SCOPED_TRACE(stored);
    // Reset before each stored text, so the first round's result cannot carry into the second.
    record.values = Settings{};
    StoreText("ColumnWidth", stored);
    LoadSettings(record);
    EXPECT_EQ(std::vector<int>(record.values.ColumnWidth, record.values.ColumnWidth + 8),
              (std::vector<int>{65, 60, 166, 100, 166, 30, 135, 135}));
  }
}

// The store exists but holds only Minimize. The missing lists and sizes then take these defaults,
// which differ from first-run values: the third column width is 166, not 112, and NamesHeight is
// 340, not 345.
TEST_F(LoadSettingsTest, WidthListsOfAnExistingKeyWithoutThem) {
  StoreDword("Minimize", 5);
  LoadSettings(record);
  EXPECT_EQ(std::vector<int>(record.values.ColumnWidth, record.values.ColumnWidth + 8),
            (std::vector<int>{65, 60, 166, 100, 166, 30, 135, 135}));
  EXPECT_EQ(std::vector<int>(record.values.NameColWidth, record.values.NameColWidth + 9),
            (std::vector<int>{100, 80, 35, 65, 100, 100, 100, 100, 100}));
  EXPECT_EQ(std::vector<int>(record.values.SearchColWidth, record.values.SearchColWidth + 5),
            (std::vector<int>{95, 75, 85, 135, 110}));
  EXPECT_EQ(record.values.NamesWidth, 600);
  EXPECT_EQ(record.values.NamesHeight, 340);
  EXPECT_EQ(record.values.SearchWidth, 600);
  EXPECT_EQ(record.values.SearchHeight, 340);
  EXPECT_EQ(record.values.ReadLog, 10);  // set before reading, and not stored
}

// One zero among the first three widths throws away the whole stored list, including the valid 40
// and 50.
TEST_F(LoadSettingsTest, SearchColWidthWithAZeroInTheFirstThreeGetsTheDefaults) {
  StoreText("SearchColWidth", "10,0,30,40,50");
  LoadSettings(record);
  EXPECT_EQ(std::vector<int>(record.values.SearchColWidth, record.values.SearchColWidth + 5),
            (std::vector<int>{95, 75, 85, 135, 110}));
}

// ---- Texts --------------------------------------------------------------------------

TEST_F(LoadSettingsTest, EmptyBeepIsTheOneBesideTheProgram) {
  // The fixture sets the program directory to dir.path(), so an empty Beep text becomes Beep.wav
  // there.
  StoreText("Beep", "");
  LoadSettings(record);
  EXPECT_EQ(std::string(record.values.Beep), dir.path() + "Beep.wav");
}

// Minimize makes the store exist without these three texts, and the three fields behave
// differently when they are missing.
TEST_F(LoadSettingsTest, MissingTextsKeepOrClearAsEachValueDoes) {
  StoreDword("Minimize", 5);
  CopyText(record.values.DdeServer, "server");
  CopyText(record.values.KlicktelPath, "/cd");
  CopyText(record.values.CallPrgExe, "/bin/true");
  LoadSettings(record);
  EXPECT_STREQ(record.values.DdeServer, "server");  // unchanged when missing
  EXPECT_STREQ(record.values.KlicktelPath, "/cd");
  EXPECT_STREQ(record.values.CallPrgExe, "");  // cleared before reading
}

TEST_F(LoadSettingsTest, TextsAreCutToTheirBuffers) {
  StoreText("DDE-Server", "a-very-long-computer-name");
  LoadSettings(record);
  EXPECT_STREQ(record.values.DdeServer, "a-very-long-co");  // 15 bytes: 14 characters
}

// ---- First run, hooks ----------------------------------------------------------------

TEST_F(LoadSettingsTest, FirstRunValuesThenASaveAndRestartReadsThemFromTheStore) {
  // Counters for the two window hooks, kept across both loads.
  int resets = 0, updates = 0;
  window.resetAnswerButtons = [&] { ++resets; };
  window.updateCaptionAndButtons = [&] { ++updates; };
  // No store file exists yet, so this load takes the first-run path.
  LoadSettings(record);
  EXPECT_EQ(record.values.ReadLog, -1);
  EXPECT_EQ(record.values.LeadingZero, 1);
  EXPECT_EQ(record.values.NumberOfMSN, 20u);
  EXPECT_EQ(record.msnList.size(), 20u);
  EXPECT_EQ(record.values.WindowWidth, 600);
  EXPECT_EQ(record.values.WindowHeight, 345);
  EXPECT_EQ(record.values.NamesHeight, 345);
  EXPECT_EQ(std::vector<int>(record.values.ColumnWidth, record.values.ColumnWidth + 8),
            (std::vector<int>{65, 60, 112, 100, 110, 30, 95, 135}));
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(updates, 0);               // no post-load action on a first run
  EXPECT_FALSE(HasValue("Minimize"));  // nothing written by loading
  EXPECT_TRUE(ErrorLog().empty());     // no store yet is no problem

  // The save writes the first-run values, so the second load reads an existing store.
  SaveSettings(record);
  record.values = Settings{};  // a restart
  record.msnList.clear();
  LoadSettings(record);
  EXPECT_EQ(record.values.ReadLog, -1);
  EXPECT_EQ(record.values.LeadingZero, 1);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(resets, 1);
  // ReadLog -1 is stored as the word 0xffffffff and read back as -1.
  EXPECT_EQ(StoredDword("ReadLog"), 0xffffffffu);
}

// The hook gets false for CallSource 1 and true for CallSource 0. Only CallSource 0 turns it on.
TEST_F(LoadSettingsTest, PostLoadEnablesButton113OnlyForTheLocalDriver) {
  std::vector<bool> enabled;
  window.enableControllerInfo = [&](bool on) { enabled.push_back(on); };
  // The record is not reset between the two loads; each load rereads the store.
  StoreDword("CallSource", 1);
  LoadSettings(record);
  StoreDword("CallSource", 0);
  LoadSettings(record);
  EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
}

// Growing the count from 2 to 4 keeps the unsaved edit in entry 0, so this reload does not refill
// existing entries from the store.
TEST_F(LoadSettingsTest, ExistingListFollowsTheStoredCountAndKeepsItsEntries) {
  StoreDword("NumberOfMSN", 2);
  LoadSettings(record);
  CopyText(record.msnList[0].Number, "4711");  // an edit not saved
  StoreDword("NumberOfMSN", 4);
  LoadSettings(record);
  ASSERT_EQ(record.msnList.size(), 4u);  // every reader walks NumberOfMSN entries
  EXPECT_STREQ(record.msnList[0].Number, "4711");
}

// A count of 5 against an allocation limit of 4 makes creating the list fail. The result is one
// error box, endProgram called, and no post-load update.
TEST_F(LoadSettingsTest, ListThatCannotBeCreatedEndsTheProgram) {
  StoreDword("NumberOfMSN", 5);
  SetMsnListAllocationLimit(4);
  bool updated = false;
  window.updateCaptionAndButtons = [&] { updated = true; };
  LoadSettings(record);
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, "memory allocation error");
  EXPECT_EQ(services.desktop.boxes[0].caption, "ERROR");
  // endedWith starts at -2 in the fixture, so 0 shows that endProgram was called, and called with
  // 0.
  EXPECT_EQ(endedWith, 0);
  EXPECT_FALSE(updated);
}

// ---- A store that cannot be trusted ---------------------------------------------------

TEST_F(LoadSettingsTest, UnreadableStoreGivesFirstRunValuesAndOneLogLine) {
  std::filesystem::create_directories(storePath);  // cannot be read as a file
  LoadSettings(record);
  LoadSettings(record);  // start-up loads twice
  EXPECT_EQ(record.values.ReadLog, -1);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("cannot read"), std::string::npos) << log;
  // Exactly one newline, so the second load adds no second log line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace kalvo::test

namespace kalvo {
namespace {

// Sizes and places from the store brought onto a screen of 1920x1050 at (0, 30).
TEST(ClampWindowGeometry, HugeOrMissingSizesAndOffScreenPlacesComeOntoTheScreen) {
  // A screen at (0, 30) of 1920x1050; 600 and 345 are the defaults.
  const WindowGeometry screen{0, 30, 1920, 1050};
  // Traced: a width of 0 or -1 takes the default 600. A width of 0x7fffffff shrinks to the
  // screen's 1920. An x of 0x7fffffff with width 600 moves to 1920 - 600 = 1320, and a y that
  // large moves to 30 + 1050 - 345 = 735. Places far left or above go to the screen's corner (0,
  // 30).
  struct Case {
    WindowGeometry wanted, expected;
  } const cases[] = {
      {{100, 100, 600, 345}, {100, 100, 600, 345}},                 // fits: unchanged
      {{0, 0, 0, 0}, {0, 30, 600, 345}},                            // none stored: defaults
      {{0, 30, 0x7fffffff, 0x7fffffff}, {0, 30, 1920, 1050}},       // damaged sizes
      {{0x7fffffff, 0x7fffffff, 600, 345}, {1320, 735, 600, 345}},  // far right and below
      {{-5000, -5000, 600, 345}, {0, 30, 600, 345}},                // far left and above
      {{-2147483647 - 1, 0, -1, 345}, {0, 30, 600, 345}},
  };
  for (const Case& c : cases) {
    const WindowGeometry g = ClampWindowGeometry(c.wanted, screen, 600, 345);
    // The failure output prints the wanted place or size, so a failing case can be found.
    EXPECT_EQ(g.x, c.expected.x) << c.wanted.x << "," << c.wanted.y;
    EXPECT_EQ(g.y, c.expected.y) << c.wanted.x << "," << c.wanted.y;
    EXPECT_EQ(g.width, c.expected.width) << c.wanted.width;
    EXPECT_EQ(g.height, c.expected.height) << c.wanted.height;
  }
}

}  // namespace
}  // namespace kalvo
