/*
 * Loads libcapi20 at run time and wraps its calls with checks of its own. Load verifies the
 * library path and /dev/shm, binds the eleven entry points and ignores SIGPIPE. Register tunes the
 * library's socket. Outgoing messages go through NoteSending and are copied into sendBuffer_, with
 * DATA_B3_REQ normalised to the 22-byte form. Incoming ones are fetched only when Ready reports a
 * whole frame; late DATA_B3_IND blocks on cleared connections are answered internally, and the
 * rest are recorded by NoteReceived. heldBlocks_, clearedNccis_ and clearedPlcis_ are the shared
 * bookkeeping, and Lost latches lost_ once and notifies onLost_.
 */
#include "platform/LibCapi20Driver.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace kalvo {
namespace {

// COMMON-ISDN-API 2.0 Info values the binding produces itself.
constexpr unsigned kIllegalApplId = 0x1101;
constexpr unsigned kIllegalCommand = 0x1102;  // also: message shorter than 12 bytes
constexpr unsigned kQueueEmpty = 0x1104;
constexpr unsigned kMessageOsResourceError = 0x1108;
constexpr unsigned kNotInstalled = 0x1009;
constexpr unsigned kIllegalParameterCoding = 0x2007;

// The library's shared application-id table; it exit(1)s when it cannot create them.
constexpr const char* kShmDirectory = "/dev/shm";
// ShmUsable refuses to load when either file exists but this process cannot both read and write
// it.
constexpr const char* kShmFiles[] = {"/dev/shm/CAPI20_shared_memory.v01000010",
                                     "/dev/shm/sem.CAPI20_shared_sem.v01000010"};

// CAPI-over-TCP frame: 0x80, 16-bit little-endian body length, body.
constexpr std::size_t kFrameHeader = 3;

// DATA_B3_REQ message layout (COMMON-ISDN-API 2.0, 22-byte form).
constexpr std::uint8_t kDataB3 = 0x86;
constexpr std::uint8_t kReq = 0x80;
constexpr std::size_t kDataB3ReqLength =
    22;  // header 8, NCCI 4, Data 4, length 2, handle 2, flags 2
constexpr std::size_t kDataB3ReqLength64 = 30;  // + 64-bit Data64
constexpr std::uint8_t kDisconnect = 0x04;
constexpr std::uint8_t kConnect = 0x02;
constexpr std::uint8_t kConnectB3 = 0x82;
constexpr std::uint8_t kConf = 0x81;
// Cleared identifiers remembered for late blocks; far more than two connections need.
constexpr std::size_t kMaxCleared = 64;
constexpr std::uint8_t kDisconnectB3 = 0x84;
constexpr std::uint8_t kInd = 0x82;
constexpr std::uint8_t kResp = 0x83;
constexpr std::size_t kDataB3HandleOffset = 18;  // DATA_B3_IND: header 8, NCCI 4, Data 4, length 2
constexpr std::size_t kDataB3RespHandleOffset = 12;  // DATA_B3_RESP: header 8, NCCI 4

unsigned Word(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}
// Two words, low word first.
std::uint32_t Dword(const std::uint8_t* p) {
  return Word(p) | (static_cast<std::uint32_t>(Word(p + 2)) << 16);
}

// Fails when /dev/shm is not a writable, searchable directory, or when a table file exists without
// read and write access. Absent files pass.
bool ShmUsable(std::string* error) {
  struct stat st;
  if (stat(kShmDirectory, &st) != 0 || !S_ISDIR(st.st_mode) ||
      access(kShmDirectory, W_OK | X_OK) != 0) {
    if (error) *error = "/dev/shm is missing or not writable; libcapi20 cannot keep its state";
    return false;
  }
  for (const char* f : kShmFiles) {
    if (access(f, F_OK) == 0 && access(f, R_OK | W_OK) != 0) {
      if (error) *error = std::string(f) + " belongs to another user; libcapi20 cannot use it";
      return false;
    }
  }
  return true;
}

}  // namespace

