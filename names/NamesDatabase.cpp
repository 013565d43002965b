#include "names/NamesDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <unordered_map>

#include "base/ErrorLog.h"
#include "base/Language.h"
#include "base/LineReader.h"
#include "base/Trim.h"
#include "names/NamesText.h"
#include "names/NumberForms.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

namespace {

// Cuts a line at its CR or LF (a line never carries anything past them) and at a NUL.
std::string_view LineBody(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && line[end] != '\r' && line[end] != '\n' && line[end] != '\0') ++end;
  return line.substr(0, end);
}

// The number field of a line as ParseEntry reads it, without filling a whole entry.
std::string_view NumberOfLine(std::string_view line) {
  std::string_view body = LineBody(line);
  std::string_view number = body.substr(0, body.find('|'));
  if (number.size() > sizeof(NameEntry::Number) - 1)
    number = number.substr(0, sizeof(NameEntry::Number) - 1);
  return number;
}

std::string UnknownWavePath() {
  return Paths().ProgramDirectory + "Unknown.wav";
}

bool IsNoNumberPrefix(std::string_view number) {
  std::string noNumber = String(4002);
  return number.size() <= noNumber.size() && noNumber.compare(0, number.size(), number) == 0;
}

void ResetTreatment(NameEntry* entry) {
  CopyText(entry->RejectFlag, "-");
  entry->RingWave[0] = entry->CallerProgram[0] = entry->CallerParameters[0] =
      entry->Announcement[0] = entry->RecordAnnouncement[0] = '\0';
}

void TakeMatch(const NameEntry& found, char* nameOut, std::size_t nameSize, NameEntry* entryOut) {
  if (nameOut && nameSize > 0) CopyText(nameOut, nameSize, found.Name);
  if (!entryOut) return;
  CopyText(entryOut->LogFlag, found.LogFlag);
  CopyText(entryOut->RejectFlag, found.RejectFlag);
  CopyText(entryOut->RingWave, found.RingWave);
  CopyText(entryOut->CallerProgram, found.CallerProgram);
  CopyText(entryOut->CallerParameters, found.CallerParameters);
  CopyText(entryOut->Announcement, found.Announcement);
  CopyText(entryOut->RecordAnnouncement, found.RecordAnnouncement);
}

void ShowStopBox(const std::string& text, const char* caption) {
  Services().desktop->MessageBox(text, caption, BoxIcon::Stop, BoxButtons::Ok);
}

// ---- The in-memory index -------------------------------------------------------------
//
// Every lookup must see the file as it is now. Rather than reading it for each lookup,
// the index remembers what identifies the content it was built from (device, inode, size,
// modification time in nanoseconds) and is rebuilt when any of them differs. A write that
// lands in the same timestamp tick as the index's last read can leave all of them equal;
// while that is possible ("in doubt") the file is read again and its content compared
// with the indexed one, and the index is rebuilt only when they differ.
//
// How long the doubt lasts depends on the file system's timestamps: with nanosecond
// timestamps they come from the kernel's coarse clock, which ticks every few milliseconds;
// a file system that keeps whole seconds (or FAT's two seconds) shows it by a modification
// time without nanoseconds.

constexpr std::int64_t kFineDoubtNs = 100'000'000;      // many kernel clock ticks
constexpr std::int64_t kCoarseDoubtNs = 2'100'000'000;  // two-second timestamps and a margin

std::int64_t Ns(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return Ns(t);
}

struct NamesIndex {
  bool valid = false;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  std::int64_t verifiedNs = 0;  // realtime at which the content was last read
  // The file's text in Windows-1252 (names/NamesText.h); for a UTF-8 file its bytes as
  // read are kept in `utf8`, to tell an unchanged file from a changed one.
  std::string content;
  std::string utf8;
  std::vector<std::string_view> lines;
  // Entry number in its matching form (names/NumberForms.h) -> first line with it. Equal
  // numbers have equal lengths, so the first in the file is the one the tie rule keeps.
  std::unordered_map<std::string_view, std::uint32_t> byNumber;
  // The matching forms that differ from the number as written (a deque never moves them).
  std::deque<std::string> madeForms;
  int countryCode = 0;  // the country code the keys were made for
  std::size_t longest = 0;
  std::uint64_t lengths = 0;  // bit n set: some entry number has n characters
  // One bit per hash of an entry number (8 or more bits per entry): a leading part whose
  // bit is clear is no entry number, found without touching the larger map.
  std::vector<std::uint64_t> filter;
  std::uint64_t filterMask = 0;

