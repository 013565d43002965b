/*
 * Builds the endpoints of the DDE transport on Linux: paths and listening sockets for the per-user
 * Unix-domain socket, the share's TCP listener, and outgoing connections, each giving an fd or -1
 * with a reason in *error. Incoming peers are checked after accept. Local ones are checked by
 * their credentials. TCP ones are checked by address against an allow list read once from the
 * environment, and loopback TCP ones also by the uid that owns their socket in /proc/net/tcp or
 * /proc/net/tcp6. Addresses of both families are compared in one 16-byte IPv6 form, with IPv4 as
 * ::ffff:a.b.c.d, which ParseOneRange, AddressOf and AddressInRanges all share.
 */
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
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ErrorLog.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace kalvo {
namespace {

// Reads errno when called, so it must run before any other call such as close can overwrite it;
// ConnectTcp copies SO_ERROR into errno first for this reason.
std::string Errno(const char* what) {
  return Format("%s: %s", what, std::strerror(errno));
}

bool MakeNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The terminating NUL is copied too, so the path must be strictly shorter than sun_path; a path of
// exactly that length is refused rather than left unterminated.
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

}  // namespace

// Text after the number ("47019x"), a value outside 0..65535 ("70000") or an empty value falls
// back to the default; "0" is kept and lets the system choose.
std::uint16_t NetDdePort() {
  const char* v = std::getenv("KALVO_DDE_PORT");
  if (v && *v) {
    char* end = nullptr;
    long port = std::strtol(v, &end, 10);
    if (*end == '\0' && port >= 0 && port <= 65535) return static_cast<std::uint16_t>(port);
  }
  return kNetDdeDefaultPort;
}

// An unset variable gives "", which ListenTcp takes as every interface.
std::string NetDdeBindAddress() {
  const char* v = std::getenv("KALVO_DDE_BIND");
  return v ? v : "";
}

std::string DdeLocalSocketPath(std::string* error) {
  std::string base = UserRuntimeDirectory(error);
  if (base.empty()) return "";
  // Inside $XDG_RUNTIME_DIR the socket gets a private directory of its own; the fallback
  // directory is private already.
  if (base != FallbackRuntimeDirectory()) {
    base += "/kalvo32";
    if (!MakePrivateDirectory(base, error)) return "";
  }
  return base + "/dde.sock";
}

std::string DdeServiceSocketPath(const std::string& service, std::string* error) {
  const std::string callData = DdeLocalSocketPath(error);
  if (callData.empty()) return "";
  // Keeps everything up to and including the last slash, so ".../kalvo32/dde.sock" with service
  // "Name" becomes ".../kalvo32/dde-Name.sock" in the same private directory.
  return callData.substr(0, callData.rfind('/') + 1) + "dde-" + service + ".sock";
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
  // lstat does not follow a symbolic link, so a link at the path counts as no socket and is
  // refused rather than removed.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = path + " exists and is no socket";
      ::close(fd);
      return -1;
    }
    std::string ignored;
    // A connect that succeeds proves a live server; one that fails marks the file as a stale
    // leftover, which is unlinked so bind can create it again.
    int probe = ConnectLocal(path, &ignored);
    if (probe >= 0) {
      ::close(probe);
      ::close(fd);
      *error = "a DDE server already runs on " + path;
      return -1;
    }
    ::unlink(path.c_str());
  }
  // The 0177 umask makes bind create the socket file with mode 0600 from the start, so no other
  // user can connect before chmod runs; the old mask is restored at once because umask is
  // process-wide.
  mode_t old = ::umask(0177);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  // Errno is built before close so it reports the failing bind, chmod or listen.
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
    // IPv4 is tried first; a string that parses as neither family is refused before any socket is
    // made.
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
  // SO_REUSEADDR lets a restarted server bind the port while old connections still linger in
  // TIME_WAIT.
  int one = 1, zero = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // With IPV6_V6ONLY cleared the IPv6 socket accepts IPv4 peers as well, which then appear as
  // ::ffff: addresses to AddressOf.
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 64) != 0) {
    *error = Errno(Format("cannot listen on TCP port %u", static_cast<unsigned>(port)).c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

// For a listener bound to port 0 this reports the port the system chose; a Unix-domain socket or a
// failed getsockname gives 0.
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
  // Unlike the other sockets here it is created blocking, and MakeNonBlocking runs only after
  // connect; a failure of either closes it.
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

// Tries the addresses in getaddrinfo order until one connects. *error keeps the reason of the last
// failure and may still hold an earlier address's reason when a later one succeeds.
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
    // TCP_NODELAY sends small frames at once instead of holding them back to coalesce; keepalive
    // is set before connect so it covers the connection from the start.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SetKeepAlive(fd);
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        *error = Errno(host.c_str());
        ::close(fd);
        fd = -1;
        continue;
      }
      if (timeoutMs == 0) break;  // completes, or fails, while the caller goes on
      // Writability marks the end of the connect attempt either way, and SO_ERROR then tells
      // which. For example, timeoutMs 3000 with no answer gives n == 0, which becomes ETIMEDOUT,
      // and the next address is tried; a negative timeoutMs waits without limit, as poll does.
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
        // errno takes the connection's own failure, such as ECONNREFUSED, so Errno reports that
        // instead of the last call's result.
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

// Retries only on EINTR; with nothing pending the non-blocking listener makes accept4 fail with
// EAGAIN, and -1 is returned with errno left for the caller.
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
  // SO_PEERCRED gives the peer's credentials from when it connected; if they cannot be read the
  // peer counts as another user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

namespace {

bool ParseOneRange(std::string entry, NetworkRange* range) {
  int bits = -1;
  std::string::size_type slash = entry.find('/');
  if (slash != std::string::npos) {
    std::string digits = entry.substr(slash + 1);
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    bits = std::stoi(digits);
    entry.resize(slash);
  }
  in_addr v4{};
  in6_addr v6{};
  if (::inet_pton(AF_INET, entry.c_str(), &v4) == 1) {
    if (bits > 32) return false;
    std::memset(range->address, 0, 10);
    range->address[10] = range->address[11] = 0xFF;
    std::memcpy(range->address + 12, &v4, 4);
    range->prefixBits = 96 + (bits < 0 ? 32 : bits);
    return true;
  }
  if (::inet_pton(AF_INET6, entry.c_str(), &v6) == 1) {
    if (bits > 128) return false;
    std::memcpy(range->address, &v6, 16);
    range->prefixBits = bits < 0 ? 128 : bits;
    return true;
  }
  return false;
}

// Used when KALVO_DDE_ALLOW is unset or empty, and as the fallback in PeerMayUseShare when it does
// not parse.
const char kDefaultShareAllow[] =
    "127.0.0.0/8,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16,169.254.0.0/16,::1,fc00::/7,fe80::/10";

}  // namespace

// Splits on commas, trims spaces and tabs and skips empty entries, so "a,,b," yields two. An empty
// text yields no ranges with any false, which AddressInRanges matches against nothing. "any" sets
// the flag alongside any ranges listed. A bad entry stops the parse at once, leaving the ranges
// read before it in *ranges.
bool ParseNetworkRanges(const std::string& text, std::vector<NetworkRange>* ranges, bool* any,
                        std::string* error) {
  ranges->clear();
  *any = false;
  std::string::size_type start = 0;
  // `<=` lets the final entry after the last comma, or the whole text when it has none, still be
  // read; start passes the size only after that entry.
  while (start <= text.size()) {
    std::string::size_type comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string entry = text.substr(start, comma - start);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.erase(0, 1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.pop_back();
    if (entry == "any") {
      *any = true;
    } else if (!entry.empty()) {
      NetworkRange range{};
      if (!ParseOneRange(entry, &range)) {
        if (error) *error = entry;
        return false;
      }
      ranges->push_back(range);
    }
    start = comma + 1;
  }
  return true;
}

bool AddressInRanges(const unsigned char* address, const std::vector<NetworkRange>& ranges) {
  for (const NetworkRange& r : ranges) {
    int full = r.prefixBits / 8;
    int rest = r.prefixBits % 8;
    if (std::memcmp(address, r.address, static_cast<std::size_t>(full)) != 0) continue;
    if (rest != 0) {
      unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
      if ((address[full] & mask) != (r.address[full] & mask)) continue;
    }
    return true;
  }
  return false;
}

namespace {

// Puts IPv4 into the same ::ffff: form that ParseOneRange gives IPv4 ranges, so both compare byte
// for byte; any other family gives false.
bool AddressOf(const sockaddr_storage& ss, unsigned char* address, unsigned* port) {
  std::memset(address, 0, 16);
  if (ss.ss_family == AF_INET) {
    address[10] = address[11] = 0xFF;
    std::memcpy(address + 12, &reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr, 4);
    *port = ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
    return true;
  }
  if (ss.ss_family == AF_INET6) {
    std::memcpy(address, &reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_addr, 16);
    *port = ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port);
    return true;
  }
  return false;
}

bool IsMappedV4(const unsigned char* a) {
  static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(a, prefix, 12) == 0;
}

// The "address:port" columns of /proc/net/tcp6 and (for IPv4) /proc/net/tcp: the address
// as 32-bit words in the kernel's byte order, each as eight hex digits.
std::string ProcAddress(const unsigned char* address, std::size_t words, unsigned port) {
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint32_t word;
    std::memcpy(&word, address + 4 * i, 4);
    out += Format("%08X", word);
  }
  return out + Format(":%04X", port);
}

// The uid column of the table's line whose local address is `local` and remote address
// `remote`.
bool FindSocketOwner(const char* table, const std::string& local, const std::string& remote,
                     unsigned* uid) {
  // The "e" in the mode makes the stream close-on-exec.
  FILE* f = std::fopen(table, "re");
  if (!f) return false;
  char line[512];
  bool found = false;
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
  while (!found && std::fgets(line, sizeof line, f)) {
    char l[64], r[64];
    unsigned owner = 0;
    // The header line has no number in the uid field, so sscanf matches fewer than three items and
    // the line is skipped.
    if (std::sscanf(line, " %*s %63s %63s %*s %*s %*s %*s %u", l, r, &owner) != 3) continue;
    if (local == l && remote == r) {
      *uid = owner;
      found = true;
    }
  }
  std::fclose(f);
  return found;
}

}  // namespace

