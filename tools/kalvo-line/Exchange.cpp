/*
 * Plays the network side of an ISDN line over COMMON-ISDN-API, as seen by libcapi20. Library
 * connections on a loopback TCP port either register applications or ask for controller profiles;
 * registered applications that listened are offered incoming calls, receive caller audio as
 * DATA_B3 indications, and have what they send recorded to files. Everything runs on one thread:
 * Run polls the sockets, the control socket or stdin, runs due script steps and fires timers from
 * After. apps_ holds registered applications by id and calls_ holds calls, each with a phase for
 * the line and a leg per offered application. Start must succeed before Run.
 */
#include "tools/kalvo-line/Exchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kalvo::line {
namespace {

// Write end of the self-pipe used by OnSignal; it stays -1 until Start sets it, so a signal that
// arrives earlier does nothing.
int gSignalWrite = -1;
// Only writes one byte to the pipe, which makes poll in Run return; the loop then sees the pipe
// readable, logs the signal and stops. Doing nothing else keeps the handler to async-signal-safe
// calls.
void OnSignal(int) {
  if (gSignalWrite >= 0) {
    char c = 's';
    (void)!write(gSignalWrite, &c, 1);
  }
}

// Lowercase hex with a 0x prefix for event lines, e.g. a PLCI of 0x0501 prints as "0x501".
std::string Hex32(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// Adds O_NONBLOCK to the existing flags, so accept loops and reads return EAGAIN instead of
// stalling the single poll loop.
void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reasons of COMMON-ISDN-API 2.0 (0x34xx: ETS 300 102 cause | 0x80).
constexpr unsigned kReasonNormalClearing = 0x3490;  // cause 16
constexpr unsigned kReasonAnotherApp = 0x3304;      // another application got that call
constexpr unsigned kInfoIllegalPlci = 0x2002;       // also: illegal controller/NCCI
constexpr unsigned kInfoFacilityNotSupported = 0x300B;
constexpr unsigned kInfoServiceNotSupported = 0x300E;
constexpr unsigned kSupplementaryServices = 3;  // facility selector

// Bearer capability and high layer compatibility offered with each CIP value (ETS 300 102).
struct CipInfo {
  unsigned cip;
  Bytes bc, hlc;
};
// A CIP value missing from this table is offered with empty bearer capability and high layer
// compatibility structs (see OfferCall).
const CipInfo kCipInfo[] = {
    {1, {0x80, 0x90, 0xA3}, {}},
    {2, {0x88, 0x90}, {}},
    {3, {0x89, 0x90}, {}},
    {4, {0x90, 0x90, 0xA3}, {}},
    {16, {0x80, 0x90, 0xA3}, {0x91, 0x81}},
    {17, {0x90, 0x90, 0xA3}, {0x91, 0x84}},
};

}  // namespace

// One accepted socket or stdin. A CAPI socket starts as Unknown and its first frame decides the
// type: a register makes it Application, a profile request Controller. in keeps bytes that do not
// yet form a whole frame, out keeps bytes send could not take yet, and lineBuffer collects control
// text up to a newline. dead marks the connection for removal at the end of the loop pass.
struct Exchange::Conn {
  enum Type { Unknown, Controller, Application, Control, Stdin };
  int fd = -1;
  Type type = Unknown;
  // Set once registration succeeds; reset to 0 on release, so closing the socket afterwards does
  // not end the application a second time.
  unsigned applId = 0;
  Bytes in, out;
  std::string lineBuffer;
  bool dead = false;
};

// One registered application; conn points at its entry in conns_ and is only used while that
// connection is not dead.
struct Exchange::App {
  unsigned id = 0;
  Conn* conn = nullptr;
  RegisterRequest reg;
  // Set by LISTEN_REQ; a mask of 0 counts as not listening, both for offers and for
  // EveryControllerListened.
  std::map<unsigned, std::uint32_t> cipMasks;  // per controller
  // Message number for the next indication sent to this application; confirmations reuse the
  // number of the request instead.
  unsigned nextNumber = 1;
};

// One incoming call. phase follows the line itself, while legs keeps the state of each application
// the call was offered to, keyed by application id.
struct Exchange::Call {
  enum Phase { Ringing, Activating, DConnected, B3Offered, B3Active, B3Clearing, Clearing, Ended };
  // Offered: CONNECT_IND sent, no answer yet. Accepted: this application owns the call.
  // DisconnectSent: DISCONNECT_IND sent, waiting for DISCONNECT_RESP. Done: nothing more is
  // expected.
  enum Leg { Offered, Accepted, DisconnectSent, Done };
  int id = 0;
  unsigned controller = 1;
  // plci has a counter in bits 8-15 and the controller in the low byte; ncci adds 1 in bit 16 once
  // the B channel is offered.
  std::uint32_t plci = 0, ncci = 0;
  unsigned cip = 1;
  Bytes called, calling;
  // false when the command gave "none"; the struct is then sent empty.
  bool calledPresent = true, callingPresent = true;
  Bytes audio;
  unsigned blockSize = 160;
  // Durations in ms; -1 means no automatic hangup.
  long long ringMs = 30000, hangupAfterConnectMs = -1, hangupAfterAudioMs = -1;
  Phase phase = Ringing;
  std::map<unsigned, Leg> legs;
  // Id of the application that accepted, 0 while none has.
  unsigned owner = 0;
  bool callerCleared = false;
  bool ignored = false;  // an application answered Reject 1: ringing goes on
  // Ids of pending timers, 0 when none; Cancel sets them back to 0.
  long long ringTimer = 0, hangupTimer = 0, audioTimer = 0;
  // Caller audio.
  std::size_t audioPos = 0;
  long long audioStartMs = 0;
  // nextHandle is the DATA_B3_IND handle of the next block (1..0xFFFF); stalls counts the times a
  // block was due while the window was full.
  unsigned blocksSent = 0, nextHandle = 1, stalls = 0;
  // Handles of DATA_B3_INDs not yet answered by DATA_B3_RESP; its size is compared with the
  // window.
  std::set<unsigned> outstanding;
  bool audioDone = false;
  // What the application sent.
  long long b3ActiveMs = -1;
  Bytes recorded;
  // One entry per DATA_B3_REQ of the application: time, length, handle and the info returned.
  std::vector<Arrival> arrivals;
  unsigned rejectedBlocks = 0;
  bool recordingWritten = false;
  // Set once, by MaybeEndCall; FindCall skips ended calls.
  bool ended = false;
};

// How long an id stays claimed after its application has gone.
constexpr long long kReleasedApplIdHoldMs = 2000;

// A block of 16 ids derived from the listening port, so exchanges on different ports usually pick
// different ids. For port 5000: 5000 % 63 = 23, base 23 * 16 + 1 = 369, ids 369-384. The base
// always lies between 1 and 993.
unsigned DerivedApplIdBase(int port) {
  return static_cast<unsigned>(port % 63) * 16 + 1;
}

// Replays the arrival times against a player that drains 8 bytes per ms. Example: 160 bytes at 0
// ms, at 20 ms and at 50 ms. The 20 ms gap plays the 160 queued bytes, leaving 0. The 30 ms gap
// needs 240 bytes with 160 queued, giving one underrun and (240 - 160) / 8 = 10 ms starved.
// maxGapMs ends at 30.
PlayoutStats AnalysePlayout(const std::vector<Arrival>& arrivals) {
  PlayoutStats s;
  double queued = 0;  // bytes waiting to be played
  long long last = -1;
  for (const Arrival& a : arrivals) {
    if (last >= 0) {
      long long gap = a.ms - last;
      s.maxGapMs = std::max(s.maxGapMs, gap);
      double played = gap * 8.0;  // 8000 bytes per second
      if (played > queued) {
        ++s.underruns;
        // Fractions of a millisecond are truncated per underrun.
        s.starvedMs += static_cast<long long>((played - queued) / 8.0);
        queued = 0;
      } else {
        queued -= played;
      }
    }
    queued += a.length;
    last = a.ms;
  }
  return s;
}

// The claims file is only opened in Start, once the id range is known.
Exchange::Exchange(Config config)
    : config_(std::move(config)), applIdClaims_(config_.applIdClaimsPath) {}

// The stdin descriptor is left open. The control socket file is removed from the filesystem
// together with its descriptor.
Exchange::~Exchange() {
  for (auto& c : conns_)
    if (c->fd >= 0 && c->type != Conn::Stdin) close(c->fd);
  if (listenFd_ >= 0) close(listenFd_);
  if (controlFd_ >= 0) {
    close(controlFd_);
    unlink(config_.controlPath.c_str());
  }
  for (int fd : signalPipe_)
    if (fd >= 0) close(fd);
  // trace_ is stderr when the trace path was "-", so this also closes stderr.
  if (trace_) std::fclose(trace_);
  if (events_) std::fclose(events_);
}

// Milliseconds since Start on the monotonic clock, so wall-clock changes do not shift timers or
// script steps.
long long Exchange::Now() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() - startMs_;
}

// Same origin as Now, but in microseconds when traceMicroseconds is set; only trace timestamps use
// it.
long long Exchange::TraceNow() const {
  if (!config_.traceMicroseconds) return Now();
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count() -
         startMs_ * 1000;
}