  bool MayHave(std::string_view number) const {
    std::uint64_t bit = std::hash<std::string_view>{}(number)&filterMask;
    return filter[bit >> 6] >> (bit & 63) & 1;
  }

  bool SameIdentity(const std::string& p, const struct stat& st) const {
    return valid && path == p && dev == st.st_dev && ino == st.st_ino && size == st.st_size &&
           mtime.tv_sec == st.st_mtim.tv_sec && mtime.tv_nsec == st.st_mtim.tv_nsec;
  }

  bool InDoubt() const {
    std::int64_t doubt = mtime.tv_nsec != 0 ? kFineDoubtNs : kCoarseDoubtNs;
    return verifiedNs - Ns(mtime) <= doubt;
  }

  // The bytes as read are the same as those indexed.
  bool SameBytes(const std::string& data) const {
    return utf8.empty() ? data == content : data == utf8;
  }

  void Build(std::string&& data, const std::string& filePath, int code) {
    std::vector<unsigned> lossy;
    if (IsUtf8Text(data)) {
      content = NamesFileText(data, &lossy);
      utf8 = std::move(data);
    } else {
      utf8.clear();
      content = std::move(data);
    }
    for (unsigned line : lossy) {
      WriteErrorLog("Names file %s, line %u: characters outside Windows-1252 shown as \"?\"",
                    filePath.c_str(), line);
    }
    lines.clear();
    std::string_view all(content);
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t lf = all.find('\n', start);
      std::size_t end = lf == std::string_view::npos ? all.size() : lf + 1;
      lines.push_back(all.substr(start, end - start));
      start = end;
    }
    BuildKeys(code);
  }

  void BuildKeys(int code) {
    countryCode = code;
    byNumber.clear();
    madeForms.clear();
    longest = 0;
    lengths = 0;
    byNumber.reserve(lines.size());
    std::uint64_t bits = 64;
    while (bits < 8 * static_cast<std::uint64_t>(lines.size())) bits <<= 1;
    filter.assign(bits / 64, 0);
    filterMask = bits - 1;
    for (std::uint32_t i = 0; i < lines.size(); ++i) {
      std::string_view written = NumberOfLine(lines[i]);
      std::string made;
      std::string_view number = MatchingForm(written, code, &made);
      if (number.empty() || number.size() >= 64) continue;
      if (number.data() != written.data()) number = madeForms.emplace_back(std::move(made));
      if (!byNumber.emplace(number, i).second) continue;
      longest = std::max(longest, number.size());
      lengths |= std::uint64_t{1} << number.size();
      std::uint64_t bit = std::hash<std::string_view>{}(number)&filterMask;
      filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
  }
};

// NamesLookupBatch: how many are alive, and whether the file was looked at since the first.
int gBatchDepth = 0;
bool gBatchChecked = false;

NamesIndex& Index() {
  static NamesIndex index;
  return index;
}

bool ReadAll(int fd, std::string* out, std::size_t expected) {
  out->clear();
  out->reserve(expected);
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(chunk, static_cast<std::size_t>(n));
  }
}

// Brings the index up to the file's current content. False when the file cannot be read
// (reported like the line reader reports it). An unchanged file costs one stat call.
bool RefreshIndex(const std::string& path, int code) {
  NamesIndex& index = Index();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && index.SameIdentity(path, st) && !index.InDoubt()) {
    return true;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    WriteErrorLogText(4001, path);
    return false;
  }
  // The identity of what is read is that of the open file, whatever the path names now.
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    WriteErrorLogText(4001, path);
    return false;
  }
  bool same = index.SameIdentity(path, st);
  std::int64_t readAt = NowNs();
  std::string data;
  bool ok = ReadAll(fd, &data, static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0));
  ::close(fd);
  if (!ok) {
    WriteErrorLogText(4001, path);
    index.valid = false;
    return false;
  }
  if (!same || !index.SameBytes(data)) index.Build(std::move(data), path, code);
  index.valid = true;
  index.path = path;
  index.dev = st.st_dev;
  index.ino = st.st_ino;
  index.size = st.st_size;
  index.mtime = st.st_mtim;
  index.verifiedNs = readAt;
  return true;
}

}  // namespace