void SetKeepAlive(int fd) {
  int on = 1, idle = kKeepAliveIdleS, interval = kKeepAliveIntervalS, count = kKeepAliveCount;
  // For tests that cannot wait a minute: "IDLE,INTERVAL,COUNT" in seconds.
  if (const char* v = std::getenv("KALVO_DDE_KEEPALIVE")) {
    int i = 0, n = 0, c = 0;
    if (std::sscanf(v, "%d,%d,%d", &i, &n, &c) == 3 && i > 0 && n > 0 && c > 0) {
      idle = i;
      interval = n;
      count = c;
    }
  }
  // With the constants, 20 + 10 * 3 = 50 s gives 50000 ms, under the 60000 cap. "1,1,1" gives 2000
  // ms, and "100,10,5" (150 s) is capped at 60000. A value that is not three positive numbers is
  // ignored.
  unsigned timeout = static_cast<unsigned>(idle + interval * count) * 1000u;
  if (timeout > kUserTimeoutMs) timeout = kUserTimeoutMs;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
}

bool IsLoopbackAddress(const unsigned char* address) {
  static const unsigned char v6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(address, v6Loopback, 16) == 0 || (IsMappedV4(address) && address[12] == 127);
}

bool PeerAddress(int fd, unsigned char* address) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  unsigned port = 0;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0 &&
         AddressOf(ss, address, &port);
}

