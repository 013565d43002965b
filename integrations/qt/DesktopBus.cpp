/*
 * Offers the program's call events on the D-Bus session bus in two ways. NotificationSender sends
 * Notify calls to the desktop notification service and remembers the id returned for each call, so
 * a later message replaces that call's notification; it also routes clicked actions back.
 * CallBusService exports an object whose signals carry each event as JSON, whose LastCalls reads
 * the journal, and which announces LineState changes. DesktopBus creates both on Start and
 * registers them as CallEvents listeners. Bus requests are not waited on.
 */
#include "integrations/qt/DesktopBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <algorithm>
#include <deque>
#include <memory>

#include "base/ErrorLog.h"
#include "calls/Journal.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

QString Utf8(const char* cp1252) {
  return QString::fromStdString(Cp1252ToUtf8(cp1252));
}

// Date, time and both numbers identify a call, so the message that follows it finds the same key.
QString CallKey(const CallData& call) {
  return QString::fromLatin1(call.Date) + ' ' + call.Time + ' ' + call.CallerNumber + ' ' +
         call.CalledNumber;
}

// Icons of the freedesktop.org Icon Naming standard, by the kind of call (CIP values of
// COMMON-ISDN-API 2.0: 17 and 18 are fax, the other speech services ring a telephone).
QString IconOf(const CallData& call, bool message) {
  if (message) return QStringLiteral("audio-x-generic");
  // atoi gives 0 for a value that is not a number, which falls through to the telephone icon.
  const int cip = std::atoi(call.CIPValue);
  if (cip == 17 || cip == 18) return QStringLiteral("printer");
  if (cip == 2 || cip == 3 || cip == 7 || cip == 8 || cip == 9)
    return QStringLiteral("network-transmit");
  return QStringLiteral("call-start");
}

}  // namespace

NotificationSender::NotificationSender(QDBusConnection bus, DesktopActions actions,
                                       std::function<bool()> enabled, std::function<bool()> german,
                                       QObject* parent)
    : QObject(parent),
      bus_(bus),
      actions_(std::move(actions)),
      enabled_(std::move(enabled)),
      german_(std::move(german)) {
  // An empty service name accepts these signals from any sender. The slots act only on ids this
  // object sent.
  bus_.connect(QString(), kNotificationsPath, kNotifications, QStringLiteral("ActionInvoked"), this,
               SLOT(ActionInvoked(uint, QString)));
  bus_.connect(QString(), kNotificationsPath, kNotifications, QStringLiteral("NotificationClosed"),
               this, SLOT(NotificationClosed(uint, uint)));
}

void NotificationSender::Probe() {
  const QDBusMessage m = QDBusMessage::createMethodCall(
      kNotifications, kNotificationsPath, kNotifications, QStringLiteral("GetServerInformation"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(m), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    // Only a failed answer is logged, and only once for this object.
    if (!w->isError() || reported_) return;
    reported_ = true;
    WriteErrorLog("Desktop notifications: no notification service (%s)",
                  w->error().message().toStdString().c_str());
  });
}

void NotificationSender::OnCall(const CallData& call) {
  Send(call, {});
}

void NotificationSender::OnMessage(const CallData& call, const std::string& path) {
  Send(call, path);
}

void NotificationSender::Send(const CallData& call, const std::string& path) {
  // An empty enabled_ counts as on, and an empty german_ as English.
  if (enabled_ && !enabled_()) return;
  const bool message = !path.empty();
  const bool german = german_ && german_();
  const QString name = Utf8(call.CallerName);
  const QString summary =
      message
          ? (german ? QStringLiteral("Neue Nachricht: ") : QStringLiteral("New message: ")) + name
          : name;
  // The body may be read as markup by the service: the texts are escaped.
  const QString body = (Utf8(call.CallerNumber) + QStringLiteral(" \u2192 ") + Utf8(call.Called) +
                        QStringLiteral(" (") + Utf8(call.Type) + QStringLiteral(")"))
                           .toHtmlEscaped();
  QStringList actionList = {QStringLiteral("show"), QStringLiteral("Show")};
  if (message) actionList << QStringLiteral("play") << QStringLiteral("Play");
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kalvo32"));
  hints.insert(QStringLiteral("category"),
               message ? QStringLiteral("presence") : QStringLiteral("im.received"));
  const QString key = CallKey(call);
  // A message must replace its call's notification: while the call's id is still on its
  // way, the message waits for it.
  if (inFlight_.contains(key)) {
    if (message) inFlight_[key] = path;
    return;
  }
  inFlight_.insert(key, {});
  // 0 asks for a new notification; a known id makes the service replace the call's earlier one.
  const uint replaces = idOfCall_.value(key, 0);
  QDBusMessage m = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                  kNotifications, QStringLiteral("Notify"));
  m << QStringLiteral("ISDN Kalvo") << replaces << IconOf(call, message) << summary << body
    << actionList << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(m), this);
  Shown shown{call, path};
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, key, shown](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            // Taking the key out before the resend below keeps that Send from finding it still in
            // flight and parking the message again.
            const std::string waiting = inFlight_.take(key);
            QDBusPendingReply<uint> reply = *w;
            if (!reply.isError()) {  // an error is reported once by Probe()
              const uint id = reply.value();
              idOfCall_.insert(key, id);
              shown_.insert(id, shown);
            }
            // The waiting message is sent after the id is stored, so it replaces the call's
            // notification. Without an id, it goes out as a new one.
            if (!waiting.empty()) Send(shown.call, waiting);
          });
}

