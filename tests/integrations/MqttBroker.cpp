/*
 * Provides a real mosquitto broker as a child process, a listener that never answers, and a
 * recording libmosquitto subscriber for tests. MqttBroker writes a config into its directory, then
 * forks and execs mosquitto, and treats a successful loopback connect as ready. UseTls and
 * RequirePassword only set flags that the next Start reads. MqttSubscriber's callbacks run on the
 * library's network thread and append to a mutex-guarded list that the test thread copies. Every
 * wait goes through PollUntil.
 */
#include "tests/integrations/MqttBroker.h"

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kalvo::test {

namespace {

// The kernel picks a free loopback port for a bind to port 0; it is read back and the socket
// closed. The result is 0 when bind or getsockname fails.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// A readiness probe: true only when a TCP connect to the loopback port succeeds.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// The condition is tested before the deadline, so an already true condition succeeds even with a
// timeout of 0. With 100 ms there are about six tests, 20 ms apart.
bool PollUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool MqttBroker::Start(int port) {
  // Any running broker is ended first, so its port and config file can be reused.
  Stop();
  // The port comes from the explicit argument, else the previous port, else a fresh one. Start()
  // after Stop() therefore reuses the old port.
  port_ = port != 0 ? port : (port_ != 0 ? port_ : FreePort());
  const std::string conf = dir_ + "mosquitto.conf";
  // Started as root it would become the user "mosquitto", who may not write here.
  const passwd* me = ::getpwuid(::getuid());
  // Certificate lines appear only after UseTls succeeded, and the password file only after
  // RequirePassword did. Persistence in dir_ keeps retained messages and stored sessions across a
  // restart, and dir_ must end with '/'.
  std::ofstream(conf) << "listener " << port_ << " 127.0.0.1\n"
                      << "user " << (me ? me->pw_name : "root") << "\n"
                      << (tls_ ? "cafile " + dir_ + "ca.pem\ncertfile " + dir_ +
                                     "server.pem\nkeyfile " + dir_ + "server.key\n"
                               : std::string())
                      << (password_ ? "allow_anonymous false\npassword_file " + dir_ + "passwords\n"
                                    : "allow_anonymous true\n")
                      << "persistence true\n"
                      << "persistence_location " << dir_ << "\n";
  pid_ = ::fork();
  // The child appends its output to mosquitto.out for Output(). _exit after a failed exec skips
  // atexit handlers and static destructors in the forked copy.
  if (pid_ == 0) {
    const std::string out = dir_ + "mosquitto.out";
    if (std::freopen(out.c_str(), "a", stdout) && std::freopen(out.c_str(), "a", stderr)) {
    }
    ::execl("/usr/sbin/mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) return false;
  // A child that already exited, for example over a bad config or a taken port, is reaped and pid_
  // set to -1. The trailing pid_ > 0 check then turns that into false.
  return PollUntil([&] {
           int status = 0;
           if (::waitpid(pid_, &status, WNOHANG) == pid_) {
             pid_ = -1;
             return true;  // ended: reported below
           }
           return Accepts(port_);
         }) &&
         pid_ > 0;
}

std::string MqttBroker::UseTls() {
  const std::string d = dir_;
  // The script makes a self-signed authority and a server certificate whose subjectAltName is the
  // IP 127.0.0.1. Steps are joined with &&, so any failing step makes system() nonzero.
  const std::string script =
      "cd '" + d +
      "' && "
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test-ca -keyout ca.key -out "
      "ca.pem && "
      "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr "
      "&& "
      "printf 'subjectAltName=IP:127.0.0.1\n' > san.cnf && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
      "-extfile san.cnf -out server.pem";
  // On failure tls_ stays unchanged and "" is returned.
  if (std::system((script + " > openssl.out 2>&1").c_str()) != 0) return {};
  tls_ = true;
  return d + "ca.pem";
}

bool MqttBroker::RequirePassword(const std::string& user, const std::string& password) {
  // -c creates the file anew holding only this user, and -b takes the password from the command
  // line.
  const std::string command = "mosquitto_passwd -b -c '" + dir_ + "passwords' '" + user + "' '" +
                              password + "' > '" + dir_ + "passwd.out' 2>&1";
  // A failure leaves password_ false, so the next Start allows anonymous clients.
  password_ = std::system(command.c_str()) == 0;
  return password_;
}

void MqttBroker::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // SIGTERM first, then up to 10 s of polling; failing that, SIGKILL and a blocking wait. The
  // process is reaped either way before pid_ is cleared.
  if (!PollUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 10000)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

// A missing file gives an empty string.
std::string MqttBroker::Output() const {
  std::ifstream in(dir_ + "mosquitto.out");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

SilentBroker::SilentBroker() {
  // SOCK_CLOEXEC keeps this socket from being inherited across the exec in MqttBroker::Start.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The socket listens but never accepts. port_ stays 0 on any failure.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
}

SilentBroker::~SilentBroker() {
  if (fd_ >= 0) ::close(fd_);
}

MqttSubscriber::MqttSubscriber() {
  mosquitto_lib_init();
  // A session the broker keeps (its subscription and the messages that came while it was
  // away), so a broker restart loses nothing on this side.
  static int count = 0;
  // With clean_session false the broker keys the stored session on this id, so the pid and counter
  // keep ids distinct. `this` is passed as userdata for the static callbacks.
  const std::string id = "kalvo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
  mosq_ = mosquitto_new(id.c_str(), /*clean_session=*/false, this);
  // A fixed 1 s reconnect delay, without backoff, lets it return soon after a broker restart.
  mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
  mosquitto_message_callback_set(mosq_, OnMessage);
  mosquitto_subscribe_callback_set(mosq_, OnSubscribe);
}

MqttSubscriber::~MqttSubscriber() {
  // The network thread is stopped before destroy, so no callback runs on a freed object.
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, true);
  mosquitto_destroy(mosq_);
}

void MqttSubscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
  auto* s = static_cast<MqttSubscriber*>(self);
  std::lock_guard<std::mutex> lock(s->mutex_);
  // The payload is copied by its explicit length, since it may contain zero bytes.
  s->messages_.push_back(
      {m->topic,
       std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)),
       m->retain});
}

void MqttSubscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
  auto* s = static_cast<MqttSubscriber*>(self);
  std::lock_guard<std::mutex> lock(s->mutex_);
  s->subscribed_ = true;
}

bool MqttSubscriber::Subscribe(int port, const std::string& filter) {
  // The keepalive is 30 s. The QoS 1 subscription is queued before the loop thread starts sending.
  if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return false;
  if (mosquitto_subscribe(mosq_, nullptr, filter.c_str(), 1) != MOSQ_ERR_SUCCESS) return false;
  if (mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) return false;
  // Waits for the broker's acknowledgement, which OnSubscribe records.
  return PollUntil([&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return subscribed_;
  });
}

std::vector<MqttSubscriber::Message> MqttSubscriber::Messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so callers iterate without holding the mutex while callbacks append.
  return messages_;
}

std::vector<std::string> MqttSubscriber::Payloads(const std::string& topic) {
  std::vector<std::string> out;
  for (const Message& m : Messages())
    if (m.topic == topic) out.push_back(m.payload);
  return out;
}

// Counts every message received on the topic so far, not only new ones.
bool MqttSubscriber::WaitFor(const std::string& topic, std::size_t count, int timeoutMs) {
  return PollUntil([&] { return Payloads(topic).size() >= count; }, timeoutMs);
}

}  // namespace kalvo::test