// Function pointers filled by dlsym from `handle`, with the signatures the binding calls them
// with.
struct LibCapi20Driver::Api {
  void* handle = nullptr;
  unsigned (*isinstalled)() = nullptr;
  unsigned (*reg)(unsigned, unsigned, unsigned, unsigned*) = nullptr;
  unsigned (*release)(unsigned) = nullptr;
  unsigned (*put_message)(unsigned, unsigned char*) = nullptr;
  unsigned (*get_message)(unsigned, unsigned char**) = nullptr;
  unsigned (*waitformessage)(unsigned, struct timeval*) = nullptr;
  unsigned char* (*get_manufacturer)(unsigned, unsigned char*) = nullptr;
  unsigned char* (*get_version)(unsigned, unsigned char*) = nullptr;
  unsigned char* (*get_serial_number)(unsigned, unsigned char*) = nullptr;
  unsigned (*get_profile)(unsigned, unsigned char*) = nullptr;
  int (*fileno)(unsigned) = nullptr;
};

// Returns null and sets *error on a missing file at an explicit path, an unusable /dev/shm, a
// dlopen failure, or any unbound entry point.
std::unique_ptr<LibCapi20Driver> LibCapi20Driver::Load(std::string* error) {
  const char* env = std::getenv("KALVO_CAPI_LIBRARY");
  std::string path = env && *env ? env : "libcapi20.so.3";
  // Only a path containing '/' is checked on disk; a bare name is left to dlopen's search.
  if (path.find('/') != std::string::npos && access(path.c_str(), F_OK) != 0) {
    if (error) *error = path + ": no such file";
    return nullptr;
  }
  if (!ShmUsable(error)) return nullptr;

  auto api = std::make_unique<Api>();
  // RTLD_NOW resolves the library's symbols at load, so unresolved dependencies fail here rather
  // than at a first call.
  api->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!api->handle) {
    if (error) *error = dlerror();
    return nullptr;
  }
  bool complete = true;
  std::string missing;
  // Every bind runs, so `complete` covers all entry points; `missing` keeps the last name that
  // failed.
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(api->handle, name));
    if (!fn) {
      complete = false;
      missing = name;
    }
  };
  bind(api->isinstalled, "capi20_isinstalled");
  bind(api->reg, "capi20_register");
  bind(api->release, "capi20_release");
  bind(api->put_message, "capi20_put_message");
  bind(api->get_message, "capi20_get_message");
  bind(api->waitformessage, "capi20_waitformessage");
  bind(api->get_manufacturer, "capi20_get_manufacturer");
  bind(api->get_version, "capi20_get_version");
  bind(api->get_serial_number, "capi20_get_serial_number");
  bind(api->get_profile, "capi20_get_profile");
  bind(api->fileno, "capi20_fileno");
  if (!complete) {
    if (error) *error = path + ": operation " + missing + " is missing";
    // No driver takes the handle, so it is closed here.
    dlclose(api->handle);
    return nullptr;
  }
  // After the exchange has gone, the library's next send would otherwise end the process.
  signal(SIGPIPE, SIG_IGN);
  return std::unique_ptr<LibCapi20Driver>(new LibCapi20Driver(path, std::move(api)));
}

LibCapi20Driver::LibCapi20Driver(std::string path, std::unique_ptr<Api> api)
    : path_(std::move(path)), api_(std::move(api)) {}

// The handle is deliberately kept: see the header.
LibCapi20Driver::~LibCapi20Driver() = default;

// Returns kNotInstalled without asking the library when the configuration names a REMOTE exchange
// that ProbeTcp cannot reach within kProbeTimeoutMs. ~/.capi20rc is preferred, and
// /etc/capi20.conf is used when it cannot be opened.
unsigned LibCapi20Driver::Installed() {
  // Mirror the library's choice of configuration file, so an exchange that never accepts
  // the connection cannot hold the program for the length of a TCP connect timeout.
  std::string file;
  if (const char* home = std::getenv("HOME")) file = std::string(home) + "/.capi20rc";
  FILE* f = file.empty() ? nullptr : std::fopen(file.c_str(), "r");
  if (!f) f = std::fopen("/etc/capi20.conf", "r");
  if (f) {
    std::string text;
    char chunk[512];
    std::size_t n;
    // Reading stops once 65536 bytes are collected; the text can exceed that by at most one chunk.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < 65536)
      text.append(chunk, n);
    std::fclose(f);
    CapiRemote remote = ReadCapiRemoteConfig(text);
    if (remote.present && !ProbeTcp(remote.host, remote.port, kProbeTimeoutMs, nullptr))
      return kNotInstalled;
  }
  return api_->isinstalled();
}