// Schedules run ms milliseconds from now and returns the id for Cancel. Timers only fire from
// RunDueTimers in the poll loop, never inside the caller.
long long Exchange::After(long long ms, std::function<void()> run) {
  long long id = nextTimerId_++;
  timers_.push_back({Now() + ms, id, std::move(run)});
  return id;
}

// Removes the timer and zeroes the caller's stored id, so a field like Call::ringTimer can be
// cancelled any number of times. An id of 0 means no timer; an id whose timer already ran matches
// nothing.
void Exchange::Cancel(long long& timerId) {
  if (timerId == 0) return;
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [&](const Timer& t) { return t.id == timerId; }),
                timers_.end());
  timerId = 0;
}

// Runs due timers one at a time: earliest due first, ties in scheduling order. The callback is
// moved out and the timer erased before it runs, because the callback may add or cancel timers and
// so invalidate the iterator. Now is read again each turn, so a timer a callback schedules with 0
// delay runs in the same pass.
void Exchange::RunDueTimers() {
  for (;;) {
    long long now = Now();
    auto it = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
      return a.due != b.due ? a.due < b.due : a.id < b.id;
    });
    if (it == timers_.end() || it->due > now) return;
    auto run = std::move(it->run);
    timers_.erase(it);
    run();
  }
}

// How long poll may sleep: until the earliest timer or script deadline, 0 if one is already past,
// 1000 ms when nothing is pending.
long long Exchange::NextTimeout() const {
  long long next = -1;
  for (const Timer& t : timers_) next = next < 0 ? t.due : std::min(next, t.due);
  if (scriptWaitUntil_ >= 0) next = next < 0 ? scriptWaitUntil_ : std::min(next, scriptWaitUntil_);
  if (next < 0) return 1000;
  return std::max(0LL, next - Now());
}

// Prepares everything Run needs. On failure *error gets a reason and the exchange must not run.
// Output files and the script are checked before any socket exists, and the id range is settled
// before the claims file is opened.
bool Exchange::Start(std::string* error) {
  using namespace std::chrono;
  // Zero point of Now and TraceNow.
  startMs_ = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  if (!config_.tracePath.empty()) {
    trace_ = config_.tracePath == "-" ? stderr : std::fopen(config_.tracePath.c_str(), "w");
    if (!trace_) {
      *error = "cannot write the trace " + config_.tracePath;
      return false;
    }
  }
  if (!config_.eventsPath.empty()) {
    events_ = std::fopen(config_.eventsPath.c_str(), "w");
    if (!events_) {
      *error = "cannot write the event log " + config_.eventsPath;
      return false;
    }
  }
  if (!config_.scriptPath.empty()) {
    std::ifstream in(config_.scriptPath);
    if (!in) {
      *error = "cannot read the script " + config_.scriptPath;
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    if (!ParseScript(text.str(), &script_, &why)) {
      *error = config_.scriptPath + ": " + why;
      return false;
    }
    // Check every command now, so a typing error does not surface minutes into a run.
    for (const ScriptStep& s : script_) {
      Command c;
      if (!ParseCommand(s.command, &c, &why)) {
        *error = config_.scriptPath + ": line " + std::to_string(s.line) + ": " + why;
        return false;
      }
    }
  }

  // The CAPI port is bound to the loopback address only.
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets a restarted exchange bind the same port while old connections linger in TIME_WAIT.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(config_.port));
  // A failed socket call is caught here too: listenFd_ < 0 short-circuits before bind.
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 16) != 0) {
    *error =
        "cannot listen on 127.0.0.1:" + std::to_string(config_.port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t len = sizeof addr;
  // With port 0 the system picks the port; reading it back gives the one clients must use.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  SetNonBlocking(listenFd_);
  // firstApplId 0 means no range was configured: use the 16 ids derived from the port.
  if (config_.firstApplId == 0) {
    config_.firstApplId = DerivedApplIdBase(port_);
    config_.lastApplId = config_.firstApplId + 15;
  }
  nextApplId_ = config_.firstApplId;
  std::string claimsError;
  // Without the claims file the exchange still runs; Claim then accepts every id.
  if (!applIdClaims_.Open(&claimsError)) Event("warning appl-id-claims-unavailable " + claimsError);

  if (!config_.controlPath.empty()) {
    sockaddr_un un = {};
    un.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero, hence >=.
    if (config_.controlPath.size() >= sizeof un.sun_path) {
      *error = "control socket path too long: " + config_.controlPath;
      return false;
    }
    std::strcpy(un.sun_path, config_.controlPath.c_str());
    // Removes a socket file left by an earlier run, which would otherwise make bind fail.
    unlink(config_.controlPath.c_str());
    controlFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (controlFd_ < 0 || bind(controlFd_, reinterpret_cast<sockaddr*>(&un), sizeof un) != 0 ||
        listen(controlFd_, 4) != 0) {
      *error =
          "cannot open the control socket " + config_.controlPath + ": " + std::strerror(errno);
      return false;
    }
    // Only the owning user may connect to the control socket.
    chmod(config_.controlPath.c_str(), 0600);
    SetNonBlocking(controlFd_);
  }

  // Self-pipe for SIGTERM and SIGINT; non-blocking so the handler never waits on a full pipe.
  if (pipe2(signalPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = "pipe failed";
    return false;
  }
  gSignalWrite = signalPipe_[1];
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // A write to a closed peer then fails with EPIPE instead of ending the process; sends also pass
  // MSG_NOSIGNAL.
  signal(SIGPIPE, SIG_IGN);

  // Stdin joins conns_ as a line-based command source; its answers go to stdout.
  if (config_.readStdin) {
    auto c = std::make_unique<Conn>();
    c->fd = STDIN_FILENO;
    c->type = Conn::Stdin;
    conns_.push_back(std::move(c));
    stdinOpen_ = true;
  }
  if (!config_.portFile.empty()) {
    // Written under a temporary name and renamed, so a reader waiting for the port file never sees
    // it half written. Failures here are ignored.
    std::string tmp = config_.portFile + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
      std::fprintf(f, "%d\n", port_);
      std::fclose(f);
      std::rename(tmp.c_str(), config_.portFile.c_str());
    }
  }
  // This line and the port file tell whoever started the exchange which port it chose.
  std::printf("kalvo-line: listening on 127.0.0.1:%d, application ids %u-%u\n", port_,
              config_.firstApplId, config_.lastApplId);
  std::fflush(stdout);
  Event("start port=" + std::to_string(port_) +
        " controllers=" + std::to_string(config_.controllers));
  return true;
}

// Main loop: run due script steps, poll every descriptor, handle what is ready, run due timers,
// then drop dead connections. Returns 0 after Finish, whether stopped by quit, a signal or a poll
// error.
int Exchange::Run() {
  while (!quit_) {
    AdvanceScript();
    // A script step may have executed quit.
    if (quit_) break;
    std::vector<pollfd> fds;
    // The first three poll entries are fixed (listen, signal pipe, control), so connection i sits
    // at index i + 3.
    fds.push_back({listenFd_, POLLIN, 0});
    fds.push_back({signalPipe_[0], POLLIN, 0});
    // Without a control socket the fd is -1, which poll ignores.
    fds.push_back({controlFd_, static_cast<short>(controlFd_ >= 0 ? POLLIN : 0), 0});
    for (auto& c : conns_) {
      short events = POLLIN;
      // POLLOUT only while output is queued, else poll would return at once for every writable
      // socket.
      if (!c->out.empty()) events |= POLLOUT;
      fds.push_back({c->fd, events, 0});
    }
    // Capped at one second, so script waits for listening or idleness are checked at least that
    // often.
    int timeout = static_cast<int>(std::min(NextTimeout(), 1000LL));
    int n = poll(fds.data(), fds.size(), timeout);
    // EINTR from a signal just loops again; the signal pipe then reports it.
    if (n < 0 && errno != EINTR) break;
    if (n > 0) {
      if (fds[1].revents) {
        Event("signal");
        quit_ = true;
        break;
      }
      if (fds[0].revents & POLLIN) Accept(listenFd_, Conn::Unknown);
      if (controlFd_ >= 0 && (fds[2].revents & POLLIN)) Accept(controlFd_, Conn::Control);
      // Connections may be added while handling; only look at those polled.
      std::size_t polled = fds.size() - 3;
      // Also bounded by conns_.size(); entries are only erased at the end of the pass, so indexes
      // still match the poll array.
      for (std::size_t i = 0; i < polled && i < conns_.size(); ++i) {
        Conn& c = *conns_[i];
        short re = fds[i + 3].revents;
        // A connection closed earlier in this pass, e.g. by mode drop, is still in the list.
        if (c.dead) continue;
        // Flush before reading, since handling input can queue more output.
        if (re & POLLOUT) FlushConn(c);
        if (re & (POLLIN | POLLHUP | POLLERR)) ReadConn(c);
      }
    }
    RunDueTimers();
    // Erased only here, after timers ran, so references held during the pass stay valid.
    conns_.erase(std::remove_if(conns_.begin(), conns_.end(),
                                [](const std::unique_ptr<Conn>& c) { return c->dead; }),
                 conns_.end());
  }
  Finish();
  return 0;
}

// Writes recordings of calls whose B channel became active, ends every open call with reason
// exchange-stopped (which MaybeEndCall forces), then tries once to send pending output; sockets
// are non-blocking, so some output may stay unsent.
void Exchange::Finish() {
  for (auto& call : calls_) {
    if (call->b3ActiveMs >= 0) FinishRecording(*call);
    if (!call->ended) MaybeEndCall(*call, "exchange-stopped");
  }
  Event("stop");
  for (auto& c : conns_) FlushConn(*c);
}

// Accepts pending connections until accept fails, usually with EAGAIN. type is Unknown for the
// CAPI port and Control for the control socket.
void Exchange::Accept(int listenFd, int type) {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // In drop mode new CAPI connections are closed at once; control connections are still
    // accepted.
    if (type == Conn::Unknown && mode_ == Mode::Drop) {
      close(fd);
      continue;
    }
    if (type == Conn::Unknown) {
      int one = 1;
      // CAPI messages are small and answered one by one, so Nagle's delay would slow every round
      // trip.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->type = static_cast<Conn::Type>(type);
    conns_.push_back(std::move(c));
  }
}

// One read of up to 8 KiB per poll wake-up; end of file or an error closes the connection. Control
// and stdin input is split into lines and executed, CAPI input into whole frames handled in order.
void Exchange::ReadConn(Conn& c) {
  char buf[8192];
  ssize_t n = read(c.fd, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    CloseConn(c);
    return;
  }
  if (c.type == Conn::Control || c.type == Conn::Stdin) {
    c.lineBuffer.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = c.lineBuffer.find('\n')) != std::string::npos) {
      std::string line = c.lineBuffer.substr(0, nl);
      c.lineBuffer.erase(0, nl + 1);
      HandleControlLine(c, line);
      // Stop once the connection was closed or quit executed; the remaining lines are dropped.
      if (c.dead || quit_) return;
    }
    // A line of more than 64 KiB without a newline closes the connection instead of growing the
    // buffer.
    if (c.lineBuffer.size() > 65536) CloseConn(c);
    return;
  }
  // Silent mode reads and discards CAPI input: the peer gets neither answers nor a closed socket.
  if (mode_ == Mode::Silent) return;
  c.in.insert(c.in.end(), buf, buf + n);
  std::vector<Bytes> bodies;
  // TakeFrames moves complete frames from c.in into bodies and keeps a partial one for the next
  // read; false means a frame longer than allowed, and the connection is closed.
  if (!TakeFrames(c.in, bodies)) {
    Event("error frame-too-long appl=" + std::to_string(c.applId));
    CloseConn(c);
    return;
  }
  for (const Bytes& body : bodies) {
    HandleBody(c, body);
    // Handling a body may close this connection.
    if (c.dead) return;
  }
}

