#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kalvo {

static long gFailAfter = -1;

void SetAtomicWriteFailureAfter(long bytes) {
  gFailAfter = bytes;
}

bool WriteFileAtomically(const std::string& givenPath, std::string_view content, std::string* error,
                         unsigned modeLimit) {
  // A file reached through a symbolic link is replaced where it really lives, so the link
  // stays a link.
  std::string path = givenPath;
  if (char* real = realpath(givenPath.c_str(), nullptr)) {
    path = real;
    free(real);
  }
  auto fail = [&](const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
    return false;
  };
  // A file the user has made read-only is not replaced: the rename would succeed in a
  // writable directory, but the user asked for the file to stay as it is. (Tested on the
  // mode bits, as the superuser passes every access check.)
  struct stat old;
  if (stat(path.c_str(), &old) == 0 &&
      ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0))
    return fail("cannot write " + path, EACCES);
  std::string tmp = path + kTemporarySuffix + "XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return fail("cannot create a temporary file beside " + path, errno);

  // Keep the permissions of the file being replaced; a new file gets 0666 less the umask.
  // Either within the caller's limit. mkstemp made the file 0600, so the contents are
  // never readable by others before the mode is set.
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    fchmod(fd, st.st_mode & 07777 & modeLimit);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask & modeLimit);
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
  // Make the rename itself durable.
  std::string::size_type slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

void RemoveStaleTemporaryFiles(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string prefix =
      path.substr(slash == std::string::npos ? 0 : slash + 1) + kTemporarySuffix;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // Exactly the names mkstemp gave: the prefix and six characters.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st;
    const std::string full = (slash == std::string::npos ? "" : dir) + name;
    if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
      unlink(full.c_str());
  }
  closedir(d);
}

}  // namespace kalvo
