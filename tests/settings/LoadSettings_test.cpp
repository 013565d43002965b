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
  const char* name;
  std::uint32_t stored;
  long expected;
};

class RangeTest : public SettingsTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, OutOfRangeValueIsReplaced) {
  const RangeCase& c = GetParam();
  StoreDword(c.name, c.stored);
  LoadSettings();
  const std::string name = c.name;
  if (name == "NumberOfMSN") {
    EXPECT_EQ(gSettings.NumberOfMSN, static_cast<unsigned>(c.expected));
    EXPECT_EQ(gMsnList.size(), static_cast<std::size_t>(c.expected));
  } else if (name == "MaxAnswerTime") {
    EXPECT_EQ(gSettings.MaxAnswerTime, c.expected);
  } else {
    EXPECT_EQ(gSettings.TimeToAnswer, c.expected);
  }
}

constexpr std::uint32_t Signed(int v) {
  return static_cast<std::uint32_t>(v);
}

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

TEST_F(LoadSettingsTest, NumberStoredAsTextIsNoNumber) {
  StoreText("NumberOfMSN", "5");
  LoadSettings();
  EXPECT_EQ(gSettings.NumberOfMSN, 20u);  // the initial value, untouched
}

// ---- Width lists ----------------------------------------------------------------------

TEST_F(LoadSettingsTest, PartialColumnWidthFillsInOrderAndEighthBecomes135) {
  StoreText("ColumnWidth", "1,2,3");
  for (int i = 0; i < 8; ++i) gSettings.ColumnWidth[i] = 50 + i;
  LoadSettings();
  EXPECT_EQ(std::vector<int>(gSettings.ColumnWidth, gSettings.ColumnWidth + 8),
            (std::vector<int>{1, 2, 3, 53, 54, 55, 56, 135}));
}

TEST_F(LoadSettingsTest, ColumnWidthWithFirstSevenZeroGetsTheDefaults) {
  for (const char* stored : {"0,0,0,0,0,0,0,9", "garbage"}) {
    SCOPED_TRACE(stored);
    gSettings = Settings{};
    StoreText("ColumnWidth", stored);
    LoadSettings();
    EXPECT_EQ(std::vector<int>(gSettings.ColumnWidth, gSettings.ColumnWidth + 8),
              (std::vector<int>{65, 60, 166, 100, 166, 30, 135, 135}));
  }
}

TEST_F(LoadSettingsTest, WidthListsOfAnExistingKeyWithoutThem) {
  StoreDword("Minimize", 5);
  LoadSettings();
  EXPECT_EQ(std::vector<int>(gSettings.ColumnWidth, gSettings.ColumnWidth + 8),
            (std::vector<int>{65, 60, 166, 100, 166, 30, 135, 135}));
  EXPECT_EQ(std::vector<int>(gSettings.NameColWidth, gSettings.NameColWidth + 9),
            (std::vector<int>{100, 80, 35, 65, 100, 100, 100, 100, 100}));
  EXPECT_EQ(std::vector<int>(gSettings.SearchColWidth, gSettings.SearchColWidth + 5),
            (std::vector<int>{95, 75, 85, 135, 110}));
  EXPECT_EQ(gSettings.NamesWidth, 600);
  EXPECT_EQ(gSettings.NamesHeight, 340);
  EXPECT_EQ(gSettings.SearchWidth, 600);
  EXPECT_EQ(gSettings.SearchHeight, 340);
  EXPECT_EQ(gSettings.ReadLog, 10);  // set before reading, and not stored
}

TEST_F(LoadSettingsTest, SearchColWidthWithAZeroInTheFirstThreeGetsTheDefaults) {
  StoreText("SearchColWidth", "10,0,30,40,50");
  LoadSettings();
  EXPECT_EQ(std::vector<int>(gSettings.SearchColWidth, gSettings.SearchColWidth + 5),
            (std::vector<int>{95, 75, 85, 135, 110}));
}

// ---- Texts --------------------------------------------------------------------------

TEST_F(LoadSettingsTest, EmptyBeepIsTheOneBesideTheProgram) {
  StoreText("Beep", "");
  LoadSettings();
  EXPECT_EQ(std::string(gSettings.Beep), dir.path() + "Beep.wav");
}

TEST_F(LoadSettingsTest, MissingTextsKeepOrClearAsEachValueDoes) {
  StoreDword("Minimize", 5);
  CopyText(gSettings.DdeServer, "server");
  CopyText(gSettings.KlicktelPath, "/cd");
  CopyText(gSettings.CallPrgExe, "/bin/true");
  LoadSettings();
  EXPECT_STREQ(gSettings.DdeServer, "server");  // unchanged when missing
  EXPECT_STREQ(gSettings.KlicktelPath, "/cd");
  EXPECT_STREQ(gSettings.CallPrgExe, "");  // cleared before reading
}

