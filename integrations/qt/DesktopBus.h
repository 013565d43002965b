// The session bus (QtDBus): desktop notifications through org.freedesktop.Notifications and
// the program's own service, de.morvane.Kalvo32 (docs/integrations.md). Both listen to the
// call events (integrations/CallEvents.h) and never wait for the bus: every call on it is
// asynchronous, so a slow or missing notification service cannot hold up a call.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "integrations/CallEvents.h"
#include "settings/Settings.h"

namespace kalvo {

inline constexpr const char* kBusService = "de.morvane.Kalvo32";
inline constexpr const char* kBusPath = "/de/morvane/Kalvo32";
inline constexpr const char* kBusInterface = "de.morvane.Kalvo32";

// What a click on a notification's action does; the window code fills them.
struct DesktopActions {
  std::function<void(const CallData&)> showCall;  // "Show": the window, on the call's row
  std::function<void(const CallData&, const std::string& path)> playMessage;  // "Play"
  std::function<void()> showWindow;  // the service's Show()
};

// One notification per shown call and per new message while `enabled()` says so. A
// message's notification replaces the one of its call.
class NotificationSender final : public QObject, public CallEventListener {
  Q_OBJECT
 public:
  // `enabled`: whether notifications are wanted now; `german`: whether they are worded in
  // German (the program's language); empty: English.
  NotificationSender(QDBusConnection bus, DesktopActions actions, std::function<bool()> enabled,
                     std::function<bool()> german = {}, QObject* parent = nullptr);
  // Asks the notification service who it is; without one, one error-log line.
  void Probe();
  void OnCall(const CallData& call) override;
  void OnMessage(const CallData& call, const std::string& path) override;

 private slots:
  void ActionInvoked(uint id, const QString& action);
  void NotificationClosed(uint id, uint reason);

 private:
  struct Shown {
    CallData call;
    std::string path;  // a message's file, empty for a call
  };
  void Send(const CallData& call, const std::string& path);
  QDBusConnection bus_;
  DesktopActions actions_;
  std::function<bool()> enabled_;
  std::function<bool()> german_;
  QHash<QString, uint> idOfCall_;  // call key -> notification id
  // Calls whose Notify is not answered yet, with the message that must wait for the id.
  QHash<QString, std::string> inFlight_;
  QHash<uint, Shown> shown_;
  bool reported_ = false;
};

// The service object at kBusPath: signals Call(s json) and Message(s json, s path), the
// property LineState, the methods LastCalls(u count) -> as and Show().
class CallBusService final : public QObject, public CallEventListener {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "de.morvane.Kalvo32")
  Q_PROPERTY(uint LineState READ LineState)
 public:
  // `ownCountryCode`: the OwnCountryCode setting, for the names of the calls it lists.
  CallBusService(QDBusConnection bus, DesktopActions actions, std::function<int()> ownCountryCode,
                 QObject* parent = nullptr);
  // Exports the object and asks for the name (asynchronously); false when the object cannot
  // be exported.
  bool Register();
  uint LineState() const { return lineState_; }
  void OnCall(const CallData& call) override;
  void OnMessage(const CallData& call, const std::string& path) override;
  void OnLineState(unsigned state) override;

 public slots:
  // The last `count` calls of the journal as JSON objects, the newest first.
  QStringList LastCalls(uint count);
  void Show();

 signals:
  void Call(const QString& json);
  void Message(const QString& json, const QString& path);

 private:
  QDBusConnection bus_;
  DesktopActions actions_;
  std::function<int()> ownCountryCode_;
  uint lineState_ = 0;
};

// The program's side: both on the session bus when there is one, listening to `events`;
// without a bus nothing (and no error-log line), without a notification service one
// error-log line. The destructor stops it.
class DesktopBus {
 public:
  // `events` and `settings` (notifications on or off, the language) outlive the bus.
  DesktopBus(CallEvents& events, const SettingsRecord& settings)
      : events_(events), settings_(settings) {}
  ~DesktopBus() { Stop(); }
  DesktopBus(const DesktopBus&) = delete;
  DesktopBus& operator=(const DesktopBus&) = delete;

  void Start(DesktopActions actions);
  void Stop();

 private:
  CallEvents& events_;
  const SettingsRecord& settings_;
  std::unique_ptr<NotificationSender> sender_;
  std::unique_ptr<CallBusService> service_;
};

}  // namespace kalvo