// Sends as much as the socket takes and keeps the rest for the next POLLOUT. On a send error other
// than EAGAIN or EINTR the queued bytes are dropped; the connection itself closes when its next
// read fails. Stdin has no socket to send on; its answers go to stdout in HandleControlLine.
void Exchange::FlushConn(Conn& c) {
  while (!c.out.empty() && !c.dead) {
    ssize_t n = c.type == Conn::Stdin ? -1 : send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      c.out.clear();
      return;
    }
    // After a partial send only the unsent tail remains queued.
    c.out.erase(c.out.begin(), c.out.begin() + n);
  }
}

// Marks the connection dead, once; it leaves conns_ at the end of the loop pass. The stdin
// descriptor stays open. Closing an application's connection ends its registration as if it had
// released.
void Exchange::CloseConn(Conn& c) {
  if (c.dead) return;
  c.dead = true;
  if (c.type == Conn::Stdin) {
    stdinOpen_ = false;
    // Without a script or control socket there is nothing left that could drive the run.
    if (script_.empty() && controlFd_ < 0) quit_ = true;
    return;
  }
  close(c.fd);
  c.fd = -1;
  // applId is 0 after an explicit release, so OnAppGone does not run twice.
  if (c.type == Conn::Application && c.applId) OnAppGone(c.applId, "connection closed");
  if (c.type == Conn::Controller) Event("controller-connection closed");
}

// Executes one control line and answers on stdout for stdin, otherwise over the socket with a
// newline. An empty answer, as for a blank line, gets no reply.
void Exchange::HandleControlLine(Conn& c, const std::string& line) {
  std::string answer = Execute(line);
  if (answer.empty()) return;
  if (c.type == Conn::Stdin) {
    std::printf("%s\n", answer.c_str());
    std::fflush(stdout);
  } else {
    answer += '\n';
    SendRaw(c, Bytes(answer.begin(), answer.end()));
  }
}

void Exchange::SendRaw(Conn& c, const Bytes& frame) {
  if (c.dead) return;
  // Silent mode withholds every CAPI frame but still lets control answers through.
  if (mode_ == Mode::Silent && c.type != Conn::Control && c.type != Conn::Stdin) return;
  c.out.insert(c.out.end(), frame.begin(), frame.end());
  FlushConn(c);
}

// The trace records the message even when the connection is gone and nothing is sent.
void Exchange::Send(App& app, const Builder& message) {
  Trace("<-", app.id, Decode(message.Body()));
  if (!app.conn || app.conn->dead) return;
  SendRaw(*app.conn, message.Frame());
}

// The first frame decides a connection's role: a register from an Unknown connection registers an
// application; a profile request marks it Controller, and may be repeated. A release ends the
// application but keeps the socket. Any other frame must come from a registered application and is
// decoded and passed to OnMessage.
void Exchange::HandleBody(Conn& c, const Bytes& body) {
  switch (ClassifyControl(body)) {
    case ControlKind::Register:
      if (c.type == Conn::Unknown) {
        OnRegister(c, body);
        return;
      }
      break;
    case ControlKind::Profile:
      if (c.type == Conn::Unknown || c.type == Conn::Controller) {
        c.type = Conn::Controller;
        OnProfile(c, body);
        return;
      }
      break;
    case ControlKind::Release:
      if (c.type == Conn::Application) {
        unsigned id = c.applId;
        // Cleared before OnAppGone, so closing the socket later does not release again.
        c.applId = 0;
        if (trace_)
          std::fprintf(trace_, "%8lld -> release appl=%u\n", TraceNow(), id), std::fflush(trace_);
        OnAppGone(id, "released");
        return;
      }
      break;
    case ControlKind::None:
      break;
  }
  if (c.type != Conn::Application) {
    // Frames that fit no case are logged and dropped without closing the connection.
    Event("error unexpected-frame connection-type=" + std::to_string(c.type));
    return;
  }
  App* app = FindApp(c.applId);
  // After a release the connection keeps the Application type with id 0, so later frames end here
  // and are ignored.
  if (!app) return;
  Message m = Decode(body);
  Trace("->", app->id, m);
  OnMessage(*app, m);
}

// Picks the next free id in firstApplId..lastApplId, round robin from nextApplId_, skipping ids
// held by live applications, ids in their hold after release, and ids another exchange has
// claimed. With 369-384 and nextApplId_ at 384, 384 is tried first and the cursor wraps to 369.
// The connection becomes an Application only once the whole answer went out.
void Exchange::OnRegister(Conn& c, const Bytes& body) {
  RegisterRequest r = ParseRegister(body);
  unsigned span = config_.lastApplId - config_.firstApplId + 1;
  unsigned id = 0;
  for (unsigned i = 0; i < span; ++i) {
    unsigned candidate = nextApplId_;
    nextApplId_ = nextApplId_ >= config_.lastApplId ? config_.firstApplId : nextApplId_ + 1;
    if (apps_.count(candidate) || releasedApplIds_.count(candidate)) continue;
    if (!applIdClaims_.Claim(candidate)) {
      Event("appl-id-taken appl=" + std::to_string(candidate) + " (by another exchange)");
      continue;
    }
    id = candidate;
    break;
  }
  if (trace_) {
    std::fprintf(trace_, "%8lld -> register connections=%u blocks=%u blocklength=%u\n", TraceNow(),
                 r.maxLogicalConnections, r.maxB3Blocks, r.maxB3BlockLength);
    std::fflush(trace_);
  }
  // No id free in the whole range: the answer carries 0x1008 and the connection stays Unknown.
  if (id == 0) {
    Event("register-refused no-free-id");
    Bytes answer = RegisterAnswer(0, 0x1008);
    (void)!send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    return;
  }
  // The library reads the answer with one read: it must leave in one write.
  Bytes answer = RegisterAnswer(id, 0);
  // A short or failed send would leave the library with half an answer, so the connection is
  // dropped instead.
  if (send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(answer.size())) {
    CloseConn(c);
    return;
  }
  c.type = Conn::Application;
  c.applId = id;
  auto app = std::make_unique<App>();
  app->id = id;
  app->conn = &c;
  app->reg = r;
  apps_[id] = std::move(app);
  Event("register appl=" + std::to_string(id) + " blocks=" + std::to_string(r.maxB3Blocks) +
        " blocklength=" + std::to_string(r.maxB3BlockLength));
}

