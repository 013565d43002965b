#include "calls/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "base/ErrorLog.h"
#include "base/Language.h"
#include "base/LineReader.h"
#include "base/Trim.h"
#include "calls/IncomingCall.h"
#include "names/NamesDatabase.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

namespace {

void JournalBox() {
  Services().desktop->MessageBox(String(4025), InternalName, BoxIcon::Stop, BoxButtons::Ok);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool IsPlainMessageFileName(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\") == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

bool IsMessageFileName(std::string_view name) {
  constexpr std::string_view kExtension = ".wav";
  if (name.size() != 12 + kExtension.size()) return false;
  for (std::size_t i = 0; i < 12; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  // The extension in any case: files copied from other systems may carry ".WAV".
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    char c = name[12 + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

std::string FormatJournalEntry(const CallData& call) {
  auto field = [](const char* text, std::size_t size) {
    return BlankControlCharacters(std::string_view(text, strnlen(text, size)));
  };
  const std::string messageFile = BlankControlCharacters(FileNamePart(
      std::string_view(call.MessageFile, strnlen(call.MessageFile, sizeof call.MessageFile))));
  return Format("%s  %s\t%-35s\t%-35s\t%s\t%s\r\n", field(call.Date, sizeof call.Date).c_str(),
                field(call.Time, sizeof call.Time).c_str(),
                field(call.Called, sizeof call.Called).c_str(),
                field(call.CallerNumber, sizeof call.CallerNumber).c_str(),
                field(call.Type, sizeof call.Type).c_str(), messageFile.c_str());
}

void AppendEntry(const CallData& call) {
  const std::string& path = Paths().JournalPath;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    WriteErrorLogText(4025);
    return;
  }
  struct stat st {};
  bool sized = fstat(fd, &st) == 0;
  if (!WriteAll(fd, FormatJournalEntry(call))) {
    // A half line would join the next entry; take it back.
    if (sized && ftruncate(fd, st.st_size) != 0) {
      // Nothing more can be done; the error below reports the failed entry.
    }
    WriteErrorLogText(4025);
  }
  ::close(fd);
}

void ParseJournalLine(std::string_view line, CallData* call) {
  ClearCallData(*call);
  // The line ends at its CR or LF (or a NUL byte); every TAB before it counts as "|".
  std::string text;
  text.reserve(line.size());
  for (char c : line) {
    if (c == '\r' || c == '\n' || c == '\0') break;
    text += c == '\t' ? '|' : c;
  }
  std::string_view rest(text);
  auto take = [&rest](char stop, bool* endedAtStop) {
    std::size_t end = rest.find(stop);
    std::string_view field = rest.substr(0, end);
    if (endedAtStop) *endedAtStop = end != std::string_view::npos;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return field;
  };
  CopyText(call->Date, TrimField(take(' ', nullptr)));
  CopyText(call->Time, TrimField(take('|', nullptr)));
  CopyText(call->Called, TrimField(take('|', nullptr)));
  CopyText(call->CallerNumber, TrimField(take('|', nullptr)));
  bool typeEndedAtBar = false;
  CopyText(call->Type, TrimField(take('|', &typeEndedAtBar)));
  if (typeEndedAtBar) CopyText(call->MessageFile, rest);
  // A journal written before values from outside were made safe may still hold control
  // characters (terminal escapes): they go no further than this line.
  for (char* field :
       {call->Date, call->Time, call->Called, call->CallerNumber, call->Type, call->MessageFile})
    BlankControlCharactersInPlace(field);
  std::to_chars(call->CIPValue, call->CIPValue + sizeof call->CIPValue - 1,
                CipOfServiceText(call->Type));
  CopyText(call->CallerName, call->CallerNumber);
}

void LoadJournalEntries(int readLog, int ownCountryCode,
                        const std::function<void(const CallData&)>& consumer) {
  if (readLog == 0) return;
  const std::string& path = Paths().JournalPath;
  std::unique_ptr<LineReader> reader = LineReader::Open(path, true);
  if (!reader) return;
  // One pass: after the two header lines, every entry (ReadLog -1) or the last ReadLog.
  std::string line;
  for (int i = 0; i < 2; ++i)
    if (!reader->ReadWholeLine(&line)) return;
  CallData call;
  // One look at the names file for the whole load, not one per line.
  NamesLookupBatch batch;
  auto deliver = [&](const std::string& entry) {
    ParseJournalLine(entry, &call);
    LookupName(call.CallerNumber, ownCountryCode, call.CallerName, nullptr);
    if (consumer) consumer(call);
  };
  if (readLog < 0) {
    while (reader->ReadWholeLine(&line)) deliver(line);
    return;
  }
  std::deque<std::string> last;
  while (reader->ReadWholeLine(&line)) {
    if (last.size() == static_cast<std::size_t>(readLog)) {
      std::string reused = std::move(last.front());
      last.pop_front();
      reused.swap(line);
      last.push_back(std::move(reused));
    } else {
      last.push_back(line);
    }
  }
  for (const std::string& entry : last) deliver(entry);
}

int DeleteEntry(const CallData& record) {
  const std::string& path = Paths().JournalPath;
  std::unique_ptr<LineReader> reader = LineReader::Open(path, true);
  if (!reader) return -1;
  std::string content;
  std::string line;
  for (int i = 0; i < 2; ++i) {
    if (!reader->ReadWholeLine(&line)) return -1;
    content += line;
  }
  bool dropped = false;
  CallData parsed;
  while (reader->ReadWholeLine(&line)) {
    ParseJournalLine(line, &parsed);
    if (std::strcmp(parsed.Date, record.Date) == 0 && std::strcmp(parsed.Time, record.Time) == 0) {
      dropped = true;
      continue;
    }
    // Every other line stays exactly as it was: a blank line, a long text or a line
    // written by another program is none of this deletion's business.
    content += line;
  }
  reader.reset();
  std::string error;
  if (!WriteFileAtomically(path, content, &error)) {
    JournalBox();
    return -1;
  }
  // The message goes only once its journal line is gone for good, only from the program
  // directory and only when it is named as a message: the name comes from a file that
  // anyone may have edited.
  std::string_view messageFile(record.MessageFile,
                               strnlen(record.MessageFile, sizeof record.MessageFile));
  if (dropped && IsMessageFileName(messageFile)) {
    std::string messagePath = Paths().ProgramDirectory + std::string(messageFile);
    ::unlink(messagePath.c_str());
  }
  return 0;
}

bool ClearJournal() {
  int answer = Services().desktop->MessageBox(String(4026), InternalName, BoxIcon::Question,
                                              BoxButtons::YesNo);
  if (answer != kIdYes) return false;
  // One replacement instead of deleting and creating anew: the journal is never missing.
  std::string error;
  if (!WriteFileAtomically(Paths().JournalPath, JournalHeader(), &error)) {
    JournalBox();
    return false;
  }
  return true;
}

namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

void OpenJournalInEditor() {
  const std::string& path = Paths().JournalPath;
  if (Services().launcher->OpenWithDesktop(path)) return;
  // The desktop could not be asked: the first graphical text editor that is installed.
  static const char* const kEditors[] = {"gnome-text-editor", "gedit", "kate",  "kwrite",
                                         "mousepad",          "xed",   "pluma", "featherpad",
                                         "leafpad",           "xedit"};
  for (const char* editor : kEditors) {
    if (OnPath(editor)) {
      std::string error;
      if (Services().launcher->StartDetached({editor, path}, &error)) return;
    }
  }
  WriteErrorLogText(4001, path);
}

}  // namespace kalvo
