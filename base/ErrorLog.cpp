// The error log: one LF, the stamp and the message per entry, appended under an exclusive
// lock so that a second program holding the file makes the entry fail visibly.
#include "base/ErrorLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "base/Language.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"

namespace kalvo {

namespace {

// Writes all of `text`; a write interrupted by a signal is resumed.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Opened for appending and locked, or -1 when the file cannot be had for ourselves.
int OpenLocked(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

namespace {

// A burst of one message (a line that keeps failing, a flood of the same protocol
// surprise) is one entry and, when it ends, one entry with its count: the same text again
// within kBurstMs of its last written entry is only counted.
constexpr std::int64_t kBurstMs = 60 * 1000;
struct Burst {
  std::string path;  // the log the burst went to
  std::string message;
  std::int64_t writtenMs = 0;
  unsigned repeats = 0;
};
Burst gBurst;

std::string Stamp() {
  char stamp[32];
  std::tm local = LocalTime(Services().clock->Now());
  std::size_t length = std::strftime(stamp, sizeof stamp, "\n%d.%m.%Y  %H:%M:%S  ", &local);
  return std::string(stamp, length);
}

enum class Written { Ok, NotOpened, Failed };

// Every entry also goes to standard error, one line each, as UTF-8 (under systemd that is
// the journal); the file itself keeps its own form.
void MirrorToStandardError(const std::string& message) {
  std::string line = "kalvo32: " + Cp1252ToUtf8(message);
  for (char& ch : line)
    if (ch == '\n' || ch == '\r') ch = ' ';
  line += '\n';
  [[maybe_unused]] const bool written = WriteAll(STDERR_FILENO, line);
}

// Appends one entry. A write that fails (a full disk) is taken back, so no half entry
// stays, and the entry goes to standard error instead.
Written AppendLogEntry(const std::string& message) {
  int fd = OpenLocked(Paths().ErrorLogPath);
  if (fd < 0) return Written::NotOpened;
  const std::string entry = Stamp() + message;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  // One write, so the entry lands whole even if another writer appends between entries.
  const bool ok = WriteAll(fd, entry);
  if (!ok && size >= 0 && ::ftruncate(fd, size) != 0) {
    // Nothing more to do: the entry is reported on standard error below.
  }
  ::close(fd);
  if (ok) {
    MirrorToStandardError(message);
    return Written::Ok;
  }
  std::fprintf(stderr, "%s: %s\n", Paths().ErrorLogPath.c_str(), entry.c_str() + 1);
  return Written::Failed;
}

void ShowWritten(Written written) {
  if (written == Written::Ok) Services().desktop->SetStatusText(3, "KALVO32.ERR");
  // The status bar must not point at a log that does not hold the entry.
  if (written == Written::Failed) Services().desktop->SetStatusText(3, kErrorLogFullText);
}

}  // namespace

void WriteErrorLog(const char* format, ...) {
  char message[256];
  va_list args;
  va_start(args, format);
  FormatIntoV(message, sizeof message, format, args);
  va_end(args);

  const std::int64_t now = Services().clock->MonotonicMs();
  if (gBurst.path != Paths().ErrorLogPath) gBurst = Burst();
  if (!gBurst.message.empty() && gBurst.message == message && now - gBurst.writtenMs < kBurstMs) {
    ++gBurst.repeats;
    return;
  }
  if (gBurst.repeats > 0) {
    ShowWritten(
        AppendLogEntry(Format("%s ... repeated %u times", gBurst.message.c_str(), gBurst.repeats)));
    gBurst.repeats = 0;
  }

  const Written written = AppendLogEntry(message);
  if (written == Written::NotOpened) {
    gBurst = Burst();
    // String 4001 is the "cannot open file %s" text; the log's own path goes in place of
    // its %s (replaced as text, so a catalogue text is never used as a format here).
    std::string text = HasString(4001) ? TextWithArgument(4001, Paths().ErrorLogPath)
                                       : "Cannot open file " + Paths().ErrorLogPath;
    CopyText(message, text);
    Services().desktop->MessageBox(message, InternalName, BoxIcon::Stop);
    return;
  }
  gBurst.path = Paths().ErrorLogPath;
  gBurst.message = message;
  gBurst.writtenMs = now;
  ShowWritten(written);
}

void FlushErrorLogRepeats() {
  if (gBurst.repeats == 0 || gBurst.path != Paths().ErrorLogPath) return;
  ShowWritten(
      AppendLogEntry(Format("%s ... repeated %u times", gBurst.message.c_str(), gBurst.repeats)));
  gBurst.repeats = 0;
}

void ResetErrorLogBurst() {
  gBurst = Burst();
}

void ShowSystemError(int line, const char* module) {
  int error = errno;
  std::string caption = Format("Generic, Line=%d, File=%s", line, module ? module : "");
  Services().desktop->MessageBox(std::strerror(error), caption, BoxIcon::Exclamation);
}

void WriteErrorLogText(unsigned textId, const std::string& argument) {
  WriteErrorLog("%s", TextWithArgument(textId, argument).c_str());
}

}  // namespace kalvo
