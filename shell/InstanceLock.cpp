/*
 * Keeps one instance per user and lets a second start bring it forward. AcquireInstanceLock takes
 * a non-blocking flock on a file in the user's runtime directory; the holder then calls
 * ListenForActivation, whose socket, accepted clients and callback live in file-level globals
 * served through Io() watchers, with Accept taking connections and ReadRequest reading one short
 * request before closing. A start that finds the lock held calls RequestActivation;
 * StopListeningForActivation undoes the listening.
 */
#include "shell/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/IoWatcher.h"
#include "platform/Paths.h"

namespace kalvo {

InstanceLockResult AcquireInstanceLock(const std::string& name, std::string* lockPath,
                                       std::string* problem) {
  std::string dir = UserRuntimeDirectory(problem);
  if (dir.empty()) return InstanceLockResult::Unavailable;
  if (dir.back() != '/') dir += '/';
  const std::string path = dir + name;
  // *lockPath is filled before the open, so it names the file even when the result is Unavailable.
  if (lockPath) *lockPath = path;
  // The descriptor stays open (and locked) until the process ends.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (problem) *problem = path + ": " + std::strerror(errno);
    return InstanceLockResult::Unavailable;
  }
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; any other failure
  // counts as Unavailable.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? InstanceLockResult::HeldByAnother : InstanceLockResult::Unavailable;
  }
  return InstanceLockResult::Acquired;
}

namespace {

// Shared by the functions below: the listening socket (-1 when not listening), accepted
// connections still awaiting their request, and the callback for a request.
int gListenFd = -1;
std::set<int> gClients;
std::function<void()> gOnShow;

bool SocketAddress(const std::string& name, sockaddr_un* address, std::string* problem) {
  std::string dir = UserRuntimeDirectory(problem);
  if (dir.empty()) return false;
  if (dir.back() != '/') dir += '/';
  const std::string path = dir + name + ".activate";
  *address = {};
  address->sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so the path has to be strictly shorter than it.
  if (path.size() >= sizeof address->sun_path) {
    if (problem) *problem = path + ": path too long";
    return false;
  }
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

void CloseClient(int fd) {
  // The watch is removed before the descriptor is closed, so no watch remains on a number the
  // kernel may hand out again.
  Io().Unwatch(fd);
  ::close(fd);
  gClients.erase(fd);
}

// A request is one short line; anything else, or a peer of another user, is dropped.
void ReadRequest(int fd) {
  char buffer[16];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  // EAGAIN and EINTR leave the connection watched for another try; any other outcome, including
  // end of file, closes it after this single read.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  ucred peer{};
  socklen_t length = sizeof peer;
  const bool ours =
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
  const bool show = ours && n >= 4 && std::memcmp(buffer, "show", 4) == 0;
  CloseClient(fd);
  // The callback runs after the connection is gone, so it sees a client set without this one.
  if (show && gOnShow) gOnShow();
}

void Accept() {
  for (;;) {
    // Accepts until accept4 fails, which on this non-blocking socket ends the loop once the
    // backlog is empty.
    const int fd = ::accept4(gListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // A handful of waiting requests is plenty; more are not read.
    if (gClients.size() >= 8) {
      ::close(fd);
      continue;
    }
    gClients.insert(fd);
    Io().Watch(fd, IoWatcher::kReadable, [fd](unsigned) { ReadRequest(fd); });
  }
}

}  // namespace

bool ListenForActivation(const std::string& name, std::function<void()> onShow,
                         std::string* problem) {
  // Calling it again replaces the earlier socket and callback.
  StopListeningForActivation();
  sockaddr_un address{};
  if (!SocketAddress(name, &address, problem)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (problem) *problem = std::strerror(errno);
    return false;
  }
  ::unlink(address.sun_path);  // left by an instance that ended without removing it
  // The tighter umask applies only around bind, so the socket file gets no group or other access;
  // the old mask is restored whatever bind returned.
  const mode_t old = ::umask(077);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(old);
  if (!bound || ::listen(fd, 8) != 0) {
    if (problem) *problem = std::string(address.sun_path) + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  gListenFd = fd;
  gOnShow = std::move(onShow);
  Io().Watch(fd, IoWatcher::kReadable, [](unsigned) { Accept(); });
  return true;
}

void StopListeningForActivation() {
  while (!gClients.empty()) CloseClient(*gClients.begin());
  if (gListenFd < 0) return;
  Io().Unwatch(gListenFd);
  sockaddr_un address{};
  socklen_t length = sizeof address;
  // The path is read back from the socket itself, and a file is removed only for a socket bound to
  // a non-empty path.
  if (::getsockname(gListenFd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
      address.sun_path[0] != '\0')
    ::unlink(address.sun_path);
  ::close(gListenFd);
  gListenFd = -1;
  gOnShow = nullptr;
}

bool RequestActivation(const std::string& name) {
  sockaddr_un address{};
  if (!SocketAddress(name, &address, nullptr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A Unix stream connect completes at once or fails (a full backlog: EAGAIN).
  const bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::send(fd, "show\n", 5, MSG_NOSIGNAL) == 5;
  ::close(fd);
  return sent;
}

}  // namespace kalvo
