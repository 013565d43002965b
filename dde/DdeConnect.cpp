/*
 * Connects to a named host without holding the program's thread. Start resets the state and hands
 * the name to a resolve job, which runs on a detached helper thread or, for a numeric address,
 * directly. The job stores its result in a Shared block under its mutex and writes one byte to a
 * socket pair. OnResolved, run by the IoWatcher when that byte arrives, copies the addresses, and
 * TryNext tries them one at a time, each bounded by a timer under kDdeConnectTimerId. Finish hands
 * the socket or the last error to the Done callback.
 */
#include "dde/DdeConnect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "dde/DdeSocket.h"
#include "platform/Services.h"

namespace kalvo {

namespace {

// Turns each address getaddrinfo gives for `host` into numeric text, so TryNext can rebuild it
// with AI_NUMERICHOST and no lookup; an empty result always comes with *error set.
std::vector<std::string> ResolveWithSystem(const std::string& host, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    *error = host + ": " + ::gai_strerror(rc);
    return {};
  }
  std::vector<std::string> out;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    char text[NI_MAXHOST];
    if (::getnameinfo(ai->ai_addr, ai->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) ==
        0)
      out.emplace_back(text);
  }
  ::freeaddrinfo(list);
  if (out.empty()) *error = host + ": no address";
  return out;
}

// AI_NUMERICHOST makes getaddrinfo refuse a name instead of looking it up, so only a literal IPv4
// or IPv6 address passes.
bool IsNumericAddress(const std::string& host) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return false;
  ::freeaddrinfo(list);
  return true;
}

}  // namespace

// The resolve job writes it and OnResolved reads it, so both take the mutex. It is held by
// shared_ptr, so a job still running after a cancel or a new Start writes into its own block, not
// a freed or fresh one.
struct TcpConnector::Shared {
  std::mutex mutex;
  std::vector<std::string> addresses;
  std::string error;
};

TcpConnector::TcpConnector(IoWatcher& io, Resolver resolver)
    : io_(io), resolver_(std::move(resolver)) {}

TcpConnector::~TcpConnector() {
  *alive_ = false;
  StopWatching();
}

void TcpConnector::StopWatching() {
  if (wakeFd_ >= 0) {
    io_.Unwatch(wakeFd_);
    CloseFd(wakeFd_);
    wakeFd_ = -1;
  }
  if (fd_ >= 0) {
    io_.Unwatch(fd_);
    CloseFd(fd_);
    fd_ = -1;
  }
  Services().timers->KillTimer(kDdeConnectTimerId);
}

void TcpConnector::Start(const std::string& host, std::uint16_t port, Done done) {
  StopWatching();
  done_ = std::move(done);
  port_ = port;
  addresses_.clear();
  next_ = 0;
  lastError_.clear();
  shared_ = std::make_shared<Shared>();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
    shared_->error = std::string("socketpair: ") + std::strerror(errno);
    pair[0] = pair[1] = -1;
  }
  wakeFd_ = pair[0];
  if (wakeFd_ >= 0) io_.Watch(wakeFd_, IoWatcher::kReadable, [this](unsigned) { OnResolved(); });

  // The job captures copies only (shared block, host, resolver, write end), never `this`, so it
  // may finish after the connector is gone; MSG_NOSIGNAL keeps a closed read end from raising
  // SIGPIPE.
  auto resolve = [shared = shared_, host, resolver = resolver_, wake = pair[1]] {
    std::string error;
    std::vector<std::string> addresses =
        resolver ? resolver(host, &error) : ResolveWithSystem(host, &error);
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->addresses = std::move(addresses);
      shared->error = error;
    }
    if (wake >= 0) {
      // The reader may be gone (cancelled): then nobody hears this, and that is fine.
      (void)::send(wake, "r", 1, MSG_NOSIGNAL);
      ::close(wake);
    }
  };
  if (wakeFd_ < 0) {
    // No way to be told: report on the next timer round instead of inside Start.
    Services().timers->SetTimer(kDdeConnectTimerId, 0, [this] { Finish(-1, shared_->error); });
    return;
  }
  // A numeric address needs no resolver and no thread.
  if (!resolver_ && IsNumericAddress(host)) {
    resolve();
    return;
  }
  std::thread(std::move(resolve)).detach();
}

void TcpConnector::OnResolved() {
  char byte;
  (void)::recv(wakeFd_, &byte, 1, 0);
  io_.Unwatch(wakeFd_);
  CloseFd(wakeFd_);
  wakeFd_ = -1;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    addresses_ = shared_->addresses;
    lastError_ = shared_->error;
  }
  TryNext();
}

// Tries the addresses from next_ on until one is on its way or none is left.
void TcpConnector::TryNext() {
  while (next_ < addresses_.size()) {
    // next_ advances before the attempt, so the timer and OnConnectEvent find the address in
    // progress at addresses_[next_ - 1].
    const std::string& address = addresses_[next_++];
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* ai = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port_).c_str(), &hints, &ai) != 0) continue;
    int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int rc = fd < 0 ? -1 : ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    // errno is taken at once, before freeaddrinfo can change it; it is socket's when fd < 0, else
    // connect's.
    const int err = errno;
    ::freeaddrinfo(ai);
    if (fd < 0) {
      lastError_ = address + ": " + std::strerror(err);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SetKeepAlive(fd);
    // A connect that completes at once finishes here, inside OnResolved rather than inside Start.
    if (rc == 0) {
      Finish(fd, "");
      return;
    }
    if (err != EINPROGRESS) {
      lastError_ = address + ": " + std::strerror(err);
      ::close(fd);
      continue;
    }
    fd_ = fd;
    io_.Watch(fd_, IoWatcher::kWritable, [this](unsigned) { OnConnectEvent(); });
    // Bounds this address to kPerAddressMs (2000 ms); OnConnectEvent kills the timer when the
    // socket reports first.
    Services().timers->SetTimer(kDdeConnectTimerId, kPerAddressMs, [this] {
      // This address swallows the packets: on to the next.
      Services().timers->KillTimer(kDdeConnectTimerId);
      lastError_ = addresses_[next_ - 1] + ": " + std::strerror(ETIMEDOUT);
      io_.Unwatch(fd_);
      CloseFd(fd_);
      fd_ = -1;
      TryNext();
    });
    return;
  }
  Finish(-1, lastError_.empty() ? "no address" : lastError_);
}

void TcpConnector::OnConnectEvent() {
  int soError = 0;
  socklen_t len = sizeof soError;
  // Writability only says the connect ended; SO_ERROR says whether it succeeded.
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
  io_.Unwatch(fd_);
  Services().timers->KillTimer(kDdeConnectTimerId);
  const int fd = fd_;
  // fd_ is cleared before Finish, so a later StopWatching cannot close the socket handed to the
  // receiver.
  fd_ = -1;
  if (soError == 0) {
    Finish(fd, "");
    return;
  }
  lastError_ = addresses_[next_ - 1] + ": " + std::strerror(soError);
  ::close(fd);
  TryNext();
}

void TcpConnector::Finish(int fd, const std::string& error) {
  Services().timers->KillTimer(kDdeConnectTimerId);
  // done_ is moved out and cleared first, so Busy() is false and the callback may call Start again
  // or destroy this connector. Without a callback the socket is closed rather than leaked.
  Done done = std::move(done_);
  done_ = nullptr;
  if (done)
    done(fd, error);  // may destroy this connector
  else
    CloseFd(fd);
}

}  // namespace kalvo
