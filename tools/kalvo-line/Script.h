// Commands of the exchange (typed on standard input, sent over the control socket, or run
// from a script file) and the script file itself. Grammar in docs/kalvo-line.md.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kalvo::line {

// "call called=123 calling=none cip=1" → verb "call", options {called:123, ...};
// words without '=' are positional arguments. Quotes ("a b") keep blanks in a value.
struct Command {
  std::string verb;
  std::vector<std::string> args;
  std::map<std::string, std::string> options;

  bool Has(const std::string& key) const { return options.count(key) != 0; }
  std::string Text(const std::string& key, const std::string& fallback = "") const;
};

// false with a reason for an unterminated quote; an empty or comment line gives verb "".
[[nodiscard]] bool ParseCommand(const std::string& line, Command* command, std::string* error);

// Numbers as written in commands and options: decimal or 0x-hexadecimal.
[[nodiscard]] bool ParseNumber(const std::string& text, long long* value);
// Seconds with a fraction ("1.5") → milliseconds.
[[nodiscard]] bool ParseSeconds(const std::string& text, long long* ms);
// "01 02 0a" or "01020a" → bytes.
[[nodiscard]] bool ParseHexBytes(const std::string& text, std::vector<unsigned char>* bytes);

struct ScriptStep {
  enum Kind { At, After, WaitListen, WaitIdle, Run } kind = Run;
  long long ms = 0;     // At: since the exchange started; After: since the previous step
  std::string command;  // Run, and the command an At/After line carries
  int line = 0;
};

// Parses a whole script. On an error, *error names the line.
[[nodiscard]] bool ParseScript(const std::string& text, std::vector<ScriptStep>* steps,
                               std::string* error);

}  // namespace kalvo::line
