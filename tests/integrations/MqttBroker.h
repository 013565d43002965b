// A real MQTT broker for tests (Debian's mosquitto) on 127.0.0.1, a subscriber that
// records what it receives, and a "broker" that accepts TCP connections and never says a
// word. Every wait polls until its condition holds or a generous limit passes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace kalvo::test {

class MqttBroker {
 public:
  // `dir`: where its configuration and output go (with a trailing '/').
  explicit MqttBroker(std::string dir) : dir_(std::move(dir)) {}
  ~MqttBroker() { Stop(); }
  // Starts mosquitto (keeping its state in `dir` across a restart) and waits until it accepts
  // connections. Port 0: a port that was free on 127.0.0.1 a moment ago (mosquitto cannot tell
  // which one it took by itself); a restart passes Port() again.
  bool Start(int port = 0);
  // Makes a certificate authority and a certificate for 127.0.0.1 (openssl) and listens
  // with TLS from the next Start. The authority's file, "" when openssl failed.
  std::string UseTls();
  // Admits only this user with this password from the next Start; false when
  // mosquitto_passwd failed.
  bool RequirePassword(const std::string& user, const std::string& password);
  void Stop();
  int Port() const { return port_; }
  std::string Output() const;

 private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool tls_ = false;
  bool password_ = false;
};

// Listens on 127.0.0.1 (port 0), never accepts: the kernel completes the handshakes, so
// clients connect and then hear nothing.
class SilentBroker {
 public:
  SilentBroker();
  ~SilentBroker();
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class MqttSubscriber {
 public:
  struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;
  };
  MqttSubscriber();
  ~MqttSubscriber();
  // Connects to 127.0.0.1:port and subscribes to `filter`; false when that fails.
  bool Subscribe(int port, const std::string& filter);
  std::vector<Message> Messages();
  // Waits until at least `count` messages on `topic` arrived.
  bool WaitFor(const std::string& topic, std::size_t count, int timeoutMs = 20000);
  std::vector<std::string> Payloads(const std::string& topic);

 private:
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* m);
  static void OnSubscribe(mosquitto*, void* self, int, int, const int*);
  mosquitto* mosq_ = nullptr;
  std::mutex mutex_;
  std::vector<Message> messages_;
  bool subscribed_ = false;
};

bool PollUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

}  // namespace kalvo::test
