// The MQTT publisher against a real broker (mosquitto on 127.0.0.1, started here): topics
// and payloads, the retained line state, an outage between two calls (one log line, the
// calls of the outage delivered afterwards), a broker that accepts and never answers, and
// the password file.
#include "integrations/MqttPublisher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/ErrorLog.h"
#include "integrations/MqttSettings.h"
#include "platform/IoWatcher.h"
#include "platform/Paths.h"
#include "platform/PollIoWatcher.h"
#include "platform/Text.h"
#include "tests/integrations/MqttBroker.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

class MqttPublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramDirectory(dir.path());
    ResetErrorLogBurst();
    previous = InstallIoWatcher(&io);
  }
  void TearDown() override { InstallIoWatcher(previous); }

  // Runs the program's side (the reports of the MQTT thread) until `condition` holds.
  bool Pump(const std::function<bool()>& condition, int timeoutMs = 20000) {
    return test::PollUntil(
        [&] {
          io.RunOnce(10);
          return condition();
        },
        timeoutMs);
  }

  MqttOptions Options(int port) {
    MqttOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    o.topicPrefix = "home/kalvo";
    o.connectTimeoutMs = 500;
    o.firstRetryMs = 100;
    o.maxRetryMs = 400;
    return o;
  }

  int MqttLogLines() {
    const std::string log = test::ReadFile(dir.file("kalvo32.ERR"));
    int n = 0;
    for (std::size_t at = log.find("MQTT"); at != std::string::npos; at = log.find("MQTT", at + 1))
      ++n;
    return n;
  }

  static CallData Call(const char* number) {
    CallData call{};
    CopyText(call.Date, "05.06.2000");
    CopyText(call.Time, "20:38:38");
    CopyText(call.CallerNumber, number);
    CopyText(call.CIPValue, "1");
    return call;
  }

  test::TempDir dir;
  test::FakeServices services;
  PollIoWatcher io;
  IoWatcher* previous = nullptr;
};

TEST_F(MqttPublisherTest, PublishesCallsMessagesAndTheRetainedLineState) {
  test::MqttBroker broker(dir.path());
  ASSERT_TRUE(broker.Start()) << broker.Output();
  test::MqttSubscriber live;
  ASSERT_TRUE(live.Subscribe(broker.Port(), "home/kalvo/#"));

  MqttPublisher publisher(Options(broker.Port()));
  std::string error;
  ASSERT_TRUE(publisher.Start(&error)) << error;
  publisher.OnLineState(2);
  publisher.OnCall(Call("0301234"));
  publisher.OnMessage(Call("0301234"), "/data/M0001.wav");
  ASSERT_TRUE(live.WaitFor("home/kalvo/message", 1));
  EXPECT_EQ(live.Payloads("home/kalvo/call"),
            std::vector<std::string>{CallEventJson(Call("0301234"))});
  EXPECT_EQ(live.Payloads("home/kalvo/message"),
            std::vector<std::string>{MessageEventJson(Call("0301234"), "/data/M0001.wav")});
  EXPECT_EQ(live.Payloads("home/kalvo/line"),
            std::vector<std::string>{"{\"event\":\"line\",\"state\":2}"});

  // The line state is retained, the calls are not: a late subscriber gets only the state.
  test::MqttSubscriber late;
  ASSERT_TRUE(late.Subscribe(broker.Port(), "home/kalvo/#"));
  ASSERT_TRUE(late.WaitFor("home/kalvo/line", 1));
  const auto messages = late.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].retained);
  EXPECT_TRUE(Pump([&] { return publisher.Connected(); }));
  EXPECT_EQ(MqttLogLines(), 0);
  publisher.Stop();
}

// The subscriber keeps a session at a broker that keeps its state across the restart, so
// what is published after the restart reaches it whoever reconnects first.
TEST_F(MqttPublisherTest, BrokerStoppedBetweenTwoCallsCostsOneLogLineAndLosesNoCall) {
  test::MqttBroker broker(dir.path());
  ASSERT_TRUE(broker.Start()) << broker.Output();
  test::MqttSubscriber subscriber;
  ASSERT_TRUE(subscriber.Subscribe(broker.Port(), "home/kalvo/call"));
  MqttPublisher publisher(Options(broker.Port()));
  std::string error;
  ASSERT_TRUE(publisher.Start(&error)) << error;
  publisher.OnCall(Call("1"));
  ASSERT_TRUE(subscriber.WaitFor("home/kalvo/call", 1));

  broker.Stop();
  ASSERT_TRUE(Pump([&] { return publisher.InOutage(); }));
  publisher.OnCall(Call("2"));
  publisher.OnCall(Call("3"));
  // Several attempts fail while the broker is away: still one line.
  ASSERT_TRUE(Pump([&] { return publisher.Failures() >= 4; }));
  EXPECT_EQ(MqttLogLines(), 1) << test::ReadFile(dir.file("kalvo32.ERR"));

  ASSERT_TRUE(broker.Start(broker.Port())) << broker.Output();
  ASSERT_TRUE(Pump([&] { return publisher.Connected(); }));
  ASSERT_TRUE(subscriber.WaitFor("home/kalvo/call", 3)) << broker.Output();
  EXPECT_EQ(subscriber.Payloads("home/kalvo/call"),
            (std::vector<std::string>{CallEventJson(Call("1")), CallEventJson(Call("2")),
                                      CallEventJson(Call("3"))}));
  EXPECT_EQ(MqttLogLines(), 1);
  publisher.Stop();
}