// Answers a profile request with 64 bytes: controller count, B-channel count of the asked
// controller, then four option double words, all little-endian; the remaining bytes stay zero.
void Exchange::OnProfile(Conn& c, const Bytes& body) {
  unsigned controller = ProfileController(body);
  std::uint8_t p[64] = {};
  // Controller 0 reads as the first one and a number beyond the count as the last: with 2
  // controllers, 5 gives index 1.
  unsigned index = controller == 0 ? 0 : std::min(controller, config_.controllers) - 1;
  // bChannels lists channels per controller; a list shorter than the controllers repeats its last
  // value, and no list means 2.
  unsigned channels =
      config_.bChannels.empty()
          ? 2
          : config_.bChannels[std::min<std::size_t>(index, config_.bChannels.size() - 1)];
  auto put16 = [&](int at, unsigned v) { p[at] = v & 0xFF, p[at + 1] = (v >> 8) & 0xFF; };
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = (v >> (8 * i)) & 0xFF;
  };
  put16(0, config_.controllers);
  put16(2, channels);
  put32(4, config_.globalOptions);
  put32(8, config_.b1Support);
  put32(12, config_.b2Support);
  put32(16, config_.b3Support);
  Bytes answer = ProfileAnswer(p);
  if (trace_)
    std::fprintf(trace_, "%8lld -> profile controller=%u\n", TraceNow(), controller),
        std::fflush(trace_);
  (void)!send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
}

// Ends an application's part in every call: each of its legs becomes Done. A call it owned drops
// as if the line were lost; other calls end only if their network side had already finished. The
// id then stays claimed for kReleasedApplIdHoldMs.
void Exchange::OnAppGone(unsigned applId, const char* why) {
  auto it = apps_.find(applId);
  if (it == apps_.end()) return;
  Event(std::string("release appl=") + std::to_string(applId) + " (" + why + ")");
  for (auto& call : calls_) {
    auto leg = call->legs.find(applId);
    if (leg == call->legs.end()) continue;
    leg->second = Call::Done;
    if (call->owner == applId && !call->ended) {
      // The answering party vanished: the line drops, the caller hears it.
      StopAudio(*call);
      if (call->b3ActiveMs >= 0) FinishRecording(*call);
      call->phase = Call::Ended;
      MaybeEndCall(*call, "application-gone");
    } else {
      // A ringing or clearing call may now have no open leg left.
      MaybeEndCall(*call, "application-gone");
    }
  }
  apps_.erase(it);
  // The library frees the id in its shared table only after it has sent the release (or
  // closed the connection): keep the claim a while longer.
  releasedApplIds_.insert(applId);
  // When the hold ends, the claim is dropped only if no application holds the id again.
  After(kReleasedApplIdHoldMs, [this, applId] {
    releasedApplIds_.erase(applId);
    if (!apps_.count(applId)) applIdClaims_.Drop(applId);
  });
}

// Dispatches one decoded message by command and subcommand. Unknown messages are only logged. conf
// answers with the request's number and address and just an info word.
void Exchange::OnMessage(App& app, const Message& m) {
  if (!m.known) {
    Event("error unknown-message " + MessageName(m.command, m.subcommand) +
          " appl=" + std::to_string(app.id));
    return;
  }
  auto conf = [&](std::uint8_t command, unsigned info) {
    Send(app, Builder(command, kConf, app.id, m.number, m.address).W(info));
  };
  switch (m.command << 8 | m.subcommand) {
    case kListen << 8 | kReq:
      OnListen(app, m);
      break;
    case kAlert << 8 | kReq: {
      Call* call = FindCall(m.address);
      // ALERT_REQ is accepted only from an application the call was offered to and that has not
      // answered yet.
      bool ok = call && call->legs.count(app.id) && call->legs[app.id] == Call::Offered;
      conf(kAlert, ok ? 0 : kInfoIllegalPlci);
      if (ok) Event("alert id=" + std::to_string(call->id) + " appl=" + std::to_string(app.id));
      break;
    }
    case kConnect << 8 | kResp:
      OnConnectResp(app, m);
      break;
    case kConnectActive << 8 | kResp:
      OnConnectActiveResp(app, m);
      break;
    case kConnectB3 << 8 | kResp:
      OnConnectB3Resp(app, m);
      break;
    // Responses with nothing to act on are accepted silently.
    case kConnectB3Active << 8 | kResp:
      break;
    case kDataB3 << 8 | kReq:
      OnDataB3Req(app, m);
      break;
    case kDataB3 << 8 | kResp:
      OnDataB3Resp(app, m);
      break;
    case kDisconnectB3 << 8 | kReq:
      OnDisconnectB3Req(app, m);
      break;
    case kDisconnectB3 << 8 | kResp:
      OnDisconnectB3Resp(app, m);
      break;
    case kDisconnect << 8 | kReq:
      OnDisconnectReq(app, m);
      break;
    case kDisconnect << 8 | kResp:
      OnDisconnectResp(app, m);
      break;
    case kInfo << 8 | kResp:
      break;
    case kInfo << 8 | kReq:
      conf(kInfo, 0);
      break;
    case kFacility << 8 | kReq:
      OnFacilityReq(app, m);
      break;
    case kFacility << 8 | kResp:
      break;
    case kManufacturer << 8 | kReq:
      OnManufacturerReq(app, m);
      break;
    case kManufacturer << 8 | kResp:
      break;
    case kSelectBProtocol << 8 | kReq:
      conf(kSelectBProtocol, FindCall(m.address) ? 0 : kInfoIllegalPlci);
      break;
    case kConnect << 8 | kReq:
      // The line plays the network side of incoming calls only.
      conf(kConnect, 0x2003);  // out of PLCI
      Event("error outgoing-call-refused appl=" + std::to_string(app.id));
      break;
    // B3 connections are only offered by the exchange, never set up on request.
    case kConnectB3 << 8 | kReq:
      conf(kConnectB3, 0x2001);
      break;  // message not supported in current state
    case kResetB3 << 8 | kReq:
      conf(kResetB3, 0x300D);
      break;  // reset not supported
    default:
      Event("error unexpected " + MessageName(m.command, m.subcommand) +
            " appl=" + std::to_string(app.id));
  }
}

// Stores the CIP mask for one controller, taken from the low 7 bits of the address, and confirms.
// A controller outside 1..controllers is refused and nothing is stored. A later LISTEN_REQ
// replaces the mask; a mask of 0 stops offers to this application.
void Exchange::OnListen(App& app, const Message& m) {
  unsigned controller = m.address & 0x7F;
  bool valid = controller >= 1 && controller <= config_.controllers;
  std::uint32_t mask = m.Get("CIPMask");
  if (valid) app.cipMasks[controller] = mask;
  Send(app, Builder(kListen, kConf, app.id, m.number, m.address).W(valid ? 0 : kInfoIllegalPlci));
  Event("listen appl=" + std::to_string(app.id) + " ctrl=" + std::to_string(controller) +
        " mask=" + Hex32(mask) + (valid ? "" : " refused"));
}

// True when each controller 1..controllers has at least one application with a non-zero mask; the
// script's listen wait and status use it. With 0 controllers it is true at once.
bool Exchange::EveryControllerListened() const {
  for (unsigned ctrl = 1; ctrl <= config_.controllers; ++ctrl) {
    bool any = false;
    for (const auto& [id, app] : apps_) {
      auto it = app->cipMasks.find(ctrl);
      if (it != app->cipMasks.end() && it->second != 0) any = true;
    }
    if (!any) return false;
  }
  return true;
}

// True when no call is open, including when there never was one.
bool Exchange::Idle() const {
  for (const auto& call : calls_)
    if (!call->ended) return false;
  return true;
}

Exchange::App* Exchange::FindApp(unsigned applId) {
  auto it = apps_.find(applId);
  return it == apps_.end() ? nullptr : it->second.get();
}

// Matches on the low 16 bits, so both a PLCI and an NCCI address find their call; ended calls are
// skipped, so a PLCI reused later only finds the live call.
Exchange::Call* Exchange::FindCall(std::uint32_t address) {
  std::uint32_t plci = address & 0xFFFF;
  for (auto& call : calls_)
    if (!call->ended && call->plci == plci) return call.get();
  return nullptr;
}

// Ended calls match too, so PlaceCall refuses any id ever used.
Exchange::Call* Exchange::FindCallById(int id) {
  for (auto& call : calls_)
    if (call->id == id) return call.get();
  return nullptr;
}

