#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kalvo {

static long gFailAfter = -1;

void SetAtomicWriteFailureAfter(long bytes) { gFailAfter = bytes; }

bool WriteFileAtomically(const std::string& path, std::string_view content, std::string* error) {
  auto fail = [&](const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
    return false;
  };
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return fail("cannot create a temporary file beside " + path, errno);

  // Keep the permissions of the file being replaced; a new file gets 0644 less the umask.
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    fchmod(fd, st.st_mode & 07777);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }

  std::size_t done = 0;
  int err = 0;
  while (done < content.size()) {
    std::size_t chunk = content.size() - done;
    if (gFailAfter >= 0) {
      if (done >= static_cast<std::size_t>(gFailAfter)) {
        err = ENOSPC;
        break;
      }
      chunk = std::min(chunk, static_cast<std::size_t>(gFailAfter) - done);
    }
    ssize_t n = write(fd, content.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    unlink(tmp.c_str());
    return fail("cannot write " + path, err);
  }
  return true;
}

}  // namespace kalvo
