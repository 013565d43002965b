/*
 * Publishes MQTT messages from a detached thread that alone drives the libmosquitto handle.
 * Enqueue, on the program's thread, puts a message into the Shared object under its mutex and
 * writes the wake eventfd. Run, on the MQTT thread, connects, polls the socket and that eventfd,
 * lets mosquitto_loop do the I/O and hands the queue over while the session is up. Connection
 * changes travel back as Reports through the report eventfd, which the IoWatcher turns into
 * TakeReports calls.
 */
#include "integrations/MqttPublisher.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/ErrorLog.h"
#include "platform/IoWatcher.h"

namespace kalvo {

namespace {

struct Outgoing {
  std::string topic;
  std::string payload;
  bool retain = false;
};

struct Report {
  bool connected = false;
  std::string reason;  // why it failed or was lost
};

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Signal(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

// One read returns and zeroes the whole counter, so one Drain clears any number of Signals. The
// descriptors are non-blocking, so a read with nothing pending returns at once.
void Drain(int fd) {
  std::uint64_t value = 0;
  [[maybe_unused]] ssize_t n = ::read(fd, &value, sizeof value);
}

}  // namespace

// Shared by the program's thread and the MQTT thread; whichever lets go last frees it, so
// a thread left to finish a name lookup after Stop() never touches freed memory.
struct MqttPublisher::Shared {
  MqttOptions options;
  mosquitto* mosq = nullptr;  // the MQTT thread's alone once it runs
  std::mutex mutex;           // guards the members below; never held across I/O
  std::condition_variable finishedChanged;
  std::deque<Outgoing> queue;
  // Only the newest retained line state is kept, apart from the queue, so queueLimit never pushes
  // it out.
  bool hasLine = false;
  Outgoing line;
  std::vector<Report> reports;
  bool finished = false;
  std::atomic<bool> stop{false};
  int wakeFd = -1;    // program → MQTT thread: something to send, or stop
  int reportFd = -1;  // MQTT thread → program: reports wait
  // The MQTT thread's view of the session, set by libmosquitto's callbacks.
  bool sessionUp = false;
  int connackCode = -1;

  ~Shared() {
    if (mosq) mosquitto_destroy(mosq);
    if (wakeFd >= 0) ::close(wakeFd);
    if (reportFd >= 0) ::close(reportFd);
  }

  void Tell(bool connected, std::string reason) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      reports.push_back({connected, std::move(reason)});
    }
    Signal(reportFd);
  }

  // Waits `ms` unless told to stop first.
  void Pause(int ms) {
    // A 1000 ms pause, for example, polls the wake eventfd for whatever time is left. Each Enqueue
    // wakes it early, gets drained, and the wait resumes. Stop sets stop before signalling, so the
    // loop ends.
    const std::int64_t until = NowMs() + ms;
    while (!stop) {
      const std::int64_t left = until - NowMs();
      if (left <= 0) return;
      pollfd p{wakeFd, POLLIN, 0};
      // New events only wait for the connection, so the wake-ups are drained and kept.
      if (::poll(&p, 1, static_cast<int>(left)) > 0) Drain(wakeFd);
    }
  }

  // Hands the queue to libmosquitto; only while the session is up.
  void PublishWaiting() {
    // The mutex is held only for the swaps. The line state goes in front, so it is published
    // before the events queued with it.
    std::deque<Outgoing> batch;
    Outgoing lineState;
    bool withLine = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      batch.swap(queue);
      withLine = hasLine;
      lineState = line;
      hasLine = false;
    }
    if (withLine) batch.push_front(std::move(lineState));
    for (const Outgoing& o : batch)
      mosquitto_publish(mosq, nullptr, o.topic.c_str(), static_cast<int>(o.payload.size()),
                        o.payload.data(), /*qos=*/1, o.retain);
  }

  void Run();
};