// Builds a call from a call command, checking every argument before the call joins calls_, then
// offers it, and returns the control answer. nextCallId_ advances before the later checks, so a
// call refused after that still uses up its number.
std::string Exchange::PlaceCall(const Command& c) {
  auto call = std::make_unique<Call>();
  long long v = 0;
  call->id = nextCallId_;
  if (c.Has("id")) {
    if (!ParseNumber(c.Text("id"), &v) || v <= 0 || FindCallById(static_cast<int>(v)))
      return "error bad or used id";
    call->id = static_cast<int>(v);
  }
  nextCallId_ = std::max(nextCallId_, call->id + 1);
  if (c.Has("ctrl")) {
    if (!ParseNumber(c.Text("ctrl"), &v) || v < 1 || v > config_.controllers)
      return "error no such controller";
    call->controller = static_cast<unsigned>(v);
  }
  if (c.Has("cip")) {
    if (!ParseNumber(c.Text("cip"), &v) || v < 0 || v > 31) return "error cip must be 0..31";
    call->cip = static_cast<unsigned>(v);
  }
  // Called party number (ETS 300 102 4.5.8): type/plan octet, digits.
  std::string called = c.Text("called", "");
  long long calledType = 0x81, callingType = 0x21;  // unknown/ISDN; national/ISDN
  // A type of number by name (ISDN/telephony numbering plan) or the whole octet.
  auto typeOctet = [](const std::string& text, long long* octet) {
    static const std::pair<const char*, long long> kNamed[] = {
        {"unknown", 0x01}, {"international", 0x11}, {"national", 0x21}, {"subscriber", 0x41}};
    for (const auto& [name, value] : kNamed) {
      if (text == name) {
        *octet = value;
        return true;
      }
    }
    // Any other text must be a number from 0 to 255, taken as the whole octet.
    return ParseNumber(text, octet) && *octet >= 0 && *octet <= 0xFF;
  };
  if (c.Has("calledtype") && !typeOctet(c.Text("calledtype"), &calledType))
    return "error calledtype";
  if (c.Has("callingtype") && !typeOctet(c.Text("callingtype"), &callingType))
    return "error callingtype";
  auto digits = [](const std::string& s) {
    // Up to 40 characters of digits, * and #; an empty number passes and leaves only the type
    // octet.
    return s.size() <= 40 && s.find_first_not_of("0123456789*#") == std::string::npos;
  };
  // "none" leaves the struct out entirely (sent empty); otherwise the type octet is followed by
  // the digits as ASCII.
  if (called == "none") {
    call->calledPresent = false;
  } else {
    if (!digits(called)) return "error called must be digits";
    call->called.push_back(static_cast<std::uint8_t>(calledType));
    call->called.insert(call->called.end(), called.begin(), called.end());
  }
  // Calling party number (ETS 300 102 4.5.10): type/plan, presentation/screening, digits.
  std::string calling = c.Text("calling", "");
  std::string presentation = c.Text("presentation", "allowed");
  std::uint8_t octet3a = 0x81;  // presentation allowed, user-provided verified and passed
  if (presentation == "restricted")
    octet3a = 0xA1;
  else if (presentation == "unavailable")
    octet3a = 0xC3;
  else if (presentation != "allowed")
    return "error presentation must be allowed, restricted or unavailable";
  if (calling == "none") {
    call->callingPresent = false;
  } else {
    if (!digits(calling)) return "error calling must be digits";
    // Bit 7 is cleared because octet 3a follows. With the default type, calling=123 gives 0x21,
    // 0x81, '1', '2', '3'.
    call->calling.push_back(static_cast<std::uint8_t>(callingType & 0x7F));
    call->calling.push_back(octet3a);
    call->calling.insert(call->calling.end(), calling.begin(), calling.end());
  }
  call->blockSize = config_.blockSize;
  if (c.Has("block")) {
    if (!ParseNumber(c.Text("block"), &v) || v < 1 || v > 2048)
      return "error block must be 1..2048";
    call->blockSize = static_cast<unsigned>(v);
  }
  call->ringMs = config_.ringMs;
  if (c.Has("ring") && !ParseSeconds(c.Text("ring"), &call->ringMs)) return "error ring";
  if (c.Has("hangup-after-connect") &&
      !ParseSeconds(c.Text("hangup-after-connect"), &call->hangupAfterConnectMs))
    return "error hangup-after-connect";
  if (c.Has("hangup-after-audio") &&
      !ParseSeconds(c.Text("hangup-after-audio"), &call->hangupAfterAudioMs))
    return "error hangup-after-audio";
  if (c.Has("audio")) {
    std::string why;
    // Audio load errors become the command's answer.
    if (!LoadLineAudio(c.Text("audio"), &call->audio, &why)) return "error " + why;
  }
  // A PLCI still alive in another call is never handed out again: the next free one is.
  for (int tries = 0; tries < 255; ++tries) {
    // Counter in bits 8-15, controller in the low byte: with nextPlci_ at 5 on controller 1 the
    // PLCI is 0x0501. The counter runs 1..255 and skips 0.
    call->plci = ((nextPlci_++ & 0xFF) << 8) | call->controller;
    if ((nextPlci_ & 0xFF) == 0) nextPlci_ = 1;
    if (!FindCall(call->plci)) break;
    if (tries == 254) return "error no free PLCI";
  }
  // The Call is held by a unique_ptr, so ref and the pointers captured by timers stay valid when
  // calls_ grows.
  Call& ref = *call;
  calls_.push_back(std::move(call));
  OfferCall(ref);
  return "ok call " + std::to_string(ref.id);
}

// Sends CONNECT_IND to each application listening on the call's controller for its CIP value,
// marks those legs Offered and starts the ring timer. A call offered to nobody still rings until
// the caller gives up.
void Exchange::OfferCall(Call& call) {
  CipInfo info{call.cip, {}, {}};
  for (const CipInfo& ci : kCipInfo)
    if (ci.cip == call.cip) info = ci;
  int offered = 0;
  for (auto& [id, app] : apps_) {
    auto mask = app->cipMasks.find(call.controller);
    if (mask == app->cipMasks.end()) continue;
    // Bit 0 accepts every service; otherwise the bit of the call's CIP value must be set.
    if (!(mask->second & 1) && !(mask->second & (1u << call.cip))) continue;
    // Each CONNECT_IND takes the next message number of that application.
    Builder b(kConnect, kInd, app->id, app->nextNumber++, call.plci);
    b.W(call.cip);
    if (call.calledPresent)
      b.S(call.called);
    else
      b.Empty();
    if (call.callingPresent)
      b.S(call.calling);
    else
      b.Empty();
    // The remaining structs in fixed order; empty ones carry no content.
    b.Empty().Empty().S(info.bc).Empty().S(info.hlc).Empty();
    Send(*app, b);
    call.legs[app->id] = Call::Offered;
    ++offered;
  }
  // The type octet (and for calling, also the presentation octet) is stripped so the log shows
  // digits only.
  std::string calledText(call.called.begin() + (call.called.empty() ? 0 : 1), call.called.end());
  std::string callingText(call.calling.begin() + (call.calling.size() < 2 ? 0 : 2),
                          call.calling.end());
  Event("call id=" + std::to_string(call.id) + " ctrl=" + std::to_string(call.controller) +
        " plci=" + Hex32(call.plci) + " cip=" + std::to_string(call.cip) +
        " called=" + (call.calledPresent ? calledText : "none") + " calling=" +
        (call.callingPresent ? callingText : "none") + " offered=" + std::to_string(offered));
  Call* p = &call;
  // If the call still rings when ringMs has passed, the caller gives up.
  call.ringTimer = After(call.ringMs, [this, p] {
    p->ringTimer = 0;
    if (p->phase == Call::Ringing && !p->ended) CallerHangsUp(*p, "gave-up");
  });
}

// An application no longer registered gets nothing and its leg becomes Done at once, so
// MaybeEndCall does not wait for a DISCONNECT_RESP that cannot come.
void Exchange::SendDisconnectInd(Call& call, unsigned applId, unsigned reason) {
  App* app = FindApp(applId);
  call.legs[applId] = app ? Call::DisconnectSent : Call::Done;
  if (app) Send(*app, Builder(kDisconnect, kInd, app->id, app->nextNumber++, call.plci).W(reason));
}

// Handles an application's answer to CONNECT_IND. An accept (Reject 0) while ringing wins the
// call: ringing stops, the other offered applications get DISCONNECT_IND with another-application,
// and the winner gets CONNECT_ACTIVE_IND. Any rejection clears that application's leg; the call
// ends only when no offer is pending and no application answered Reject 1.
void Exchange::OnConnectResp(App& app, const Message& m) {
  Call* call = FindCall(m.address);
  unsigned reject = m.Get("Reject");
  if (!call || !call->legs.count(app.id) || call->legs[app.id] != Call::Offered) {
    Event("error connect-resp-without-call appl=" + std::to_string(app.id) +
          " plci=" + Hex32(m.address));
    return;
  }
  Event("connect-resp id=" + std::to_string(call->id) + " appl=" + std::to_string(app.id) +
        " reject=" + std::to_string(reject));
  if (reject == 0) {
    // The call no longer rings, e.g. another application accepted first, so this accept is turned
    // away.
    if (call->phase != Call::Ringing) {
      SendDisconnectInd(*call, app.id, kReasonAnotherApp);
      return;
    }
    Cancel(call->ringTimer);
    call->owner = app.id;
    call->legs[app.id] = Call::Accepted;
    call->phase = Call::Activating;
    for (auto& [id, leg] : call->legs)
      if (id != app.id && leg == Call::Offered) SendDisconnectInd(*call, id, kReasonAnotherApp);
    Send(app, Builder(kConnectActive, kInd, app.id, app.nextNumber++, call->plci)
                  .Empty()
                  .Empty()
                  .Empty());
    Event("answered id=" + std::to_string(call->id) + " appl=" + std::to_string(app.id));
    return;
  }
  // The standard clears the application's PLCI after any rejection.
  SendDisconnectInd(*call, app.id, 0);
  if (reject == 1) {
    call->ignored = true;  // the call rings on for others until the caller gives up
  }
  bool pending = false;
  for (auto& [id, leg] : call->legs)
    if (leg == Call::Offered) pending = true;
  if (!pending && !call->ignored) {
    Cancel(call->ringTimer);
    call->phase = Call::Ended;
    Event("rejected id=" + std::to_string(call->id) + " code=" + std::to_string(reject));
  }
  // The leg just sent DISCONNECT_IND stays open, so the call really ends on that application's
  // DISCONNECT_RESP.
  MaybeEndCall(*call, "rejected");
}

