// The program's MQTT publisher, made from the settings (MqttEnabled, MqttHost, ...) and
// the password file. The password is a secret that must go to the broker as it is, so it
// cannot be kept as a derived key like the share password: it lives in a file of its own,
// "kalvo32.mqtt-password" in the program directory, mode 0600, never in the store, never
// in the error log or a window. A file that others may read is not used (error log).
#pragma once

#include <string>

#include "integrations/MqttPublisher.h"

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
MqttOptions MqttOptionsFromSettings();

// Starts, restarts or stops the publisher to match the settings; a failure to start is
// one error-log line. Listens to the call events while it runs.
void ApplyMqttSettings();
void StopMqtt();
// The running publisher, null when MQTT is off.
MqttPublisher* RunningMqttPublisher();

}  // namespace kalvo
