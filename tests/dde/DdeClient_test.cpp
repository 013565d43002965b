// The client mode: the program connects to a server's network share, advises all eight
// items and takes calls and the line state from it; a server that goes away is tried
// again every five seconds until it answers. The server here is a raw peer on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/Language.h"
#include "calls/IncomingCall.h"
#include "dde/Dde.h"
#include "dde/DdeItems.h"
#include "dde/DdeSocket.h"
#include "platform/Crypto.h"
#include "platform/ShareKey.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "tests/calls/CallsFixture.h"
#include "tests/dde/DdeTestPeer.h"

namespace kalvo {
namespace {

using test::DdePeer;
using test::PumpUntil;

const char* const kItemNames[] = {"TimeDate",     "Called",   "CallerName",   "Type",
                                  "CallerNumber", "CIPValue", "CalledNumber", "StatusInfo"};

std::string Data41(std::string_view text) {
  std::string v(41, '\0');
  v.replace(0, text.size(), text);
  return v;
}

// The client reports the calls of its server through the line's door, as the call flow
// decides them (those it would answer are kept), and its line state to the window.
class DdeClientTest : public test::CallsFixture, public LineEvents, public DdeWindow {
 protected:
  void SetUp() override {
    test::UseTestEnvironment(dir.path());
    previousIo = InstallIoWatcher(&io);
    OpenListener(0);
    settings_.values.CallSource = 1;
    settings_.values.StatusBeep = 1;
    CopyText(settings_.values.DdeServer, "127.0.0.1");
    MsnEntry msn;
    CopyText(msn.Number, "4711");
    msn.Check = 1;
    msn.Log = 1;
    settings_.msnList = {msn};
  }
  void TearDown() override {
    CloseFd(listenFd);
    InstallIoWatcher(previousIo);
  }

  void IncomingCall(int slot, const char* called, const char* caller, unsigned cip, int) override {
    const CallDecision d = incoming.DecideCall(slot, called, caller, cip);
    if (d.answer != CallDecision::Answer::Announcement) return;
    const CallData& c = d.call;
    calls.push_back(
        Format("%d %s %s %s %s", slot, c.CalledNumber, c.CallerNumber, c.CIPValue, c.Type));
  }
  void OnReceiveData(int, const std::uint8_t*, unsigned, unsigned, int*) override {}
  void OnTransmitConfirm(int, unsigned, unsigned) override {}
  bool TrayShowsLineState(unsigned state) override { return trayState == static_cast<int>(state); }
  void ShowLineStateIcon(unsigned state) override { trayState = static_cast<int>(state); }
  void MessageBeep() override { ++beeps; }
  std::string ProgramTitle() override { return InternalName; }

  void OpenListener(std::uint16_t wanted) {
    std::string error;
    listenFd = ListenTcp("127.0.0.1", wanted, &error);
    ASSERT_GE(listenFd, 0) << error;
    port = BoundPort(listenFd);
    ::setenv("KALVO_DDE_PORT", std::to_string(port).c_str(), 1);
  }

  // The client's connection, once its CONNECT and eight ADVSTARTs have arrived.
  DdePeer Accept() {
    int fd = -1;
    EXPECT_TRUE(PumpUntil(io, {}, [&] { return (fd = AcceptConnection(listenFd)) >= 0; }));
    DdePeer server(fd);
    EXPECT_TRUE(server.Valid());
    EXPECT_TRUE(PumpUntil(io, {&server}, [&] { return server.frames.size() >= 9; }));
    return server;
  }
  // Accepts the conversation and acknowledges every advise start.
  DdePeer Established() {
    EXPECT_EQ(dde.StartDde(kDdeClientRole), kDdeClientRole);
    DdePeer server = Accept();
    server.Send(MakeDdeReply(DdeVerb::Connected));
    for (std::size_t i = 1; i < server.frames.size(); ++i)
      server.Send(MakeDdeReply(DdeVerb::Ack, server.frames[i].id));
    EXPECT_TRUE(PumpUntil(io, {&server}, [&] {
      return services.desktop.status[1] == Format(LoadText(4014), "127.0.0.1");
    }));
    return server;
  }
  void Advise(DdePeer& server, const char* item, std::string_view value,
              std::uint32_t format = kCfText) {
    server.Send(MakeDdeData(DdeVerb::AdvData, 0, item, Data41(value), format));
  }
  // Lets the client read what has been sent to it.
  void Settle(DdePeer& server) {
    server.Send(MakeDdeReply(DdeVerb::Nack, 999));
    std::size_t before = statusChanges();
    PumpUntil(io, {&server}, [&] { return statusChanges() > before; });
  }
  std::size_t statusChanges() const { return services.desktop.statusHistory.size(); }

