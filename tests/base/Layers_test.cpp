// The layers of the source tree: a folder includes headers only of its own folder and of the
// folders below it, so that a subsystem never depends on one that calls it. Calls upward go
// through the dispatch's events and the hooks the lower folder declares.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace kalvo {
namespace {

// Folders from the bottom up; folders of the same rank may not include each other.
const std::map<std::string, int> kRank = {
    {"platform", 0},  {"base", 1}, {"settings", 2},     {"names", 3},  {"capi", 4},  {"calls", 5},
    {"answering", 6}, {"dde", 6},  {"integrations", 6}, {"lookup", 7}, {"shell", 8},
};

// The layer of a path inside the tree: its first folder; window code (`*/ui`) and the Qt
// side of the platform (`platform/qt`) sit just above their folder.
struct Layer {
  std::string folder;
  bool windows = false;
};

Layer LayerOf(const std::string& relative) {
  const std::size_t slash = relative.find('/');
  Layer layer{relative.substr(0, slash)};
  const std::string rest = slash == std::string::npos ? "" : relative.substr(slash + 1);
  layer.windows = rest.rfind("ui/", 0) == 0 || rest.rfind("qt/", 0) == 0;
  return layer;
}

bool MayInclude(const Layer& file, const Layer& header) {
  if (header.folder == file.folder) return file.windows || !header.windows;
  if (header.windows && !file.windows) return false;
  // Window code may use the Qt side of the platform and the windows of lower folders.
  return kRank.at(header.folder) < kRank.at(file.folder);
}

TEST(Layers, NoFolderIncludesAHeaderOfAFolderAboveIt) {
  const char* source = std::getenv("KALVO_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path root(source);
  const std::regex include(R"re(#include\s+"([a-z]+/[^"]+)")re");
  std::set<std::string> wrong;
  int files = 0;
  for (const auto& [folder, rank] : kRank) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root / folder)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      ++files;
      const std::string relative = e.path().lexically_relative(root).generic_string();
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string code = text.str();
      for (std::sregex_iterator it(code.begin(), code.end(), include), end; it != end; ++it) {
        const std::string header = (*it)[1].str();
        const Layer to = LayerOf(header);
        if (kRank.count(to.folder) == 0) continue;  // tools, tests: not part of the program
        if (!MayInclude(LayerOf(relative), to)) wrong.insert(relative + " -> " + header);
      }
    }
  }
  EXPECT_GT(files, 50);
  std::string list;
  for (const std::string& w : wrong) list += "  " + w + "\n";
  EXPECT_TRUE(wrong.empty()) << "includes against the layers:\n" << list;
}

}  // namespace
}  // namespace kalvo