// After the owner's CONNECT_ACTIVE_RESP the B channel is offered. The NCCI is the PLCI with 1 in
// bit 16: PLCI 0x0501 gives 0x00010501.
void Exchange::OnConnectActiveResp(App& app, const Message& m) {
  Call* call = FindCall(m.address);
  if (!call || call->owner != app.id || call->phase != Call::Activating) return;
  call->phase = Call::B3Offered;
  call->ncci = call->plci | (1u << 16);
  Send(app, Builder(kConnectB3, kInd, app.id, app.nextNumber++, call->ncci).Empty());
}

// Only the owner's answer to the current offer, addressed with the exact NCCI, counts. A rejection
// clears the B channel but keeps the D channel connected.
void Exchange::OnConnectB3Resp(App& app, const Message& m) {
  Call* call = FindCall(m.address);
  if (!call || call->owner != app.id || call->phase != Call::B3Offered || m.address != call->ncci) {
    Event("error connect-b3-resp-without-b3 appl=" + std::to_string(app.id));
    return;
  }
  if (m.Get("Reject") != 0) {
    call->phase = Call::B3Clearing;
    Send(app, Builder(kDisconnectB3, kInd, app.id, app.nextNumber++, call->ncci).W(0).Empty());
    return;
  }
  StartB3(*call);
}

// Marks B3 active, arms hangup-after-connect and starts the caller audio; the time taken here is
// the zero point for arrivals.
void Exchange::StartB3(Call& call) {
  App* app = FindApp(call.owner);
  if (!app) return;
  call.phase = Call::B3Active;
  call.b3ActiveMs = Now();
  Send(*app, Builder(kConnectB3Active, kInd, app->id, app->nextNumber++, call.ncci).Empty());
  Event("b3-active id=" + std::to_string(call.id));
  Call* p = &call;
  if (call.hangupAfterConnectMs >= 0)
    call.hangupTimer = After(call.hangupAfterConnectMs, [this, p] {
      p->hangupTimer = 0;
      CallerHangsUp(*p, "hangup-after-connect");
    });
  // With no audio the audio part counts as finished at once.
  call.audioStartMs = Now();
  if (!call.audio.empty())
    PumpAudio(call);
  else
    call.audioDone = true;
}

// Sends due audio as DATA_B3_IND blocks. A block goes out only once its end time has passed and
// fewer blocks than the window are unanswered; otherwise a timer or the next DATA_B3_RESP calls
// this again. When all audio has gone out it logs that and arms hangup-after-audio.
void Exchange::PumpAudio(Call& call) {
  // This runs from both the timer and DATA_B3_RESP; cancelling first keeps at most one audio
  // timer.
  Cancel(call.audioTimer);
  App* app = FindApp(call.owner);
  if (!app || call.phase != Call::B3Active || call.audioDone) return;
  // Never more blocks in flight than the application registered for, nor larger ones.
  unsigned window = std::max(1u, std::min(7u, app->reg.maxB3Blocks ? app->reg.maxB3Blocks : 7u));
  unsigned block =
      std::min(call.blockSize, app->reg.maxB3BlockLength ? app->reg.maxB3BlockLength : 2048u);
  block = std::min<unsigned>(block, kMaxFrameBody - 22);
  long long now = Now();
  while (call.audioPos < call.audio.size()) {
    // Block k is due when k blocks' worth of samples have been spoken.
    std::size_t n = std::min<std::size_t>(block, call.audio.size() - call.audioPos);
    // With 160-byte blocks the first is due 160 * 1000 / 8000 = 20 ms after audioStartMs and the
    // second at 40 ms, so audio leaves at 8000 bytes a second.
    long long due = call.audioStartMs + static_cast<long long>(call.audioPos + n) * 1000 / 8000;
    if (due > now) {
      Call* p = &call;
      call.audioTimer = After(due - now, [this, p] {
        p->audioTimer = 0;
        PumpAudio(*p);
      });
      return;
    }
    if (call.outstanding.size() >= window) {
      ++call.stalls;
      return;  // resumed by the next DATA_B3_RESP
    }
    // Handles run 1..0xFFFF and wrap back to 1.
    unsigned handle = call.nextHandle++ & 0xFFFF;
    if (call.nextHandle > 0xFFFF) call.nextHandle = 1;
    call.outstanding.insert(handle);
    Send(*app, Builder(kDataB3, kInd, app->id, app->nextNumber++, call.ncci)
                   .D(0)
                   .W(static_cast<unsigned>(n))
                   .W(handle)
                   .W(0)
                   .Data(call.audio.data() + call.audioPos, n));
    call.audioPos += n;
    ++call.blocksSent;
  }
  call.audioDone = true;
  Event("audio-end id=" + std::to_string(call.id) + " blocks=" + std::to_string(call.blocksSent) +
        " bytes=" + std::to_string(call.audio.size()) + " stalls=" + std::to_string(call.stalls));
  if (call.hangupAfterAudioMs >= 0) {
    Call* p = &call;
    Cancel(call.hangupTimer);
    // Any hangup-after-connect timer still pending is cancelled, so this one decides.
    call.hangupTimer = After(call.hangupAfterAudioMs, [this, p] {
      p->hangupTimer = 0;
      CallerHangsUp(*p, "hangup-after-audio");
    });
  }
}

// Later DATA_B3_RESPs for the cleared handles are logged as unknown.
void Exchange::StopAudio(Call& call) {
  Cancel(call.audioTimer);
  call.outstanding.clear();
}

// Records a block the owner sent while B3 is active and confirms it with the configured info word,
// or 0x2007 when the declared length differs from the data. Info below 0x100 keeps the bytes;
// anything higher counts the block as rejected. Every block gets an arrival entry either way.
void Exchange::OnDataB3Req(App& app, const Message& m) {
  Call* call = FindCall(m.address);
  unsigned handle = m.Get("DataHandle");
  if (!call || call->owner != app.id || call->phase != Call::B3Active || m.address != call->ncci) {
    Send(app, Builder(kDataB3, kConf, app.id, m.number, m.address).W(handle).W(kInfoIllegalPlci));
    Event("error data-without-b3 appl=" + std::to_string(app.id));
    return;
  }
  unsigned info = config_.dataConfInfo;
  if (m.data.size() != m.Get("DataLength")) info = 0x2007;  // illegal message parameter coding
  if (info < 0x100) {
    call->recorded.insert(call->recorded.end(), m.data.begin(), m.data.end());
  } else {
    ++call->rejectedBlocks;
  }
  call->arrivals.push_back(
      {Now() - call->b3ActiveMs, static_cast<unsigned>(m.data.size()), handle, info});
  Builder conf(kDataB3, kConf, app.id, m.number, m.address);
  conf.W(handle).W(info);
  if (config_.dataConfDelayMs <= 0) {
    Send(app, conf);
  } else {
    unsigned id = app.id;
    // The confirmation is copied into the timer and the application looked up again when it fires,
    // since it may have gone meanwhile.
    After(config_.dataConfDelayMs, [this, id, conf] {
      if (App* a = FindApp(id)) Send(*a, conf);
    });
  }
}

// Frees the handle's window slot and lets PumpAudio send whatever is now possible.
void Exchange::OnDataB3Resp(App& app, const Message& m) {
  Call* call = FindCall(m.address);
  unsigned handle = m.Get("DataHandle");
  if (!call || call->outstanding.erase(handle) == 0) {
    // libcapi20 would have aborted on a second answer; anything else is a stray handle.
    Event("error data-resp-unknown-handle appl=" + std::to_string(app.id) +
          " handle=" + std::to_string(handle));
    return;
  }
  PumpAudio(*call);
}

// Stops audio, writes the recording and sends DISCONNECT_B3_IND; the D channel stays up until the
// application answers (see OnDisconnectB3Resp).
void Exchange::ClearB3(Call& call) {
  StopAudio(call);
  FinishRecording(call);
  call.phase = Call::B3Clearing;
  if (App* app = FindApp(call.owner))
    Send(*app, Builder(kDisconnectB3, kInd, app->id, app->nextNumber++, call.ncci).W(0).Empty());
}

// The owner ends the B channel itself: it is confirmed, then gets DISCONNECT_B3_IND like any other
// B-channel clearing.
void Exchange::OnDisconnectB3Req(App& app, const Message& m) {
  Call* call = FindCall(m.address);
  bool ok = call && call->owner == app.id && m.address == call->ncci &&
            (call->phase == Call::B3Active || call->phase == Call::B3Offered);
  Send(app,
       Builder(kDisconnectB3, kConf, app.id, m.number, m.address).W(ok ? 0 : kInfoIllegalPlci));
  if (!ok) return;
  Event("callee-cleared-b3 id=" + std::to_string(call->id));
  ClearB3(*call);
}

// After DISCONNECT_B3_RESP the call is back on the D channel alone; if the caller hung up
// meanwhile, the D channel is cleared now.
void Exchange::OnDisconnectB3Resp(App& app, const Message& m) {
  Call* call = FindCall(m.address);
  if (!call || call->owner != app.id || call->phase != Call::B3Clearing) return;
  call->phase = Call::DConnected;
  if (call->callerCleared) {
    call->phase = Call::Clearing;
    SendDisconnectInd(*call, app.id, kReasonNormalClearing);
  }
}

