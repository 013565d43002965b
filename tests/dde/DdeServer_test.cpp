// The call-data server over real sockets: the local socket and the network share on
// loopback, with the program's PublishCall and PublishLineState.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>

#include "base/Language.h"
#include "calls/CallData.h"
#include "dde/Dde.h"
#include "dde/DdeItems.h"
#include "dde/DdeServer.h"
#include "dde/DdeSocket.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "tests/dde/DdeTestPeer.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using test::DdePeer;
using test::PumpUntil;

CallData SampleCall() {
  CallData call;
  ClearCallData(call);
  CopyText(call.Date, "05.06.2000");
  CopyText(call.Time, "20:38:38");
  CopyText(call.CalledNumber, "4711");
  CopyText(call.Called, "Office");
  CopyText(call.CallerNumber, "0301234567");
  CopyText(call.CallerName, "M\xfcller");
  CopyText(call.CIPValue, "16");
  CopyText(call.Type, "Telefonie");
  return call;
}

std::string Data41(std::string_view text) {
  std::string v(41, '\0');
  std::memcpy(v.data(), text.data(), text.size());
  return v;
}

class DdeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseTestEnvironment(dir.path());
    SetProgramDirectory(dir.path());
    previousIo = InstallIoWatcher(&io);
    SetLanguageDirectory(std::string(std::getenv("KALVO_SOURCE_DIR") ? std::getenv("KALVO_SOURCE_DIR") : ".") +
                         "/resources/lang/");
    std::string failure;
    (void)LoadLanguageModule(1, &failure);
    gSettings = Settings{};
    gSettings.NetworkDDE = 1;
    ClientCount = 0;
    ClearDdeItemValues();
    ASSERT_EQ(StartDde(kDdeServerRole), 1);
    port = NetDdeSharePort();
    ASSERT_NE(port, 0);
  }
  void TearDown() override {
    StopDde();
    DdeUninitialize();
    InstallIoWatcher(previousIo);
    gSettings = Settings{};
  }

  // A conversation on the local socket, or through the share when `share`.
  DdePeer Connected(bool share = false) {
    DdePeer p = share ? DdePeer::Tcp(port) : DdePeer::Local();
    EXPECT_TRUE(p.Valid());
    p.Send(share ? MakeDdeConnect("\\\\server\\NDDE$", "ISDNKalvo$") : MakeDdeConnect("Kalvo32.exe", "CallData"));
    EXPECT_TRUE(PumpUntil(io, {&p}, [&] { return p.Count(DdeVerb::Connected) == 1; }));
    return p;
  }
  void Advise(DdePeer& p, std::initializer_list<const char*> items) {
    std::size_t acks = p.Count(DdeVerb::Ack) + items.size();
    std::uint32_t id = 100;
    for (const char* item : items) p.Send(MakeDdeTransaction(DdeVerb::AdvStart, id++, item));
    EXPECT_TRUE(PumpUntil(io, {&p}, [&] { return p.Count(DdeVerb::Ack) == acks; }));
  }
  std::vector<DdeFrame> AdvData(const DdePeer& p) {
    std::vector<DdeFrame> out;
    for (const auto& f : p.frames)
      if (f.verb == DdeVerb::AdvData) out.push_back(f);
    return out;
  }

  test::TempDir dir;
  test::FakeServices services;
  PollIoWatcher io;
  IoWatcher* previousIo = nullptr;
  std::uint16_t port = 0;
};

TEST_F(DdeServerTest, ClientGetsExactlyItsItemsCallerNumberFirst) {
  DdePeer p = Connected();
  Advise(p, {"CalledNumber", "CallerNumber"});  // asked in the other order on purpose
  PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&p}, [&] { return AdvData(p).size() >= 2; }));
  io.RunOnce(20);
  p.Drain();
  auto data = AdvData(p);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].name1, "CallerNumber");
  EXPECT_EQ(data[0].value, Data41("0301234567"));
  EXPECT_EQ(data[0].format, kCfText);
  EXPECT_EQ(data[1].name1, "CalledNumber");
  EXPECT_EQ(data[1].value, Data41("4711"));
}

