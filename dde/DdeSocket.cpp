#include "dde/DdeSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Text.h"

namespace kalvo {
namespace {

std::string Errno(const char* what) { return Format("%s: %s", what, std::strerror(errno)); }

bool MakeNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool FillLocalAddress(const std::string& path, sockaddr_un* addr, std::string* error) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) {
    *error = "socket path too long: " + path;
    return false;
  }
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Creates `dir` with mode 0700 unless it exists, then checks it is ours and private.
bool PrivateDirectory(const std::string& dir, std::string* error) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = Errno(("cannot create " + dir).c_str());
    return false;
  }
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) {
    *error = Errno(dir.c_str());
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
    *error = dir + " is not a private directory of this user";
    return false;
  }
  return true;
}

}  // namespace

std::uint16_t NetDdePort() {
  const char* v = std::getenv("KALVO_DDE_PORT");
  if (v && *v) {
    char* end = nullptr;
    long port = std::strtol(v, &end, 10);
    if (*end == '\0' && port >= 0 && port <= 65535) return static_cast<std::uint16_t>(port);
  }
  return kNetDdeDefaultPort;
}

std::string NetDdeBindAddress() {
  const char* v = std::getenv("KALVO_DDE_BIND");
  return v ? v : "";
}

std::string DdeLocalSocketPath(std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base;
  if (runtime && *runtime == '/') {
    base = runtime;
    if (base.back() != '/') base += '/';
    base += "kalvo32";
  } else {
    base = Format("/tmp/kalvo32-%u", static_cast<unsigned>(::getuid()));
  }
  if (!PrivateDirectory(base, error)) return "";
  return base + "/dde.sock";
}

int ListenLocal(const std::string& path, std::string* error) {
  sockaddr_un addr;
  if (!FillLocalAddress(path, &addr, error)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Errno("socket");
    return -1;
  }
  // Remove a socket nobody answers on any more; never another kind of file.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = path + " exists and is no socket";
      ::close(fd);
      return -1;
    }
    std::string ignored;
    int probe = ConnectLocal(path, &ignored);
    if (probe >= 0) {
      ::close(probe);
      ::close(fd);
      *error = "a DDE server already runs on " + path;
      return -1;
    }
    ::unlink(path.c_str());
  }
  mode_t old = ::umask(0177);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (rc != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
    *error = Errno(("cannot listen on " + path).c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

int ListenTcp(const std::string& address, std::uint16_t port, std::string* error) {
  // Every interface: one dual-stack IPv6 socket, else IPv4 alone.
  sockaddr_storage ss{};
  socklen_t len = 0;
  int family = AF_INET6;
  if (address.empty()) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
    a6->sin6_family = AF_INET6;
    a6->sin6_addr = in6addr_any;
    a6->sin6_port = htons(port);
    len = sizeof *a6;
  } else {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
    auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
    if (::inet_pton(AF_INET, address.c_str(), &a4->sin_addr) == 1) {
      a4->sin_family = AF_INET;
      a4->sin_port = htons(port);
      family = AF_INET;
      len = sizeof *a4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &a6->sin6_addr) == 1) {
      a6->sin6_family = AF_INET6;
      a6->sin6_port = htons(port);
      len = sizeof *a6;
    } else {
      *error = "bad listen address: " + address;
      return -1;
    }
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 && address.empty()) {
    // No IPv6 on this machine.
    auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
    ss = {};
    a4->sin_family = AF_INET;
    a4->sin_addr.s_addr = htonl(INADDR_ANY);
    a4->sin_port = htons(port);
    len = sizeof *a4;
    family = AF_INET;
    fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  }
  if (fd < 0) {
    *error = Errno("socket");
    return -1;
  }
  int one = 1, zero = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 64) != 0) {
    *error = Errno(Format("cannot listen on TCP port %u", static_cast<unsigned>(port)).c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t BoundPort(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return 0;
}

int ConnectLocal(const std::string& path, std::string* error) {
  sockaddr_un addr;
  if (!FillLocalAddress(path, &addr, error)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Errno("socket");
    return -1;
  }
  // A local connect completes at once or fails at once.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !MakeNonBlocking(fd)) {
    *error = Errno(path.c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

int ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    *error = host + ": " + ::gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      *error = Errno("socket");
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        *error = Errno(host.c_str());
        ::close(fd);
        fd = -1;
        continue;
      }
      if (timeoutMs == 0) break;  // completes, or fails, while the caller goes on
      pollfd p{fd, POLLOUT, 0};
      int n;
      do {
        n = ::poll(&p, 1, timeoutMs);
      } while (n < 0 && errno == EINTR);
      int soError = 0;
      socklen_t len = sizeof soError;
      if (n <= 0) {
        soError = n == 0 ? ETIMEDOUT : errno;
      } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
        soError = errno;
      }
      if (soError != 0) {
        errno = soError;
        *error = Errno(host.c_str());
        ::close(fd);
        fd = -1;
        continue;
      }
    }
  }
  ::freeaddrinfo(list);
  return fd;
}

int AcceptConnection(int listenFd) {
  int fd;
  do {
    fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool PeerIsThisUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace kalvo