unsigned LibCapi20Driver::Register(unsigned /*messageBufferSize*/, unsigned maxLogicalConnections,
                                   unsigned maxB3Blocks, unsigned maxB3BlockLength,
                                   unsigned* applId) {
  // libcapi20 sizes its message buffer itself.
  unsigned id = 0;
  unsigned rc = api_->reg(maxLogicalConnections, maxB3Blocks, maxB3BlockLength, &id);
  // *applId is 0 on failure.
  if (applId) *applId = rc == 0 ? id : 0;
  if (rc != 0) return rc;
  blockLength_ = maxB3BlockLength;
  // Cleared identifiers from an earlier registration must not swallow blocks of the new one.
  clearedNccis_.clear();
  clearedPlcis_.clear();
  // With a negative descriptor no socket options are set.
  int fd = api_->fileno(id);
  if (fd >= 0) {
    // Each fails harmlessly on the kernel device.
    // Without it a DATA_B3_REQ that follows a DATA_B3_RESP waits for the peer's ACK.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A router powered off without closing: probes after 15 s of silence, every 5 s, three
    // unanswered end the connection; unacknowledged data ends it after 30 s.
    int idle = 15, interval = 5, count = 3, userTimeoutMs = 30000;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
  }
  return 0;
}

unsigned LibCapi20Driver::Release(unsigned applId) {
  return api_->release(applId);
}

// Checks run in order: null, length range, lost state, then NoteSending. A DATA_B3_RESP that
// matches no held block is refused before the library sees it.
unsigned LibCapi20Driver::PutMessage(unsigned applId, const std::uint8_t* message) {
  if (!message) return kIllegalCommand;
  std::size_t length = Word(message);
  if (length < 12 || length > kCapiMaxPutLength) return kIllegalCommand;
  if (lost_) return kMessageOsResourceError;
  if (!NoteSending(message)) return kIllegalCommand;
  std::memset(sendBuffer_, 0, sizeof sendBuffer_);
  if (message[4] == kDataB3 && message[5] == kReq && length >= kDataB3ReqLength) {
    // The library takes the block from right behind a 22-byte message; a 30-byte message
    // names it through its 64-bit pointer instead. Always hand over the 22-byte form.
    std::size_t dataLength = Word(message + 16);
    // The message and its block together must fit the bytes the library reads.
    if (kDataB3ReqLength + dataLength > kCapiMaxPutLength) return kIllegalParameterCoding;
    const std::uint8_t* data = message + length;
    if (length >= kDataB3ReqLength64) {
      std::uint64_t data64 = 0;
      std::memcpy(&data64, message + 22, sizeof data64);
      if (data64 != 0) data = reinterpret_cast<const std::uint8_t*>(data64);
    }
    std::memcpy(sendBuffer_, message, kDataB3ReqLength);
    // The length is rewritten to 22 so a 30-byte message goes out in the short form.
    sendBuffer_[0] = static_cast<std::uint8_t>(kDataB3ReqLength);
    sendBuffer_[1] = 0;
    if (dataLength > 0) std::memcpy(sendBuffer_ + kDataB3ReqLength, data, dataLength);
  } else {
    std::memcpy(sendBuffer_, message, length);
  }
  // The library reads sendBuffer_, never the caller's memory.
  unsigned rc = api_->put_message(applId, sendBuffer_);
  // An OS resource error latches the lost state and notifies once.
  if (rc == kMessageOsResourceError) return Lost(rc);
  return rc;
}

