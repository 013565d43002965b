// Language catalogues: both hold every text and menu the program asks for, texts are cut to
// their buffers, German falls back to English, and the failure texts.
#include "base/Language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/LanguageNumbers.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

std::string CatalogueDirectory() {
  if (const char* build = std::getenv("KALVO_BUILD_DIR")) {
    std::string dir = std::string(build) + "/bin/lang/";
    // Opening the file only probes that it exists; it is closed at once.
    if (std::FILE* f = std::fopen((dir + "kalvo_e.cat").c_str(), "rb")) {
      std::fclose(f);
      return dir;
    }
  }
  const char* source = std::getenv("KALVO_SOURCE_DIR");
  return std::string(source ? source : ".") + "/resources/lang/";
}

// The printf conversions of a text, in order ("%%" is no conversion).
std::string Conversions(const std::string& text) {
  std::string out;
  // Example: "%-5d of %s, 100%%" gives "ds". At each '%' the flag, width, precision and length
  // characters are skipped, and the character after them is taken as the conversion.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    ++i;
    while (i < text.size() && std::strchr("-+ #0123456789.hlz", text[i]) != nullptr) ++i;
    // For "%%" the skip stops at the second '%', which is not added, and the loop's increment
    // steps past it; a '%' at the very end of the text adds nothing.
    if (i < text.size() && text[i] != '%') out += text[i];
  }
  return out;
}

// Walks every submenu depth first and skips items whose command is 0. The set merges a command
// that appears twice, so the test compares which commands occur, not how often or where.
void CollectCommands(const MenuItem& menu, std::set<unsigned>* commands) {
  for (const MenuItem& item : menu.items) {
    if (item.command != 0) commands->insert(item.command);
    CollectCommands(item, commands);
  }
}

// Language state is global: TearDown unloads the module and points back at the real catalogues,
// because some tests aim the directory at a temporary folder.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLanguageDirectory(CatalogueDirectory()); }
  void TearDown() override {
    FreeLanguageModule();
    SetLanguageDirectory(CatalogueDirectory());
  }
};

// The parameter is the language number: 0 asks for the German catalogue, 1 for the English one.
class BothCatalogues : public LanguageTest, public ::testing::WithParamInterface<int> {};

TEST_P(BothCatalogues, HoldEveryTextAndMenuTheProgramAsksFor) {
  std::string failure;
  ASSERT_TRUE(LoadLanguageModule(GetParam(), &failure)) << failure;
  // A German load that fell back to English would still succeed, so the loaded language is checked
  // as well.
  ASSERT_EQ(GetParam(), LoadedLanguage());
  for (unsigned id : kLanguageStringNumbers) {
    EXPECT_FALSE(String(id).empty()) << "text " << id;
  }
  // A translated text must keep the printf conversions listed for it, in the same order, or the
  // caller's arguments would be read with the wrong types.
  for (const LanguageFormat& f : kLanguageFormats) {
    EXPECT_EQ(f.conversions, Conversions(String(f.id))) << "text " << f.id;
  }
  std::set<unsigned> formats;
  for (const LanguageFormat& f : kLanguageFormats) formats.insert(f.id);
  // Every other text must hold no conversion at all, since a stray one would be taken as a format
  // directive.
  for (unsigned id : kLanguageStringNumbers) {
    if (formats.count(id) == 0) {
      EXPECT_EQ("", Conversions(String(id))) << "text " << id;
    }
  }

  // The journal header is one line with its own CR LF, read through 256 bytes.
  std::string header = String(4008);
  EXPECT_LT(header.size(), 256u);
  EXPECT_EQ("\r\n", header.substr(header.size() - 2));
  // find_first_of gives the first CR or LF; it must be the CR at size - 2, so no line break stands
  // earlier in the header.
  EXPECT_EQ(header.size() - 2, header.find_first_of("\r\n"));
  // The no-number text stands in a 36-byte field and is trimmed like the journal's fields.
  EXPECT_LT(String(4002).size(), 36u);
  // TrimField drops leading blanks and hyphens, so a text starting with either would come back
  // changed when the journal is read.
  EXPECT_NE(' ', String(4002)[0]);
  EXPECT_NE('-', String(4002)[0]);

  // One menu number with the range of commands that menu must hold.
  struct Expected {
    unsigned menu;
    const unsigned* begin;
    const unsigned* end;
  };
  const Expected menus[] = {
      {100, std::begin(kMainMenuCommands), std::end(kMainMenuCommands)},
      {101, std::begin(kTrayMenuCommands), std::end(kTrayMenuCommands)},
      {141, std::begin(kCallListMenuCommands), std::end(kCallListMenuCommands)},
  };
  for (const Expected& e : menus) {
    const MenuItem* menu = LoadMenu(e.menu);
    ASSERT_NE(nullptr, menu) << "menu " << e.menu;
    std::set<unsigned> commands;
    CollectCommands(*menu, &commands);
    EXPECT_EQ(std::set<unsigned>(e.begin, e.end), commands) << "menu " << e.menu;
    // Checked before items[0] is indexed; the first top-level item must itself be a submenu.
    ASSERT_FALSE(menu->items.empty());
    EXPECT_FALSE(menu->items[0].items.empty()) << "first submenu of " << e.menu;
  }
}

