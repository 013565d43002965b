/*
 * Manages the XDG autostart entry that starts the program minimized at login. AutostartEntryPath
 * chooses the file from the environment, and AutostartEntryText builds the desktop entry around
 * the executable, quoted for Exec by ExecArgument. ApplyStartAtLogin either removes that file or
 * creates its directory and writes the text atomically; both directions report failure through the
 * optional error string.
 */
#include "shell/Autostart.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"

namespace kalvo {

namespace {

// An argument of Exec in a desktop entry: quoted when it holds a reserved character, with
// '"', '`', '$' and '\' escaped inside the quotes; '%' doubled (field codes).
std::string ExecArgument(const std::string& argument) {
  std::string quoted;
  // An empty argument still needs quotes, or it would vanish from the command line.
  bool needsQuotes = argument.empty();
  for (char c : argument) {
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`", c)) needsQuotes = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  // Two layers of escaping apply: a\b becomes "a\\b" after quoting, then "a\\\\b" once the entry's
  // own escape doubles each backslash.
  std::string text = needsQuotes ? "\"" + quoted + "\"" : quoted;
  // The desktop entry's own escapes come on top of Exec's quoting: a backslash is written twice.
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string AutostartEntryPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME counts; an empty or relative one falls back to HOME.
  if (config && *config == '/') return std::string(config) + "/autostart/kalvo32.desktop";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/autostart/kalvo32.desktop";
  return "";
}

std::string AutostartEntryText(const std::string& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=ISDN Kalvo\n"
         "Comment=Caller ID monitor and answering machine, started at login\n"
         "Exec=" +
         ExecArgument(executable) +
         " -m\n"
         "Icon=kalvo32\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool ApplyStartAtLogin(bool on, const std::string& executable, std::string* error) {
  const std::string path = AutostartEntryPath();
  if (path.empty()) {
    if (error) *error = "neither XDG_CONFIG_HOME nor HOME is set";
    return false;
  }
  if (!on) {
    // A missing entry (ENOENT) counts as removed, so switching off twice succeeds.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
      if (error) *error = path + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  std::error_code ec;
  // create_directories reports no error when the directory already exists, so only a real failure
  // stops the write.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) {
    if (error) *error = path + ": " + ec.message();
    return false;
  }
  return WriteFileAtomically(path, AutostartEntryText(executable), error);
}

}  // namespace kalvo