int LibCapi20Driver::FileNo(unsigned applId) {
  return api_->fileno(applId);
}

// For a socket, a 3-byte header is peeked, with the body length in bytes 1 and 2, and Whole is
// reported only when FIONREAD shows header plus body. For example, a header of 80 10 00 means a
// body of 16, so 19 bytes must be available.
LibCapi20Driver::Readiness LibCapi20Driver::Ready(unsigned applId) {
  if (lost_) return Readiness::Lost;
  int fd = api_->fileno(applId);
  if (fd < 0) return Readiness::Lost;
  struct stat st;
  if (fstat(fd, &st) != 0) return Readiness::Lost;
  if (S_ISSOCK(st.st_mode)) {
    // The library reads a frame with blocking reads, and a header split over two reads
    // desynchronises it: fetch only when the whole frame has arrived.
    int available = 0;
    if (ioctl(fd, FIONREAD, &available) != 0) return Readiness::Lost;
    std::uint8_t header[kFrameHeader];
    ssize_t peeked = recv(fd, header, sizeof header, MSG_PEEK | MSG_DONTWAIT);
    if (peeked == 0) return Readiness::Lost;  // the exchange closed the connection
    if (peeked < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        partialSinceMs_ = -1;
        return Readiness::Empty;
      }
      return Readiness::Lost;
    }
    std::size_t body = peeked >= static_cast<ssize_t>(kFrameHeader) ? Word(header + 1) : 0;
    if (peeked < static_cast<ssize_t>(kFrameHeader) || available < static_cast<int>(kFrameHeader) ||
        static_cast<std::size_t>(available) < kFrameHeader + body) {
      timespec ts;
      clock_gettime(CLOCK_MONOTONIC, &ts);
      const std::int64_t now = static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
      // partialSinceMs_ marks when an incomplete frame was first seen and is reset to -1 on Empty
      // or Whole.
      if (partialSinceMs_ < 0) partialSinceMs_ = now;
      // A frame may stay incomplete for kPartialFrameMs; after that the connection counts as lost.
      if (now - partialSinceMs_ <= kPartialFrameMs) return Readiness::Partial;
      Lost(kMessageOsResourceError);
      return Readiness::Lost;
    }
    partialSinceMs_ = -1;
    return Readiness::Whole;
  }
  // The kernel device delivers whole messages; ask only when one is ready.
  struct pollfd p = {fd, POLLIN, 0};
  // A zero timeout never blocks.
  int r = poll(&p, 1, 0);
  if (r < 0) return errno == EINTR ? Readiness::Empty : Readiness::Lost;
  if (r == 0) return Readiness::Empty;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return Readiness::Lost;
  return Readiness::Whole;
}

// Returns kIllegalApplId for an unknown application and kQueueEmpty until a whole message is
// available. A late block that was answered internally is also reported as kQueueEmpty, so the
// caller never sees it.
unsigned LibCapi20Driver::GetMessage(unsigned applId, std::uint8_t** message) {
  if (api_->fileno(applId) < 0) return kIllegalApplId;
  switch (Ready(applId)) {
    case Readiness::Lost:
      return Lost(kMessageOsResourceError);
    case Readiness::Empty:
    case Readiness::Partial:
      return kQueueEmpty;
    case Readiness::Whole:
      break;
  }
  unsigned char* buffer = nullptr;
  unsigned rc = api_->get_message(applId, &buffer);
  if (rc == 0 && buffer) {
    if (AnswerLateBlock(applId, buffer)) return kQueueEmpty;
    NoteReceived(buffer);
    *message = buffer;
  }
  return rc;
}