  PollIoWatcher io;
  IoWatcher* previousIo = nullptr;
  int listenFd = -1;
  std::uint16_t port = 0;
  std::vector<std::string> calls;
  SettingsRecord settings_;
  IncomingCalls incoming{settings_};
  int trayState = 0;
  int beeps = 0;
  DdeService dde{settings_, this, this};
};

TEST_F(DdeClientTest, AsksTheServersShareAndAdvisesAllEightItemsInOrder) {
  for (const char* server : {"127.0.0.1", "\\\\127.0.0.1"}) {
    SCOPED_TRACE(server);
    CopyText(settings_.values.DdeServer, server);
    ASSERT_EQ(dde.StartDde(kDdeClientRole), kDdeClientRole);
    EXPECT_EQ(services.desktop.status[1], Format(LoadText(4017), server));
    DdePeer peer = Accept();
    ASSERT_EQ(peer.frames.size(), 9u);
    EXPECT_EQ(peer.frames[0].verb, DdeVerb::Connect);
    EXPECT_EQ(peer.frames[0].name1, "\\\\127.0.0.1\\NDDE$");
    EXPECT_EQ(peer.frames[0].name2, "ISDNKalvo$");
    for (int i = 0; i < kDdeItemCount; ++i) {
      EXPECT_EQ(peer.frames[i + 1].verb, DdeVerb::AdvStart);
      EXPECT_EQ(peer.frames[i + 1].name1, kItemNames[i]);
      EXPECT_EQ(peer.frames[i + 1].format, kCfText);
    }
    // Every completed advise start reports the server (XTYP_XACT_COMPLETE).
    peer.Send(MakeDdeReply(DdeVerb::Connected));
    peer.Send(MakeDdeReply(DdeVerb::Ack, peer.frames[1].id));
    ASSERT_TRUE(PumpUntil(
        io, {&peer}, [&] { return services.desktop.status[1] == Format(LoadText(4014), server); }));
    dde.StopDde();
    // StopDde ends the eight loops and the conversation.
    ASSERT_TRUE(PumpUntil(io, {&peer}, [&] { return peer.closed; }));
    EXPECT_EQ(peer.Count(DdeVerb::AdvStop), 8u);
    EXPECT_EQ(peer.frames.back().verb, DdeVerb::Disconnect);
    EXPECT_FALSE(services.timers.IsArmed(kDdeReconnectTimerId));
  }
}

TEST_F(DdeClientTest, CalledNumberBringsTheCallInWithSlotMinusOne) {
  DdePeer server = Established();
  // The server's own texts for time, MSN name, caller name and service are not used.
  Advise(server, "TimeDate", "01.01.1999  00:00:00");
  Advise(server, "Called", "Server office");
  Advise(server, "CallerName", "Server name");
  Advise(server, "Type", "Server type");
  Advise(server, "CallerNumber", "0301234567");
  Advise(server, "CIPValue", "16");
  Settle(server);
  EXPECT_TRUE(calls.empty()) << "no call before CalledNumber";
  Advise(server, "CalledNumber", "4711");
  ASSERT_TRUE(PumpUntil(io, {&server}, [&] { return calls.size() == 1; }));
  EXPECT_EQ(calls[0], "-1 4711 0301234567 16 " + std::string(ServiceText(16)));
  EXPECT_STREQ(incoming.CurrentCall().Date, "05.06.2000");  // the local clock's
  EXPECT_STRNE(incoming.CurrentCall().CallerName, "Server name");

  // A value of another format is not taken; a value past 39 characters is cut.
  Advise(server, "CallerNumber", "0309999", 13);
  Advise(server, "CIPValue", "junk");
  server.Send(MakeDdeData(DdeVerb::AdvData, 0, "CallerNumber", std::string(100, '7')));
  Advise(server, "CalledNumber", "4711");
  ASSERT_TRUE(PumpUntil(io, {&server}, [&] { return calls.size() == 2; }));
  const std::size_t callerWidth =
      std::min<std::size_t>(39, sizeof incoming.CurrentCall().CallerNumber - 1);
  EXPECT_EQ(calls[1],
            "-1 4711 " + std::string(callerWidth, '7') + " 0 " + std::string(ServiceText(0)));
}

// A server may send anything in its values: separators, line ends, terminal escapes.
// They reach neither the call record nor, through it, the journal or a program.
TEST_F(DdeClientTest, HostileValuesFromTheServerAreBlankedBeforeTheCallIsHandled) {
  DdePeer server = Established();
  struct Case {
    std::string caller;
    const char* handled;
  } const cases[] = {
      {"0301\t0302", "0301 0302"},
      {"0301|kalvo32.NAM", "0301 kalvo32.NAM"},
      {"1\r\n01.01.1999  00:00:00\tX", "1  01.01.1999  00:00:00 X"},
      {"\x1b]0;x\x07\x1b[2J\x7f", " ]0;x  [2J "},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    Advise(server, "CallerNumber", c.caller);
    Advise(server, "CIPValue", "16");
    Advise(server, "CalledNumber", "4711\t\n");
    ASSERT_TRUE(PumpUntil(io, {&server}, [&] { return calls.size() == n + 1; })) << c.handled;
    EXPECT_EQ(calls[n], "-1 4711   " + std::string(c.handled) + " 16 " + ServiceText(16));
    ++n;
  }
}

TEST_F(DdeClientTest, StatusInfoTakesOverTheLineStateWithIconAndBeep) {
  DdePeer server = Established();
  struct Step {
    std::string bytes;
    int beepSetting;
    int tray;   // after the step
    int beeps;  // in all
  } steps[] = {
      {std::string("\x03\0\0\0", 4), 1, 3, 1},
      {std::string("\x03\0\0\0", 4), 1, 3, 1},  // repeated: nothing changes
      {std::string("\x05\0\0\0", 4), 0, 5, 1},  // StatusBeep off: icon only
      {std::string("\x00\0\0\0", 4), 1, 0, 2},
      {std::string("\x09\0\0\0", 4), 1, 0, 2},  // no such state: ignored
  };
  for (const Step& s : steps) {
    settings_.values.StatusBeep = s.beepSetting;
    Advise(server, "StatusInfo", s.bytes);
    Settle(server);
    EXPECT_EQ(trayState, s.tray);
    EXPECT_EQ(beeps, s.beeps);
    EXPECT_EQ(dde.LineState(), static_cast<unsigned>(s.tray));
  }
  EXPECT_TRUE(calls.empty());
}

// A client that goes away while its conversation waits for the server's answer leaves no
// timer for a callback into it and no socket behind.
TEST_F(DdeClientTest, DestroyedServiceLeavesNothingBehind) {
  auto client = std::make_unique<DdeService>(settings_, this, this);
  ASSERT_EQ(client->StartDde(kDdeClientRole), kDdeClientRole);
  DdePeer server = Accept();
  ASSERT_TRUE(services.timers.IsArmed(kDdeReconnectTimerId));
  client.reset();
  EXPECT_FALSE(services.timers.IsArmed(kDdeReconnectTimerId));
  EXPECT_TRUE(io.Empty());
  EXPECT_TRUE(PumpUntil(io, {&server}, [&] { return server.closed; }));
}

// The server restarted: the client goes on trying every five seconds, telling the user
// once, until the server answers again.
TEST_F(DdeClientTest, ReconnectsEveryFiveSecondsUntilTheServerAnswers) {
  {
    DdePeer server = Established();
    EXPECT_FALSE(services.timers.IsArmed(kDdeReconnectTimerId));
    server.Send(MakeDdeReply(DdeVerb::Disconnect));
    ASSERT_TRUE(
        PumpUntil(io, {&server}, [&] { return services.timers.IsArmed(kDdeReconnectTimerId); }));
    EXPECT_EQ(services.desktop.status[1], String(4015));
    EXPECT_EQ(services.timers.armed[kDdeReconnectTimerId].ms, kDdeReconnectMs);
  }
  auto failedAttempt = [&] {
    services.desktop.status[1] = "";
    ASSERT_TRUE(services.timers.Fire(kDdeReconnectTimerId));
    ASSERT_TRUE(PumpUntil(io, {}, [&] {
      return services.desktop.status[1] == "DMLERR_NO_CONV_ESTABLISHED";
    })) << services.desktop.status[1];
    EXPECT_TRUE(services.timers.IsArmed(kDdeReconnectTimerId));
  };
  // Nobody listens on the server's computer.
  CloseFd(listenFd);
  listenFd = -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    failedAttempt();
  }
  ASSERT_EQ(services.desktop.boxes.size(), 1u);  // told once, not every five seconds
  EXPECT_EQ(services.desktop.boxes[0].text, "DMLERR_NO_CONV_ESTABLISHED");