TEST_F(DdeServerTest, AllSevenCallItemsComeInIndexOrderThroughTheShare) {
  DdePeer p = Connected(/*share=*/true);
  Advise(p, {"StatusInfo", "CalledNumber", "CIPValue", "CallerNumber", "Type", "CallerName", "Called", "TimeDate"});
  PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&p}, [&] { return AdvData(p).size() >= 7; }));
  const char* names[] = {"TimeDate", "Called", "CallerName", "Type", "CallerNumber", "CIPValue", "CalledNumber"};
  const char* values[] = {"05.06.2000  20:38:38", "Office", "M\xfcller", "Telefonie", "0301234567", "16", "4711"};
  auto data = AdvData(p);
  ASSERT_EQ(data.size(), 7u);  // StatusInfo is not posted with a call
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(data[i].name1, names[i]);
    EXPECT_EQ(data[i].value, Data41(values[i]));
  }
}

TEST_F(DdeServerTest, ShorterValueLeavesNoBytesOfTheEarlierOne) {
  DdePeer p = Connected();
  Advise(p, {"CallerName"});
  CallData call = SampleCall();
  CopyText(call.CallerName, "A name of thirty-nine characters, long!");
  PublishCall(call);
  CopyText(call.CallerName, "Bo");
  PublishCall(call);
  ASSERT_TRUE(PumpUntil(io, {&p}, [&] { return AdvData(p).size() == 2; }));
  EXPECT_EQ(AdvData(p)[1].value, Data41("Bo"));
}

struct ConnectCase {
  bool share;
  const char* service;
  const char* topic;
  bool accepted;
};

