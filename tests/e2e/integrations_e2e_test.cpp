// Where calls go besides the window, with the real programs: the command lines of the
// three programs, a second start showing the first one's window, kalvo-dde --json, and
// MQTT against a real broker (mosquitto on 127.0.0.1, started here): a broker stopped and
// started again between two calls, and one that accepts and never answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/e2e/support/E2e.h"
#include "tests/integrations/MqttBroker.h"
#include "tests/integrations/qt/TestBus.h"

namespace kalvo::e2e {
namespace {

// Parses one line of JSON; a parse error or a non-object is recorded as a non-fatal failure that
// shows the text, and an empty object is still returned so the caller's later checks just fail on
// missing keys.
QJsonObject ParseObject(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
  EXPECT_TRUE(doc.isObject()) << text;
  return doc.object();
}

// A missing key or a non-string value yields an empty string, because QJsonValue::toString returns
// one for them.
std::string Str(const QJsonObject& o, const char* key) {
  return o.value(key).toString().toStdString();
}

int CountOf(const std::string& text, const std::string& needle) {
  return Count(text, needle);
}

// Each case runs one program through a shell so that standard output and standard error land in
// separate files. It then checks the exit code, matches both streams against the case's regular
// expressions, and checks that no runtime entry or journal was left behind.
TEST(IntegrationsE2e, HelpVersionAndUsageErrorsOfEveryProgram) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int exitCode;
    const char* out;  // regular expression searched in standard output
    const char* err;  // ... in standard error
  };
  // clang-format off
  const Case cases[] = {
      {"kalvo32",    {"--help"},              0, "Usage: kalvo32 \\[OPTION\\]",   "^$"},
      {"kalvo32",    {"--version"},           0, "^kalvo32 [0-9]+\\.[0-9]+\\.[0-9]+\n$", "^$"},
      {"kalvo32",    {"--bogus"},             2, "^$", "unknown option --bogus"},
      {"kalvo32",    {"--version", "-m"},     2, "^$", "--version must be the only argument"},
      {"kalvo-dde",  {"--help"},              0, "usage: kalvo-dde [\\s\\S]*--json",   "^$"},
      {"kalvo-dde",  {"--version"},           0, "^kalvo-dde [0-9]+\\.[0-9]+\\.[0-9]+\n$", "^$"},
      {"kalvo-dde",  {"poke", "Type"},        2, "^$", "usage: kalvo-dde"},
      {"kalvo-dde",  {"--json", "Type"},      2, "^$", "usage: kalvo-dde"},
      {"kalvo-line", {"--help"},              0, "usage: kalvo-line",           "^$"},
      {"kalvo-line", {"--version"},           0, "^kalvo-line [0-9]+\\.[0-9]+\\.[0-9]+\n$", "^$"},
      {"kalvo-line", {"--bogus"},             2, "^$", "unknown option --bogus"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The readable command line is used only as the SCOPED_TRACE label, so a failing case names
    // itself.
    std::string shown = c.program;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    Sandbox box;
    const std::string err = box.Root() + "err.txt";
    // The shell receives the program path as $0 and the case arguments as $@. exec replaces the
    // shell, so Wait sees the program's own exit code. The 2> redirection sends standard error to
    // the file named by KALVO_ERR, keeping it apart from out.txt.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$KALVO_ERR\"",
                                     ProgramPath(c.program)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Process p;
    ASSERT_TRUE(p.Spawn(argv, box.Environment({"KALVO_ERR=" + err}), box.Root() + "out.txt"));
    EXPECT_EQ(p.Wait(), c.exitCode);
    const std::string out = ReadFile(box.Root() + "out.txt"), errors = ReadFile(err);
    // A pattern of "^$" passes only for an empty stream, because without multiline mode ^ and $
    // anchor the whole string.
    EXPECT_TRUE(std::regex_search(out, std::regex(c.out))) << out;
    EXPECT_TRUE(std::regex_search(errors, std::regex(c.err))) << errors;
    // No window, no lock, no file of the program.
    EXPECT_FALSE(FileExists(box.RuntimeDir() + "ISDNKalvo"));
    EXPECT_FALSE(FileExists(box.JournalPath()));
  }
}

// The MQTT password from standard input into its private file, and out again.
TEST(IntegrationsE2e, MqttPasswordOptionsWriteAPrivateFileAndRemoveIt) {
  // The password arrives on standard input, which needs a shell pipe; the program path is again
  // passed as $0.
  Sandbox box;
  const std::string file = box.KalvoHome() + "kalvo32.mqtt-password";
  Process set;
  // printf writes "pa ss" followed by a newline. The file is expected to hold "pa ss" with the
  // inner space kept and the trailing newline gone.
  ASSERT_TRUE(set.Spawn({"/bin/sh", "-c", "printf 'pa ss\\n' | exec \"$0\" --set-mqtt-password",
                         ProgramPath("kalvo32")},
                        box.Environment(), box.Root() + "set.out"));
  EXPECT_EQ(set.Wait(), 0) << ReadFile(box.Root() + "set.out");
  EXPECT_EQ(ReadFile(file), "pa ss");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, so this checks that only the owner may read and
  // write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The password must not be echoed on the program's own output.
  EXPECT_EQ(ReadFile(box.Root() + "set.out").find("pa ss"), std::string::npos);

  // Empty standard input is refused with exit code 2, the same code the usage errors above use.
  // The file written before is left as it was.
  Process empty;
  ASSERT_TRUE(empty.Spawn(
      {"/bin/sh", "-c", "exec \"$0\" --set-mqtt-password < /dev/null", ProgramPath("kalvo32")},
      box.Environment(), box.Root() + "empty.out"));
  EXPECT_EQ(empty.Wait(), 2);
  EXPECT_EQ(ReadFile(file), "pa ss");

  // Clearing reads no input, so the program is spawned directly without a shell.
  Process clear;
  ASSERT_TRUE(clear.Spawn({ProgramPath("kalvo32"), "--clear-mqtt-password"}, box.Environment(),
                          box.Root() + "clear.out"));
  EXPECT_EQ(clear.Wait(), 0);
  EXPECT_FALSE(FileExists(file));
}

// The first instance always starts with -m. The second start's arguments decide which window state
// the first one reports when it stops: "normal" for a plain start, "minimized" for another -m.
TEST(IntegrationsE2e, ASecondStartShowsTheRunningWindowUnlessItAsksForMinimized) {
  struct Case {
    std::vector<std::string> secondArgs;
    const char* window;
  };
  const Case cases[] = {{{}, "normal"}, {{"-m"}, "minimized"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondArgs.empty() ? "kalvo32" : "kalvo32 -m");
    Sandbox box;
    box.WriteSettings(Store({Dword("Language", 1)}));
    // Both starts get the same report path; state.txt is read only after the first instance has
    // stopped.
    const std::string report = "KALVO_STATE_REPORT=" + box.Root() + "state.txt";
    Program kalvo(box);
    ASSERT_TRUE(kalvo.Start({report}, {"-m"})) << kalvo.Output();
    // Waiting for the names file and the activate file ensures the second start meets a running
    // instance rather than becoming the first one.
    ASSERT_TRUE(Program::WaitForFile(box.NamesPath())) << kalvo.Output();
    ASSERT_TRUE(Program::WaitForFile(box.RuntimeDir() + "ISDNKalvo.activate"));

    std::vector<std::string> argv = {ProgramPath("kalvo32")};
    argv.insert(argv.end(), c.secondArgs.begin(), c.secondArgs.end());
    Process second;
    ASSERT_TRUE(second.Spawn(argv, box.Environment({report}), box.Root() + "second.out"));
    // The second start exits 0 in both cases and leaves the first instance running.
    EXPECT_EQ(second.Wait(), 0) << ReadFile(box.Root() + "second.out");
    // Only the plain second start has to make the first instance log that it showed its window.
    if (c.secondArgs.empty()) {
      EXPECT_TRUE(WaitFor([&] {
        return kalvo.Output().find("window shown for a second start") != std::string::npos;
      })) << kalvo.Output();
    }
    EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
    EXPECT_NE(ReadFile(box.Root() + "state.txt").find(std::string("window=") + c.window),
              std::string::npos)
        << ReadFile(box.Root() + "state.txt");
    // The activate file is gone once the first instance has stopped.
    EXPECT_FALSE(FileExists(box.RuntimeDir() + "ISDNKalvo.activate"));
  }
}

// Error-log lines reach standard error as well (the journal under systemd).
TEST(IntegrationsE2e, KalvoDdeJsonGivesOneObjectPerCallAndErrorsReachStderr) {
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  box.WriteSettings(Store({Dword("NumberOfMSN", 1), Dword("Language", 1),
                           MonitoredMsn(1, "4711", "Office"), Dword("MSN1Dde", 1)}));
  // The entry is pipe-separated with a CRLF ending. Its first field is the number 0301234, whose
  // name the test later expects in callerName.
  box.WriteNames("0301234|Anna M\xFCller|X|-|||||\r\n");
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start()) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();
  // kalvo-dde is started only after the server's socket exists.
  ASSERT_TRUE(Program::WaitForFile(box.RuntimeDir() + "kalvo32/dde.sock"));
  Process dde;
  ASSERT_TRUE(
      dde.Spawn({ProgramPath("kalvo-dde"), "--json"}, box.Environment(), box.Root() + "dde.out"));
  // The advise loops are started right after CONNECT; a request answered proves they were.
  Process probe;
  // The probe is a separate kalvo-dde run; its exit code 0 proves the server answers, per the
  // comment above.
  ASSERT_TRUE(
      probe.Spawn({ProgramPath("kalvo-dde"), "request", "Type"}, box.Environment(), "/dev/null"));
  EXPECT_EQ(probe.Wait(), 0);
  ASSERT_TRUE(WaitFor([&] { return dde.Running(); }));

