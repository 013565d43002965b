// Creating the journal with its header: the start-up runs it after the names-file check.
#include <fcntl.h>
#include <unistd.h>

#include "base/Language.h"
#include "calls/Journal.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Services.h"

namespace kalvo {

namespace {

constexpr std::string_view kHyphenLine =
    "------------------------------------------------------------------------------------------"
    "------------\r\n";
static_assert(kHyphenLine.size() == 104, "102 hyphens and CR LF");

}  // namespace

std::string JournalHeader() {
  char header[256] = {};
  LoadString(4008, header, sizeof header);
  std::string text = header;
  // The column titles are one line; a catalogue text without its line end would merge
  // with the hyphen line and shift every entry by one.
  if (text.empty() || text.back() != '\n') text += "\r\n";
  return text + std::string(kHyphenLine);
}

bool CreateJournal() {
  const std::string& path = Paths().JournalPath;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  std::string error;
  if (!WriteFileAtomically(path, JournalHeader(), &error)) {
    Services().desktop->MessageBox(String(4025), InternalName, BoxIcon::Stop, BoxButtons::Ok);
    return false;
  }
  return true;
}

}  // namespace kalvo