INSTANTIATE_TEST_SUITE_P(GermanAndEnglish, BothCatalogues, ::testing::Values(0, 1));

// Every text number the program's sources ask for is in kLanguageStringNumbers, which the
// test above checks against both catalogues. Texts are asked for through functions whose name
// holds "Text", "String", "Argument" or "Tip" (String, LoadText, WriteErrorLogText, ...) or
// through constants named kText...; a number computed from a base (Text(2000 + i)) counts
// with its base. Menus through LoadMenu.
TEST(LanguageNumbersInSources, AreAllInTheCatalogueList) {
  // The source tree: from the test environment, else from where this file was compiled.
  const char* fromEnvironment = std::getenv("KALVO_SOURCE_DIR");
  // Without the variable, three parent_path steps climb from the test file through tests/base and
  // tests to the folder holding tests.
  const std::string source =
      fromEnvironment != nullptr
          ? std::string(fromEnvironment)
          : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
  const std::set<unsigned> texts(std::begin(kLanguageStringNumbers),
                                 std::end(kLanguageStringNumbers));
  const std::set<unsigned> menus(std::begin(kLanguageMenuNumbers), std::end(kLanguageMenuNumbers));
  // The catalogue groups: 0-18 only through the plain accessors, 2000-4099 through any.
  const std::regex plain(R"(\b(?:String|LoadText|LoadString|Text)\(\s*(\d+)\s*[,)+])");
  // Any name holding one of the four words, but only four-digit numbers starting with 20, 30 or
  // 40. WriteErrorLogText(4025) is checked, a call such as Tip(15) is not.
  const std::regex named(R"(\b\w*(?:Text|String|Argument|Tip)\w*\(\s*([234]0\d\d)\s*[,)+])");
  // Catches a constant definition such as kTextTitle = 4010.
  const std::regex constant(R"(\bk(?:Text|String)\w*\s*=\s*(\d+)\b)");
  // Only a literal number standing alone inside the parentheses counts as a menu.
  const std::regex menu(R"(\bLoadMenu\(\s*(\d+)\s*\))");
  const char* folders[] = {"base",  "capi",     "calls", "answering", "dde",
                           "names", "settings", "shell", "platform",  "lookup"};
  int files = 0;
  std::set<std::string> missing;
  for (const char* folder : folders) {
    const std::filesystem::path root = std::filesystem::path(source) / folder;
    // A folder absent from this tree is skipped rather than failing the test.
    if (!std::filesystem::is_directory(root)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      if (e.path().filename() == "Language.cpp" || e.path().filename() == "Language.h") continue;
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string code = text.str();
      ++files;
      // Each match is looked up in the list for its kind. The entry keeps number and path so the
      // failure names where to look, and a number found by two patterns is listed once.
      auto check = [&](const std::regex& pattern, const std::set<unsigned>& known,
                       const char* kind) {
        for (std::sregex_iterator it(code.begin(), code.end(), pattern), end; it != end; ++it) {
          const unsigned id = static_cast<unsigned>(std::stoul((*it)[1].str()));
          if (known.count(id) == 0) {
            missing.insert(std::string(kind) + " " + std::to_string(id) + " in " +
                           e.path().lexically_relative(source).string());
          }
        }
      };
      check(plain, texts, "text");
      check(named, texts, "text");
      check(constant, texts, "text");
      check(menu, menus, "menu");
    }
  }
  // Guards against a wrong source directory, where finding almost no files would pass with nothing
  // checked.
  EXPECT_GT(files, 20);
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string all;
    for (const std::string& m : missing) all += m + "\n";
    return all;
  }();
}

TEST_F(LanguageTest, TextsAreCutToTheirBufferAndNeverOverrun) {
  ASSERT_TRUE(LoadLanguageModule(1, nullptr));
  const std::string whole = String(4009);
  ASSERT_GT(whole.size(), 40u);
  // Prefilled with '#' so every byte LoadString writes can be seen.
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  // With room for 10 bytes, 9 characters and the NUL are written and byte 10 stays '#'. The return
  // value counts the characters without the NUL.
  EXPECT_EQ(9, LoadString(4009, buffer, 10));
  EXPECT_EQ(whole.substr(0, 9), buffer);
  EXPECT_EQ('#', buffer[10]);
  // Size 1 leaves room for the NUL only; with size 0 nothing can be written and 0 is returned.
  EXPECT_EQ(0, LoadString(4009, buffer, 1));
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ(0, LoadString(4009, buffer, 0));
  // An unknown text number returns 0 and still empties the buffer; an unknown menu number gives
  // null.
  EXPECT_EQ(0, LoadString(9999, buffer, sizeof buffer));
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ(nullptr, LoadMenu(102));

  // TextBuffer holds the text loaded last only.
  const char* first = LoadText(4003);
  // LoadText returns the shared TextBuffer, so first shows only the text loaded last and is
  // compared before the next call.
  EXPECT_EQ(String(4003), first);
  EXPECT_EQ(String(4004), LoadText(4004));
  EXPECT_EQ(String(4004), TextBuffer);
}