namespace {

// Called from inside mosquitto_loop on the MQTT thread, with the Shared pointer given to
// mosquitto_new. So these unguarded fields are touched only by that thread.
void OnConnect(mosquitto*, void* object, int code) {
  auto* s = static_cast<MqttPublisher::Shared*>(object);
  s->connackCode = code;
  s->sessionUp = code == 0;
}

void OnDisconnect(mosquitto*, void* object, int) {
  static_cast<MqttPublisher::Shared*>(object)->sessionUp = false;
}

std::string Describe(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  return mosquitto_strerror(rc);
}

}  // namespace

void MqttPublisher::Shared::Run() {
  int retryMs = options.firstRetryMs;
  bool everUp = false;
  // Each pass is one connection attempt and the session it gives. The callback fields are reset so
  // a previous session's answer is not read again.
  while (!stop) {
    sessionUp = false;
    connackCode = -1;
    std::string reason;
    bool up = false;
    int rc =
        mosquitto_connect_async(mosq, options.host.c_str(), options.port, options.keepaliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
      reason = Describe(rc);
    } else {
      const std::int64_t started = NowMs();
      while (!stop) {
        const int sock = mosquitto_socket(mosq);
        if (sock < 0) {
          reason = "connection closed";
          break;
        }
        // POLLOUT is requested only when libmosquitto has data waiting to go out; otherwise poll
        // would return at once. The 500 ms limit still lets the connect timeout and keepalive be
        // checked.
        pollfd fds[2] = {
            {sock, static_cast<short>(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0)), 0},
            {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, 500) < 0 && errno != EINTR) {
          reason = std::strerror(errno);
          break;
        }
        if (fds[1].revents & POLLIN) Drain(wakeFd);
        // libmosquitto's own loop, without waiting, does the reading, writing, the TLS
        // handshake and the keepalive: the poll above only decides when.
        rc = mosquitto_loop(mosq, 0, 16);
        // A positive CONNACK code with no session is a refusal, described by the CONNACK text
        // rather than the loop's return code.
        if (rc != MOSQ_ERR_SUCCESS || (connackCode > 0 && !sessionUp)) {
          reason = connackCode > 0 ? mosquitto_connack_string(connackCode) : Describe(rc);
          break;
        }
        if (sessionUp) {
          if (!up) {
            up = everUp = true;
            retryMs = options.firstRetryMs;
            Tell(true, {});
          }
          PublishWaiting();
        } else if (!up && NowMs() - started > options.connectTimeoutMs) {
          reason = "no answer to CONNECT";
          break;
        }
      }
    }
    if (stop) break;
    Tell(false, reason);
    Pause(retryMs);
    // With the defaults the waits go 1000, 2000, 4000 ... 32000 ms, then min(64000, 60000) holds
    // them at 60000.
    retryMs = std::min(retryMs * 2, options.maxRetryMs);
  }
  // The DISCONNECT is flushed in at most ten write passes, so stopping does not go on
  // indefinitely.
  if (sessionUp) {
    mosquitto_disconnect(mosq);
    for (int n = 0; n < 10 && mosquitto_want_write(mosq); ++n) mosquitto_loop_write(mosq, 16);
  }
  (void)everUp;
  std::lock_guard<std::mutex> lock(mutex);
  finished = true;
  finishedChanged.notify_all();
}

MqttPublisher::MqttPublisher(MqttOptions options) : options_(std::move(options)) {}

MqttPublisher::~MqttPublisher() {
  Stop();
}