TEST_F(LoadSettingsTest, TextsAreCutToTheirBuffers) {
  StoreText("DDE-Server", "a-very-long-computer-name");
  LoadSettings();
  EXPECT_STREQ(gSettings.DdeServer, "a-very-long-co");  // 15 bytes: 14 characters
}

// ---- First run, hooks ----------------------------------------------------------------

TEST_F(LoadSettingsTest, FirstRunValuesThenASaveAndRestartReadsThemFromTheStore) {
  int resets = 0, updates = 0;
  gSettingsHooks.ResetAnswerButtons = [&] { ++resets; };
  gSettingsHooks.UpdateCaptionAndButtons = [&] { ++updates; };
  LoadSettings();
  EXPECT_EQ(gSettings.ReadLog, -1);
  EXPECT_EQ(gSettings.LeadingZero, 1);
  EXPECT_EQ(gSettings.NumberOfMSN, 20u);
  EXPECT_EQ(gMsnList.size(), 20u);
  EXPECT_EQ(gSettings.WindowWidth, 600);
  EXPECT_EQ(gSettings.WindowHeight, 345);
  EXPECT_EQ(gSettings.NamesHeight, 345);
  EXPECT_EQ(std::vector<int>(gSettings.ColumnWidth, gSettings.ColumnWidth + 8),
            (std::vector<int>{65, 60, 112, 100, 110, 30, 95, 135}));
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(updates, 0);               // no post-load action on a first run
  EXPECT_FALSE(HasValue("Minimize"));  // nothing written by loading
  EXPECT_TRUE(ErrorLog().empty());     // no store yet is no problem

  SaveSettings();
  gSettings = Settings{};  // a restart
  gMsnList.clear();
  LoadSettings();
  EXPECT_EQ(gSettings.ReadLog, -1);
  EXPECT_EQ(gSettings.LeadingZero, 1);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(StoredDword("ReadLog"), 0xffffffffu);
}

TEST_F(LoadSettingsTest, PostLoadEnablesButton113OnlyForTheLocalDriver) {
  std::vector<bool> enabled;
  gSettingsHooks.EnableControllerInfo = [&](bool on) { enabled.push_back(on); };
  StoreDword("CallSource", 1);
  LoadSettings();
  StoreDword("CallSource", 0);
  LoadSettings();
  EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
}

TEST_F(LoadSettingsTest, ExistingListFollowsTheStoredCountAndKeepsItsEntries) {
  StoreDword("NumberOfMSN", 2);
  LoadSettings();
  CopyText(gMsnList[0].Number, "4711");  // an edit not saved
  StoreDword("NumberOfMSN", 4);
  LoadSettings();
  ASSERT_EQ(gMsnList.size(), 4u);  // every reader walks NumberOfMSN entries
  EXPECT_STREQ(gMsnList[0].Number, "4711");
}

TEST_F(LoadSettingsTest, ListThatCannotBeCreatedEndsTheProgram) {
  StoreDword("NumberOfMSN", 5);
  SetMsnListAllocationLimit(4);
  bool updated = false;
  gSettingsHooks.UpdateCaptionAndButtons = [&] { updated = true; };
  LoadSettings();
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, "memory allocation error");
  EXPECT_EQ(services.desktop.boxes[0].caption, "ERROR");
  EXPECT_EQ(endedWith, 0);
  EXPECT_FALSE(updated);
}

// ---- A store that cannot be trusted ---------------------------------------------------

TEST_F(LoadSettingsTest, UnreadableStoreGivesFirstRunValuesAndOneLogLine) {
  std::filesystem::create_directories(storePath);  // cannot be read as a file
  LoadSettings();
  LoadSettings();  // start-up loads twice
  EXPECT_EQ(gSettings.ReadLog, -1);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("cannot read"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace kalvo::test

namespace kalvo {
namespace {

// Sizes and places from the store brought onto a screen of 1920x1050 at (0, 30).
TEST(ClampWindowGeometry, HugeOrMissingSizesAndOffScreenPlacesComeOntoTheScreen) {
  const WindowGeometry screen{0, 30, 1920, 1050};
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
    EXPECT_EQ(g.x, c.expected.x) << c.wanted.x << "," << c.wanted.y;
    EXPECT_EQ(g.y, c.expected.y) << c.wanted.x << "," << c.wanted.y;
    EXPECT_EQ(g.width, c.expected.width) << c.wanted.width;
    EXPECT_EQ(g.height, c.expected.height) << c.wanted.height;
  }
}

}  // namespace
}  // namespace kalvo
