// The settings table against itself and against docs/settings.md.
#include "settings/SettingsTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace kalvo {
namespace {

TEST(SettingsTable, EveryValueOnceWithItsOwnSaveRank) {
  std::set<std::string> names;
  std::set<std::size_t> offsets;
  std::set<int> ranks;
  for (const SettingRow& row : SettingsTable()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_TRUE(offsets.insert(row.offset).second) << row.name;
    EXPECT_TRUE(ranks.insert(row.saveRank).second) << row.name;
    EXPECT_LT(row.offset, sizeof(Settings)) << row.name;
  }
}

// docs/settings.md holds the table as DescribeSettingsTable makes it, between the two
// marker lines; when they differ, the expected text is printed for pasting.
TEST(SettingsTable, TheDocumentationShowsTheTable) {
  const char* source = std::getenv("KALVO_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::string(source) + "/docs/settings.md");
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  const std::string begin = "<!-- settings table: begin -->\n";
  const std::string end = "<!-- settings table: end -->";
  const std::size_t from = doc.find(begin);
  const std::size_t to = doc.find(end);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string table = doc.substr(from + begin.size(), to - from - begin.size());
  EXPECT_EQ(table, DescribeSettingsTable()) << "docs/settings.md should hold:\n"
                                            << DescribeSettingsTable();
}

}  // namespace
}  // namespace kalvo