// Handles a DATA_B3_IND whose NCCI was cleared by DISCONNECT_B3_RESP, or whose PLCI (low 16 bits)
// saw DISCONNECT_IND. It answers with a DATA_B3_RESP that copies the application id, message
// number, NCCI and DataHandle.
bool LibCapi20Driver::AnswerLateBlock(unsigned applId, const std::uint8_t* m) {
  const std::size_t length = Word(m);
  if (m[4] != kDataB3 || m[5] != kInd || length < kDataB3HandleOffset + 2) return false;
  const std::uint32_t ncci = Dword(m + 8);
  if (!clearedNccis_.count(ncci) && !clearedPlcis_.count(ncci & 0xFFFF)) return false;
  // DATA_B3_RESP (COMMON-ISDN-API 2.0): header 8, NCCI 4, DataHandle 2.
  std::memset(sendBuffer_, 0, sizeof sendBuffer_);
  // 14 bytes: header 8, NCCI 4, DataHandle 2.
  sendBuffer_[0] = 14;
  sendBuffer_[2] = m[2];
  sendBuffer_[3] = m[3];
  sendBuffer_[4] = kDataB3;
  sendBuffer_[5] = kResp;
  sendBuffer_[6] = m[6];
  sendBuffer_[7] = m[7];
  std::memcpy(sendBuffer_ + 8, m + 8, 4);
  std::memcpy(sendBuffer_ + 12, m + kDataB3HandleOffset, 2);
  ++lateAnswered_;
  unsigned rc = api_->put_message(applId, sendBuffer_);
  if (rc == kMessageOsResourceError) Lost(rc);
  // Returns true even when the put fails, so the block is never passed on.
  return true;
}

// Only the first call clears held blocks and calls onLost_; every call returns `info`.
unsigned LibCapi20Driver::Lost(unsigned info) {
  if (!lost_) {
    lost_ = true;
    heldBlocks_.clear();
    if (onLost_) onLost_();
  }
  return info;
}

// heldBlocks_ holds (NCCI, DataHandle) pairs awaiting DATA_B3_RESP. CONNECT_IND un-clears a PLCI
// and its NCCIs, and CONNECT_B3_IND or CONF un-clears one NCCI.
void LibCapi20Driver::NoteReceived(const std::uint8_t* m) {
  const std::size_t length = Word(m);
  if (length < 12) return;
  const std::uint32_t address = Dword(m + 8);
  if (m[4] == kDataB3 && m[5] == kInd && length >= kDataB3HandleOffset + 2) {
    heldBlocks_.insert({address, Word(m + kDataB3HandleOffset)});
  } else if (m[4] == kDisconnect && m[5] == kInd) {
    // The library frees every block of the PLCI's connections with DISCONNECT_IND.
    for (auto it = heldBlocks_.begin(); it != heldBlocks_.end();)
      it = (it->first & 0xFFFF) == (address & 0xFFFF) ? heldBlocks_.erase(it) : std::next(it);
    if (clearedPlcis_.size() >= kMaxCleared) clearedPlcis_.clear();
    clearedPlcis_.insert(address & 0xFFFF);
  } else if (m[4] == kConnect && m[5] == kInd) {
    clearedPlcis_.erase(address & 0xFFFF);
    for (auto it = clearedNccis_.begin(); it != clearedNccis_.end();)
      it = (*it & 0xFFFF) == (address & 0xFFFF) ? clearedNccis_.erase(it) : std::next(it);
  } else if (m[4] == kConnectB3 && (m[5] == kInd || m[5] == kConf)) {
    clearedNccis_.erase(address);
  }
}

// Returns false only for a DATA_B3_RESP that is too short or matches no held pair.
// DISCONNECT_B3_RESP drops that NCCI's held blocks and remembers the NCCI as cleared.
bool LibCapi20Driver::NoteSending(const std::uint8_t* m) {
  const std::size_t length = Word(m);
  const std::uint32_t address = Dword(m + 8);
  if (m[4] == kDataB3 && m[5] == kResp) {
    if (length < kDataB3RespHandleOffset + 2) return false;
    // A pair is erased once, so a second response for the same block is refused.
    return heldBlocks_.erase({address, Word(m + kDataB3RespHandleOffset)}) == 1;
  }
  if (m[4] == kDisconnectB3 && m[5] == kResp) {
    for (auto it = heldBlocks_.begin(); it != heldBlocks_.end();)
      it = it->first == address ? heldBlocks_.erase(it) : std::next(it);
    if (clearedNccis_.size() >= kMaxCleared) clearedNccis_.clear();
    clearedNccis_.insert(address);
  }
  return true;
}

