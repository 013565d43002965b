/*
 * Parses command lines and script files. ParseCommand splits a line into blank-separated words,
 * honouring double quotes and # comments, then sorts the words after the verb into positional args
 * and key=value options. ParseScript runs each script line through ParseCommand only to classify
 * it, and keeps the raw text after any time prefix as the step's command. ParseNumber,
 * ParseSeconds and ParseHexBytes are the value parsers that ParseOptions also uses.
 */
#include "tools/kalvo-line/Script.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace kalvo::line {

std::string Command::Text(const std::string& key, const std::string& fallback) const {
  auto it = options.find(key);
  return it == options.end() ? fallback : it->second;
}

// A quote opens a word even with nothing before it, so "" yields one empty word and a"b c"d the
// single word ab cd. Blanks and # inside quotes are kept.
bool ParseCommand(const std::string& line, Command* command, std::string* error) {
  *command = Command{};
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : line) {
    if (quoted) {
      if (c == '"')
        quoted = false;
      else
        word += c;
      continue;
    }
    if (c == '#') break;
    if (c == '"') {
      quoted = inWord = true;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (inWord) words.push_back(word), word.clear(), inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) {
    *error = "unterminated quote";
    return false;
  }
  if (inWord) words.push_back(word);
  if (words.empty()) return true;
  command->verb = words[0];
  for (std::size_t i = 1; i < words.size(); ++i) {
    // Only a word whose first = is past position 0 becomes an option: cip=1 sets cip, =1 stays
    // positional, and a repeated key keeps its last value.
    std::size_t eq = words[i].find('=');
    if (eq == std::string::npos || eq == 0)
      command->args.push_back(words[i]);
    else
      command->options[words[i].substr(0, eq)] = words[i].substr(eq + 1);
  }
  return true;
}

bool ParseNumber(const std::string& text, long long* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  // Base 0 lets a 0x prefix select hexadecimal. The whole text must be consumed, so 12abc fails,
  // and an out-of-range number sets errno and fails too.
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  *value = v;
  return true;
}

bool ParseSeconds(const std::string& text, long long* ms) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double s = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || s < 0 || s > 1e7) return false;
  *ms = static_cast<long long>(s * 1000.0 + 0.5);
  return true;
}

bool ParseHexBytes(const std::string& text, std::vector<unsigned char>* bytes) {
  bytes->clear();
  // nibble holds a pending high digit, or -1 when none is pending. A separator or the end of the
  // text with a digit pending fails, so 1 02 is refused while 0102 gives two bytes.
  int nibble = -1;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == ':' || c == ',') {
      if (nibble >= 0) return false;  // odd digit count in a group
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (nibble < 0) {
      nibble = v;
    } else {
      bytes->push_back(static_cast<unsigned char>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return nibble < 0;
}

bool ParseScript(const std::string& text, std::vector<ScriptStep>* steps, std::string* error) {
  steps->clear();
  std::size_t pos = 0;
  int lineNumber = 0;
  // Using <= makes the text after the last newline a line of its own, so a file without a final
  // newline still has its last line parsed, and a final newline adds one empty line that is
  // skipped.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() + 1 : end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Command c;
    std::string why;
    if (!ParseCommand(line, &c, &why)) {
      *error = "line " + std::to_string(lineNumber) + ": " + why;
      return false;
    }
    if (c.verb.empty()) continue;
    ScriptStep step;
    step.line = lineNumber;
    // The rest of the line after the first word (and its time), as typed.
    auto restAfter = [&](int words) {
      std::size_t p = 0;
      for (int w = 0; w < words; ++w) {
        while (p < line.size() && std::isspace(static_cast<unsigned char>(line[p]))) ++p;
        while (p < line.size() && !std::isspace(static_cast<unsigned char>(line[p]))) ++p;
      }
      while (p < line.size() && std::isspace(static_cast<unsigned char>(line[p]))) ++p;
      return line.substr(p);
    };
    // In +1.5 the time is glued to the plus sign, while at 10 takes the time from the first
    // argument. A missing time reaches ParseSeconds as empty text and is rejected.
    if (c.verb == "at" || c.verb[0] == '+') {
      std::string time = c.verb == "at" ? (c.args.empty() ? "" : c.args[0]) : c.verb.substr(1);
      if (!ParseSeconds(time, &step.ms)) {
        *error = "line " + std::to_string(lineNumber) + ": bad time '" + time + "'";
        return false;
      }
      step.kind = c.verb == "at" ? ScriptStep::At : ScriptStep::After;
      step.command = restAfter(c.verb == "at" ? 2 : 1);
    } else if (c.verb == "wait") {
      std::string what = c.args.empty() ? "" : c.args[0];
      if (what == "listen") {
        step.kind = ScriptStep::WaitListen;
      } else if (what == "idle") {
        step.kind = ScriptStep::WaitIdle;
      } else {
        *error = "line " + std::to_string(lineNumber) + ": wait listen or wait idle";
        return false;
      }
    } else {
      step.kind = ScriptStep::Run;
      step.command = restAfter(0);
    }
    steps->push_back(step);
  }
  return true;
}

}  // namespace kalvo::line
