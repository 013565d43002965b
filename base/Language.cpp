// Language catalogues: texts and menus by number, read from kalvo_d.cat (German) or
// kalvo_e.cat (English). The file format is described in docs/language-catalogues.md.
#include "base/Language.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/Paths.h"
#include "platform/Text.h"

namespace kalvo {

// Filled by LoadText, so each call overwrites the text returned by the previous one.
char TextBuffer[256];

namespace {

struct Catalogue {
  std::map<unsigned, std::string> strings;
  std::map<unsigned, MenuItem> menus;
};

// Replaced as a whole by each load and emptied by FreeLanguageModule; gLanguage is -1 while
// nothing is loaded.
Catalogue gCatalogue;
bool gLoaded = false;
int gLanguage = -1;
std::string gDirectory;

// Error codes of a damaged catalogue carry bit 29, as application-defined codes do on the
// platform the failure texts come from; the low bits give the line.
constexpr unsigned kDamagedCatalogue = 0x20000000u;

std::string Directory() {
  // An empty directory means the lang/ folder beside the executable.
  if (!gDirectory.empty()) return gDirectory;
  return ExecutableDirectory() + "lang/";
}

// A parse of one catalogue file. On failure `error` holds the code for the failure text.
class Parser {
 public:
  explicit Parser(const std::string& text) : in_(text) {}

  // Top-level lines are STRING <id> "<text>" or MENU <id> followed by the menu's body; blank lines
  // and lines starting with '#' are skipped. A duplicate id, an unknown keyword or trailing text
  // fails the whole file.
  bool Parse(Catalogue* out, unsigned* error) {
    std::string line;
    while (NextLine(&line)) {
      std::size_t at = 0;
      std::string keyword = Word(line, &at);
      if (keyword.empty() || keyword[0] == '#') continue;
      if (keyword == "STRING") {
        unsigned id;
        std::string text;
        if (!Number(line, &at, &id) || !Quoted(line, &at, &text) || !AtEnd(line, at) ||
            out->strings.count(id) != 0) {
          return Fail(error);
        }
        out->strings[id] = std::move(text);
      } else if (keyword == "MENU") {
        unsigned id;
        if (!Number(line, &at, &id) || !AtEnd(line, at) || out->menus.count(id) != 0) {
          return Fail(error);
        }
        MenuItem menu;
        if (!MenuBody(&menu, 0)) return Fail(error);
        out->menus[id] = std::move(menu);
      } else {
        return Fail(error);
      }
    }
    return true;
  }

 private:
  // Reads the entries of a menu or popup up to its END line.
  bool MenuBody(MenuItem* parent, int depth) {
    // The top menu is depth 0, so popups nested more than four levels below it make the file
    // damaged.
    if (depth > 4) return false;
    std::string line;
    while (NextLine(&line)) {
      std::size_t at = 0;
      std::string keyword = Word(line, &at);
      if (keyword.empty() || keyword[0] == '#') continue;
      MenuItem item;
      if (keyword == "END") {
        return AtEnd(line, at);
      } else if (keyword == "SEPARATOR") {
        if (!AtEnd(line, at)) return false;
        item.separator = true;
      } else if (keyword == "ITEM") {
        // Command 0 is rejected for an ITEM.
        if (!Number(line, &at, &item.command) || item.command == 0 ||
            !Quoted(line, &at, &item.text) || !AtEnd(line, at)) {
          return false;
        }
      } else if (keyword == "POPUP") {
        if (!Quoted(line, &at, &item.text) || !AtEnd(line, at) || !MenuBody(&item, depth + 1)) {
          return false;
        }
      } else {
        return false;
      }
      parent->items.push_back(std::move(item));
    }
    return false;  // the file ended inside the menu
  }

  bool NextLine(std::string* line) {
    if (!std::getline(in_, *line)) return false;
    ++lineNumber_;
    // Drops the CR of CRLF line ends, so files with either line end parse alike.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
  }

  static void SkipBlanks(const std::string& line, std::size_t* at) {
    while (*at < line.size() && (line[*at] == ' ' || line[*at] == '\t')) ++*at;
  }

  static std::string Word(const std::string& line, std::size_t* at) {
    SkipBlanks(line, at);
    std::size_t start = *at;
    while (*at < line.size() && line[*at] != ' ' && line[*at] != '\t') ++*at;
    return line.substr(start, *at - start);
  }

  static bool Number(const std::string& line, std::size_t* at, unsigned* value) {
    std::string word = Word(line, at);
    // At most five digits keeps the value at or below 99999, so the accumulation cannot overflow
    // unsigned.
    if (word.empty() || word.size() > 5) return false;
    unsigned v = 0;
    for (char c : word) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    *value = v;
    return true;
  }