unsigned LibCapi20Driver::WaitForSignal(unsigned) {
  // capi20_waitformessage select()s, which aborts for descriptors >= 1024, and wakes on
  // partial frames. The program polls instead and never waits.
  return kIllegalCommand;
}

void LibCapi20Driver::GetManufacturer(char* buffer64) {
  unsigned char buf[64] = {};
  // buffer64 is left untouched when the library returns null; byte 63 is forced to 0 so the copied
  // text is always terminated.
  if (api_->get_manufacturer(0, buf)) {
    buf[63] = 0;
    std::memcpy(buffer64, buf, 64);
  }
}

unsigned LibCapi20Driver::GetVersion(unsigned* capiMajor, unsigned* capiMinor,
                                     unsigned* manufacturerMajor, unsigned* manufacturerMinor) {
  std::uint32_t v[4] = {};
  // On failure only *capiMajor is zeroed.
  if (!api_->get_version(0, reinterpret_cast<unsigned char*>(v))) {
    if (capiMajor) *capiMajor = 0;
    return kNotInstalled;
  }
  if (capiMajor) *capiMajor = v[0];
  if (capiMinor) *capiMinor = v[1];
  if (manufacturerMajor) *manufacturerMajor = v[2];
  if (manufacturerMinor) *manufacturerMinor = v[3];
  return 0;
}

void LibCapi20Driver::GetSerialNumber(char* buffer64) {
  unsigned char buf[64] = {};
  if (api_->get_serial_number(0, buf)) {
    buf[63] = 0;
    std::memcpy(buffer64, buf, 64);
  }
}

unsigned LibCapi20Driver::GetProfile(std::uint8_t* buffer64, unsigned controller) {
  return api_->get_profile(controller, buffer64);
}

// The last REMOTE line with at least a driver and a host wins. The port is 2662 unless a third
// field parses, with strtol's base prefixes, to 1..65535.
CapiRemote ReadCapiRemoteConfig(const std::string& text) {
  CapiRemote remote;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // The library cuts the last character of every line: the newline, or on a final line
    // without one, a character of the line itself.
    std::string line =
        end == std::string::npos ? text.substr(pos) : text.substr(pos, end - pos + 1);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty()) line.pop_back();
    // Matches "REMOTE" only at the start of the line.
    if (line.rfind("REMOTE", 0) != 0) continue;
    char driver[64] = {}, host[256] = {}, port[64] = {};
    int fields = std::sscanf(line.c_str() + 6, " %63s %255s %63s", driver, host, port);
    if (fields < 2) continue;
    remote.present = true;
    remote.driver = driver;
    remote.host = host;
    remote.port = 2662;
    if (fields == 3) {
      long p = std::strtol(port, nullptr, 0);
      if (p > 0 && p < 65536) remote.port = static_cast<int>(p);
    }
  }
  return remote;
}

// Resolves IPv4 only and tries the first address with a non-blocking connect bounded by timeoutMs.
// It is true only when the connect completes with SO_ERROR 0, and the socket is closed on every
// path after creation.
bool ProbeTcp(const std::string& host, int port, int timeoutMs, std::string* error) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
    if (error) *error = "unknown host " + host;
    return false;
  }
  sockaddr_in addr;
  std::memcpy(&addr, res->ai_addr, sizeof addr);
  freeaddrinfo(res);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  bool ok = false;
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p = {fd, POLLOUT, 0};
    // poll returns 0 when the time limit expires, which leads to the time-limit error.
    if (poll(&p, 1, timeoutMs) == 1) {
      int soError = 0;
      socklen_t len = sizeof soError;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
      ok = soError == 0;
      if (!ok && error) *error = std::strerror(soError);
    } else if (error) {
      *error = "no answer within the time limit";
    }
  } else if (error) {
    *error = std::strerror(errno);
  }
  close(fd);
  return ok;
}

}  // namespace kalvo
