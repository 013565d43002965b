#include "shell/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kalvo {

InstanceLockResult AcquireInstanceLock(const std::string& name, std::string* lockPath) {
  std::string dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    dir = runtime;
  } else {
    dir = "/tmp/kalvo-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return InstanceLockResult::Unavailable;
    struct stat st;
    // Someone else's directory of that name must not hold our lock.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
      return InstanceLockResult::Unavailable;
  }
  if (dir.back() != '/') dir += '/';
  const std::string path = dir + name;
  if (lockPath) *lockPath = path;
  // The descriptor stays open (and locked) until the process ends.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return InstanceLockResult::Unavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? InstanceLockResult::HeldByAnother : InstanceLockResult::Unavailable;
  }
  return InstanceLockResult::Acquired;
}

}  // namespace kalvo
