// The error log: one LF, the stamp and the message per entry, appended under an exclusive
// lock so that a second program holding the file makes the entry fail visibly.
#include "base/ErrorLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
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

void WriteErrorLog(const char* format, ...) {
  char message[256];
  va_list args;
  va_start(args, format);
  FormatIntoV(message, sizeof message, format, args);
  va_end(args);

  char stamp[32];
  std::tm local = LocalTime(Services().clock->Now());
  std::size_t stampLength = std::strftime(stamp, sizeof stamp, "\n%d.%m.%Y  %H:%M:%S  ", &local);

  int fd = OpenLocked(Paths().ErrorLogPath);
  if (fd < 0) {
    // String 4001 is the "cannot open file %s" text; the log's own path goes in place of
    // its %s (replaced as text, so a catalogue text is never used as a format here).
    std::string text = HasString(4001) ? TextWithArgument(4001, Paths().ErrorLogPath)
                                       : "Cannot open file " + Paths().ErrorLogPath;
    CopyText(message, text);
    Services().desktop->MessageBox(message, InternalName, BoxIcon::Stop);
    return;
  }
  std::string entry(stamp, stampLength);
  entry += message;
  // One write, so the entry lands whole even if another writer appends between entries.
  (void)WriteAll(fd, entry);
  ::close(fd);
  Services().desktop->SetStatusText(3, "KALVO32.ERR");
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
