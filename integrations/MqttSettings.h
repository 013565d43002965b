// The program's MQTT publisher, made from the settings (MqttEnabled, MqttHost, ...) and
// the password file. The password is a secret that must go to the broker as it is, so it
// cannot be kept as a derived key like the share password: it lives in a file of its own,
// "kalvo32.mqtt-password" in the program directory, mode 0600, never in the store, never
// in the error log or a window. A file that others may read is not used (error log).
#pragma once

#include <memory>
#include <string>

#include "integrations/MqttPublisher.h"
#include "settings/Settings.h"

namespace kalvo {

std::string MqttPasswordPath();
// Writes the password file (mode 0600, replaced atomically); an empty password removes it.
bool StoreMqttPassword(const std::string& password, std::string* error);
// The stored password, "" when there is none. false with the reason when the file exists
// but cannot be used (open to the group or others, unreadable).
bool ReadMqttPassword(std::string* password, std::string* error);
bool MqttPasswordStored();

// The options of the settings. KALVO_MQTT_TIMING="connect=MS,retry=MS,max=MS" shortens the
// waits (tests).
MqttOptions MqttOptionsFromSettings(const Settings& settings);

// The program's publisher, listening to the program's call events while it runs: one object
// for the program, owned by the shell. Its destructor stops the publisher.
class MqttService {
 public:
  // `events` must outlive the service.
  explicit MqttService(CallEvents& events) : events_(events) {}
  ~MqttService();
  MqttService(const MqttService&) = delete;
  MqttService& operator=(const MqttService&) = delete;

  // Starts, restarts or stops the publisher to match the settings; a failure to start is
  // one error-log line.
  void ApplySettings(const Settings& settings);
  void Stop();
  // The running publisher, null when MQTT is off.
  MqttPublisher* Running() const { return publisher_.get(); }

 private:
  CallEvents& events_;
  std::unique_ptr<MqttPublisher> publisher_;
};

}  // namespace kalvo