  // Each call must be in the journal before the next is made, so the two events arrive in this
  // order.
  for (const char* caller : {"0301234", "0309999"}) {
    EXPECT_EQ(line.Command(std::string("call called=4711 calling=") + caller).rfind("ok call", 0),
              0u);
    ASSERT_TRUE(kalvo.WaitForJournal(caller)) << box.ErrorLog();
  }
  // The output may hold other event lines; the wait counts only call events, and the loop below
  // filters them out the same way.
  ASSERT_TRUE(WaitFor([&] {
    return CountOf(ReadFile(box.Root() + "dde.out"), "\"event\":\"call\"") >= 2;
  })) << ReadFile(box.Root() + "dde.out");
  std::vector<QJsonObject> calls;
  for (const std::string& l : Lines(ReadFile(box.Root() + "dde.out"))) {
    const QJsonObject o = ParseObject(l);
    if (Str(o, "event") == "call") calls.push_back(o);
  }
  // Exactly two call objects means one per call, with no duplicates.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(Str(calls[0], "callerNumber"), "0301234");
  EXPECT_EQ(Str(calls[0], "callerName"), "Anna M\xC3\xBCller");
  EXPECT_EQ(Str(calls[0], "called"), "Office");
  EXPECT_EQ(Str(calls[0], "calledNumber"), "4711");
  // regex_match needs the whole value to match: date and time to the second, with nothing after
  // it.
  EXPECT_TRUE(std::regex_match(Str(calls[0], "time"),
                               std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d")));
  EXPECT_EQ(Str(calls[1], "callerNumber"), "0309999");
  EXPECT_EQ(kalvo.Stop(), 0);
  // The listener exits 0 once the server it was attached to has stopped.
  EXPECT_EQ(dde.Wait(), 0) << ReadFile(box.Root() + "dde.out");
}

// The topic is a prefix: the subscriber listens on home/isdn/#, and the tests expect messages on
// home/isdn/line and home/isdn/call.
std::vector<std::string> MqttSettings(int port, bool enabled = true) {
  return {Dword("NumberOfMSN", 1),           Dword("Language", 1),
          MonitoredMsn(1, "4711", "Office"), Dword("MqttEnabled", enabled ? 1 : 0),
          Text("MqttHost", "127.0.0.1"),     Dword("MqttPort", port),
          Text("MqttTopic", "home/isdn")};
}

// Short MQTT timing keeps reconnects after a broker restart within the test's waits. The
// silent-broker test instead passes connect=3600000.
constexpr const char* kFastRetry = "KALVO_MQTT_TIMING=connect=2000,retry=200,max=1000";

TEST(IntegrationsE2e, MqttGetsEveryCallAcrossABrokerRestartWithOneLogLine) {
  Sandbox box;
  test::MqttBroker broker(box.Root());
  ASSERT_TRUE(broker.Start()) << broker.Output();
  test::MqttSubscriber subscriber;
  ASSERT_TRUE(subscriber.Subscribe(broker.Port(), "home/isdn/#"));
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  box.WriteSettings(Store(MqttSettings(broker.Port())));
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start({kFastRetry})) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();
  // A message on home/isdn/line shows the program reached the broker before the first call is
  // made.
  ASSERT_TRUE(subscriber.WaitFor("home/isdn/line", 1)) << kalvo.Output();

  EXPECT_EQ(line.Command("call called=4711 calling=0301234").rfind("ok call", 0), 0u);
  ASSERT_TRUE(subscriber.WaitFor("home/isdn/call", 1)) << box.ErrorLog();
  const QJsonObject first = ParseObject(subscriber.Payloads("home/isdn/call")[0]);
  EXPECT_EQ(Str(first, "callerNumber"), "0301234");
  EXPECT_EQ(Str(first, "called"), "Office");

  // With the broker down, the program must log the loss naming the broker.
  broker.Stop();
  ASSERT_TRUE(kalvo.WaitForErrorLog("MQTT: broker 127.0.0.1")) << box.ErrorLog();
  // A call made during the outage still reaches the journal at once.
  EXPECT_EQ(line.Command("call called=4711 calling=0309999").rfind("ok call", 0), 0u);
  ASSERT_TRUE(kalvo.WaitForJournal("0309999")) << box.ErrorLog();
  // The broker is restarted on the same port so that the configured MqttPort reaches it again.
  ASSERT_TRUE(broker.Start(broker.Port())) << broker.Output();
  // The call made during the outage arrives as the second call message, after the broker is back.
  ASSERT_TRUE(subscriber.WaitFor("home/isdn/call", 2)) << box.ErrorLog();
  EXPECT_EQ(Str(ParseObject(subscriber.Payloads("home/isdn/call")[1]), "callerNumber"), "0309999");
  // A third call after the reconnect is delivered as usual.
  EXPECT_EQ(line.Command("call called=4711 calling=0305555").rfind("ok call", 0), 0u);
  ASSERT_TRUE(subscriber.WaitFor("home/isdn/call", 3)) << box.ErrorLog();

  EXPECT_EQ(kalvo.Stop(), 0);
  // Across the outage and the reconnect exactly one error-log line mentions MQTT, and that line
  // also reaches standard error with the program's prefix.
  EXPECT_EQ(CountOf(box.ErrorLog(), "MQTT"), 1) << box.ErrorLog();
  EXPECT_NE(kalvo.Output().find("kalvo32: MQTT: broker 127.0.0.1"), std::string::npos)
      << kalvo.Output();
}

// The broker's TCP side accepts and then stays silent for the whole test (its CONNECT
// wait is longer than the test): had the calls waited for it, none would be journalled.
TEST(IntegrationsE2e, ABrokerThatNeverAnswersHoldsUpNoCall) {
  Sandbox box;
  test::SilentBroker silent;
  ASSERT_GT(silent.Port(), 0);
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  box.WriteSettings(Store(MqttSettings(silent.Port())));
  Program kalvo(box);
  // The connect wait of 3600000 is far longer than the test. Each call therefore has to be
  // journalled while the MQTT connection is still pending.
  ASSERT_TRUE(kalvo.Start({"KALVO_MQTT_TIMING=connect=3600000,retry=1000,max=1000"}))
      << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();
  for (const char* caller : {"0301234", "0309999", "0305555"}) {
    EXPECT_EQ(line.Command(std::string("call called=4711 calling=") + caller).rfind("ok call", 0),
              0u);
    ASSERT_TRUE(kalvo.WaitForJournal(caller)) << box.ErrorLog();
  }
  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
  // A connection that is merely pending writes no MQTT line to the error log.
  EXPECT_EQ(CountOf(box.ErrorLog(), "MQTT"), 0) << box.ErrorLog();
}

// Waits while this process's Qt side (the bus connections) runs.
bool Spin(const std::function<bool()>& condition) {
  // The arguments are static because QCoreApplication keeps using argc and argv for its lifetime.
  // The application object is created at most once per process, only if none exists yet, and is
  // never deleted.
  static int argc = 1;
  static char name[] = "integrations_e2e";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app =
      QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
  // Each poll first runs pending Qt events for up to 10 ms, so D-Bus replies and signals are
  // delivered while WaitFor waits.
  return WaitFor([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
  });
}

TEST(IntegrationsE2e, OnASessionBusEveryCallIsNotifiedSignalledAndListed) {
  Spin([] { return true; });  // the application object exists before the first connection
  test::TestBus bus;
  ASSERT_FALSE(bus.Address().isEmpty());
  QDBusConnection standInBus = bus.Connect("standin");
  test::NotificationStandIn standIn;
  ASSERT_TRUE(standInBus.registerObject(
      "/org/freedesktop/Notifications", &standIn,
      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  ASSERT_TRUE(standInBus.registerService("org.freedesktop.Notifications"));
  // The client connection records every Call signal on that path and interface; the empty service
  // string accepts any sender.
  QDBusConnection client = bus.Connect("client");
  test::SignalRecorder calls;
  ASSERT_TRUE(client.connect("", "/de/morvane/Kalvo32", "de.morvane.Kalvo32", "Call", &calls,
                             SLOT(Record(QString))));

  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  box.WriteSettings(Store({Dword("NumberOfMSN", 1), Dword("Language", 1), Dword("ReadLog", -1),
                           MonitoredMsn(1, "4711", "Office")}));
  box.WriteNames("0301234|Anna M\xFCller|X|-|||||\r\n");
  Program kalvo(box);
  // DBUS_SESSION_BUS_ADDRESS points the program at the private test bus.
  ASSERT_TRUE(kalvo.Start({"DBUS_SESSION_BUS_ADDRESS=" + bus.Address().toStdString()}))
      << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();
  EXPECT_EQ(line.Command("call called=4711 calling=0301234").rfind("ok call", 0), 0u);
  ASSERT_TRUE(kalvo.WaitForJournal("0301234")) << box.ErrorLog();
  // Both the notification and the signal are awaited with Spin, since they are delivered only
  // while this process runs Qt events.
  ASSERT_TRUE(Spin([&] { return !standIn.received.empty() && !calls.received.isEmpty(); }))
      << box.ErrorLog() << kalvo.Output();
  EXPECT_EQ(standIn.received[0].summary, QString::fromUtf8("Anna M\xC3\xBCller"));
  // Notification actions come as pairs of key and label, here one "show" action labelled "Show".
  EXPECT_EQ(standIn.received[0].actions, (QStringList{"show", "Show"}));
  const QJsonObject signalled = ParseObject(calls.received[0].toStdString());
  EXPECT_EQ(Str(signalled, "callerNumber"), "0301234");
  EXPECT_EQ(Str(signalled, "callerName"), "Anna M\xC3\xBCller");

  QDBusMessage last = QDBusMessage::createMethodCall("de.morvane.Kalvo32", "/de/morvane/Kalvo32",
                                                     "de.morvane.Kalvo32", "LastCalls");
  // The method gets an unsigned count of 5. With only one call made, exactly one entry must come
  // back.
  last << 5u;
  QDBusPendingCallWatcher watcher(client.asyncCall(last));
  ASSERT_TRUE(Spin([&] { return watcher.isFinished(); }));
  const QStringList listed = watcher.reply().arguments().value(0).toStringList();
  // If the reply is an error, its message is shown instead of a silent size mismatch.
  ASSERT_EQ(listed.size(), 1) << watcher.reply().errorMessage().toStdString();
  EXPECT_EQ(Str(ParseObject(listed[0].toStdString()), "callerNumber"), "0301234");
  EXPECT_EQ(kalvo.Stop(), 0);
  // The whole D-Bus path runs without a single error-log line.
  EXPECT_EQ(box.ErrorLog(), "");
}

}  // namespace
}  // namespace kalvo::e2e