bool MqttPublisher::Start(std::string* error) {
  // A second Start does nothing and reports success. `error` must point to a string whenever a
  // check can fail.
  if (started_) return true;
  static std::once_flag init;
  std::call_once(init, [] { mosquitto_lib_init(); });
  if (options_.host.empty()) return *error = "no broker host", false;
  if (options_.port < 1 || options_.port > 65535) return *error = "bad broker port", false;
  // Until shared_ is set below, every early return lets this local shared_ptr destroy the Shared
  // object, closing whatever descriptors and client were made.
  auto shared = std::make_shared<Shared>();
  shared->options = options_;
  shared->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  shared->reportFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared->wakeFd < 0 || shared->reportFd < 0) return *error = std::strerror(errno), false;
  shared->mosq = mosquitto_new(nullptr, /*clean_session=*/true, shared.get());
  if (!shared->mosq) return *error = "libmosquitto cannot make a client", false;
  mosquitto_connect_callback_set(shared->mosq, OnConnect);
  mosquitto_disconnect_callback_set(shared->mosq, OnDisconnect);
  if (!options_.user.empty() &&
      mosquitto_username_pw_set(shared->mosq, options_.user.c_str(),
                                options_.password.empty() ? nullptr : options_.password.c_str()) !=
          MOSQ_ERR_SUCCESS)
    return *error = "bad MQTT user name", false;
  if (options_.tls) {
    const int rc =
        options_.caFile.empty()
            ? mosquitto_tls_set(shared->mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
            : mosquitto_tls_set(shared->mosq, options_.caFile.c_str(), nullptr, nullptr, nullptr,
                                nullptr);
    if (rc != MOSQ_ERR_SUCCESS)
      return *error = std::string("TLS: ") + mosquitto_strerror(rc), false;
  }
  shared_ = shared;
  Io().Watch(shared_->reportFd, IoWatcher::kReadable, [this](unsigned) { TakeReports(); });
  // The thread holds its own shared_ptr copy, so Shared outlives Stop's reset while the thread
  // still runs.
  std::thread([shared] { shared->Run(); }).detach();
  started_ = true;
  return true;
}

void MqttPublisher::Stop() {
  if (!started_) return;
  started_ = false;
  // Unwatching first means TakeReports cannot run after shared_ is reset. Reports not yet taken
  // are dropped along with it.
  Io().Unwatch(shared_->reportFd);
  shared_->stop = true;
  Signal(shared_->wakeFd);
  {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->finishedChanged.wait_for(lock, std::chrono::seconds(2),
                                      [this] { return shared_->finished; });
  }
  shared_.reset();
  connected_ = false;
}

void MqttPublisher::Enqueue(const std::string& topic, std::string payload, bool retain) {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // A retained message overwrites the single line slot. Others join the queue, dropping the
    // oldest at queueLimit: with 100 waiting, the 101st pushes out the first.
    if (retain) {
      shared_->hasLine = true;
      shared_->line = {options_.topicPrefix + topic, std::move(payload), true};
    } else {
      if (shared_->queue.size() >= options_.queueLimit) shared_->queue.pop_front();
      shared_->queue.push_back({options_.topicPrefix + topic, std::move(payload), false});
    }
  }
  Signal(shared_->wakeFd);
}

void MqttPublisher::OnCall(const CallData& call) {
  Enqueue("/call", CallEventJson(call), false);
}

void MqttPublisher::OnMessage(const CallData& call, const std::string& path) {
  Enqueue("/message", MessageEventJson(call, path), false);
}

void MqttPublisher::OnLineState(unsigned state) {
  Enqueue("/line", LineEventJson(state), true);
}

void MqttPublisher::TakeReports() {
  if (!shared_) return;
  // Draining before taking the vector means a report added after the swap signals again and is
  // taken on the next call.
  Drain(shared_->reportFd);
  std::vector<Report> reports;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    reports.swap(shared_->reports);
  }
  for (const Report& r : reports) {
    // connected_ ends as the last report says. Each failure counts, but only the first of a run is
    // logged, until a connected report ends the outage.
    connected_ = r.connected;
    if (r.connected) {
      outage_ = false;
      continue;
    }
    ++failures_;
    if (!outage_) {
      // One line per outage: the attempts that follow fail quietly until one succeeds.
      outage_ = true;
      WriteErrorLog("MQTT: broker %s:%d not reachable (%s); calls wait for it",
                    options_.host.c_str(), options_.port, r.reason.c_str());
    }
  }
}

}  // namespace kalvo
