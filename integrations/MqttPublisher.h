// Publishes the call events to an MQTT broker (libmosquitto, MQTT 3.1.1) for home
// automation: PREFIX/call and PREFIX/message (QoS 1, not retained), PREFIX/line (QoS 1,
// retained). docs/integrations.md describes the topics and the payloads.
//
// Why a thread: a broker name may take seconds to resolve and a broker may accept the
// connection and then never answer. None of that may hold up a call, so everything that
// touches the network runs on a thread of its own that owns the libmosquitto handle
// alone. The program's thread only appends to a queue under a mutex that the MQTT thread
// holds for nothing but taking the queue; it never waits for the network. What the
// thread has to tell (connected, failed) comes back through an eventfd watched by the
// program's IoWatcher and is written to the error log there: one line per outage.
#pragma once

#include <memory>
#include <string>

#include "integrations/CallEvents.h"

namespace kalvo {

struct MqttOptions {
  std::string host;
  int port = 1883;
  std::string user;      // empty: no user name
  std::string password;  // used only with a user name; never logged
  bool tls = false;      // TLS, the broker checked against the certificate authorities of
  std::string caFile;    // this file (PEM), else the system's (/etc/ssl/certs)
  std::string topicPrefix = "kalvo32";
  int keepaliveSeconds = 30;
  // A broker that has not answered the CONNECT by then counts as down.
  int connectTimeoutMs = 10000;
  // Waits before the next attempt after a failure: first, doubling up to max.
  int firstRetryMs = 1000;
  int maxRetryMs = 60000;
  // Events kept while the broker is down (the oldest go first); the line state is kept
  // apart, only its latest value.
  unsigned queueLimit = 100;
};

class MqttPublisher final : public CallEventListener {
 public:
  explicit MqttPublisher(MqttOptions options);
  ~MqttPublisher() override;
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Starts the thread; false with the reason when libmosquitto cannot be set up (bad
  // options). Connection failures are not errors here: they are retried.
  bool Start(std::string* error);
  // Ends the thread: a connected session gets a DISCONNECT. Waits at most ~2 seconds (a
  // name lookup in progress is left to end on its own).
  void Stop();

  void OnCall(const CallData& call) override;
  void OnMessage(const CallData& call, const std::string& path) override;
  void OnLineState(unsigned state) override;

  // What the program's thread has learnt so far (tests).
  bool Connected() const { return connected_; }
  bool InOutage() const { return outage_; }
  // Attempts that failed or connections that were lost so far.
  unsigned Failures() const { return failures_; }
  const MqttOptions& Options() const { return options_; }

  struct Shared;

 private:
  void Enqueue(const std::string& topic, std::string payload, bool retain);
  void TakeReports();

  MqttOptions options_;
  std::shared_ptr<Shared> shared_;
  bool started_ = false;
  bool connected_ = false;
  bool outage_ = false;
  unsigned failures_ = 0;
};

}  // namespace kalvo