  // The computer takes the connection but no server there answers within five seconds,
  // or the share refuses: the same.
  OpenListener(port);
  ASSERT_TRUE(services.timers.Fire(kDdeReconnectTimerId));
  {
    DdePeer silent = Accept();
    const std::size_t before = statusChanges();
    ASSERT_TRUE(services.timers.Fire(kDdeReconnectTimerId));
    // The silent attempt failed; the next one is already on its way.
    const auto& history = services.desktop.statusHistory;
    EXPECT_NE(std::find(history.begin() + before, history.end(),
                        std::make_pair(1, std::string("DMLERR_NO_CONV_ESTABLISHED"))),
              history.end());
    EXPECT_TRUE(services.timers.IsArmed(kDdeReconnectTimerId));
    ASSERT_TRUE(PumpUntil(io, {&silent}, [&] { return silent.closed; }));
  }
  {
    DdePeer refusing = Accept();
    refusing.Send(MakeDdeReply(DdeVerb::Refused));
    refusing.Close();
    ASSERT_TRUE(PumpUntil(
        io, {}, [&] { return services.desktop.status[1] == "DMLERR_NO_CONV_ESTABLISHED"; }));
  }
  EXPECT_EQ(services.desktop.boxes.size(), 1u);

  ASSERT_TRUE(services.timers.Fire(kDdeReconnectTimerId));
  DdePeer server = Accept();
  server.Send(MakeDdeReply(DdeVerb::Connected));
  Advise(server, "CallerNumber", "0301234567");
  Advise(server, "CIPValue", "1");
  Advise(server, "CalledNumber", "4711");
  ASSERT_TRUE(PumpUntil(io, {&server}, [&] { return calls.size() == 1; }));
  EXPECT_FALSE(services.timers.IsArmed(kDdeReconnectTimerId));