// DISCONNECT_REQ is confirmed with 0 when the application has an open leg. On a ringing offer it
// counts as a rejection. From the owner it clears the B channel if one is up, then sends
// DISCONNECT_IND; the call ends on the DISCONNECT_RESP.
void Exchange::OnDisconnectReq(App& app, const Message& m) {
  Call* call = FindCall(m.address);
  // The default iterator is a placeholder only; it is never compared when call is null.
  auto leg = call ? call->legs.find(app.id) : std::map<unsigned, Call::Leg>::iterator{};
  if (!call || leg == call->legs.end() || leg->second == Call::Done) {
    Send(app, Builder(kDisconnect, kConf, app.id, m.number, m.address).W(kInfoIllegalPlci));
    return;
  }
  Send(app, Builder(kDisconnect, kConf, app.id, m.number, m.address).W(0));
  if (leg->second == Call::DisconnectSent) return;  // already clearing
  if (leg->second == Call::Offered) {
    // Clearing a call that still rings is a rejection.
    Event("connect-resp id=" + std::to_string(call->id) + " appl=" + std::to_string(app.id) +
          " reject=disconnect");
    SendDisconnectInd(*call, app.id, 0);
    bool pending = false;
    for (auto& [id, l] : call->legs)
      if (l == Call::Offered) pending = true;
    if (!pending && !call->ignored) {
      Cancel(call->ringTimer);
      call->phase = Call::Ended;
    }
    MaybeEndCall(*call, "rejected");
    return;
  }
  Event("callee-cleared id=" + std::to_string(call->id) + " appl=" + std::to_string(app.id));
  Cancel(call->hangupTimer);
  if (call->phase == Call::B3Active || call->phase == Call::B3Offered) ClearB3(*call);
  call->phase = Call::Clearing;
  SendDisconnectInd(*call, app.id, 0);
}

// Closes a leg that got DISCONNECT_IND; the owner's response also ends the line. The end reason
// says who cleared.
void Exchange::OnDisconnectResp(App& app, const Message& m) {
  Call* call = FindCall(m.address);
  if (!call) return;
  auto leg = call->legs.find(app.id);
  if (leg == call->legs.end() || leg->second != Call::DisconnectSent) return;
  leg->second = Call::Done;
  if (call->owner == app.id) call->phase = Call::Ended;
  MaybeEndCall(*call, call->callerCleared ? "caller-hung-up" : "cleared");
}

// The caller hangs up, at most once per call. While ringing, every pending offer is cleared and
// the call ends when those are answered. With B3 up or offered, the B channel goes first and
// DISCONNECT_IND follows the DISCONNECT_B3_RESP. With the D channel only, the owner gets
// DISCONNECT_IND. When already clearing, nothing more is sent.
void Exchange::CallerHangsUp(Call& call, const char* why) {
  if (call.ended || call.callerCleared) return;
  call.callerCleared = true;
  Cancel(call.ringTimer);
  Cancel(call.hangupTimer);
  Event(std::string("caller-hangup id=") + std::to_string(call.id) + " why=" + why);
  switch (call.phase) {
    case Call::Ringing:
      for (auto& [id, leg] : call.legs)
        if (leg == Call::Offered) SendDisconnectInd(call, id, kReasonNormalClearing);
      call.phase = Call::Ended;
      break;
    case Call::B3Active:
    case Call::B3Offered:
      ClearB3(call);  // DISCONNECT_IND follows the application's DISCONNECT_B3_RESP
      break;
    case Call::Activating:
    case Call::DConnected:
      call.phase = Call::Clearing;
      SendDisconnectInd(call, call.owner, kReasonNormalClearing);
      break;
    default:
      break;
  }
  MaybeEndCall(call, "caller-hung-up");
}

// Writes a call's recording once, and only if B3 ever became active: stem.wav in the configured
// format, stem.line with the raw bytes, stem.times with one line per arrival and a playout
// summary. A failed write is reported in the event with WriteRecording's reason.
void Exchange::FinishRecording(Call& call) {
  if (call.recordingWritten || call.b3ActiveMs < 0) return;
  call.recordingWritten = true;
  std::string stem = config_.recordDir + "/call-" + std::to_string(call.id);
  std::string why;
  bool ok = WriteRecording(stem + ".wav", call.recorded, config_.recordFormat, &why);
  if (FILE* f = std::fopen((stem + ".line").c_str(), "wb")) {
    ok =
        std::fwrite(call.recorded.data(), 1, call.recorded.size(), f) == call.recorded.size() && ok;
    ok = std::fclose(f) == 0 && ok;
  } else {
    ok = false;
  }
  PlayoutStats stats = AnalysePlayout(call.arrivals);
  if (FILE* f = std::fopen((stem + ".times").c_str(), "w")) {
    std::fprintf(f, "# ms length handle info\n");
    for (const Arrival& a : call.arrivals)
      std::fprintf(f, "%lld %u %u 0x%04x\n", a.ms, a.length, a.handle, a.info);
    std::fprintf(f, "# blocks=%zu bytes=%zu underruns=%u maxgap=%lld starved=%lld\n",
                 call.arrivals.size(), call.recorded.size(), stats.underruns, stats.maxGapMs,
                 stats.starvedMs);
    std::fclose(f);
  } else {
    ok = false;
  }
  Event("recording id=" + std::to_string(call.id) + " file=" + stem + ".wav blocks=" +
        std::to_string(call.arrivals.size()) + " bytes=" + std::to_string(call.recorded.size()) +
        " rejected=" + std::to_string(call.rejectedBlocks) +
        " underruns=" + std::to_string(stats.underruns) +
        " maxgap=" + std::to_string(stats.maxGapMs) + (ok ? "" : " write-failed " + why));
}

// Ends the call once its line is Ended or Clearing and no still-registered application has an
// Offered, Accepted or DisconnectSent leg; reason exchange-stopped forces the end. Example: the
// caller hangs up while two applications ring, both legs become DisconnectSent, and the call ends
// on the second DISCONNECT_RESP.
void Exchange::MaybeEndCall(Call& call, const char* reason) {
  if (call.ended) return;
  bool force = std::strcmp(reason, "exchange-stopped") == 0;
  bool legsOpen = false;
  for (auto& [id, leg] : call.legs)
    if ((leg == Call::Offered || leg == Call::Accepted || leg == Call::DisconnectSent) &&
        FindApp(id))
      legsOpen = true;
  bool networkDone = call.phase == Call::Ended || call.phase == Call::Clearing;
  if (!force && (!networkDone || legsOpen)) return;
  call.ended = true;
  call.phase = Call::Ended;
  StopAudio(call);
  Cancel(call.ringTimer);
  Cancel(call.hangupTimer);
  FinishRecording(call);
  Event("call-end id=" + std::to_string(call.id) + " reason=" + reason);
}

