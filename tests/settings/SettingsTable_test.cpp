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

std::string Documentation() {
  const char* source = std::getenv("KALVO_SOURCE_DIR");
  if (source == nullptr) return std::string();
  std::ifstream in(std::string(source) + "/docs/settings.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text between "<!-- `name`: begin -->" and "<!-- `name`: end -->"; "?" when missing.
std::string Section(const std::string& doc, const std::string& name) {
  const std::string begin = "<!-- " + name + ": begin -->\n";
  const std::size_t from = doc.find(begin);
  const std::size_t to = doc.find("<!-- " + name + ": end -->");
  if (from == std::string::npos || to == std::string::npos || to < from) return "?";
  return doc.substr(from + begin.size(), to - from - begin.size());
}

// docs/settings.md holds the tables as DescribeSettingsTable and DescribeMsnValueTable make
// them, each between its two marker lines; when they differ, the expected text is printed
// for pasting.
TEST(SettingsTable, TheDocumentationShowsTheTables) {
  const std::string doc = Documentation();
  ASSERT_FALSE(doc.empty());
  EXPECT_EQ(Section(doc, "settings table"), DescribeSettingsTable())
      << "docs/settings.md should hold:\n"
      << DescribeSettingsTable();
  EXPECT_EQ(Section(doc, "MSN values"), DescribeMsnValueTable())
      << "docs/settings.md should hold as MSN values:\n"
      << DescribeMsnValueTable();
}

}  // namespace
}  // namespace kalvo