class DdeConnectTest : public DdeServerTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(DdeConnectTest, ServiceAndTopicAreChecked) {
  const ConnectCase& c = GetParam();
  DdePeer p = c.share ? DdePeer::Tcp(port) : DdePeer::Local();
  ASSERT_TRUE(p.Valid());
  p.Send(MakeDdeConnect(c.service, c.topic));
  ASSERT_TRUE(PumpUntil(io, {&p}, [&] { return !p.frames.empty(); }));
  EXPECT_EQ(p.frames[0].verb, c.accepted ? DdeVerb::Connected : DdeVerb::Refused);
  EXPECT_EQ(ClientCount, c.accepted ? 1 : 0);
  if (!c.accepted) {
    EXPECT_TRUE(PumpUntil(io, {&p}, [&] { return p.closed; }));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, DdeConnectTest,
    ::testing::Values(
        //          share  service             topic          accepted
        ConnectCase{false, "Kalvo32.exe",      "CallData",    true},
        ConnectCase{false, "Kalvo32.exe",      "Calldata",    false},
        ConnectCase{false, "kalvo32.exe",      "CallData",    false},
        ConnectCase{false, "Kalvo32.exe",      "ISDNKalvo$",  false},
        ConnectCase{false, "\\\\host\\NDDE$",  "ISDNKalvo$",  false},
        ConnectCase{false, "Kalvo32.exe ",     "CallData",    false},
        ConnectCase{true,  "\\\\host\\NDDE$",  "ISDNKalvo$",  true},
        ConnectCase{true,  "NDDE$",            "ISDNKALVO$",  true},
        ConnectCase{true,  "Kalvo32.exe",      "CallData",    false},
        ConnectCase{true,  "\\\\host\\NDDE$",  "CallData",    false},
        ConnectCase{true,  "\\\\host\\other$", "ISDNKalvo$",  false}));

TEST_F(DdeServerTest, ClientCountFollowsConversationsAndNeverGoesBelowZero) {
  DdePeer a = Connected();
  DdePeer b = Connected(true);
  EXPECT_EQ(ClientCount, 2);
  EXPECT_EQ(services.desktop.status[1], Format(LoadText(4013), 2));
  a.Send(MakeDdeReply(DdeVerb::Disconnect));
  ASSERT_TRUE(PumpUntil(io, {&a}, [&] { return ClientCount == 1; }));
  ClientCount = 0;  // as after a restart of the count: a later disconnect must not go below
  b.Close();
  ASSERT_TRUE(PumpUntil(io, {}, [&] { return DdeServerConversationCount() == 0; }));
  EXPECT_EQ(ClientCount, 0);
  EXPECT_EQ(services.desktop.status[1], Format(LoadText(4013), 2 - 1));  // not shown again at 0
}

TEST_F(DdeServerTest, RequestsAnswerTheFortyOneBytesAndUnknownItemsAreRefused) {
  PublishLineState(3);
  DdePeer p = Connected();
  p.Send(MakeDdeTransaction(DdeVerb::Request, 1, "StatusInfo"));
  p.Send(MakeDdeTransaction(DdeVerb::Request, 2, "Nothing"));
  p.Send(MakeDdeTransaction(DdeVerb::AdvStart, 3, "Nothing"));
  p.Send(MakeDdeTransaction(DdeVerb::AdvStop, 4, "StatusInfo"));
  ASSERT_TRUE(PumpUntil(io, {&p}, [&] { return p.frames.size() == 5; }));
  EXPECT_EQ(p.frames[1].verb, DdeVerb::Data);
  EXPECT_EQ(p.frames[1].id, 1u);
  EXPECT_EQ(p.frames[1].value, Data41(std::string_view("\x03\0\0\0", 4)));
  EXPECT_EQ(p.frames[2].verb, DdeVerb::Nack);
  EXPECT_EQ(p.frames[3].verb, DdeVerb::Nack);
  EXPECT_EQ(p.frames[4].verb, DdeVerb::Ack);
}

TEST_F(DdeServerTest, LineStateGoesToAdvisingClients) {
  DdePeer p = Connected();
  Advise(p, {"StatusInfo"});
  PublishLineState(5);
  ASSERT_TRUE(PumpUntil(io, {&p}, [&] { return AdvData(p).size() == 1; }));
  EXPECT_EQ(AdvData(p)[0].value, Data41(std::string_view("\x05\0\0\0", 4)));
}

// One client ending its loop must not end another client's loop on the same item.
TEST_F(DdeServerTest, OneClientStoppingItsLoopLeavesAnothersRunning) {
  DdePeer a = Connected();
  DdePeer b = Connected();
  Advise(a, {"CallerNumber"});
  Advise(b, {"CallerNumber"});
  b.Send(MakeDdeTransaction(DdeVerb::AdvStop, 7, "CallerNumber"));
  ASSERT_TRUE(PumpUntil(io, {&b}, [&] { return b.Count(DdeVerb::Ack) == 2; }));
  EXPECT_EQ(DdeItems[kItemCallerNumber].Advise, 1u);
  PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&a}, [&] { return AdvData(a).size() == 1; }));
  b.Close();
  a.Send(MakeDdeTransaction(DdeVerb::AdvStop, 8, "CallerNumber"));
  ASSERT_TRUE(PumpUntil(io, {&a}, [&] { return a.Count(DdeVerb::Ack) == 2; }));
  EXPECT_EQ(DdeItems[kItemCallerNumber].Advise, 0u);
}

// ---- Bad input from the network: the program and its other clients go on unharmed. ----

struct BadInput {
  const char* name;
  std::string bytes;
  bool connectFirst;
};

class DdeBadInputTest : public DdeServerTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(DdeBadInputTest, PeerIsDroppedAndAGoodClientStillServed) {
  DdePeer good = Connected(true);
  Advise(good, {"CallerNumber", "CalledNumber"});
  PublishLineState(2);
  const std::string before(DdeItems[kItemStatusInfo].Value, 40);

