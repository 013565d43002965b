// Connecting to a server's computer by name without holding the program's thread: the
// name is resolved by a helper thread that does nothing but resolve and hand the
// addresses back through a socket pair watched by the IoWatcher; the addresses are then
// tried in turn with non-blocking connects on the program's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/TimerIds.h"
#include "platform/IoWatcher.h"

namespace kalvo {

class TcpConnector {
 public:
  // fd >= 0: connected (non-blocking, with keepalive); the receiver owns it. fd -1: no
  // address answered, `error` says why.
  using Done = std::function<void(int fd, const std::string& error)>;
  // One address that neither connects nor fails within this time is given up for the next.
  static constexpr unsigned kPerAddressMs = 2000;

  // Resolves names in place of getaddrinfo (it runs on the helper thread): numeric
  // addresses, or none with *error set. Tests give one; null is getaddrinfo.
  using Resolver =
      std::function<std::vector<std::string>(const std::string& host, std::string* error)>;

  explicit TcpConnector(IoWatcher& io, Resolver resolver = nullptr);
  // Cancels: no callback runs afterwards; a resolution still under way ends unheard.
  ~TcpConnector();
  TcpConnector(const TcpConnector&) = delete;
  TcpConnector& operator=(const TcpConnector&) = delete;

  // Starts resolving `host` and connecting to `port`. `done` runs later, never inside
  // Start. A numeric address is not resolved.
  void Start(const std::string& host, std::uint16_t port, Done done);

  // True while resolving or connecting (Start called, its callback not yet run).
  bool Busy() const { return static_cast<bool>(done_); }

 private:
  struct Shared;
  void OnResolved();
  void TryNext();
  void OnConnectEvent();
  void Finish(int fd, const std::string& error);
  void StopWatching();

  IoWatcher& io_;
  Resolver resolver_;
  Done done_;
  std::uint16_t port_ = 0;
  std::shared_ptr<Shared> shared_;
  int wakeFd_ = -1;  // our end of the socket pair
  std::vector<std::string> addresses_;
  std::size_t next_ = 0;
  int fd_ = -1;  // the connect under way
  std::string lastError_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kalvo
