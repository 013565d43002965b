// Fuzzes the readers of the journal and the names file with arbitrary file content:
// - the line reader hands out lines that lie within the data, in order, covering it all;
// - the journal line and names entry parsers read each line from an exact-size copy (a
//   read past the line is caught by the sanitizers), fill every field NUL-terminated
//   within its width, and come back to a fixed point when written and read again;
// - the names index gives the same answers as the full scan of the same file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/LineReader.h"
#include "calls/Journal.h"
#include "names/NamesDatabase.h"
#include "platform/Paths.h"
#include "settings/Settings.h"

using namespace kalvo;

namespace {

// The country the names are read in (the setting's default).
constexpr int kOwnCountryCode = Settings{}.OwnCountryCode;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

template <std::size_t N>
void Terminated(const char (&field)[N]) {
  Check(strnlen(field, N) < N);
}

void CheckCall(const CallData& c) {
  Terminated(c.Time);
  Terminated(c.Date);
  Terminated(c.CalledNumber);
  Terminated(c.Called);
  Terminated(c.CallerNumber);
  Terminated(c.CallerName);
  Terminated(c.CIPValue);
  Terminated(c.Type);
  Terminated(c.MessageFile);
}

bool SameCall(const CallData& a, const CallData& b) {
  return !std::strcmp(a.Time, b.Time) && !std::strcmp(a.Date, b.Date) &&
         !std::strcmp(a.Called, b.Called) && !std::strcmp(a.CallerNumber, b.CallerNumber) &&
         !std::strcmp(a.CIPValue, b.CIPValue) && !std::strcmp(a.Type, b.Type) &&
         !std::strcmp(a.MessageFile, b.MessageFile);
}

void CheckEntry(const NameEntry& e) {
  Terminated(e.Name);
  Terminated(e.Number);
  Terminated(e.LogFlag);
  Terminated(e.RejectFlag);
  Terminated(e.RingWave);
  Terminated(e.CallerProgram);
  Terminated(e.CallerParameters);
  Terminated(e.Announcement);
  Terminated(e.RecordAnnouncement);
}

bool SameEntry(const NameEntry& a, const NameEntry& b) {
  return !std::strcmp(a.Name, b.Name) && !std::strcmp(a.Number, b.Number) &&
         !std::strcmp(a.LogFlag, b.LogFlag) && !std::strcmp(a.RejectFlag, b.RejectFlag) &&
         !std::strcmp(a.RingWave, b.RingWave) && !std::strcmp(a.CallerProgram, b.CallerProgram) &&
         !std::strcmp(a.CallerParameters, b.CallerParameters) &&
         !std::strcmp(a.Announcement, b.Announcement) &&
         !std::strcmp(a.RecordAnnouncement, b.RecordAnnouncement);
}

void CheckLine(std::string_view line) {
  // An exact-size heap copy: any read past the line leaves the allocation.
  std::unique_ptr<char[]> copy(new char[line.size() ? line.size() : 1]);
  std::memcpy(copy.get(), line.data(), line.size());
  std::string_view exact(copy.get(), line.size());

  CallData first;
  ParseJournalLine(exact, &first);
  CheckCall(first);
  // What DeleteEntry writes back reads back the same, and writing that again changes
  // nothing more.
  CallData second, third;
  ParseJournalLine(FormatJournalEntry(first), &second);
  ParseJournalLine(FormatJournalEntry(second), &third);
  CheckCall(second);
  Check(SameCall(second, third));

  NameEntry entry = ParseEntry(exact);
  CheckEntry(entry);
  Check(SameEntry(ParseEntry(FormatEntry(entry)), entry));
  (void)NamesLinePasses(exact);
}

void CheckLineReader(std::string_view data) {
  std::unique_ptr<LineReader> reader = LineReader::OverMemory(data);
  std::size_t consumed = 0;
  std::string_view line;
  while (reader->ReadLine(&line)) {
    Check(!line.empty() && line.size() <= LineReader::kBufferSize);
    Check(line == data.substr(consumed, line.size()));
    consumed += line.size();
    Check(line.back() == '\n' || consumed == data.size() || line.size() == LineReader::kBufferSize);
    CheckLine(line);
  }
  Check(consumed == data.size());

  reader = LineReader::OverMemory(data);
  consumed = 0;
  std::string whole;
  while (reader->ReadWholeLine(&whole)) {
    Check(whole == data.substr(consumed, whole.size()));
    consumed += whole.size();
    Check(whole.back() == '\n' || consumed == data.size());
    Check(whole.find('\n') == whole.size() - 1 || whole.find('\n') == std::string::npos);
    CheckLine(whole);
  }
  Check(consumed == data.size());
}

// A directory of its own for the names file, removed at exit (plain buffers: they outlive
// every static object).
char gDirectory[64];
char gNamesPath[128];

void RemoveDirectory() {
  ::unlink(gNamesPath);
  ::rmdir(gDirectory);
}

void MakeDirectory() {
  if (gDirectory[0]) return;
  std::strcpy(gDirectory, "/tmp/kalvo-fuzz-names-XXXXXX");
  if (!mkdtemp(gDirectory)) std::abort();
  SetProgramDirectory(std::string(gDirectory) + "/");
  std::snprintf(gNamesPath, sizeof gNamesPath, "%s", Paths().NamesPath.c_str());
  std::atexit(RemoveDirectory);
}

void WriteNamesFile(std::string_view data) {
  int fd = ::open(Paths().NamesPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) std::abort();
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// The numbers of the file's lines, and numbers one longer and one shorter.
std::vector<std::string> Candidates(std::string_view data) {
  std::vector<std::string> numbers = {"0", "01", "0123456789"};
  std::size_t start = 0;
  while (start < data.size() && numbers.size() < 12) {
    std::size_t end = data.find('\n', start);
    std::string_view line = data.substr(start, end == std::string_view::npos ? end : end - start);
    std::string number(line.substr(0, line.find_first_of(std::string_view("|\r\n\0", 4))));
    if (!number.empty()) {
      numbers.push_back(number);
      numbers.push_back(number + "7");
      numbers.push_back(number.substr(0, number.size() - 1));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return numbers;
}

void CheckLookups(std::string_view data) {
  MakeDirectory();
  WriteNamesFile(data);
  for (const std::string& number : Candidates(data)) {
    char scanName[100] = "x", indexName[100] = "x";
    NameEntry scanEntry = NewNameEntry(), indexEntry = NewNameEntry();
    int scan = LookupNameByScan(Paths().NamesPath, number, kOwnCountryCode, scanName,
                                sizeof scanName, &scanEntry);
    int index = LookupName(number, kOwnCountryCode, indexName, &indexEntry);
    Check(scan == index);
    Check(!std::strcmp(scanName, indexName));
    Check(SameEntry(scanEntry, indexEntry));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
  CheckLineReader(bytes);
  CheckLookups(bytes);
  return 0;
}