TEST_F(MqttPublisherTest, BrokerThatAcceptsAndNeverAnswersCountsAsDownAndStopDoesNotHang) {
  test::SilentBroker silent;
  ASSERT_GT(silent.Port(), 0);
  MqttPublisher publisher(Options(silent.Port()));
  std::string error;
  ASSERT_TRUE(publisher.Start(&error)) << error;
  for (int i = 0; i < 50; ++i) publisher.OnCall(Call("0301234"));  // queued, never waited for
  ASSERT_TRUE(Pump([&] { return publisher.Failures() >= 2; }));
  const std::string log = test::ReadFile(dir.file("kalvo32.ERR"));
  EXPECT_NE(log.find("no answer to CONNECT"), std::string::npos) << log;
  EXPECT_EQ(MqttLogLines(), 1) << log;
  EXPECT_FALSE(publisher.Connected());
  publisher.Stop();
}

// TLS runs through the same loop as plain TCP (the handshake is libmosquitto's), and a
// broker whose certificate no trusted authority signed is refused, once in the log.
TEST_F(MqttPublisherTest, TlsToABrokerOfATrustedAuthorityAndNotToAnother) {
  test::MqttBroker broker(dir.path());
  const std::string ca = broker.UseTls();
  ASSERT_NE(ca, "") << test::ReadFile(dir.file("openssl.out"));
  ASSERT_TRUE(broker.Start()) << broker.Output();

  MqttOptions untrusting = Options(broker.Port());
  untrusting.tls = true;  // the system's authorities: they did not sign this broker
  MqttPublisher refused(untrusting);
  std::string error;
  ASSERT_TRUE(refused.Start(&error)) << error;
  ASSERT_TRUE(Pump([&] { return refused.Failures() >= 2; }));
  EXPECT_FALSE(refused.Connected());
  refused.Stop();
  EXPECT_EQ(MqttLogLines(), 1);

  MqttOptions o = Options(broker.Port());
  o.tls = true;
  o.caFile = ca;
  MqttPublisher publisher(o);
  ASSERT_TRUE(publisher.Start(&error)) << error;
  publisher.OnLineState(1);
  ASSERT_TRUE(Pump([&] { return publisher.Connected(); })) << broker.Output();
  publisher.Stop();
}

// The password reaches the broker and nothing else: a wrong one is refused with one log
// line that does not hold it.
TEST_F(MqttPublisherTest, UserAndPasswordAreSentAndAWrongPasswordIsNeverLogged) {
  test::MqttBroker broker(dir.path());
  ASSERT_TRUE(broker.RequirePassword("kalvo", "right-one"));
  ASSERT_TRUE(broker.Start()) << broker.Output();
  MqttOptions o = Options(broker.Port());
  o.user = "kalvo";
  o.password = "wrong-one";
  MqttPublisher wrong(o);
  std::string error;
  ASSERT_TRUE(wrong.Start(&error)) << error;
  ASSERT_TRUE(Pump([&] { return wrong.Failures() >= 2; }));
  wrong.Stop();
  const std::string log = test::ReadFile(dir.file("kalvo32.ERR"));
  EXPECT_EQ(MqttLogLines(), 1) << log;
  EXPECT_EQ(log.find("wrong-one"), std::string::npos) << log;

  o.password = "right-one";
  MqttPublisher right(o);
  ASSERT_TRUE(right.Start(&error)) << error;
  ASSERT_TRUE(Pump([&] { return right.Connected(); })) << broker.Output();
  right.Stop();
}

TEST_F(MqttPublisherTest, PasswordFileIsPrivateAndOneOpenToOthersIsNotUsed) {
  std::string error, password;
  ASSERT_TRUE(ReadMqttPassword(&password, &error)) << error;  // none: fine, empty
  EXPECT_EQ(password, "");
  ASSERT_TRUE(StoreMqttPassword("s3cret", &error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(MqttPasswordPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(ReadMqttPassword(&password, &error)) << error;
  EXPECT_EQ(password, "s3cret");

  ASSERT_EQ(::chmod(MqttPasswordPath().c_str(), 0644), 0);
  EXPECT_FALSE(ReadMqttPassword(&password, &error));
  EXPECT_EQ(password, "");
  EXPECT_NE(error.find("mode 0600"), std::string::npos) << error;
  EXPECT_EQ(error.find("s3cret"), std::string::npos);

  ASSERT_TRUE(StoreMqttPassword("", &error)) << error;
  EXPECT_FALSE(MqttPasswordStored());
}

}  // namespace
}  // namespace kalvo
