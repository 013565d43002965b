/*
 * Answers the program's request frames by calling the library through driver_, and tells the
 * program when a message waits. Serve polls the program's socket and, while armed, the library's
 * descriptor. It feeds received bytes to a FrameReader and answers each complete frame in order. A
 * successful register arms notices, a sent kReady disarms them, and the next fetch re-arms them,
 * so at most one notice is outstanding. Without a driver, each request gets a kNotInstalled answer
 * with the payload size the loaded path would use.
 */
#include "tools/kalvo-capi-host/HostServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kalvo::capihost {
namespace {

constexpr unsigned kNotInstalled = 0x1009;
// Sent when GetMessage succeeds but hands back no message.
constexpr unsigned kQueueEmpty = 0x1104;
// A frame only partly there is looked at again after this long.
constexpr int kPartialRecheckMs = 2;

std::vector<std::uint8_t> U32s(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values) PutU32(out, v);
  return out;
}

// Little-endian 16-bit word: bytes 0x12, 0x00 give 18.
unsigned Word(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}

// Retries on EINTR and fails on an error or a zero return. MSG_NOSIGNAL makes a closed peer return
// an error instead of raising SIGPIPE.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> HostServer::Answer(const Frame& request) {
  const std::uint8_t* p = request.payload.data();
  const std::uint8_t kind = request.kind | kAnswer;
  if (!driver_) {
    switch (request.kind) {
      case kManufacturer:
      case kSerial:
        return EncodeFrame(kind, std::vector<std::uint8_t>(64, 0));
      case kVersion:
        return EncodeFrame(kind, U32s({kNotInstalled, 0, 0, 0, 0}));
      case kRegister:
        return EncodeFrame(kind, U32s({kNotInstalled, 0}));
      case kProfile: {
        std::vector<std::uint8_t> out = U32s({kNotInstalled});
        // The 4-byte code plus 64 zero bytes keeps the same shape as a loaded profile answer.
        out.resize(68, 0);
        return EncodeFrame(kind, out);
      }
      default:
        return EncodeFrame(kind, U32s({kNotInstalled}));
    }
  }
  switch (request.kind) {
    case kInstalled:
      return EncodeFrame(kind, U32s({driver_->Installed()}));
    case kRegister: {
      unsigned id = 0;
      // Only a zero result keeps the id and arms notices.
      unsigned rc = driver_->Register(GetU32(p), GetU32(p + 4), GetU32(p + 8), GetU32(p + 12), &id);
      if (rc == 0) {
        applId_ = id;
        armed_ = true;
      }
      return EncodeFrame(kind, U32s({rc, id}));
    }
    case kRelease: {
      const unsigned id = GetU32(p);
      unsigned rc = driver_->Release(id);
      // Releasing the current id disarms notices whatever the library returned.
      if (id == applId_) {
        applId_ = 0;
        armed_ = false;
      }
      return EncodeFrame(kind, U32s({rc}));
    }
    case kPut: {
      // The library reads kCapiSendBufferSize bytes from every message: hand it a full buffer.
      std::uint8_t message[kCapiSendBufferSize] = {};
      std::memcpy(message, p + 4, request.payload.size() - 4);
      return EncodeFrame(kind, U32s({driver_->PutMessage(GetU32(p), message)}));
    }
    case kGet: {
      // A fetch re-arms notices only while an application is registered.
      armed_ = applId_ != 0;
      std::uint8_t* m = nullptr;
      unsigned rc = driver_->GetMessage(GetU32(p), &m);
      // A nonzero result is passed on unchanged.
      if (rc != 0 || !m) return EncodeFrame(kind, U32s({rc == 0 ? kQueueEmpty : rc}));
      std::size_t length = Word(m);
      if (length < 12) return EncodeFrame(kind, U32s({0x1102}));
      // The message is capped at kMaxMessage; requiring length >= 18 below keeps the DataLength
      // word at bytes 16–17 inside it.
      length = std::min<std::size_t>(length, kMaxMessage);
      std::vector<std::uint8_t> out = U32s({0});
      out.insert(out.end(), m, m + length);
      if (m[4] == 0x86 && m[5] == 0x82 && length >= 18) {
        // The block lies right behind the message in a buffer of the registered block
        // length; a DataLength beyond it is answered with zeros, never read.
        const std::size_t dataLength = Word(m + 16);
        // For example, DataLength 3000 with a block length of 2048 copies 2048 bytes and appends
        // 952 zeros.
        const std::size_t readable = std::min<std::size_t>(dataLength, driver_->BlockLength());
        out.insert(out.end(), m + length, m + length + readable);
        out.resize(out.size() + (dataLength - readable), 0);
      }
      return EncodeFrame(kind, out);
    }
    case kWait:
      return EncodeFrame(kind, U32s({driver_->WaitForSignal(GetU32(p))}));
    case kManufacturer:
    case kSerial: {
      char text[64] = {};
      if (request.kind == kManufacturer)
        driver_->GetManufacturer(text);
      else
        driver_->GetSerialNumber(text);
      // Forces a terminator in case the library filled all 64 bytes.
      text[63] = 0;
      return EncodeFrame(kind, std::vector<std::uint8_t>(text, text + 64));
    }
    case kVersion: {
      unsigned v[4] = {};
      unsigned rc = driver_->GetVersion(&v[0], &v[1], &v[2], &v[3]);
      return EncodeFrame(kind, U32s({rc, v[0], v[1], v[2], v[3]}));
    }
    case kProfile: {
      std::uint8_t profile[64] = {};
      unsigned rc = driver_->GetProfile(profile, GetU32(p));
      std::vector<std::uint8_t> out = U32s({rc});
      out.insert(out.end(), profile, profile + 64);
      return EncodeFrame(kind, out);
    }
    default:
      return EncodeFrame(kind, U32s({0x1102}));
  }
}