  DdePeer bad = DdePeer::Tcp(port);
  ASSERT_TRUE(bad.Valid());
  if (GetParam().connectFirst) bad.Send(MakeDdeConnect("NDDE$", "ISDNKalvo$"));
  bad.Send(GetParam().bytes);
  if (std::string(GetParam().name) == "vanishes mid-message") bad.Close();
  ASSERT_TRUE(PumpUntil(io, {&bad}, [&] { return !bad.Valid() || bad.closed; }));
  ASSERT_TRUE(PumpUntil(io, {}, [&] { return DdeServerConversationCount() == 1; }));
  EXPECT_EQ(ClientCount, 1);
  EXPECT_EQ(std::string(DdeItems[kItemStatusInfo].Value, 40), before);  // read-only

  PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&good}, [&] { return AdvData(good).size() == 2; }));
  EXPECT_EQ(AdvData(good)[0].name1, "CallerNumber");
}

INSTANTIATE_TEST_SUITE_P(
    Network, DdeBadInputTest,
    ::testing::Values(
        BadInput{"overlong line", std::string(100000, 'A'), false},
        BadInput{"overlong name", "CONNECT 99999:" + std::string(3000, 'x'), false},
        BadInput{"unknown verb", "HELLO there\n", false},
        BadInput{"poke", "POKE 1 10:StatusInfo 1 4:\x07\x07\x07\x07\n", true},
        BadInput{"execute", "EXECUTE 1 4:quit\n", true},
        BadInput{"binary junk", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), false},
        BadInput{"server verb from a client", "DATA 1 10:StatusInfo 1 4:abcd\n", true},
        BadInput{"request before connect", "REQUEST 1 10:StatusInfo 1\n", false},
        BadInput{"second connect", "CONNECT 5:NDDE$ 10:ISDNKalvo$\n", true},
        BadInput{"vanishes mid-message", "ADVSTART 1 12:Calle", true}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(DdeServerTest, ClientThatNeverReadsIsDroppedOnceItsOutputIsBounded) {
  DdePeer good = Connected();
  Advise(good, {"CallerName"});
  DdePeer slow = DdePeer::Tcp(port);
  int small = 4096;
  ::setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  slow.Send(MakeDdeConnect("NDDE$", "ISDNKalvo$"));
  for (std::uint32_t id = 1; id <= 8; ++id)
    slow.Send(MakeDdeTransaction(DdeVerb::AdvStart, id, DdeItems[id - 1].Name));
  ASSERT_TRUE(PumpUntil(io, {&good}, [&] { return ClientCount == 2 && DdeItems[kItemCalledNumber].Advise == 1; }));
  // The slow peer reads nothing from here on; the good one keeps reading.
  int calls = 0;
  for (; calls < 200000 && DdeServerConversationCount() == 2; ++calls) {
    PublishCall(SampleCall());
    io.RunOnce(0);
    good.Drain();
    good.frames.clear();
  }
  EXPECT_EQ(DdeServerConversationCount(), 1u) << "after " << calls << " calls";
  EXPECT_EQ(ClientCount, 1);
  PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&good}, [&] { return AdvData(good).size() == 1; }));
}

TEST_F(DdeServerTest, HundredsOfIdleConnectionsDoNotKeepAClientOut) {
  std::vector<DdePeer> idle;
  for (int i = 0; i < 300; ++i) {
    idle.push_back(DdePeer::Tcp(port));
    ASSERT_TRUE(idle.back().Valid());
    if (i % 8 == 0) io.RunOnce(0);
  }
  PumpUntil(io, {}, [&] { return DdeServerConversationCount() >= DdeServer::kMaxConversations; });
  EXPECT_LE(DdeServerConversationCount(), DdeServer::kMaxConversations);
  // Every place taken and nothing waiting; then fifteen more ahead of the good client, so
  // it comes last in a round of accepts (16 a round) that has made room for the others.
  for (;;) {
    while (io.RunOnce(20) > 0) {
    }
    if (DdeServerConversationCount() >= DdeServer::kMaxConversations) break;
    idle.push_back(DdePeer::Tcp(port));
  }
  for (int i = 0; i < 15; ++i) idle.push_back(DdePeer::Tcp(port));
  DdePeer good = Connected(true);
  Advise(good, {"CalledNumber"});
  PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&good}, [&] { return AdvData(good).size() == 1; }));
  EXPECT_LE(DdeServerConversationCount(), DdeServer::kMaxConversations);
}

