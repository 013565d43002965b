#include "shell/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Paths.h"

namespace kalvo {

InstanceLockResult AcquireInstanceLock(const std::string& name, std::string* lockPath,
                                       std::string* problem) {
  std::string dir = UserRuntimeDirectory(problem);
  if (dir.empty()) return InstanceLockResult::Unavailable;
  if (dir.back() != '/') dir += '/';
  const std::string path = dir + name;
  if (lockPath) *lockPath = path;
  // The descriptor stays open (and locked) until the process ends.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (problem) *problem = path + ": " + std::strerror(errno);
    return InstanceLockResult::Unavailable;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? InstanceLockResult::HeldByAnother : InstanceLockResult::Unavailable;
  }
  return InstanceLockResult::Acquired;
}

}  // namespace kalvo
