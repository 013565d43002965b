/*
 * Runs libcapi20 in a forked helper process and forwards each CapiDriver call to it as a request
 * frame over a socket pair, then waits for the matching answer within a per-call bound. Start
 * finds and launches the helper. Call does every round trip through SendAll and the shared
 * FrameReader, which also collects the helper's unasked ready notices into ready_. TakeNotices
 * drains those notices when the socket turns readable, and GetMessage uses ready_ to skip asking
 * when nothing is waiting. A protocol breach, timeout or lost socket goes through Fail, which
 * kills and reaps the helper once, after which Call returns false at once.
 */
#include "platform/CapiHostDriver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/Paths.h"

namespace kalvo {

using namespace capihost;

namespace {

// Info values this side produces (COMMON-ISDN-API 2.0).
constexpr unsigned kIllegalCommand = 0x1102;
// Fallback results when the round trip fails: kNotInstalled for Installed and GetVersion,
// kRegisterOsResourceError for Register, and kMessageOsResourceError for Release, PutMessage,
// GetMessage and GetProfile. kQueueEmpty means no message is waiting.
constexpr unsigned kMessageOsResourceError = 0x1108;
constexpr unsigned kNotInstalled = 0x1009;
constexpr unsigned kRegisterOsResourceError = 0x1008;
constexpr unsigned kQueueEmpty = 0x1104;

// The descriptor the helper finds its end of the socket pair on.
constexpr int kHostFd = 3;
// How long a helper whose socket was closed may take to end before it is killed.
constexpr int kExitGraceMs = 500;

// DATA_B3_REQ (COMMON-ISDN-API 2.0): 22-byte message, DataLength at 16; a 30-byte message
// names its block through the 64-bit pointer at 22.
constexpr std::uint8_t kDataB3 = 0x86;
// PutMessage compares message bytes 4 and 5 against these to spot a DATA_B3_REQ.
constexpr std::uint8_t kReq = 0x80;
constexpr std::size_t kDataB3ReqLength = 22;
constexpr std::size_t kDataB3ReqLength64 = 30;

// Little-endian 16-bit value at p, the byte order of CAPI message fields.
unsigned Word(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}

// Monotonic milliseconds, so the deadlines below are unaffected by changes of the wall clock.
std::int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::vector<std::uint8_t> U32s(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values) PutU32(out, v);
  return out;
}

// Only what libcapi20 and the loader need reaches the helper.
std::vector<std::string> HostEnvironment() {
  // Only the variables in this list that are set are passed on; the helper gets no other
  // environment.
  std::vector<std::string> env;
  for (const char* name :
       {"HOME", "KALVO_CAPI_LIBRARY", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TZ"}) {
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

}  // namespace

std::string CapiHostDriver::HostPath() {
  // An empty KALVO_CAPI_HOST counts as unset.
  if (const char* env = std::getenv("KALVO_CAPI_HOST"); env && *env) return env;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // Without /proc/self/exe the bare name is returned, which access and execve then take relative
  // to the working directory.
  if (n <= 0) return "kalvo-capi-host";
  std::string path(self, static_cast<std::size_t>(n));
  // /proc/self/exe is absolute, so the directory keeps its trailing slash.
  const std::string directory = path.substr(0, path.rfind('/') + 1);
  // Beside the program in a build tree; an installed one keeps it with its helpers.
  const std::string beside = directory + "kalvo-capi-host";
  if (access(beside.c_str(), X_OK) == 0) return beside;
  return InstalledHelperDirectoryFor(directory) + "kalvo-capi-host";
}

std::unique_ptr<CapiHostDriver> CapiHostDriver::Start(std::string* error) {
  const std::string path = HostPath();
  // Checked here so that a missing helper gives a readable reason instead of an exit status 127
  // from the child.
  if (access(path.c_str(), X_OK) != 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  int sv[2];
  // Both ends are close-on-exec, so only the child's copy moved to kHostFd survives its execve.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    if (error) *error = std::string("socketpair: ") + std::strerror(errno);
    return nullptr;
  }
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<std::string> env = HostEnvironment();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = path;
  char* argv[] = {arg0.data(), nullptr};
  const pid_t parent = getpid();

  pid_t pid = fork();
  if (pid < 0) {
    if (error) *error = std::string("fork: ") + std::strerror(errno);
    close(sv[0]);
    close(sv[1]);
    return nullptr;
  }
  if (pid == 0) {
    // The helper ends with the program, and inherits nothing but its end of the pair.
    syscall(SYS_prctl, 1 /* PR_SET_PDEATHSIG */, SIGKILL, 0, 0, 0);
    if (getppid() != parent) _exit(127);
    sigset_t all;
    sigemptyset(&all);
    // The signal mask survives execve, so the helper starts with no signal blocked.
    sigprocmask(SIG_SETMASK, &all, nullptr);
    // dup2 onto the same descriptor would leave close-on-exec set, so the flag is cleared by hand.
    if (sv[1] == kHostFd) {
      fcntl(kHostFd, F_SETFD, 0);
    } else if (dup2(sv[1], kHostFd) != kHostFd) {
      _exit(127);
    }
    // Closes every descriptor above kHostFd.
    syscall(SYS_close_range, kHostFd + 1, ~0U, 0);
    execve(path.c_str(), argv, envp.data());
    _exit(127);
  }
  // The parent drops the child's end, so the helper's exit shows up as end of file on fd_.
  close(sv[1]);
  // The constructor is private, hence new instead of make_unique.
  return std::unique_ptr<CapiHostDriver>(new CapiHostDriver(pid, sv[0]));
}

CapiHostDriver::CapiHostDriver(pid_t pid, int fd) : pid_(pid), fd_(fd) {
  // Holds GetMessage's copy, sized to kMaxMessage with 8 spare bytes.
  received_.resize(kMaxMessage + 8);
}

CapiHostDriver::~CapiHostDriver() {
  // Closing the pair tells the helper to end; a helper that does not is killed.
  Reap(false);
}

// Closing fd_ first tells the helper to end. Without kill, the helper gets kExitGraceMs: waitpid
// is polled every 5 ms, and at the deadline the helper is killed and waited for with a blocking
// call. Both fields are reset, so a second Reap does nothing.
void CapiHostDriver::Reap(bool kill) {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (pid_ <= 0) return;
  if (kill) ::kill(pid_, SIGKILL);
  const std::int64_t end = NowMs() + kExitGraceMs;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    // An error other than EINTR, such as no such child, also ends the wait.
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    if (NowMs() >= end) {
      ::kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  pid_ = -1;
}

void CapiHostDriver::Fail(const std::string& why) {
  // Runs once: later failures neither reap again nor call the handler a second time.
  if (failed_) return;
  failed_ = true;
  ready_ = false;
  reader_.Clear();
  Reap(true);
  // The handler runs last, when Failed() is already true and NoticeFd() is -1.
  if (onFailure_) onFailure_(why);
}

// Sends without blocking under one kAnswerMs deadline for the whole buffer. MSG_NOSIGNAL turns a
// closed helper into an error instead of SIGPIPE.
bool CapiHostDriver::SendAll(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  const std::int64_t end = NowMs() + kAnswerMs;
  while (done < bytes.size()) {
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const std::int64_t left = end - NowMs();
      pollfd p = {fd_, POLLOUT, 0};
      // A poll timeout returns 0 and loops; the next EAGAIN then finds no time left and fails.
      if (left > 0 && poll(&p, 1, static_cast<int>(left)) >= 0) continue;
      Fail("the driver host takes no requests");
      return false;
    }
    Fail(std::string("the driver host is gone (") + std::strerror(errno) + ")");
    return false;
  }
  return true;
}

bool CapiHostDriver::Call(std::uint8_t kind, const std::vector<std::uint8_t>& payload,
                          Frame* answer, int timeoutMs) {
  // After a failure nothing is sent, and each caller turns false into its fallback result.
  if (failed_) return false;
  if (!SendAll(EncodeFrame(kind, payload))) return false;
  const std::int64_t end = NowMs() + timeoutMs;
  bool noticed = false;
  std::uint8_t chunk[16384];
  for (;;) {
    // Frames already buffered by an earlier read are parsed before the socket is polled.
    ParseResult r = reader_.Next();
    if (r.status == ParseStatus::Bad) {
      Fail("the driver host broke the protocol: " + r.error);
      return false;
    }
    if (r.status == ParseStatus::Ok) {
      // A ready notice may arrive ahead of the answer; it is recorded and the wait goes on.
      if (r.frame.kind == kReady) {
        ready_ = true;
        noticed = true;
        continue;
      }
      // Requests go one at a time, so any frame other than this request's answer or a notice
      // breaks the protocol.
      if (r.frame.kind != (kind | kAnswer)) {
        Fail("the driver host answered out of turn");
        return false;
      }
      *answer = std::move(r.frame);
      // A notice read together with the answer would otherwise wait unseen: the socket
      // no longer shows it.
      for (ParseResult more = reader_.Next(); more.status != ParseStatus::Incomplete;
           more = reader_.Next()) {
        if (more.status == ParseStatus::Bad || more.frame.kind != kReady) {
          Fail("the driver host answered out of turn");
          return false;
        }
        ready_ = true;
        noticed = true;
      }
      if (noticed && onNotice_) onNotice_();
      return true;
    }
    const std::int64_t left = end - NowMs();
    if (left <= 0) {
      Fail("the driver host did not answer within " + std::to_string(timeoutMs) + " ms");
      return false;
    }
    pollfd p = {fd_, POLLIN, 0};
    int pr = poll(&p, 1, static_cast<int>(left));
    if (pr < 0 && errno != EINTR) {
      Fail(std::string("poll: ") + std::strerror(errno));
      return false;
    }
    // A timeout or EINTR goes back to the top, where buffered frames and the deadline are checked
    // again.
    if (pr <= 0) continue;
    ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) {
      Fail("the driver host ended");
      return false;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      Fail(std::string("the driver host is gone (") + std::strerror(errno) + ")");
      return false;
    }
    reader_.Append(chunk, static_cast<std::size_t>(n));
  }
}

bool CapiHostDriver::TakeNotices() {
  // True after a failure, so the next GetMessage asks and gets the error.
  if (failed_) return true;
  std::uint8_t chunk[4096];
  for (;;) {
    // The socket is emptied without blocking first; then every complete buffered frame must be a
    // ready notice.
    ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) {
      Fail("the driver host ended");
      return true;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      Fail(std::string("the driver host is gone (") + std::strerror(errno) + ")");
      return true;
    }
    reader_.Append(chunk, static_cast<std::size_t>(n));
  }
  for (;;) {
    ParseResult r = reader_.Next();
    if (r.status == ParseStatus::Incomplete) break;
    if (r.status == ParseStatus::Bad || r.frame.kind != kReady) {
      Fail(r.status == ParseStatus::Bad ? "the driver host broke the protocol: " + r.error
                                        : "the driver host answered out of turn");
      return true;
    }
    ready_ = true;
  }
  // Also true when a notice was read earlier inside Call.
  return ready_;
}

unsigned CapiHostDriver::Installed() {
  Frame a;
  // The driver's own result is the first 32-bit word of the answer's payload.
  if (!Call(kInstalled, {}, &a, kConnectingAnswerMs)) return kNotInstalled;
  return GetU32(a.payload.data());
}

unsigned CapiHostDriver::Register(unsigned messageBufferSize, unsigned maxLogicalConnections,
                                  unsigned maxB3Blocks, unsigned maxB3BlockLength,
                                  unsigned* applId) {
  // Zeroed first, so every failure leaves *applId at 0.
  if (applId) *applId = 0;
  Frame a;
  if (!Call(kRegister,
            U32s({messageBufferSize, maxLogicalConnections, maxB3Blocks, maxB3BlockLength}), &a,
            kConnectingAnswerMs))
    return kRegisterOsResourceError;
  // The answer holds the result, then the application id, each a 32-bit word.
  const unsigned rc = GetU32(a.payload.data());
  if (rc == 0 && applId) *applId = GetU32(a.payload.data() + 4);
  return rc;
}

unsigned CapiHostDriver::Release(unsigned applId) {
  Frame a;
  if (!Call(kRelease, U32s({applId}), &a, kAnswerMs)) return kMessageOsResourceError;
  return GetU32(a.payload.data());
}

unsigned CapiHostDriver::PutMessage(unsigned applId, const std::uint8_t* message) {
  if (!message) return kIllegalCommand;
  // The message's own total length word at offset 0, for example 22 for a plain DATA_B3_REQ.
  const std::size_t length = Word(message);
  if (length < 12 || length > kCapiMaxPutLength) return kIllegalCommand;
  std::vector<std::uint8_t> payload = U32s({applId});
  // Bytes 4 and 5 hold the command and subcommand.
  if (message[4] == kDataB3 && message[5] == kReq && length >= kDataB3ReqLength) {
    // Carried in the 22-byte form with its block behind it; a 30-byte message names the
    // block through its 64-bit pointer.
    const std::size_t dataLength = Word(message + 16);
    if (kDataB3ReqLength + dataLength > kCapiMaxPutLength) return 0x2007;
    // In the 22-byte form the block sits right behind the message.
    const std::uint8_t* data = message + length;
    if (length >= kDataB3ReqLength64) {
      std::uint64_t data64 = 0;
      std::memcpy(&data64, message + 22, sizeof data64);
      if (data64 != 0) data = reinterpret_cast<const std::uint8_t*>(data64);
    }
    // The payload is the applId word followed by the message at offset 4. Only the first 22
    // message bytes go, and payload[4] and [5] are its length word, rewritten to 22. A 30-byte
    // request with DataLength 100 thus becomes 4 + 22 + 100 = 126 bytes.
    payload.insert(payload.end(), message, message + kDataB3ReqLength);
    payload[4] = static_cast<std::uint8_t>(kDataB3ReqLength);
    payload[5] = 0;
    payload.insert(payload.end(), data, data + dataLength);
  } else {
    payload.insert(payload.end(), message, message + length);
  }
  Frame a;
  if (!Call(kPut, payload, &a, kAnswerMs)) return kMessageOsResourceError;
  return GetU32(a.payload.data());
}

unsigned CapiHostDriver::GetMessage(unsigned applId, std::uint8_t** message) {
  // Right after a fetch that delivered a message the helper watches the library again and
  // sends a notice as soon as another whole message is there (or the connection is gone).
  // Without one, asking would only bring "queue empty" back: the round's last fetch is
  // answered here, once; the next fetch asks the helper again (the safety pump's among them).
  if (std::exchange(answerEmptyUnlessNoticed_, false) && !ready_ && !TakeNotices())
    return kQueueEmpty;
  // This fetch consumes any pending notice.
  ready_ = false;
  Frame a;
  if (!Call(kGet, U32s({applId}), &a, kAnswerMs)) return kMessageOsResourceError;
  const unsigned rc = GetU32(a.payload.data());
  if (rc != 0) return rc;
  // An answer holding just the result word means the queue is empty.
  if (a.payload.size() <= 4) return kQueueEmpty;
  answerEmptyUnlessNoticed_ = true;
  // The message follows the 4-byte result word.
  const std::size_t size = a.payload.size() - 4;
  // Zeroed behind the message, so a reader that trusts a length finds nothing stale.
  std::memset(received_.data(), 0, received_.size());
  std::memcpy(received_.data(), a.payload.data() + 4, size);
  *message = received_.data();
  return 0;
}

unsigned CapiHostDriver::WaitForSignal(unsigned) {
  return kIllegalCommand;  // the program never waits in the driver
}

void CapiHostDriver::GetManufacturer(char* buffer64) {
  Frame a;
  if (!Call(kManufacturer, {}, &a, kAnswerMs)) return;
  // On failure the buffer is left as it was; otherwise the terminator is forced.
  std::memcpy(buffer64, a.payload.data(), 64);
  buffer64[63] = 0;
}

unsigned CapiHostDriver::GetVersion(unsigned* capiMajor, unsigned* capiMinor,
                                    unsigned* manufacturerMajor, unsigned* manufacturerMinor) {
  Frame a;
  // Only capiMajor is set on failure.
  if (!Call(kVersion, {}, &a, kAnswerMs)) {
    if (capiMajor) *capiMajor = 0;
    return kNotInstalled;
  }
  // The answer holds the result, then the four version numbers as 32-bit words at offsets 4, 8, 12
  // and 16.
  const std::uint8_t* p = a.payload.data();
  if (capiMajor) *capiMajor = GetU32(p + 4);
  if (capiMinor) *capiMinor = GetU32(p + 8);
  if (manufacturerMajor) *manufacturerMajor = GetU32(p + 12);
  if (manufacturerMinor) *manufacturerMinor = GetU32(p + 16);
  return GetU32(p);
}

void CapiHostDriver::GetSerialNumber(char* buffer64) {
  Frame a;
  if (!Call(kSerial, {}, &a, kAnswerMs)) return;
  std::memcpy(buffer64, a.payload.data(), 64);
  buffer64[63] = 0;
}

unsigned CapiHostDriver::GetProfile(std::uint8_t* buffer64, unsigned controller) {
  Frame a;
  if (!Call(kProfile, U32s({controller}), &a, kConnectingAnswerMs)) return kMessageOsResourceError;
  const unsigned rc = GetU32(a.payload.data());
  // The profile is copied only on success.
  if (rc == 0) std::memcpy(buffer64, a.payload.data() + 4, 64);
  return rc;
}

}  // namespace kalvo