// Returns -1 so Serve polls only the socket.
int HostServer::WatchFd() {
  if (!driver_ || !armed_ || applId_ == 0) return -1;
  return driver_->FileNo(applId_);
}

bool HostServer::ReadyDue(bool* partial) {
  *partial = false;
  if (!driver_ || !armed_ || applId_ == 0) return false;
  switch (driver_->Ready(applId_)) {
    case LibCapi20Driver::Readiness::Whole:
    case LibCapi20Driver::Readiness::Lost:
      armed_ = false;  // until the program fetches
      return true;
    case LibCapi20Driver::Readiness::Partial:
      *partial = true;
      return false;
    case LibCapi20Driver::Readiness::Empty:
      return false;
  }
  return false;
}

// Exit codes: 0 when the peer closes or a write fails, 2 when poll fails, 3 on a malformed frame.
int Serve(int fd, LibCapi20Driver* driver) {
  HostServer server(driver);
  FrameReader reader(false);
  std::uint8_t chunk[16384];
  bool partial = false;
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {-1, POLLIN, 0}};
    // While a frame is partial, the library descriptor is not watched. Poll times out after
    // kPartialRecheckMs, and the r == 0 branch asks ReadyDue again.
    const int capiFd = partial ? -1 : server.WatchFd();
    p[1].fd = capiFd;
    int r = poll(p, capiFd >= 0 ? 2 : 1, partial ? kPartialRecheckMs : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return 2;
    }
    // Cleared before ReadyDue may set it again for the next round.
    partial = false;
    if (capiFd >= 0 && p[1].revents) {
      if (server.ReadyDue(&partial) && !WriteAll(fd, EncodeFrame(kReady, {}))) return 0;
    } else if (r == 0) {
      // A partial frame was waited for: look again.
      if (server.ReadyDue(&partial) && !WriteAll(fd, EncodeFrame(kReady, {}))) return 0;
    }
    if (!p[0].revents) continue;
    // MSG_DONTWAIT keeps a stale readiness report from blocking the loop.
    ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) return 0;  // the program closed its end
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return 0;
    }
    reader.Append(chunk, static_cast<std::size_t>(n));
    // Drains every complete frame now buffered, answering each in request order; an incomplete
    // tail waits for more bytes.
    for (;;) {
      ParseResult pr = reader.Next();
      if (pr.status == ParseStatus::Incomplete) break;
      if (pr.status == ParseStatus::Bad) return 3;  // the program broke the protocol
      if (!WriteAll(fd, server.Answer(pr.frame))) return 0;
    }
  }
}

}  // namespace kalvo::capihost