  // Once connected again, a later failure is told again.
  server.Close();
  ASSERT_TRUE(PumpUntil(io, {}, [&] { return services.timers.IsArmed(kDdeReconnectTimerId); }));
  CloseFd(listenFd);
  listenFd = -1;
  failedAttempt();
  EXPECT_EQ(services.desktop.boxes.size(), 2u);
}

// A name server that takes its time (8 s were seen) must not hold the program: the
// lookup runs beside it, and every address of the name is tried in turn.
TEST_F(DdeClientTest, SlowNameLookupLeavesTheProgramFreeAndEveryAddressIsTried) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> lookups{0};
  dde.SetResolver([&, released](const std::string& host, std::string* error) {
    ++lookups;
    released.wait();
    if (host != "kalvo-srv.test") {
      *error = host + ": unknown";
      return std::vector<std::string>{};
    }
    // Nobody listens on the first two; the third is the server.
    return std::vector<std::string>{"127.0.0.2", "::1", "127.0.0.1"};
  });
  CopyText(settings_.values.DdeServer, "kalvo-srv.test");
  // Returns while the lookup is still blocked: the window's thread is not held.
  ASSERT_EQ(dde.StartDde(kDdeClientRole), kDdeClientRole);
  EXPECT_EQ(services.desktop.status[1], Format(LoadText(4017), "kalvo-srv.test"));
  for (int i = 0; i < 5; ++i) io.RunOnce(10);
  EXPECT_LT(AcceptConnection(listenFd), 0);
  release.set_value();
  DdePeer server = Accept();
  ASSERT_EQ(server.frames.size(), 9u);
  EXPECT_EQ(server.frames[0].name1, "\\\\kalvo-srv.test\\NDDE$");
  EXPECT_EQ(lookups.load(), 1);

  // A name that cannot be resolved is a failed attempt like any other.
  dde.StopDde();
  CopyText(settings_.values.DdeServer, "nowhere.test");
  ASSERT_EQ(dde.StartDde(kDdeClientRole), kDdeClientRole);
  ASSERT_TRUE(PumpUntil(io, {}, [&] {
    return services.desktop.status[1] == "DMLERR_NO_CONV_ESTABLISHED";
  })) << services.desktop.status[1];
  EXPECT_TRUE(services.timers.IsArmed(kDdeReconnectTimerId));
}

