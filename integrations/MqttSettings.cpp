/*
 * Turns the settings, two environment variables and the password file into MqttOptions, and keeps
 * one MqttPublisher in step with them. ApplySettings builds the options and restarts the publisher
 * only when they differ. It registers the publisher with CallEvents only after it has started.
 */
#include "integrations/MqttSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/ErrorLog.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "settings/Settings.h"

namespace kalvo {

namespace {

// keepaliveSeconds and queueLimit are not compared; the options built here always keep their
// defaults.
bool SameOptions(const MqttOptions& a, const MqttOptions& b) {
  return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password &&
         a.tls == b.tls && a.caFile == b.caFile && a.topicPrefix == b.topicPrefix &&
         a.connectTimeoutMs == b.connectTimeoutMs && a.firstRetryMs == b.firstRetryMs &&
         a.maxRetryMs == b.maxRetryMs;
}

void ReadTiming(MqttOptions* o) {
  const char* timing = std::getenv("KALVO_MQTT_TIMING");
  if (!timing) return;
  int connect = 0, retry = 0, max = 0;
  // All three fields must parse and make sense together, e.g. connect=200,retry=50,max=400. With
  // max below retry, or a field missing, nothing changes.
  if (std::sscanf(timing, "connect=%d,retry=%d,max=%d", &connect, &retry, &max) == 3 &&
      connect > 0 && retry > 0 && max >= retry) {
    o->connectTimeoutMs = connect;
    o->firstRetryMs = retry;
    o->maxRetryMs = max;
  }
}

}  // namespace

std::string MqttPasswordPath() {
  return Paths().ModuleStem + ".mqtt-password";
}

bool StoreMqttPassword(const std::string& password, std::string* error) {
  const std::string path = MqttPasswordPath();
  if (password.empty()) {
    // A password file that is already gone counts as removed.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  return WriteFileAtomically(path, password, error, 0600);
}

bool MqttPasswordStored() {
  struct stat st {};
  return ::stat(MqttPasswordPath().c_str(), &st) == 0;
}

bool ReadMqttPassword(std::string* password, std::string* error) {
  password->clear();
  const std::string path = MqttPasswordPath();
  // O_NOFOLLOW makes the open fail on a symbolic link instead of reading its target.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Mode 0640 gives 0640 & 077 = 040, so a file the group may read is refused. Files of another
  // user, and anything that is not a regular file, are refused too.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    ::close(fd);
    *error = path + " may be read by others (it must be the user's own, mode 0600)";
    return false;
  }
  char buffer[512];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    password->append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  // A line end typed after the password is not part of it.
  while (!password->empty() && (password->back() == '\n' || password->back() == '\r'))
    password->pop_back();
  return true;
}

MqttOptions MqttOptionsFromSettings(const Settings& settings) {
  MqttOptions o;
  o.host = settings.MqttHost;
  o.port = settings.MqttPort;
  o.user = settings.MqttUser;
  o.tls = settings.MqttTls != 0;
  // A broker whose certificate comes from a private authority: that authority's file.
  if (const char* ca = std::getenv("KALVO_MQTT_CAFILE")) o.caFile = ca;
  o.topicPrefix = settings.MqttTopic[0] ? settings.MqttTopic : "kalvo32";
  while (o.topicPrefix.size() > 1 && o.topicPrefix.back() == '/') o.topicPrefix.pop_back();
  ReadTiming(&o);
  return o;
}

MqttService::~MqttService() {
  Stop();
}

void MqttService::ApplySettings(const Settings& settings) {
  if (settings.MqttEnabled == 0 || settings.MqttHost[0] == '\0') {
    Stop();
    return;
  }
  MqttOptions o = MqttOptionsFromSettings(settings);
  std::string error;
  // A password that cannot be used is logged and dropped, and the publisher still starts without
  // one.
  if (!o.user.empty() && !ReadMqttPassword(&o.password, &error)) {
    WriteErrorLog("MQTT: the password is not used: %s", error.c_str());
    o.password.clear();
  }
  // Identical options keep the running publisher and its connection.
  if (publisher_ && SameOptions(publisher_->Options(), o)) return;
  Stop();
  auto publisher = std::make_unique<MqttPublisher>(o);
  // The old publisher is already stopped, so a failure leaves MQTT off until the next
  // ApplySettings.
  if (!publisher->Start(&error)) {
    WriteErrorLog("MQTT cannot start: %s", error.c_str());
    return;
  }
  publisher_ = std::move(publisher);
  events_.AddListener(publisher_.get());
  // The broker learns the current line state at once (retained).
  publisher_->OnLineState(events_.LastLineState());
}

void MqttService::Stop() {
  if (!publisher_) return;
  // Removing the listener first means no event reaches a publisher that is stopping.
  events_.RemoveListener(publisher_.get());
  publisher_->Stop();
  publisher_.reset();
}

}  // namespace kalvo