// Runs one control or script line and returns its answer, empty for a line without a verb.
// Commands that take a call read its id from the first argument; ended calls count as absent.
std::string Exchange::Execute(const std::string& line) {
  Command c;
  std::string why;
  if (!ParseCommand(line, &c, &why)) return "error " + why;
  if (c.verb.empty()) return "";
  auto callArg = [&]() -> Call* {
    long long id = 0;
    if (c.args.empty() || !ParseNumber(c.args[0], &id)) return nullptr;
    Call* call = FindCallById(static_cast<int>(id));
    return call && !call->ended ? call : nullptr;
  };
  if (c.verb == "call") return PlaceCall(c);
  if (c.verb == "hangup") {
    Call* call = callArg();
    if (!call) return "error no such call";
    CallerHangsUp(*call, "command");
    return "ok";
  }
  if (c.verb == "info") {
    Call* call = callArg();
    long long number = 0;
    std::vector<unsigned char> element;
    if (!call) return "error no such call";
    if (!ParseNumber(c.Text("number", "0"), &number) || !ParseHexBytes(c.Text("element"), &element))
      return "error info ID number=N element=HEX";
    int sent = 0;
    // INFO_IND goes to applications with a pending offer and to the owner.
    for (auto& [id, leg] : call->legs) {
      App* app = FindApp(id);
      if (!app || (leg != Call::Offered && leg != Call::Accepted)) continue;
      Send(*app, Builder(kInfo, kInd, app->id, app->nextNumber++, call->plci)
                     .W(static_cast<unsigned>(number))
                     .S(Bytes(element.begin(), element.end())));
      ++sent;
    }
    return "ok sent " + std::to_string(sent);
  }
  if (c.verb == "data") {
    // One DATA_B3_IND now, with these bytes (none: a block of length 0).
    Call* call = callArg();
    std::vector<unsigned char> bytes;
    if (!call || call->phase != Call::B3Active)
      return "error no such call with an active B channel";
    if (!ParseHexBytes(c.Text("bytes"), &bytes) || bytes.size() > 2048)
      return "error data ID bytes=HEX";
    App* app = FindApp(call->owner);
    if (!app) return "error no application";
    unsigned handle = call->nextHandle++ & 0xFFFF;
    if (call->nextHandle > 0xFFFF) call->nextHandle = 1;
    // Counted like an audio block, so the application's DATA_B3_RESP is accepted, and the block
    // occupies the window until then.
    call->outstanding.insert(handle);
    Send(*app, Builder(kDataB3, kInd, app->id, app->nextNumber++, call->ncci)
                   .D(0)
                   .W(static_cast<unsigned>(bytes.size()))
                   .W(handle)
                   .W(0)
                   .Data(bytes.data(), bytes.size()));
    return "ok handle " + std::to_string(handle);
  }
  if (c.verb == "raw-message" || c.verb == "raw-frame") {
    // For tests only: raw-message sends the bytes as the body of one frame (application id
    // filled in), raw-frame sends them as they stand, to every application.
    std::string text;
    for (const std::string& a : c.args) text += a + " ";
    std::vector<unsigned char> bytes;
    if (!ParseHexBytes(text, &bytes) || bytes.empty() || bytes.size() > 65535)
      return "error " + c.verb + " HEX...";
    int sent = 0;
    for (auto& [id, app] : apps_) {
      if (!app->conn || app->conn->dead) continue;
      Bytes out;
      if (c.verb == "raw-message") {
        Bytes body(bytes.begin(), bytes.end());
        if (body.size() >= 4) {
          // The application id goes into bytes 2-3, little-endian.
          body[2] = static_cast<std::uint8_t>(app->id);
          body[3] = static_cast<std::uint8_t>(app->id >> 8);
        }
        // Prefixes three bytes: 0x80 and the body length, little-endian.
        out = {0x80, static_cast<std::uint8_t>(body.size()),
               static_cast<std::uint8_t>(body.size() >> 8)};
        out.insert(out.end(), body.begin(), body.end());
      } else {
        out.assign(bytes.begin(), bytes.end());
      }
      SendRaw(*app->conn, out);
      ++sent;
    }
    Event(c.verb + " sent=" + std::to_string(sent));
    return "ok sent " + std::to_string(sent);
  }
  if (c.verb == "mode") {
    const std::string m = c.args.empty() ? "" : c.args[0];
    if (m == "normal") {
      mode_ = Mode::Normal;
    } else if (m == "silent") {
      mode_ = Mode::Silent;
    } else if (m == "drop") {
      mode_ = Mode::Drop;
      // Open CAPI connections close now, and Accept refuses new ones while in drop mode.
      for (auto& conn : conns_)
        if (conn->type != Conn::Control && conn->type != Conn::Stdin && !conn->dead)
          CloseConn(*conn);
    } else {
      return "error mode normal|drop|silent";
    }
    Event("mode " + m);
    return "ok";
  }
  if (c.verb == "linestate") {
    std::string text;
    for (const std::string& a : c.args) text += a + " ";
    std::vector<unsigned char> bytes;
    if (!ParseHexBytes(text, &bytes) || bytes.size() > 200) return "error linestate HEX...";
    // Returned in every later MANUFACTURER_CONF.
    config_.lineState.assign(bytes.begin(), bytes.end());
    return "ok";
  }
  // Settings change config_ and only affect what reads them later: block and ring apply to calls
  // placed afterwards, the data-conf values to the next DATA_B3_REQ.
  if (c.verb == "set") {
    if (c.args.size() != 2) return "error set NAME VALUE";
    const std::string& name = c.args[0];
    long long v = 0;
    if (name == "data-conf-delay") {
      if (!ParseNumber(c.args[1], &v) || v < 0) return "error milliseconds";
      config_.dataConfDelayMs = v;
    } else if (name == "data-conf-info") {
      if (!ParseNumber(c.args[1], &v) || v < 0 || v > 0xFFFF) return "error info word";
      config_.dataConfInfo = static_cast<unsigned>(v);
    } else if (name == "supported-services") {
      if (!ParseNumber(c.args[1], &v) || v < 0 || v > 0xFFFFFFFFLL) return "error double word";
      config_.supportedServices = static_cast<std::uint32_t>(v);
    } else if (name == "block") {
      if (!ParseNumber(c.args[1], &v) || v < 1 || v > 2048) return "error block 1..2048";
      config_.blockSize = static_cast<unsigned>(v);
    } else if (name == "ring") {
      if (!ParseSeconds(c.args[1], &v)) return "error seconds";
      config_.ringMs = v;
    } else {
      return "error unknown setting " + name;
    }
    return "ok";
  }
  if (c.verb == "status") {
    std::string s = "ok apps=" + std::to_string(apps_.size()) +
                    " listening=" + (EveryControllerListened() ? "yes" : "no") + " calls=";
    bool first = true;
    for (auto& call : calls_) {
      if (call->ended) continue;
      // The phase is printed as its enum number, e.g. 4 for B3Active.
      s += (first ? "" : ",") + std::to_string(call->id) + ":" + std::to_string(call->phase);
      first = false;
    }
    if (first) s += "none";
    return s;
  }
  if (c.verb == "port") return "ok " + std::to_string(port_);
  if (c.verb == "quit") {
    quit_ = true;
    return "ok bye";
  }
  return "error unknown command " + c.verb;
}

// Answers FACILITY_REQ. Only selector 3 (supplementary services) is supported. There, function 0
// returns the configured services word; any other function, or a parameter shorter than two bytes
// (read as 0xFFFF), gets service-not-supported inside the parameter while the outer info stays 0.
void Exchange::OnFacilityReq(App& app, const Message& m) {
  unsigned selector = m.Get("FacilitySelector");
  const Bytes* request = m.Struct("FacilityRequestParameter");
  Builder conf(kFacility, kConf, app.id, m.number, m.address);
  if (selector != kSupplementaryServices) {
    conf.W(kInfoFacilityNotSupported).W(selector).Empty();
  } else {
    unsigned function =
        request && request->size() >= 2 ? ((*request)[0] | ((*request)[1] << 8)) : 0xFFFF;
    Bytes param = {static_cast<std::uint8_t>(function), static_cast<std::uint8_t>(function >> 8)};
    if (function == 0) {  // get supported services
      std::uint32_t s = config_.supportedServices;
      // Inner struct: two zero bytes, then the services double word in little-endian; its length
      // of 6 goes in front.
      Bytes inner = {0,
                     0,
                     static_cast<std::uint8_t>(s),
                     static_cast<std::uint8_t>(s >> 8),
                     static_cast<std::uint8_t>(s >> 16),
                     static_cast<std::uint8_t>(s >> 24)};
      param.push_back(static_cast<std::uint8_t>(inner.size()));
      param.insert(param.end(), inner.begin(), inner.end());
    } else {
      param.push_back(2);
      param.push_back(static_cast<std::uint8_t>(kInfoServiceNotSupported & 0xFF));
      param.push_back(static_cast<std::uint8_t>(kInfoServiceNotSupported >> 8));
    }
    conf.W(0).W(selector).S(param);
  }
  Send(app, conf);
  Event("facility appl=" + std::to_string(app.id) + " selector=" + std::to_string(selector));
}

// Echoes the three double words of the request and appends the line state set by linestate.
void Exchange::OnManufacturerReq(App& app, const Message& m) {
  Send(app, Builder(kManufacturer, kConf, app.id, m.number, m.address)
                .D(m.Get("ManuID"))
                .D(m.Get("Class"))
                .D(m.Get("Function"))
                .S(config_.lineState));
}

// Executes script steps in order until one must wait. At waits for a time since Start; After waits
// for a delay from the previous step, so After 500 following a step run at 1200 ms is due at 1700
// ms. Waits for listening or idleness are retried on every loop pass. Other steps run at once, and
// their answers go to the event log.
void Exchange::AdvanceScript() {
  while (scriptPos_ < script_.size() && !quit_) {
    const ScriptStep& s = script_[scriptPos_];
    long long now = Now();
    if (s.kind == ScriptStep::At || s.kind == ScriptStep::After) {
      long long due = s.kind == ScriptStep::At ? s.ms : scriptLastMs_ + s.ms;
      if (now < due) {
        // NextTimeout reads this, so poll wakes when the step is due.
        scriptWaitUntil_ = due;
        return;
      }
      scriptWaitUntil_ = -1;
      // The actual run time is kept, so a late step also delays the After steps that follow.
      scriptLastMs_ = now;
      if (!s.command.empty())
        Event("script line=" + std::to_string(s.line) + " " + Execute(s.command));
    } else if (s.kind == ScriptStep::WaitListen) {
      if (!EveryControllerListened()) return;
      scriptLastMs_ = now;
    } else if (s.kind == ScriptStep::WaitIdle) {
      if (!Idle()) return;
      scriptLastMs_ = now;
    } else {
      scriptLastMs_ = now;
      Event("script line=" + std::to_string(s.line) + " " + Execute(s.command));
    }
    ++scriptPos_;
  }
}

// One trace line per CAPI message: time, direction (-> from the application, <- to it) and
// Describe's text; applId is not printed.
void Exchange::Trace(const char* direction, unsigned applId, const Message& m) {
  if (!trace_) return;
  std::fprintf(trace_, "%8lld %s %s\n", TraceNow(), direction, Describe(m).c_str());
  std::fflush(trace_);
}

// One line per event, ms since Start then the text, flushed at once so the log stays current
// during a run.
void Exchange::Event(const std::string& text) {
  if (!events_) return;
  std::fprintf(events_, "%lld %s\n", Now(), text.c_str());
  std::fflush(events_);
}

}  // namespace kalvo::line