// The client instance with a share key: a CONNECT without anything secret, the proof only
// in answer to the server's challenge, and its advise starts only once admitted.
TEST_F(DdeClientTest, AnswersTheShareChallengeWithItsProof) {
  const std::string key(kShareKeySize, 'k');
  CopyText(settings_.values.SharePasswordKey, "pbkdf2-sha256:1:00:" + ToHex(key));
  ASSERT_EQ(dde.StartDde(kDdeClientRole), kDdeClientRole);
  int fd = -1;
  ASSERT_TRUE(PumpUntil(io, {}, [&] { return (fd = AcceptConnection(listenFd)) >= 0; }));
  DdePeer server(fd);
  ASSERT_TRUE(PumpUntil(io, {&server}, [&] { return !server.frames.empty(); }));
  io.RunOnce(20);
  server.Drain();
  ASSERT_EQ(server.frames.size(), 1u) << "nothing but CONNECT before the challenge";
  EXPECT_EQ(server.frames[0].verb, DdeVerb::Connect);
  EXPECT_EQ(server.frames[0].value, "");
  const std::string service = server.frames[0].name1;

  const std::string nonce(2 * kShareNonceSize, 'a');
  server.Send(MakeDdeChallenge(nonce));
  ASSERT_TRUE(PumpUntil(io, {&server}, [&] { return server.frames.size() >= 2; }));
  EXPECT_EQ(server.frames[1].verb, DdeVerb::Connect);
  EXPECT_EQ(server.frames[1].name1, service);
  EXPECT_EQ(server.frames[1].value, ShareProof(key, nonce, service, "ISDNKalvo$"));

  server.Send(MakeDdeReply(DdeVerb::Connected));
  ASSERT_TRUE(PumpUntil(io, {&server}, [&] { return server.frames.size() >= 10; }));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(server.frames[2 + i].verb, DdeVerb::AdvStart);
    EXPECT_EQ(server.frames[2 + i].name1, kItemNames[i]);
  }
}

// Without a key the client cannot answer a challenge: the attempt fails like a refusal,
// and a second challenge on a keyed client is not answered either.
TEST_F(DdeClientTest, ChallengeItCannotAnswerEndsTheAttempt) {
  for (bool keyed : {false, true}) {
    dde.StopDde();
    CopyText(settings_.values.SharePasswordKey,
             keyed ? "pbkdf2-sha256:1:00:" + ToHex(std::string(32, 'k')) : "");
    ASSERT_EQ(dde.StartDde(kDdeClientRole), kDdeClientRole);
    int fd = -1;
    ASSERT_TRUE(PumpUntil(io, {}, [&] { return (fd = AcceptConnection(listenFd)) >= 0; }));
    DdePeer server(fd);
    ASSERT_TRUE(PumpUntil(io, {&server}, [&] { return !server.frames.empty(); }));
    server.Send(MakeDdeChallenge("n1"));
    if (keyed) {
      ASSERT_TRUE(PumpUntil(io, {&server}, [&] { return server.frames.size() >= 2; }));
      server.Send(MakeDdeChallenge("n2"));
    }
    EXPECT_TRUE(PumpUntil(io, {&server}, [&] { return server.closed; })) << keyed;
    EXPECT_EQ(server.frames.size(), keyed ? 2u : 9u);  // unkeyed: CONNECT and its advise starts
    EXPECT_TRUE(services.timers.IsArmed(kDdeReconnectTimerId)) << keyed;
  }
}

TEST(DdeErrorText, Table) {
  test::LoadEnglishCatalogue();
  struct {
    std::uint32_t error;
    std::string text;
  } cases[] = {
      {0, "DMLERR_NO_ERROR"},
      {0x4000, "DDE Server Timeout"},
      {0x4001, "DMLERR_BUSY"},
      {0x4008, "DMLERR_MEMORY_ERROR"},
      {0x4009, String(4011)},
      {0x400A, "DMLERR_NO_CONV_ESTABLISHED"},
      {0x400E, "DMLERR_SERVER_DIED"},
      {0x4011, "DMLERR_UNFOUND_QUEUE_ID"},
      {0x4012, Format(LoadText(4012), 0x4012u)},
      {0x3FFF, Format(LoadText(4012), 0x3FFFu)},
  };
  for (const auto& c : cases) EXPECT_EQ(DdeErrorTextOf(c.error), c.text) << std::hex << c.error;
  EXPECT_EQ(String(4012).find("%"), String(4012).rfind("%")) << "one number in the format";
}

}  // namespace
}  // namespace kalvo