TEST_F(DdeServerTest, RemovingTheShareClosesItAndItsConversations) {
  DdePeer local = Connected();
  DdePeer remote = Connected(true);
  RemoveNetDdeShare();
  EXPECT_EQ(NetDdeSharePort(), 0);
  ASSERT_TRUE(PumpUntil(io, {&remote, &local}, [&] { return remote.closed; }));
  EXPECT_EQ(remote.frames.back().verb, DdeVerb::Disconnect);
  EXPECT_EQ(ClientCount, 1);
  EXPECT_FALSE(local.closed);
  EXPECT_FALSE(DdePeer::Tcp(port).Valid());
}

TEST_F(DdeServerTest, ServerWithoutNetworkDdeHasNoShare) {
  StopDde();
  DdeUninitialize();
  gSettings.NetworkDDE = 0;
  ASSERT_EQ(StartDde(kDdeServerRole), 1);
  EXPECT_EQ(NetDdeSharePort(), 0);
  EXPECT_EQ(EnsureNetDde(), 1);
  DdePeer local = Connected();
  EXPECT_EQ(ClientCount, 1);
}


TEST_F(DdeServerTest, StopDdeEndsTheServiceButNotTheRunningConversations) {
  DdePeer local = Connected();
  Advise(local, {"CalledNumber"});
  StopDde();
  EXPECT_FALSE(DdePeer::Local().Valid());
  DdePeer late = DdePeer::Tcp(port);
  ASSERT_TRUE(late.Valid());
  late.Send(MakeDdeConnect("NDDE$", "ISDNKalvo$"));
  ASSERT_TRUE(PumpUntil(io, {&late}, [&] { return !late.frames.empty(); }));
  EXPECT_EQ(late.frames[0].verb, DdeVerb::Refused);
  PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&local}, [&] { return AdvData(local).size() == 1; }));
  // The main window's DdeUninitialize ends them.
  DdeUninitialize();
  ASSERT_TRUE(PumpUntil(io, {&local}, [&] { return local.closed; }));
  EXPECT_EQ(local.frames.back().verb, DdeVerb::Disconnect);
  EXPECT_EQ(ClientCount, 0);
}

// Without its service the server does not start (string 4016); without its share port the
// network part is missing (string 4010) while the local service runs.
TEST_F(DdeServerTest, StartFailuresAreTold) {
  StopDde();
  DdeUninitialize();
  // The share's port is taken by another program.
  std::string error;
  int taken = ListenTcp("127.0.0.1", 0, &error);
  ASSERT_GE(taken, 0) << error;
  ::setenv("KALVO_DDE_PORT", std::to_string(BoundPort(taken)).c_str(), 1);
  EXPECT_EQ(StartDde(kDdeServerRole), 1);
  EXPECT_EQ(NetDdeSharePort(), 0);
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, LoadText(4010));
  EXPECT_EQ(services.desktop.status[1], LoadText(4010));
  DdePeer local = Connected();
  EXPECT_EQ(ClientCount, 1);
  local.Close();
  StopDde();
  DdeUninitialize();
  CloseFd(taken);

  // The runtime directory is not private.
  const std::string shared = dir.path() + "/shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((shared + "/kalvo32").c_str(), 0755), 0);
  ::setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
  EXPECT_EQ(StartDde(kDdeServerRole), 0);
  EXPECT_EQ(DdeInstance, 0);
  ASSERT_EQ(services.desktop.boxes.size(), 2u);
  EXPECT_EQ(services.desktop.boxes[1].text, LoadText(4016));
  EXPECT_EQ(services.desktop.status[1], LoadText(4016));
  EXPECT_EQ(NetDdeSharePort(), 0);
}

}  // namespace
}  // namespace kalvo
