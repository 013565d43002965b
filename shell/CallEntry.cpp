#include "shell/CallEntry.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kalvo {
namespace {

// "%d<sep>%d<sep>%d" for the usual form of exactly two, two and two or four digits
// ("05.06.2000", "20:38:52"); false for anything else, which sscanf then reads.
bool ReadThreeNumbers(const std::string& text, char separator, int* a, int* b, int* c) {
  const std::size_t n = text.size();
  if (n != 8 && n != 10) return false;
  auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (!digit(0) || !digit(1) || text[2] != separator || !digit(3) || !digit(4) ||
      text[5] != separator)
    return false;
  for (std::size_t i = 6; i < n; ++i)
    if (!digit(i)) return false;
  auto number = [&](std::size_t from, std::size_t to) {
    int v = 0;
    for (std::size_t i = from; i < to; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  *a = number(0, 2);
  *b = number(3, 5);
  *c = number(6, n);
  return true;
}

}  // namespace

long long CallEntryDosStamp(const CallEntry& e) {
  int day = 0, month = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
  // Computed for every row when the journal is loaded: the common form without sscanf.
  if (!ReadThreeNumbers(e.column[0], '.', &day, &month, &year)) {
    day = month = year = 0;
    std::sscanf(e.column[0].c_str(), "%d.%d.%d", &day, &month, &year);
  }
  if (!ReadThreeNumbers(e.column[1], ':', &hours, &minutes, &seconds)) {
    hours = minutes = seconds = 0;
    std::sscanf(e.column[1].c_str(), "%d:%d:%d", &hours, &minutes, &seconds);
  }
  const long long date = (static_cast<long long>(year - 1980) << 9) + (month << 5) + day;
  const long long time = (hours << 11) + (minutes << 5) + seconds / 2;
  return (date << 16) + time;
}

int CompareCallEntries(const CallEntry& a, const CallEntry& b, int column) {
  switch (column) {
    case 0:
    case 1: {
      const long long sa = CallEntryDosStamp(a), sb = CallEntryDosStamp(b);
      return sb < sa ? -1 : (sb > sa ? 1 : 0);
    }
    case 5: {
      const long va = std::strtol(a.column[5].c_str(), nullptr, 10);
      const long vb = std::strtol(b.column[5].c_str(), nullptr, 10);
      return va < vb ? -1 : (va > vb ? 1 : 0);
    }
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
      return strcasecmp(a.column[column].c_str(), b.column[column].c_str());
    default:
      return 0;
  }
}

bool IsMessageUnheard(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & S_IXUSR) == 0;
}

static bool SetHeardBit(const std::string& path, bool heard) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  mode_t mode = st.st_mode & 07777;
  mode = heard ? (mode | S_IXUSR) : (mode & ~S_IXUSR);
  return chmod(path.c_str(), mode) == 0;
}

bool MarkMessageHeard(const std::string& path) {
  return SetHeardBit(path, true);
}
bool MarkMessageUnheard(const std::string& path) {
  return SetHeardBit(path, false);
}

bool IsMessageFileDamaged(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char header[12];
  std::size_t got = 0;
  while (got < sizeof header) {
    const ssize_t n = read(fd, header + got, sizeof header - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return got < sizeof header || std::memcmp(header, "RIFF", 4) != 0 ||
         std::memcmp(header + 8, "WAVE", 4) != 0;
}

MessageFileState MessageFileStateOf(const CallEntry& entry, const std::string& programDirectory) {
  const std::string& file = entry.column[7];
  if (file.empty()) return MessageFileState::None;
  const std::string path = programDirectory + file;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return MessageFileState::Missing;
  // Only a regular file is opened: a name in the journal must not make drawing a row block
  // on a pipe or a device.
  if (!S_ISREG(st.st_mode) || IsMessageFileDamaged(path)) return MessageFileState::Damaged;
  return (st.st_mode & S_IXUSR) == 0 ? MessageFileState::Unheard : MessageFileState::Heard;
}

int RowIconIndex(const CallEntry& entry, const std::string& programDirectory) {
  return RowIconIndex(entry, MessageFileStateOf(entry, programDirectory));
}

int RowIconIndex(const CallEntry& entry, MessageFileState state) {
  switch (state) {
    case MessageFileState::Missing:
    case MessageFileState::Damaged:
      return 3;
    case MessageFileState::Unheard:
      return 2;
    case MessageFileState::Heard:
      return 1;
    case MessageFileState::None:
      break;
  }
  const long cip = std::strtol(entry.column[5].c_str(), nullptr, 10);
  if (cip == 1) return 5;
  if (cip == 17 || cip == 18 || cip == 19) return 4;
  return 0;
}

std::string CallNoteFileName(std::string_view date, std::string_view time) {
  int day, month, year, hours, minutes, seconds;
  const std::string d(date), t(time);
  if (std::sscanf(d.c_str(), "%d.%d.%d", &day, &month, &year) != 3) return {};
  if (std::sscanf(t.c_str(), "%d:%d:%d", &hours, &minutes, &seconds) != 3) return {};
  char name[64];
  std::snprintf(name, sizeof name, "%02d%02d%02d%02d%02d%02d.txt", day % 100, month % 100,
                ((year % 100) + 100) % 100, hours % 100, minutes % 100, seconds % 100);
  return name;
}

std::string DesktopDirectory() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else {
    config = std::string(home) + "/.config";
  }
  // The same file xdg-user-dir reads: XDG_DESKTOP_DIR="$HOME/Desktop".
  std::ifstream dirs(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    const std::string key = "XDG_DESKTOP_DIR=";
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = std::string(home) + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return std::string(home) + "/Desktop";
}

int FitText(const std::function<int(std::string_view)>& measure, char* buffer, int size,
            int width) {
  const int usable = width - 4;
  std::string text(buffer);
  if (measure(text) <= usable) return 1;
  const int ellipsis = measure("...");
  // The longest prefix that fits with "..." and whose result fits the buffer. At least one
  // character stays: a column too narrow for one character and "..." shows the start of the
  // text, clipped, rather than a bare "...". A prefix is never narrower than a shorter one, so
  // the search halves the range instead of taking one character off at a time; the answer is
  // the same, with a handful of measurements instead of one per character.
  auto fits = [&](std::size_t n) {
    return static_cast<int>(n) + 3 < size &&
           measure(std::string_view(text.data(), n)) + ellipsis <= usable;
  };
  if (text.size() < 2 || !fits(1)) return 0;
  std::size_t good = 1, bad = text.size();  // fits(good), and the whole text does not fit
  while (bad - good > 1) {
    const std::size_t mid = good + (bad - good) / 2;
    (fits(mid) ? good : bad) = mid;
  }
  std::memcpy(buffer, text.data(), good);
  std::memcpy(buffer + good, "...", 4);
  return 1;
}

}  // namespace kalvo