bool LoopbackPeerUid(int fd, unsigned* uid) {
  sockaddr_storage peer{}, self{};
  socklen_t peerLen = sizeof peer, selfLen = sizeof self;
  // Both addresses come from this socket and are looked up swapped, because the peer's own row
  // lists them the other way round; if either name cannot be read, no uid is reported.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLen) != 0)
    return false;
  unsigned char peerAddress[16], selfAddress[16];
  unsigned peerPort = 0, selfPort = 0;
  if (!AddressOf(peer, peerAddress, &peerPort) || !AddressOf(self, selfAddress, &selfPort))
    return false;
  // The peer's socket has our peer address as its local one and ours as its remote one.
  // An IPv4 peer is in the IPv4 table; one of a dual-stack socket in the IPv6 table.
  if (IsMappedV4(peerAddress) && IsMappedV4(selfAddress) &&
      FindSocketOwner("/proc/net/tcp", ProcAddress(peerAddress + 12, 1, peerPort),
                      ProcAddress(selfAddress + 12, 1, selfPort), uid))
    return true;
  return FindSocketOwner("/proc/net/tcp6", ProcAddress(peerAddress, 4, peerPort),
                         ProcAddress(selfAddress, 4, selfPort), uid);
}

// A loopback peer must pass both checks: the uid test, and the allow list, which holds 127/8 and
// ::1 by default but may lack them in a configured list. "any" admits every address, yet a
// loopback peer must still be this user.
bool PeerMayUseShare(int fd) {
  unsigned char address[16] = {};
  if (!PeerAddress(fd, address)) return false;
  if (IsLoopbackAddress(address)) {
    // From this computer: only this user's own processes. A socket not found in the
    // tables is refused as well.
    unsigned uid = 0;
    if (!LoopbackPeerUid(fd, &uid) || uid != ::getuid()) return false;
  }
  // The list comes from the environment, which does not change while the program runs.
  struct Allowed {
    std::vector<NetworkRange> ranges;
    bool any = false;
  };
  static const Allowed allowed = [] {
    Allowed a;
    const char* configured = std::getenv("KALVO_DDE_ALLOW");
    std::string bad;
    // ParseNetworkRanges clears its output first, so the fallback parse replaces the partial list
    // the bad one left behind.
    if (!ParseNetworkRanges(configured && *configured ? configured : kDefaultShareAllow, &a.ranges,
                            &a.any, &bad)) {
      // A mistyped list opens nothing beyond the default.
      WriteErrorLog(
          "DDE: KALVO_DDE_ALLOW entry \"%s\" is no address or network; the share "
          "admits the local networks only",
          bad.c_str());
      (void)ParseNetworkRanges(kDefaultShareAllow, &a.ranges, &a.any, &bad);
    }
    return a;
  }();
  return allowed.any || AddressInRanges(address, allowed.ranges);
}

// Negative values are ignored, so the -1 results above can be passed without a check.
void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace kalvo