void NotificationSender::ActionInvoked(uint id, const QString& action) {
  const auto it = shown_.constFind(id);
  if (it == shown_.constEnd()) return;  // another program's notification
  const Shown shown = it.value();
  if (action == QLatin1String("show") && actions_.showCall) actions_.showCall(shown.call);
  if (action == QLatin1String("play") && actions_.playMessage && !shown.path.empty())
    actions_.playMessage(shown.call, shown.path);
}

// Forgetting the id means a later message for this call opens a new notification instead of
// replacing a closed one.
void NotificationSender::NotificationClosed(uint id, uint) {
  const auto it = shown_.find(id);
  if (it == shown_.end()) return;
  idOfCall_.remove(CallKey(it.value().call));
  shown_.erase(it);
}

CallBusService::CallBusService(QDBusConnection bus, DesktopActions actions,
                               std::function<int()> ownCountryCode, QObject* parent)
    : QObject(parent),
      bus_(bus),
      actions_(std::move(actions)),
      ownCountryCode_(std::move(ownCountryCode)) {}

bool CallBusService::Register() {
  if (!bus_.registerObject(kBusPath, this,
                           QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllSlots |
                               QDBusConnection::ExportAllProperties))
    return false;
  // RequestName without waiting for the answer (DBUS_NAME_FLAG_DO_NOT_QUEUE = 4): a second
  // bus user of the name (another login of the same user) keeps it.
  QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName");
  m << QString::fromLatin1(kBusService) << 4u;
  bus_.asyncCall(m);
  return true;
}

void CallBusService::OnCall(const CallData& call) {
  emit Call(QString::fromStdString(CallEventJson(call)));
}

void CallBusService::OnMessage(const CallData& call, const std::string& path) {
  emit Message(QString::fromStdString(MessageEventJson(call, path)), QString::fromStdString(path));
}

void CallBusService::OnLineState(unsigned state) {
  // Only a change is announced, as PropertiesChanged with the changed map and an empty list of
  // invalidated properties.
  if (state == lineState_) return;
  lineState_ = state;
  QDBusMessage m =
      QDBusMessage::createSignal(kBusPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"));
  m << QString::fromLatin1(kBusInterface) << QVariantMap{{QStringLiteral("LineState"), lineState_}}
    << QStringList();
  bus_.send(m);
}

QStringList CallBusService::LastCalls(uint count) {
  std::deque<std::string> last;
  // The count is capped at 1000, so 5000 reads 1000 entries. 0 returns an empty list without
  // reading the journal.
  count = std::min(count, 1000u);
  if (count > 0) {
    // The newest `count` entries of the journal.
    LoadJournalEntries(static_cast<int>(count),
                       ownCountryCode_ ? ownCountryCode_() : Settings{}.OwnCountryCode,
                       [&](const CallData& call) { last.push_back(CallEventJson(call)); });
  }
  QStringList out;
  // The list comes out in the reverse of the order LoadJournalEntries delivered the entries.
  for (auto it = last.rbegin(); it != last.rend(); ++it) out << QString::fromStdString(*it);
  return out;
}

void CallBusService::Show() {
  if (actions_.showWindow) actions_.showWindow();
}

void DesktopBus::Start(DesktopActions actions) {
  Stop();
  QDBusConnection bus = QDBusConnection::sessionBus();
  // A session without a bus (a service, a remote shell) is a normal way to run: no line.
  if (!bus.isConnected()) return;
  // The lambda reads settings_ at each call, so a changed country code applies at once.
  service_ = std::make_unique<CallBusService>(bus, actions,
                                              [this] { return settings_.values.OwnCountryCode; });
  if (service_->Register()) {
    events_.AddListener(service_.get());
  } else {
    WriteErrorLog("D-Bus: %s cannot be offered", kBusPath);
    service_.reset();
  }
  const Settings& settings = settings_.values;
  // Both lambdas hold a reference to the settings values and read them at each event, so switching
  // notifications or the language needs no restart.
  sender_ = std::make_unique<NotificationSender>(
      bus, std::move(actions), [&settings] { return settings.DesktopNotifications != 0; },
      [&settings] { return settings.Language == 0; });
  events_.AddListener(sender_.get());
  if (settings.DesktopNotifications != 0) sender_->Probe();
}

void DesktopBus::Stop() {
  if (sender_) events_.RemoveListener(sender_.get());
  // Listeners are removed before the objects are destroyed, so no event reaches a deleted object.
  // The exported path is freed so a later Start can register it again.
  if (service_) {
    events_.RemoveListener(service_.get());
    QDBusConnection::sessionBus().unregisterObject(kBusPath);
  }
  sender_.reset();
  service_.reset();
}

}  // namespace kalvo