NameEntry NewNameEntry() {
  NameEntry entry;
  std::memset(&entry, 0, sizeof entry);
  CopyText(entry.LogFlag, "X");
  CopyText(entry.RejectFlag, "-");
  return entry;
}

NameEntry ParseEntry(std::string_view line) {
  NameEntry entry;
  std::memset(&entry, 0, sizeof entry);
  std::string_view rest = LineBody(line);
  struct Field {
    char* text;
    std::size_t size;
  };
  const Field fields[] = {
      {entry.Number, sizeof entry.Number},
      {entry.Name, sizeof entry.Name},
      {entry.LogFlag, sizeof entry.LogFlag},
      {entry.RejectFlag, sizeof entry.RejectFlag},
      {entry.RingWave, sizeof entry.RingWave},
      {entry.CallerProgram, sizeof entry.CallerProgram},
      {entry.CallerParameters, sizeof entry.CallerParameters},
      {entry.Announcement, sizeof entry.Announcement},
      {entry.RecordAnnouncement, sizeof entry.RecordAnnouncement},
  };
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    // The last field runs to the end of the line, "|" included.
    std::size_t bar = i + 1 < std::size(fields) ? rest.find('|') : std::string_view::npos;
    CopyText(fields[i].text, fields[i].size, rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return entry;
}

std::string FormatEntry(const NameEntry& e) {
  return Format("%s|%s|%s|%s|%s|%s|%s|%s|%s\r\n", e.Number, e.Name, e.LogFlag, e.RejectFlag,
                e.RingWave, e.CallerProgram, e.CallerParameters, e.Announcement,
                e.RecordAnnouncement);
}

bool NamesLinePasses(std::string_view line) {
  // A number of 1..35 characters, "|", a name of 1..99 characters, "|", and one more
  // character that is not "|" (the line end counts, as it did for the start-up pattern).
  std::string_view text = line.substr(0, line.find('\0'));
  std::size_t bar1 = text.find('|');
  if (bar1 == 0 || bar1 == std::string_view::npos || bar1 > 35) return false;
  std::size_t bar2 = text.find('|', bar1 + 1);
  std::size_t nameLength = bar2 == std::string_view::npos ? 0 : bar2 - bar1 - 1;
  if (nameLength == 0 || nameLength > 99) return false;
  return bar2 + 1 < text.size() && text[bar2 + 1] != '|';
}

int CheckNamesFile() {
  const std::string& path = Paths().NamesPath;
  int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (created >= 0) ::close(created);
  std::string text;
  if (!ReadNamesFileText(path, &text)) {
    // A names file that cannot be read (no permission, a directory in its place) stops
    // the start as a damaged one does, with the reason in the box.
    ShowStopBox(TextWithArgument(4001, path), "STOP");
    return -1;
  }
  std::unique_ptr<LineReader> reader = LineReader::OverMemory(text);
  std::string line;
  int lineNumber = 0;
  while (reader->ReadWholeLine(&line)) {
    ++lineNumber;
    // Blank lines are passed over: they name nobody and a hand edit easily leaves one.
    if (line.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    if (!NamesLinePasses(line)) {
      // Which line to mend, counted from 1 as editors count them.
      ShowStopBox(String(4009) + "\n" + Format(String(4087).c_str(), lineNumber), "STOP");
      return 0;
    }
  }
  return 1;
}

int LookupNameByScan(const std::string& path, std::string_view number, int ownCountryCode,
                     char* nameOut, std::size_t nameSize, NameEntry* entryOut) {
  if (entryOut) ResetTreatment(entryOut);
  if (number.empty() || IsNoNumberPrefix(number)) return -1;
  std::unique_ptr<LineReader> reader = LineReader::Open(path, true);
  if (!reader) return -1;
  int result = -1;
  std::size_t best = 0;
  std::string line;
  std::string callerForm;
  std::string entryForm;
  const int code = ownCountryCode;
  number = MatchingForm(number, code, &callerForm);
  while (reader->ReadWholeLine(&line)) {
    NameEntry entry = ParseEntry(line);
    std::string_view entryNumber = MatchingForm(entry.Number, code, &entryForm);
    std::size_t length = entryNumber.size();
    if (length == 0 || length <= best || length > number.size()) continue;
    if (number.compare(0, length, entryNumber) != 0) continue;
    best = length;
    result = length == number.size() ? 0 : 1;
    TakeMatch(entry, nameOut, nameSize, entryOut);
  }
  if (result < 0 && entryOut) CopyText(entryOut->RingWave, UnknownWavePath());
  return result;
}

int LookupName(std::string_view number, int ownCountryCode, char* nameOut, std::size_t nameSize,
               NameEntry* entryOut) {
  if (entryOut) ResetTreatment(entryOut);
  if (number.empty() || IsNoNumberPrefix(number)) return -1;
  if (gBatchDepth == 0 || !gBatchChecked) {
    if (!RefreshIndex(Paths().NamesPath, ownCountryCode)) return -1;
    gBatchChecked = gBatchDepth > 0;
  }
  NamesIndex& index = Index();
  const int code = ownCountryCode;
  if (index.countryCode != code) index.BuildKeys(code);
  std::string callerForm;
  number = MatchingForm(number, code, &callerForm);
  for (std::size_t length = std::min(number.size(), index.longest); length > 0; --length) {
    std::string_view part = number.substr(0, length);
    if (!(index.lengths >> length & 1) || !index.MayHave(part)) continue;
    auto it = index.byNumber.find(part);
    if (it == index.byNumber.end()) continue;
    NameEntry entry = ParseEntry(index.lines[it->second]);
    TakeMatch(entry, nameOut, nameSize, entryOut);
    return length == number.size() ? 0 : 1;
  }
  if (entryOut) CopyText(entryOut->RingWave, UnknownWavePath());
  return -1;
}

NamesLookupBatch::NamesLookupBatch() {
  if (gBatchDepth++ == 0) gBatchChecked = false;
}

NamesLookupBatch::~NamesLookupBatch() {
  if (--gBatchDepth == 0) gBatchChecked = false;
}

void ResetNamesIndex() {
  Index() = NamesIndex();
  gBatchChecked = false;
}

int FindEntryByNumber(std::string_view number, char* nameOut, char* ringWaveOut) {
  std::string text;
  if (!ReadNamesFileText(Paths().NamesPath, &text)) return -1;
  std::unique_ptr<LineReader> reader = LineReader::OverMemory(text);
  std::string line;
  int position = 0;
  while (reader->ReadWholeLine(&line)) {
    NameEntry entry = ParseEntry(line);
    if (number == entry.Number) {
      if (nameOut) CopyText(nameOut, sizeof entry.Name, entry.Name);
      if (ringWaveOut && entry.RingWave[0])
        CopyText(ringWaveOut, sizeof entry.RingWave, entry.RingWave);
      return position;
    }
    ++position;
  }
  return -1;
}

void LoadNameEntries(const std::function<void(const NameEntry&)>& consumer) {
  std::string text;
  if (!ReadNamesFileText(Paths().NamesPath, &text)) return;
  std::unique_ptr<LineReader> reader = LineReader::OverMemory(text);
  std::string line;
  while (reader->ReadWholeLine(&line)) {
    NameEntry entry = ParseEntry(line);
    if (entry.Name[0] && entry.Number[0] && consumer) consumer(entry);
  }
}

int SaveEntries(const std::vector<NameEntry>& entries) {
  std::string content;
  for (const NameEntry& original : entries) {
    NameEntry entry = original;
    entry.Name[sizeof entry.Name - 1] = '\0';
    entry.Number[sizeof entry.Number - 1] = '\0';
    // A "|" or line end inside a field would split the line and damage the file for the
    // start-up check; such a byte becomes a blank.
    for (char* field : {entry.Name, entry.Number, entry.LogFlag, entry.RejectFlag, entry.RingWave,
                        entry.CallerProgram, entry.CallerParameters, entry.Announcement,
                        entry.RecordAnnouncement}) {
      for (char* c = field; *c; ++c) {
        if (*c == '|' || *c == '\r' || *c == '\n') *c = ' ';
      }
    }
    TrimFieldInPlace(entry.Name);
    TrimFieldInPlace(entry.Number);
    if (!entry.Name[0] || !entry.Number[0]) continue;
    content += FormatEntry(entry);
  }
  std::string error;
  const std::string& path = Paths().NamesPath;
  if (!WriteFileAtomically(path, content, &error)) {
    Services().desktop->MessageBox(TextWithArgument(4000, path), InternalName, BoxIcon::Stop,
                                   BoxButtons::Ok);
    return -1;
  }
  return 0;
}

}  // namespace kalvo
