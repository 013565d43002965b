#include "base/LineReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/ErrorLog.h"

namespace kalvo {

std::unique_ptr<LineReader> LineReader::Open(const std::string& path, bool report) {
  // Non-blocking, so that a FIFO in the file's place cannot hold the program in open().
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // Only a regular file has lines to read: a directory opens here but has none, and a
  // FIFO or a device would block or never end.
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
    errno = EINVAL;
  }
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (fd < 0) {
    if (report) WriteErrorLogText(4001, path);
    return nullptr;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  std::unique_ptr<LineReader> reader(new LineReader);
  reader->fd_ = fd;
  return reader;
}

std::unique_ptr<LineReader> LineReader::OverMemory(std::string_view data) {
  std::unique_ptr<LineReader> reader(new LineReader);
  reader->memory_ = data;
  return reader;
}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Moves the unread rest to the start and fills the free part. False when nothing new
// came in.
bool LineReader::Fill() {
  if (pos_ > 0) {
    std::memmove(buffer_, buffer_ + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  std::size_t room = kBufferSize - end_;
  if (room == 0) return false;
  std::size_t got = 0;
  if (fd_ >= 0) {
    for (;;) {
      ssize_t n = ::read(fd_, buffer_ + end_, room);
      if (n < 0 && errno == EINTR) continue;
      got = n > 0 ? static_cast<std::size_t>(n) : 0;
      break;
    }
  } else {
    got = std::min(room, memory_.size() - memoryPos_);
    std::memcpy(buffer_ + end_, memory_.data() + memoryPos_, got);
    memoryPos_ += got;
  }
  end_ += got;
  return got > 0;
}

bool LineReader::ReadLine(std::string_view* line) {
  const void* lf = std::memchr(buffer_ + pos_, '\n', end_ - pos_);
  if (!lf) {
    Fill();
    lf = std::memchr(buffer_ + pos_, '\n', end_ - pos_);
  }
  std::size_t length;
  if (lf) {
    length = static_cast<std::size_t>(static_cast<const char*>(lf) - (buffer_ + pos_)) + 1;
  } else {
    length = end_ - pos_;
    if (length == 0) return false;
  }
  *line = std::string_view(buffer_ + pos_, length);
  pos_ += length;
  return true;
}

bool LineReader::ReadWholeLine(std::string* line) {
  line->clear();
  std::string_view piece;
  while (ReadLine(&piece)) {
    line->append(piece);
    if (piece.back() == '\n') return true;
  }
  return !line->empty();
}

}  // namespace kalvo
