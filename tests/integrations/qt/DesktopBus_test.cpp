// Notifications and the D-Bus service on a private session bus (dbus-daemon started here):
// a stand-in for org.freedesktop.Notifications records every Notify and clicks actions;
// a client connection listens to the service's signals and calls its methods.
#include "integrations/qt/DesktopBus.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>
#include <chrono>
#include <thread>

#include "base/ErrorLog.h"
#include "calls/Journal.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "tests/integrations/qt/TestBus.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using test::NotificationStandIn;
using test::TestBus;

// Builds the one application object on first use and keeps it for the whole run. argc and argv are
// static because QCoreApplication holds on to them for as long as it lives. Every test calls this
// before opening any connection.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "desktop_bus_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// Polls `condition` while Qt delivers queued D-Bus messages and signals: each round gives at most
// 20 ms to event processing, then sleeps 5 ms. Returns false once the deadline passes. With a
// condition that is never true, it serves as a plain wait of `timeoutMs`, as in the second test.
bool Spin(const std::function<bool()>& condition, int timeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The signals of the service, as a client sees them.
class Listener : public QObject {
  Q_OBJECT
 public:
  // Each Call JSON, and each Message JSON joined to its path by one space, in arrival order.
  QStringList calls, messages;
  QVariantMap changed;
 public slots:
  void OnCall(const QString& json) { calls << json; }
  void OnMessage(const QString& json, const QString& path) { messages << json + " " + path; }
  // Keeps only the values of the latest PropertiesChanged signal; the interface name and the
  // invalidated list are dropped.
  void OnChanged(const QString&, const QVariantMap& values, const QStringList&) {
    changed = values;
  }
};

// A fixed call in which only the caller number and the time vary. The stored name carries markup
// and one Latin-1 byte. The first test expects that byte back in its two-byte UTF-8 form, with the
// markup left as it is.
CallData Call(const char* caller, const char* time = "20:38:38") {
  CallData call{};
  CopyText(call.Date, "05.06.2000");
  CopyText(call.Time, time);
  CopyText(call.Called, "Office");
  CopyText(call.CalledNumber, "4711");
  CopyText(call.CallerName, "Anna <b>M\xFCller</b>");
  CopyText(call.CallerNumber, caller);
  CopyText(call.CIPValue, "16");
  CopyText(call.Type, "Telephony");
  return call;
}

class DesktopBusTest : public ::testing::Test {
 protected:
  // The program directory points at the temporary folder, which is where the tests later read
  // kalvo32.ERR. A daemon that failed to start leaves the address empty, which stops the test
  // here.
  void SetUp() override {
    App();
    SetProgramDirectory(dir.path());
    ResetErrorLogBurst();
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
  }
  // Members are built in this order and destroyed in reverse, so the daemon in `bus` is terminated
  // before the temporary folder goes.
  test::TempDir dir;
  test::FakeServices services;
  TestBus bus;
};

TEST_F(DesktopBusTest, NotificationsPerCallAndMessageWithTheirActions) {
  QDBusConnection standInBus = bus.Connect("standin");
  NotificationStandIn standIn;
  // Exporting all signals is what lets the ActionInvoked emits below go out on the bus.
  ASSERT_TRUE(standInBus.registerObject(
      "/org/freedesktop/Notifications", &standIn,
      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  // Without owning this name, the program's Notify calls have no receiver, which is the situation
  // of the next test.
  ASSERT_TRUE(standInBus.registerService("org.freedesktop.Notifications"));

  std::vector<std::string> clicked;
  DesktopActions actions;
  actions.showCall = [&](const CallData& c) {
    clicked.push_back(std::string("show ") + c.CallerNumber);
  };
  actions.playMessage = [&](const CallData& c, const std::string& path) {
    clicked.push_back(std::string("play ") + c.CallerNumber + " " + path);
  };
  bool enabled = true;
  // The third argument is asked again on each call; the switch-off step below relies on that.
  NotificationSender sender(bus.Connect("program"), actions, [&] { return enabled; });
  sender.Probe();
  sender.OnCall(Call("0301234"));
  ASSERT_TRUE(Spin([&] { return standIn.received.size() == 1; }));
  const auto& first = standIn.received[0];
  EXPECT_EQ(first.replaces, 0u);
  EXPECT_EQ(first.summary, QString::fromUtf8("Anna <b>M\xC3\xBCller</b>"));
  EXPECT_EQ(first.body, QString::fromUtf8("0301234 \xE2\x86\x92 Office (Telephony)"));
  EXPECT_EQ(first.icon, "call-start");
  EXPECT_EQ(first.actions, (QStringList{"show", "Show"}));

  // The message of the same call replaces its notification and can be played.
  sender.OnMessage(Call("0301234"), "/data/M0001.wav");
  ASSERT_TRUE(Spin([&] { return standIn.received.size() == 2; }));
  EXPECT_EQ(standIn.received[1].replaces, 41u);
  EXPECT_TRUE(standIn.received[1].summary.startsWith("New message: "));
  EXPECT_EQ(standIn.received[1].actions, (QStringList{"show", "Show", "play", "Play"}));

  emit standIn.ActionInvoked(41, "play");
  emit standIn.ActionInvoked(41, "show");
  emit standIn.ActionInvoked(99, "show");  // not ours
  ASSERT_TRUE(Spin([&] { return clicked.size() == 2; }));
  EXPECT_EQ(clicked, (std::vector<std::string>{"play 0301234 /data/M0001.wav", "show 0301234"}));

  // Switched off: nothing is sent.
  enabled = false;
  // Skipped while disabled, so the third Notify received is the one for 0305555.
  sender.OnCall(Call("0309999", "21:00:00"));
  enabled = true;
  sender.OnCall(Call("0305555", "21:00:01"));
  ASSERT_TRUE(Spin([&] { return standIn.received.size() == 3; }));
  EXPECT_TRUE(standIn.received[2].body.startsWith("0305555"));
  // Nothing was written to the error log along the way.
  EXPECT_EQ(test::ReadFile(dir.file("kalvo32.ERR")), "");
}

TEST_F(DesktopBusTest, WithoutANotificationServiceOneLogLineAndNothingBreaks) {
  // No peer owns the notification name on this bus, so both Notify calls fail. Empty actions are
  // enough because nothing can be clicked.
  NotificationSender sender(bus.Connect("program"), {}, [] { return true; });
  sender.Probe();
  sender.OnCall(Call("0301234"));
  sender.OnCall(Call("0309999"));
  ASSERT_TRUE(Spin([&] { return !test::ReadFile(dir.file("kalvo32.ERR")).empty(); }));
  // Let the answers to the two Notify calls arrive as well.
  Spin([] { return false; }, 300);
  const std::string log = test::ReadFile(dir.file("kalvo32.ERR"));
  EXPECT_NE(log.find("no notification service"), std::string::npos) << log;
  // No line break after the first character: the two failures together left a single entry.
  EXPECT_EQ(log.find('\n', 1), std::string::npos) << log;  // one entry
}

TEST_F(DesktopBusTest, ServiceSignalsEveryCallAndGivesTheLastCallsOfTheJournal) {
  // Three entries in the order 01, 02, 03. LastCalls(2) below is expected to return the two
  // newest, newest first.
  ASSERT_TRUE(CreateJournal());
  for (const char* caller : {"01", "02", "03"}) AppendEntry(Call(caller));

  DesktopActions actions;
  int shown = 0;
  actions.showWindow = [&] { ++shown; };
  QDBusConnection programBus = bus.Connect("program");
  CallBusService service(programBus, actions, {});
  ASSERT_TRUE(service.Register());

  QDBusConnection client = bus.Connect("client");
  Listener listener;
  // The client subscribes to both service signals and to property changes before any event is
  // raised, so none is missed.
  ASSERT_TRUE(client.connect(kBusService, kBusPath, kBusInterface, "Call", &listener,
                             SLOT(OnCall(QString))));
  ASSERT_TRUE(client.connect(kBusService, kBusPath, kBusInterface, "Message", &listener,
                             SLOT(OnMessage(QString, QString))));
  ASSERT_TRUE(client.connect(kBusService, kBusPath, "org.freedesktop.DBus.Properties",
                             "PropertiesChanged", &listener,
                             SLOT(OnChanged(QString, QVariantMap, QStringList))));
  // The name is taken asynchronously.
  ASSERT_TRUE(Spin([&] { return client.interface()->isServiceRegistered(kBusService).value(); }));

  service.OnCall(Call("0301234"));
  service.OnMessage(Call("0301234"), "/data/M0001.wav");
  // Announced as PropertiesChanged with LineState = 3, which the Properties Get call reads back
  // later.
  service.OnLineState(3);
  ASSERT_TRUE(Spin([&] {
    return listener.calls.size() == 1 && listener.messages.size() == 1 &&
           !listener.changed.isEmpty();
  }));
  EXPECT_EQ(listener.calls[0].toStdString(), CallEventJson(Call("0301234")));
  EXPECT_EQ(listener.messages[0].toStdString(),
            MessageEventJson(Call("0301234"), "/data/M0001.wav") + " /data/M0001.wav");
  EXPECT_EQ(listener.changed.value("LineState").toUInt(), 3u);

  // Sends without blocking and spins the event loop until the answer is in, so the service in this
  // process can run its handler meanwhile. The returned reply may be an error message.
  auto call = [&](QDBusMessage m) {
    QDBusPendingCallWatcher watcher(client.asyncCall(m));
    EXPECT_TRUE(Spin([&] { return watcher.isFinished(); }));
    return watcher.reply();
  };
  QDBusMessage last =
      QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, "LastCalls");
  // Sent as an unsigned 32-bit argument because of the u suffix.
  last << 2u;
  const QDBusMessage reply = call(last);
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  const QStringList lastCalls = reply.arguments().value(0).toStringList();
  ASSERT_EQ(lastCalls.size(), 2);
  EXPECT_NE(lastCalls[0].indexOf("\"callerNumber\":\"03\""), -1) << lastCalls[0].toStdString();
  EXPECT_NE(lastCalls[1].indexOf("\"callerNumber\":\"02\""), -1) << lastCalls[1].toStdString();

  QDBusMessage get = QDBusMessage::createMethodCall(kBusService, kBusPath,
                                                    "org.freedesktop.DBus.Properties", "Get");
  get << QString(kBusInterface) << QString("LineState");
  // Get wraps the value in a D-Bus variant, hence the unwrapping before toUInt.
  EXPECT_EQ(call(get).arguments().value(0).value<QDBusVariant>().variant().toUInt(), 3u);

  call(QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, "Show"));
  // showWindow has already run by the time the reply to Show arrived.
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace kalvo

#include "DesktopBus_test.moc"