TEST_F(LanguageTest, GermanFallsBackToEnglish) {
  // The temporary folder holds only a copy of the English catalogue.
  test::TempDir dir;
  std::string english = test::ReadFile(CatalogueDirectory() + "kalvo_e.cat");
  test::WriteFile(dir.file("kalvo_e.cat"), english);
  SetLanguageDirectory(dir.path());
  // Asking for German succeeds by loading English, which LoadedLanguage then reports.
  ASSERT_TRUE(LoadLanguageModule(0, nullptr));
  EXPECT_EQ(1, LoadedLanguage());
  EXPECT_EQ("no number", String(4002));
}

TEST_F(LanguageTest, FailureTexts) {
  test::TempDir dir;
  // An empty folder, so neither catalogue exists.
  SetLanguageDirectory(dir.path());
  std::string failure;
  EXPECT_FALSE(LoadLanguageModule(0, &failure));
  // Only the German failure text carries an error code; the English one has none.
  EXPECT_EQ("kann KALVO_D.DLL nicht laden: ERROR 00000002", failure);  // ENOENT
  EXPECT_FALSE(LoadLanguageModule(1, &failure));
  EXPECT_EQ("can't load KALVO_E.DLL", failure);
  // After failed loads no module is loaded: the language is -1 and every text is empty.
  EXPECT_FALSE(LanguageModuleLoaded());
  EXPECT_EQ(-1, LoadedLanguage());
  EXPECT_EQ("", String(4002));

  // A damaged catalogue does not load; the code names its line.
  test::WriteFile(dir.file("kalvo_e.cat"), "STRING 1 \"ok\"\n\nSTRING 2 \"unterminated\n");
  // Asking for German finds only this damaged English file and falls back to it, so the failure is
  // reported in German. The third line opens a string that never ends, with the blank second line
  // counted.
  EXPECT_FALSE(LoadLanguageModule(0, &failure));
  EXPECT_EQ("kann KALVO_D.DLL nicht laden: ERROR 20000003", failure);
}

TEST_F(LanguageTest, DamagedCataloguesAreRefused) {
  // Each text breaks one rule: a non-numeric number, text after the string, a number given twice,
  // an unknown escape, a NUL escape, a menu missing its last END, an item with command 0 and an
  // unknown keyword.
  const char* damaged[] = {
      "STRING x \"a\"\n",
      "STRING 1 \"a\" trailing\n",
      "STRING 1 \"a\"\nSTRING 1 \"b\"\n",
      "STRING 1 \"bad \\q escape\"\n",
      "STRING 1 \"nul \\x00\"\n",
      "MENU 100\n  POPUP \"&File\"\n    ITEM 105 \"E&xit\"\n  END\n",  // menu never closed
      "MENU 100\n  ITEM 0 \"zero\"\nEND\n",
      "BOGUS 1\n",
  };
  test::TempDir dir;
  SetLanguageDirectory(dir.path());
  for (const char* text : damaged) {
    test::WriteFile(dir.file("kalvo_e.cat"), text);
    EXPECT_FALSE(LoadLanguageModule(1, nullptr)) << text;
  }
  // A valid catalogue with a comment line, a comment after a string, the escapes \t, \" and \xE4,
  // and one popup holding an item and a separator.
  test::WriteFile(dir.file("kalvo_e.cat"),
                  "# comment\nSTRING 5 \"tab\\there \\\"q\\\" \\xE4\" # note\n"
                  "MENU 141\n POPUP \"x\"\n  ITEM 135 \"&Delete\"\n  SEPARATOR\n END\nEND\n");
  ASSERT_TRUE(LoadLanguageModule(1, nullptr));
  EXPECT_EQ("tab\there \"q\" \xE4", String(5));
  const MenuItem* menu = LoadMenu(141);
  ASSERT_NE(nullptr, menu);
  // The popup is the menu's only top-level item, and its item and separator are its children in
  // that order.
  ASSERT_EQ(1u, menu->items.size());
  ASSERT_EQ(2u, menu->items[0].items.size());
  EXPECT_EQ(135u, menu->items[0].items[0].command);
  EXPECT_EQ("&Delete", menu->items[0].items[0].text);
  EXPECT_TRUE(menu->items[0].items[1].separator);
}

}  // namespace
}  // namespace kalvo
