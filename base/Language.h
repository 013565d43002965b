// Language catalogues: every user-interface text and the three menus, by number.
// Catalogue files live in "lang/" beside the executable (see docs/language-catalogues.md).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

// Loads the catalogue for `language` (0 German, anything else English), falling back from
// German to English. On failure returns false and sets *failureText to the text to show.
bool LoadLanguageModule(int language, std::string* failureText);
void FreeLanguageModule();
bool LanguageModuleLoaded();
// Directory the catalogues are loaded from (default: executable directory + "lang/").
void SetLanguageDirectory(const std::string& directory);
// The language of the catalogue loaded (0 German, 1 English, -1 none): after the fallback
// from German it is 1, and the help paths follow it.
int LoadedLanguage();
// File name of a language's catalogue: "kalvo_d.cat" (0) or "kalvo_e.cat" (other values).
std::string LanguageCatalogueName(int language);
// Whether the loaded catalogue has text `id` (an empty text counts).
bool HasString(unsigned id);

// Copies text `id` into `buffer` of `size` bytes, cut, NUL-terminated. Returns its length;
// 0 (empty buffer) for a missing number.
int LoadString(unsigned id, char* buffer, int size);

// The shared 256-byte text buffer; it holds only the text loaded last.
extern char TextBuffer[256];
// Loads text `id` into TextBuffer and returns TextBuffer.
const char* LoadText(unsigned id);
// Text `id` as a string (not cut).
std::string String(unsigned id);
// Text `id` with `argument` in place of its first "%s", put in as text (a catalogue text is
// never used as a format); a text without "%s" gets the argument after a blank.
std::string TextWithArgument(unsigned id, std::string_view argument);

struct MenuItem {
  unsigned command = 0;  // 0 for a submenu or separator
  std::string text;      // with '&' marking the mnemonic
  bool separator = false;
  std::vector<MenuItem> items;  // submenu entries
};
// Menus 100 (main window menu bar), 101 (tray popup), 141 (call list popup); null if missing.
const MenuItem* LoadMenu(unsigned id);

}  // namespace kalvo
