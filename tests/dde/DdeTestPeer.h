// A raw protocol peer over a real socket, for tests of the server: sends any bytes, reads
// the frames the server sends, and pumps the server's PollIoWatcher while it waits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "dde/DdeProtocol.h"
#include "dde/DdeSocket.h"
#include "platform/PollIoWatcher.h"

namespace kalvo::test {

class DdePeer {
 public:
  DdePeer() = default;
  explicit DdePeer(int fd) : fd_(fd) {}
  DdePeer(DdePeer&& o) noexcept
      : frames(std::move(o.frames)), closed(o.closed), fd_(o.fd_), in_(std::move(o.in_)) {
    o.fd_ = -1;
  }
  ~DdePeer() { Close(); }

  static DdePeer Local() {
    std::string error;
    return DdePeer(ConnectLocal(DdeLocalSocketPath(&error), &error));
  }
  static DdePeer Tcp(std::uint16_t port) {
    std::string error;
    return DdePeer(ConnectTcp("127.0.0.1", port, 2000, &error));
  }

  bool Valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Writes all of `bytes` (the server is pumped meanwhile by the caller when needed).
  bool Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n > 0)
        done += static_cast<std::size_t>(n);
      else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 10);
      } else
        return false;
    }
    return true;
  }
  bool Send(const DdeFrame& f) { return Send(EncodeDdeFrame(f)); }
  // Reads what has arrived, without waiting.
  void Drain() {
    if (fd_ < 0 || closed) return;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        in_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        closed = true;
      break;
    }
    for (;;) {
      DdeParseResult r = ParseDdeFrame(in_);
      if (r.status != DdeParseStatus::OK) break;
      frames.push_back(r.frame);
      in_.erase(0, r.frameSize);
    }
  }
  int fd() const { return fd_; }
  std::size_t Count(DdeVerb verb) const {
    std::size_t n = 0;
    for (const auto& f : frames) n += f.verb == verb;
    return n;
  }

  std::vector<DdeFrame> frames;
  bool closed = false;

 private:
  int fd_ = -1;
  std::string in_;
};

// Pumps `io` and drains `peers` until `done` holds or five seconds pass.
inline bool PumpUntil(PollIoWatcher& io, std::initializer_list<DdePeer*> peers,
                      const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    for (DdePeer* p : peers) p->Drain();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    io.RunOnce(5);
  }
}

// A private runtime directory and a loopback share on a port of the system's choosing.
inline void UseTestEnvironment(const std::string& runtimeDir) {
  ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
  ::setenv("KALVO_DDE_PORT", "0", 1);
  ::setenv("KALVO_DDE_BIND", "127.0.0.1", 1);
}

}  // namespace kalvo::test