  // A double-quoted text with the escapes \" \\ \t \r \n and \xHH.
  static bool Quoted(const std::string& line, std::size_t* at, std::string* text) {
    SkipBlanks(line, at);
    if (*at >= line.size() || line[*at] != '"') return false;
    ++*at;
    text->clear();
    while (*at < line.size()) {
      char c = line[(*at)++];
      if (c == '"') return true;
      if (c != '\\') {
        text->push_back(c);
        continue;
      }
      if (*at >= line.size()) return false;
      char e = line[(*at)++];
      switch (e) {
        case '"':
          text->push_back('"');
          break;
        case '\\':
          text->push_back('\\');
          break;
        case 't':
          text->push_back('\t');
          break;
        case 'r':
          text->push_back('\r');
          break;
        case 'n':
          text->push_back('\n');
          break;
        case 'x': {
          // An \x escape needs exactly two more characters; a line that ends sooner fails.
          if (*at + 2 > line.size()) return false;
          unsigned v = 0;
          for (int i = 0; i < 2; ++i) {
            char h = line[(*at)++];
            v <<= 4;
            if (h >= '0' && h <= '9')
              v |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
              v |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
              v |= static_cast<unsigned>(h - 'A' + 10);
            else
              return false;
          }
          if (v == 0) return false;  // texts are NUL-terminated
          text->push_back(static_cast<char>(v));
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  static bool AtEnd(const std::string& line, std::size_t at) {
    SkipBlanks(line, &at);
    // Text after '#' counts as a trailing comment, so `STRING 5 "a" # note` is accepted.
    return at == line.size() || line[at] == '#';
  }

  bool Fail(unsigned* error) {
    *error = kDamagedCatalogue | static_cast<unsigned>(lineNumber_);
    return false;
  }

  std::istringstream in_;
  int lineNumber_ = 0;
};

// Reads and parses one catalogue. The error is errno for a file that cannot be read.
bool LoadCatalogue(const std::string& path, Catalogue* out, unsigned* error) {
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = errno != 0 ? static_cast<unsigned>(errno) : static_cast<unsigned>(ENOENT);
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    *error = static_cast<unsigned>(EIO);
    return false;
  }
  Catalogue parsed;
  if (!Parser(text).Parse(&parsed, error)) return false;
  *out = std::move(parsed);
  return true;
}

}  // namespace

std::string LanguageCatalogueName(int language) {
  return language == 0 ? "kalvo_d.cat" : "kalvo_e.cat";
}

bool LoadLanguageModule(int language, std::string* failureText) {
  // Everything is unloaded first, so a failed load leaves no catalogue and LanguageModuleLoaded()
  // returns false.
  FreeLanguageModule();
  unsigned error = 0;
  std::string directory = Directory();
  // German is tried only for language 0; any other value, or a German catalogue that fails to
  // load, falls back to English. Asking for 0 without kalvo_d.cat therefore loads English and sets
  // gLanguage to 1.
  if (language == 0 && LoadCatalogue(directory + LanguageCatalogueName(0), &gCatalogue, &error)) {
    gLoaded = true;
    gLanguage = 0;
    return true;
  }
  if (LoadCatalogue(directory + LanguageCatalogueName(1), &gCatalogue, &error)) {
    gLoaded = true;
    gLanguage = 1;
    return true;
  }
  if (failureText != nullptr) {
    *failureText = language == 0 ? Format("kann KALVO_D.DLL nicht laden: ERROR %08X", error)
                                 : std::string("can't load KALVO_E.DLL");
  }
  return false;
}

void FreeLanguageModule() {
  gCatalogue = Catalogue{};
  gLoaded = false;
  gLanguage = -1;
}

int LoadedLanguage() {
  return gLanguage;
}

bool LanguageModuleLoaded() {
  return gLoaded;
}

void SetLanguageDirectory(const std::string& directory) {
  gDirectory = directory;
  if (!gDirectory.empty() && gDirectory.back() != '/') gDirectory += '/';
}

// Returns the length actually left in the buffer after CopyText, bounded by `size`; a missing id
// gives an empty buffer and 0.
int LoadString(unsigned id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  auto it = gCatalogue.strings.find(id);
  if (it == gCatalogue.strings.end()) {
    buffer[0] = '\0';
    return 0;
  }
  CopyText(buffer, static_cast<std::size_t>(size), it->second);
  return static_cast<int>(std::strlen(buffer));
}

const char* LoadText(unsigned id) {
  LoadString(id, TextBuffer, sizeof TextBuffer);
  return TextBuffer;
}

// A missing id and an empty text both give ""; HasString tells them apart.
std::string String(unsigned id) {
  auto it = gCatalogue.strings.find(id);
  return it == gCatalogue.strings.end() ? std::string() : it->second;
}

std::string TextWithArgument(unsigned id, std::string_view argument) {
  std::string text = String(id);
  // Only the first "%s" is replaced. Text "x %s y" with "a" gives "x a y"; "Error" with "a" gives
  // "Error a"; a missing text gives just "a".
  if (std::size_t at = text.find("%s"); at != std::string::npos)
    return text.replace(at, 2, argument);
  if (argument.empty()) return text;
  return text.empty() ? std::string(argument) : text + " " + std::string(argument);
}

bool HasString(unsigned id) {
  return gCatalogue.strings.count(id) != 0;
}

const MenuItem* LoadMenu(unsigned id) {
  auto it = gCatalogue.menus.find(id);
  // The pointer stays valid only until the catalogue is replaced by LoadLanguageModule or
  // FreeLanguageModule.
  return it == gCatalogue.menus.end() ? nullptr : &it->second;
}

}  // namespace kalvo
