// The call-data server over real sockets: the local socket and the network share on
// loopback, with the program's PublishCall and PublishLineState.
#include "dde/DdeServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>

#include "base/Language.h"
#include "calls/CallData.h"
#include "dde/Dde.h"
#include "dde/DdeItems.h"
#include "dde/DdeSocket.h"
#include "platform/Crypto.h"
#include "platform/Paths.h"
#include "platform/ShareKey.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "tests/dde/DdeTestPeer.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using test::DdePeer;
using test::PumpUntil;

// ClearCallData runs first, so every field not set here starts in its cleared state. CallerName
// holds a byte above 0x7F, which must reach the client unchanged.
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

// Mirrors the server's fixed item size: the text, then NUL bytes up to 41.
std::string Data41(std::string_view text) {
  std::string v(41, '\0');
  std::memcpy(v.data(), text.data(), text.size());
  return v;
}

class DdeServerTest : public ::testing::Test {
 protected:
  // The program and language directories point at the temporary directory and the resource
  // catalogue, so texts such as 4013 resolve. The result of loading the language is ignored.
  // NetworkDDE is set before StartDde so the share listener opens. A port of 0 would mean there is
  // no share.
  void SetUp() override {
    test::UseTestEnvironment(dir.path());
    SetProgramDirectory(dir.path());
    previousIo = InstallIoWatcher(&io);
    SetLanguageDirectory(
        std::string(std::getenv("KALVO_SOURCE_DIR") ? std::getenv("KALVO_SOURCE_DIR") : ".") +
        "/resources/lang/");
    std::string failure;
    (void)LoadLanguageModule(1, &failure);
    settings_.values.NetworkDDE = 1;
    ASSERT_EQ(dde.StartDde(kDdeServerRole), 1);
    port = dde.NetDdeSharePort();
    ASSERT_NE(port, 0);
  }
  void TearDown() override { InstallIoWatcher(previousIo); }

  // A conversation on the local socket, or through the share when `share`.
  DdePeer Connected(bool share = false) {
    // The local socket takes the local service and topic; the share takes the share name. Either
    // way exactly one Connected must arrive.
    DdePeer p = share ? DdePeer::Tcp(port) : DdePeer::Local();
    EXPECT_TRUE(p.Valid());
    p.Send(share ? MakeDdeConnect("\\\\server\\NDDE$", "ISDNKalvo$")
                 : MakeDdeConnect("Kalvo32.exe", "CallData"));
    EXPECT_TRUE(PumpUntil(io, {&p}, [&] { return p.Count(DdeVerb::Connected) == 1; }));
    return p;
  }
  void Advise(DdePeer& p, std::initializer_list<const char*> items) {
    // The expected Ack count is the current count plus one per item, so Advise can be called again
    // on a peer that has already been acknowledged. Ids restart at 100 on every call.
    std::size_t acks = p.Count(DdeVerb::Ack) + items.size();
    std::uint32_t id = 100;
    for (const char* item : items) p.Send(MakeDdeTransaction(DdeVerb::AdvStart, id++, item));
    EXPECT_TRUE(PumpUntil(io, {&p}, [&] { return p.Count(DdeVerb::Ack) == acks; }));
  }
  // Keeps arrival order, which the order checks below depend on.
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
  SettingsRecord settings_;
  // Declared after settings_, so it is built with an initialised record. It is also destroyed
  // first, while io and services still exist for its teardown.
  DdeService dde{settings_};
};

TEST_F(DdeServerTest, ClientGetsExactlyItsItemsCallerNumberFirst) {
  DdePeer p = Connected();
  // The server sends in item-index order, whatever order the client advised in.
  Advise(p, {"CalledNumber", "CallerNumber"});  // asked in the other order on purpose
  dde.PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&p}, [&] { return AdvData(p).size() >= 2; }));
  // After the two expected frames arrive, one more pump and drain catch any extra frame, so the
  // size check sees everything sent.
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
  Advise(p, {"StatusInfo", "CalledNumber", "CIPValue", "CallerNumber", "Type", "CallerName",
             "Called", "TimeDate"});
  dde.PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&p}, [&] { return AdvData(p).size() >= 7; }));
  const char* names[] = {"TimeDate",     "Called",   "CallerName",  "Type",
                         "CallerNumber", "CIPValue", "CalledNumber"};
  // TimeDate joins the call's Date and Time with two blanks: 05.06.2000 and 20:38:38 give
  // "05.06.2000  20:38:38".
  const char* values[] = {"05.06.2000  20:38:38", "Office", "M\xfcller", "Telefonie",
                          "0301234567",           "16",     "4711"};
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
  // 39 characters, so the 41-byte value is almost full before the short name follows.
  CopyText(call.CallerName, "A name of thirty-nine characters, long!");
  dde.PublishCall(call);
  CopyText(call.CallerName, "Bo");
  dde.PublishCall(call);
  ASSERT_TRUE(PumpUntil(io, {&p}, [&] { return AdvData(p).size() == 2; }));
  // Only NUL bytes may follow "Bo". The server must clear the whole 41-byte value, not overwrite a
  // prefix of the earlier one.
  EXPECT_EQ(AdvData(p)[1].value, Data41("Bo"));
}

struct ConnectCase {
  bool share;
  const char* service;
  const char* topic;
  bool accepted;
};

class DdeConnectTest : public DdeServerTest, public ::testing::WithParamInterface<ConnectCase> {};

// A refused peer gets Refused as its first frame and then a closed stream. An accepted one counts
// as a client.
TEST_P(DdeConnectTest, ServiceAndTopicAreChecked) {
  const ConnectCase& c = GetParam();
  DdePeer p = c.share ? DdePeer::Tcp(port) : DdePeer::Local();
  ASSERT_TRUE(p.Valid());
  p.Send(MakeDdeConnect(c.service, c.topic));
  ASSERT_TRUE(PumpUntil(io, {&p}, [&] { return !p.frames.empty(); }));
  EXPECT_EQ(p.frames[0].verb, c.accepted ? DdeVerb::Connected : DdeVerb::Refused);
  EXPECT_EQ(dde.ClientCount(), c.accepted ? 1 : 0);
  if (!c.accepted) {
    EXPECT_TRUE(PumpUntil(io, {&p}, [&] { return p.closed; }));
  }
}

// The local socket admits only the exact names; a change of case or a trailing blank is refused.
// The share admits its NDDE$ name with or without a host part, and the topic in another case. It
// refuses the local names and any other share name.
INSTANTIATE_TEST_SUITE_P(Names, DdeConnectTest,
                         ::testing::Values(
                             //          share  service             topic          accepted
                             ConnectCase{false, "Kalvo32.exe", "CallData", true},
                             ConnectCase{false, "Kalvo32.exe", "Calldata", false},
                             ConnectCase{false, "kalvo32.exe", "CallData", false},
                             ConnectCase{false, "Kalvo32.exe", "ISDNKalvo$", false},
                             ConnectCase{false, "\\\\host\\NDDE$", "ISDNKalvo$", false},
                             ConnectCase{false, "Kalvo32.exe ", "CallData", false},
                             ConnectCase{true, "\\\\host\\NDDE$", "ISDNKalvo$", true},
                             ConnectCase{true, "NDDE$", "ISDNKALVO$", true},
                             ConnectCase{true, "Kalvo32.exe", "CallData", false},
                             ConnectCase{true, "\\\\host\\NDDE$", "CallData", false},
                             ConnectCase{true, "\\\\host\\other$", "ISDNKalvo$", false}));

// Each change in the count rewrites status text 4013. Both a Disconnect frame and a closed socket
// end a client. After b.Close the server only learns of it on its next poll, so the test pumps
// until the conversation count is 0.
TEST_F(DdeServerTest, ClientCountFollowsConversations) {
  DdePeer a = Connected();
  DdePeer b = Connected(true);
  EXPECT_EQ(dde.ClientCount(), 2);
  EXPECT_EQ(services.desktop.status[1], Format(LoadText(4013), 2));
  a.Send(MakeDdeReply(DdeVerb::Disconnect));
  ASSERT_TRUE(PumpUntil(io, {&a}, [&] { return dde.ClientCount() == 1; }));
  EXPECT_EQ(services.desktop.status[1], Format(LoadText(4013), 1));
  b.Close();
  ASSERT_TRUE(PumpUntil(io, {}, [&] { return dde.DdeServerConversationCount() == 0; }));
  EXPECT_EQ(dde.ClientCount(), 0);
  EXPECT_EQ(services.desktop.status[1], Format(LoadText(4013), 0));
}

TEST_F(DdeServerTest, RequestsAnswerTheFortyOneBytesAndUnknownItemsAreRefused) {
  // Published before any client connects: a later Request still gets the stored state, padded to
  // 41 bytes.
  dde.PublishLineState(3);
  DdePeer p = Connected();
  p.Send(MakeDdeTransaction(DdeVerb::Request, 1, "StatusInfo"));
  p.Send(MakeDdeTransaction(DdeVerb::Request, 2, "Nothing"));
  p.Send(MakeDdeTransaction(DdeVerb::AdvStart, 3, "Nothing"));
  p.Send(MakeDdeTransaction(DdeVerb::AdvStop, 4, "StatusInfo"));
  // Five frames: Connected, then one answer for each transaction in sending order. An unknown item
  // gets Nack for both Request and AdvStart, while AdvStop on an item never advised gets Ack.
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
  dde.PublishLineState(5);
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
  // Two Acks on b: its AdvStart and its AdvStop.
  ASSERT_TRUE(PumpUntil(io, {&b}, [&] { return b.Count(DdeVerb::Ack) == 2; }));
  // The item's Advise field counts advising clients, here 2 minus b's stop.
  EXPECT_EQ(dde.DdeItems()[kItemCallerNumber].Advise, 1u);
  dde.PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&a}, [&] { return AdvData(a).size() == 1; }));
  b.Close();
  a.Send(MakeDdeTransaction(DdeVerb::AdvStop, 8, "CallerNumber"));
  ASSERT_TRUE(PumpUntil(io, {&a}, [&] { return a.Count(DdeVerb::Ack) == 2; }));
  // b closed without stopping, so only a's stop takes the count from 1 to 0.
  EXPECT_EQ(dde.DdeItems()[kItemCallerNumber].Advise, 0u);
}

// ---- Bad input from the network: the program and its other clients go on unharmed. ----

struct BadInput {
  // name also marks the one case in which the peer closes its own end.
  const char* name;
  std::string bytes;
  // When set, a valid share CONNECT goes first, so the bad bytes arrive in an established
  // conversation.
  bool connectFirst;
};

class DdeBadInputTest : public DdeServerTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(DdeBadInputTest, PeerIsDroppedAndAGoodClientStillServed) {
  DdePeer good = Connected(true);
  Advise(good, {"CallerNumber", "CalledNumber"});
  dde.PublishLineState(2);
  // The stored StatusInfo bytes are saved before the bad input, to show that nothing from the
  // network writes to them.
  const std::string before(dde.DdeItems()[kItemStatusInfo].Value, 40);

  DdePeer bad = DdePeer::Tcp(port);
  ASSERT_TRUE(bad.Valid());
  if (GetParam().connectFirst) bad.Send(MakeDdeConnect("NDDE$", "ISDNKalvo$"));
  bad.Send(GetParam().bytes);
  if (std::string(GetParam().name) == "vanishes mid-message") bad.Close();
  // The peer is done once its socket is invalid or the server has closed the stream.
  ASSERT_TRUE(PumpUntil(io, {&bad}, [&] { return !bad.Valid() || bad.closed; }));
  // Only the good conversation may remain.
  ASSERT_TRUE(PumpUntil(io, {}, [&] { return dde.DdeServerConversationCount() == 1; }));
  EXPECT_EQ(dde.ClientCount(), 1);
  EXPECT_EQ(std::string(dde.DdeItems()[kItemStatusInfo].Value, 40), before);  // read-only

  dde.PublishCall(SampleCall());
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
        BadInput{"binary junk", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
                 false},
        BadInput{"server verb from a client", "DATA 1 10:StatusInfo 1 4:abcd\n", true},
        BadInput{"request before connect", "REQUEST 1 10:StatusInfo 1\n", false},
        BadInput{"second connect", "CONNECT 5:NDDE$ 10:ISDNKalvo$\n", true},
        BadInput{"vanishes mid-message", "ADVSTART 1 12:Calle", true}),
    [](const auto& info) {
      // Test names allow only letters, digits and underscores, so blanks and hyphens become '_'.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(DdeServerTest, ClientThatNeverReadsIsDroppedOnceItsOutputIsBounded) {
  DdePeer good = Connected();
  Advise(good, {"CallerName"});
  DdePeer slow = DdePeer::Tcp(port);
  // A small receive buffer fills the slow peer's side quickly once it stops reading.
  int small = 4096;
  ::setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  slow.Send(MakeDdeConnect("NDDE$", "ISDNKalvo$"));
  for (std::uint32_t id = 1; id <= 8; ++id)
    slow.Send(MakeDdeTransaction(DdeVerb::AdvStart, id, dde.DdeItems()[id - 1].Name));
  ASSERT_TRUE(PumpUntil(io, {&good}, [&] {
    // The good client advised only CallerName, so a CalledNumber count of 1 shows the slow peer's
    // advises have been handled.
    return dde.ClientCount() == 2 && dde.DdeItems()[kItemCalledNumber].Advise == 1;
  }));
  // The slow peer reads nothing from here on; the good one keeps reading.
  int calls = 0;
  // Publishes until the server drops one conversation, for at most 200000 calls. The good peer is
  // drained and its frames cleared each round, so it keeps reading and its frame list stays small.
  for (; calls < 200000 && dde.DdeServerConversationCount() == 2; ++calls) {
    dde.PublishCall(SampleCall());
    io.RunOnce(0);
    good.Drain();
    good.frames.clear();
  }
  EXPECT_EQ(dde.DdeServerConversationCount(), 1u) << "after " << calls << " calls";
  EXPECT_EQ(dde.ClientCount(), 1);
  dde.PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&good}, [&] { return AdvData(good).size() == 1; }));
}

// A connection to the share from `source` (another loopback address than the client's).
DdePeer TcpFrom(const char* source, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    fd = -1;
  }
  return DdePeer(fd);
}

TEST_F(DdeServerTest, HundredsOfIdleConnectionsDoNotKeepAClientOut) {
  std::vector<DdePeer> idle;
  for (int i = 0; i < 300; ++i) {
    // Alternates two source addresses and sends nothing on any connection. It pumps every eighth
    // connection so the server keeps accepting.
    idle.push_back(TcpFrom(i % 2 ? "127.0.0.3" : "127.0.0.1", port));
    ASSERT_TRUE(idle.back().Valid());
    if (i % 8 == 0) io.RunOnce(0);
  }
  // Pumps until a round handles no event, so every pending accept and close has been processed.
  while (io.RunOnce(20) > 0) {
  }
  EXPECT_LE(dde.DdeServerConversationCount(), 2 * DdeServer::kMaxPerAddress);
  DdePeer good = Connected(true);
  Advise(good, {"CalledNumber"});
  dde.PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&good}, [&] { return AdvData(good).size() == 1; }));
}

// 64 conversations held open through the share, each with a valid CONNECT: one address
// gets its few places, the user's own local client and a client instance elsewhere still
// get in; and even with every network place taken, the local socket has its own.
TEST_F(DdeServerTest, HeldShareConversationsKeepNeitherLocalNorOtherClientsOut) {
  // Opens count share connections from one source, each with a valid CONNECT. It returns them with
  // the number that got Connected.
  auto holdFrom = [&](const char* source, int count) {
    std::vector<DdePeer> held;
    for (int i = 0; i < count; ++i) {
      held.push_back(TcpFrom(source, port));
      held.back().Send(MakeDdeConnect("NDDE$", "ISDNKalvo$"));
      io.RunOnce(0);
    }
    while (io.RunOnce(50) > 0) {  // let every answer go out
    }
    std::size_t connected = 0;
    for (DdePeer& p : held) {
      p.Drain();
      connected += p.Count(DdeVerb::Connected);
    }
    return std::make_pair(std::move(held), connected);
  };
  auto [one, connectedFromOne] = holdFrom("127.0.0.2", 64);
  // Of the 64 attempts from one address, only kMaxPerAddress are admitted.
  EXPECT_EQ(connectedFromOne, DdeServer::kMaxPerAddress);
  DdePeer instance = Connected(true);
  DdePeer local = Connected();

  // Every network place held by conversations from eight addresses.
  std::vector<DdePeer> all;
  std::size_t connected = 0;
  for (int a = 3; a <= 10; ++a) {
    auto [held, n] = holdFrom(Format("127.0.0.%d", a).c_str(), 8);
    connected += n;
    for (DdePeer& p : held) all.push_back(std::move(p));
  }
  // The places left beside the first address and the client instance.
  EXPECT_EQ(connected, DdeServer::kMaxConversations - DdeServer::kMaxPerAddress - 1);
  DdePeer secondLocal = Connected();
  // Every network place is held plus two local clients, so local-socket conversations are not
  // counted against kMaxConversations.
  EXPECT_EQ(dde.ClientCount(), static_cast<int>(DdeServer::kMaxConversations + 2));
  Advise(local, {"CalledNumber"});
  dde.PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&local}, [&] { return AdvData(local).size() == 1; }));
}

TEST_F(DdeServerTest, ConnectionWithoutConnectIsClosedAfterTenSeconds) {
  DdePeer silent = DdePeer::Tcp(port);
  DdePeer slow = DdePeer::Local();
  ASSERT_TRUE(PumpUntil(io, {}, [&] { return dde.DdeServerConversationCount() == 2; }));
  // Fake time one second before the deadline: neither connection may be closed yet.
  services.timers.Advance(DdeServer::kConnectDeadlineMs - 1000);
  io.RunOnce(10);
  EXPECT_EQ(dde.DdeServerConversationCount(), 2u);
  services.timers.Advance(1000);
  ASSERT_TRUE(PumpUntil(io, {&silent, &slow}, [&] { return silent.closed && slow.closed; }));
  EXPECT_EQ(dde.DdeServerConversationCount(), 0u);
  // With no conversation waiting for its CONNECT, the handshake timer is disarmed.
  EXPECT_FALSE(services.timers.IsArmed(kDdeHandshakeTimerId));
  // A conversation, once established, has no deadline.
  DdePeer good = Connected();
  // Far past the deadline, the established conversation must still answer its advise.
  services.timers.Advance(10 * DdeServer::kConnectDeadlineMs);
  Advise(good, {"CalledNumber"});
}

TEST_F(DdeServerTest, PeerThatConnectsAndClosesAtOnceIsNotCounted) {
  // CONNECT followed at once by close, alternating local and share. Both counts must return to 0,
  // so a CONNECT handled after the peer has gone leaves no client counted.
  for (int i = 0; i < 20; ++i) {
    DdePeer p = i % 2 ? DdePeer::Tcp(port) : DdePeer::Local();
    p.Send(i % 2 ? MakeDdeConnect("NDDE$", "ISDNKalvo$")
                 : MakeDdeConnect("Kalvo32.exe", "CallData"));
    p.Close();
  }
  ASSERT_TRUE(PumpUntil(io, {}, [&] {
    return dde.DdeServerConversationCount() == 0 && dde.ClientCount() == 0;
  })) << dde.ClientCount();
}

// A key as the store holds it; the iteration count is not used by the server.
std::string KeyText(char fill) {
  // The hex part is the key the proofs are made with: kShareKeySize bytes of fill, matching the
  // fixture's key for 'k'.
  return "pbkdf2-sha256:1:00:" + ToHex(std::string(kShareKeySize, fill));
}

class DdeShareKeyTest : public DdeServerTest {
 protected:
  void SetUp() override {
    DdeServerTest::SetUp();
    // Stops and uninitialises the service from the fixture's unkeyed start, so the restart reads
    // the key and reopens the share on a port that is read again.
    dde.StopDde();
    dde.DdeUninitialize();
    CopyText(settings_.values.SharePasswordKey, KeyText('k'));
    ASSERT_EQ(dde.StartDde(kDdeServerRole), 1);
    port = dde.NetDdeSharePort();
  }
  // A share connection that has sent CONNECT and received its challenge: the nonce.
  std::string Challenged(DdePeer& p, std::string_view service = "\\\\server\\NDDE$") {
    p.Send(MakeDdeConnect(service, "ISDNKalvo$"));
    EXPECT_TRUE(PumpUntil(io, {&p}, [&] { return !p.frames.empty(); }));
    // Empty when the first answer is not a challenge; callers check the nonce's size or emptiness.
    if (p.frames.empty() || p.frames[0].verb != DdeVerb::Challenge) return {};
    return p.frames[0].name1;
  }
  // The first answer to `frame` on a challenged connection, and whether the server then
  // closed the stream.
  DdeVerb Answer(DdePeer& p, const DdeFrame& frame) {
    const std::size_t before = p.frames.size();
    p.Send(frame);
    EXPECT_TRUE(PumpUntil(io, {&p}, [&] { return p.frames.size() > before || p.closed; }));
    // A close with no frame is reported as Disconnect.
    return p.frames.size() > before ? p.frames[before].verb : DdeVerb::Disconnect;
  }
  const std::string key = std::string(kShareKeySize, 'k');
};

TEST_F(DdeShareKeyTest, RightProofIsAdmittedEveryOtherAnswerRefused) {
  const char* service = "\\\\server\\NDDE$";
  struct Case {
    const char* what;
    std::function<DdeFrame(const std::string& nonce)> answer;
    DdeVerb expected;
  } const cases[] = {
      {"right proof",
       [&](const std::string& n) {
         // The proof binds the key, this connection's nonce and the service and topic names as
         // sent. The cases below change one of these at a time.
         return MakeDdeConnect(service, "ISDNKalvo$", ShareProof(key, n, service, "ISDNKalvo$"));
       },
       DdeVerb::Connected},
      {"proof of another key",
       [&](const std::string& n) {
         return MakeDdeConnect(
             service, "ISDNKalvo$",
             ShareProof(std::string(kShareKeySize, 'x'), n, service, "ISDNKalvo$"));
       },
       DdeVerb::Refused},
      {"proof for other names",
       [&](const std::string& n) {
         // Same proof, but a CONNECT with another service name, so the names bound into the proof
         // no longer match.
         return MakeDdeConnect("NDDE$", "ISDNKalvo$", ShareProof(key, n, service, "ISDNKalvo$"));
       },
       DdeVerb::Refused},
      {"proof in upper case",
       [&](const std::string& n) {
         // Proofs are compared byte for byte, so a change of case is refused.
         std::string proof = ShareProof(key, n, service, "ISDNKalvo$");
         for (char& ch : proof)
           ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return MakeDdeConnect(service, "ISDNKalvo$", proof);
       },
       DdeVerb::Refused},
      {"password in clear",
       [&](const std::string&) { return MakeDdeConnect(service, "ISDNKalvo$", "s3cret"); },
       DdeVerb::Refused},
      {"second CONNECT without proof",
       [&](const std::string&) { return MakeDdeConnect(service, "ISDNKalvo$"); }, DdeVerb::Refused},
      // A transaction before the proof is one before CONNECT: closed without an answer.
      {"transaction before the proof",
       [&](const std::string&) { return MakeDdeTransaction(DdeVerb::AdvStart, 1, "CalledNumber"); },
       DdeVerb::Disconnect},
  };
  std::string previousNonce;
  for (const Case& c : cases) {
    DdePeer p = DdePeer::Tcp(port);
    const std::string nonce = Challenged(p);
    ASSERT_EQ(nonce.size(), 2 * kShareNonceSize) << c.what;
    // Each connection must get a nonce unlike the one before.
    EXPECT_NE(nonce, previousNonce) << "every challenge is fresh";
    previousNonce = nonce;
    EXPECT_EQ(Answer(p, c.answer(nonce)), c.expected) << c.what;
    if (c.expected != DdeVerb::Connected) {
      // Every refused answer is also followed by a closed stream.
      EXPECT_TRUE(PumpUntil(io, {&p}, [&] { return p.closed; })) << c.what;
    } else {
      EXPECT_EQ(dde.ClientCount(), 1);
    }
  }
}

TEST_F(DdeShareKeyTest, ProofFromAnotherConnectionIsRefused) {
  const char* service = "\\\\server\\NDDE$";
  DdePeer first = DdePeer::Tcp(port);
  // The proof is made for the first connection's nonce.
  const std::string proof = ShareProof(key, Challenged(first), service, "ISDNKalvo$");
  // Replayed on a connection that was challenged with another nonce...
  DdePeer second = DdePeer::Tcp(port);
  ASSERT_FALSE(Challenged(second).empty());
  EXPECT_EQ(Answer(second, MakeDdeConnect(service, "ISDNKalvo$", proof)), DdeVerb::Refused);
  // ...or sent at once, without waiting for a challenge.
  DdePeer third = DdePeer::Tcp(port);
  EXPECT_EQ(Answer(third, MakeDdeConnect(service, "ISDNKalvo$", proof)), DdeVerb::Refused);
  // The connection it was made for still gets in with it.
  EXPECT_EQ(Answer(first, MakeDdeConnect(service, "ISDNKalvo$", proof)), DdeVerb::Connected);
  EXPECT_EQ(dde.ClientCount(), 1);
}

TEST_F(DdeShareKeyTest, ChallengedConnectionStillHasTheConnectDeadline) {
  DdePeer p = DdePeer::Tcp(port);
  ASSERT_FALSE(Challenged(p).empty());
  // Being challenged does not extend the deadline for completing CONNECT.
  services.timers.Advance(DdeServer::kConnectDeadlineMs);
  EXPECT_TRUE(PumpUntil(io, {&p}, [&] { return p.closed; }));
  EXPECT_EQ(dde.DdeServerConversationCount(), 0u);
}

TEST_F(DdeShareKeyTest, LocalSocketNeverAsks) {
  DdePeer local = Connected();
  // With a key set, the local socket is still answered Connected at once, without a challenge.
  EXPECT_EQ(local.frames[0].verb, DdeVerb::Connected);
  EXPECT_EQ(dde.ClientCount(), 1);
}

TEST_F(DdeShareKeyTest, DamagedStoredKeyAdmitsNoOne) {
  dde.StopDde();
  dde.DdeUninitialize();
  // "zz" is no hex, so no key can be read. The server still starts, but every share CONNECT is
  // refused without a challenge.
  CopyText(settings_.values.SharePasswordKey, "pbkdf2-sha256:1:00:zz");
  ASSERT_EQ(dde.StartDde(kDdeServerRole), 1);
  DdePeer p = DdePeer::Tcp(dde.NetDdeSharePort());
  EXPECT_EQ(Answer(p, MakeDdeConnect("NDDE$", "ISDNKalvo$")), DdeVerb::Refused);
}

// Another user of this computer must not read the calls through loopback. Needs the
// superuser, to be another user for a moment.
TEST_F(DdeServerTest, LoopbackPeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const pid_t child = ::fork();
  if (child == 0) {
    // Exit codes tell the parent what happened: 3 means switching user failed, 4 the connection
    // failed, 1 admitted, 2 still open after 500 rounds of 10 ms, and 0 refused and closed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    DdePeer p = DdePeer::Tcp(port);
    if (!p.Valid()) ::_exit(4);
    p.Send(MakeDdeConnect("NDDE$", "ISDNKalvo$"));
    for (int i = 0; i < 500 && !p.closed; ++i) {
      p.Drain();
      if (p.Count(DdeVerb::Connected)) ::_exit(1);
      ::usleep(10000);
    }
    ::_exit(p.closed ? 0 : 2);
  }
  int status = -1;
  // waitpid runs inside PumpUntil, so the server keeps handling the child's connection while the
  // parent waits.
  PumpUntil(io, {}, [&] { return ::waitpid(child, &status, WNOHANG) == child; });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: admitted, 2: left open";
  // The user's own loopback connection still gets in.
  DdePeer own = Connected(true);
  EXPECT_EQ(dde.ClientCount(), 1);
}

TEST(DdeKeepAlive, ShareSocketsNoticeADeadPeerWithinAMinute) {
  std::string error;
  int listener = ListenTcp("127.0.0.1", 0, &error);
  ASSERT_GE(listener, 0) << error;
  int fd = ConnectTcp("127.0.0.1", BoundPort(listener), 2000, &error);
  ASSERT_GE(fd, 0) << error;
  // Reads the options ConnectTcp set on the socket: keepalive enabled, and idle time plus interval
  // times probe count at most 60 seconds.
  int on = 0, idle = 0, interval = 0, count = 0;
  socklen_t len = sizeof on;
  ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &len);
  ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len);
  ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &len);
  ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, &len);
  EXPECT_EQ(on, 1);
  EXPECT_LE(idle + interval * count, 60);
  CloseFd(fd);
  CloseFd(listener);
}

TEST_F(DdeServerTest, RemovingTheShareClosesItAndItsConversations) {
  DdePeer local = Connected();
  DdePeer remote = Connected(true);
  // Only the share goes away: its port reads 0, its conversation is sent Disconnect and closed,
  // and the local one stays.
  dde.RemoveNetDdeShare();
  EXPECT_EQ(dde.NetDdeSharePort(), 0);
  ASSERT_TRUE(PumpUntil(io, {&remote, &local}, [&] { return remote.closed; }));
  EXPECT_EQ(remote.frames.back().verb, DdeVerb::Disconnect);
  EXPECT_EQ(dde.ClientCount(), 1);
  EXPECT_FALSE(local.closed);
  EXPECT_FALSE(DdePeer::Tcp(port).Valid());
}

TEST_F(DdeServerTest, ServerWithoutNetworkDdeHasNoShare) {
  dde.StopDde();
  dde.DdeUninitialize();
  settings_.values.NetworkDDE = 0;
  // With NetworkDDE off the service starts without a share port, and the local socket still
  // serves.
  ASSERT_EQ(dde.StartDde(kDdeServerRole), 1);
  EXPECT_EQ(dde.NetDdeSharePort(), 0);
  EXPECT_EQ(dde.EnsureNetDde(), 1);
  DdePeer local = Connected();
  EXPECT_EQ(dde.ClientCount(), 1);
}

TEST_F(DdeServerTest, StopDdeEndsTheServiceButNotTheRunningConversations) {
  DdePeer local = Connected();
  Advise(local, {"CalledNumber"});
  // StopDde closes the local listener and refuses new share CONNECTs, although the share still
  // accepts TCP. Conversations already running keep receiving calls.
  dde.StopDde();
  EXPECT_FALSE(DdePeer::Local().Valid());
  DdePeer late = DdePeer::Tcp(port);
  ASSERT_TRUE(late.Valid());
  late.Send(MakeDdeConnect("NDDE$", "ISDNKalvo$"));
  ASSERT_TRUE(PumpUntil(io, {&late}, [&] { return !late.frames.empty(); }));
  EXPECT_EQ(late.frames[0].verb, DdeVerb::Refused);
  dde.PublishCall(SampleCall());
  ASSERT_TRUE(PumpUntil(io, {&local}, [&] { return AdvData(local).size() == 1; }));
  // The main window's DdeUninitialize ends them.
  dde.DdeUninitialize();
  ASSERT_TRUE(PumpUntil(io, {&local}, [&] { return local.closed; }));
  EXPECT_EQ(local.frames.back().verb, DdeVerb::Disconnect);
  EXPECT_EQ(dde.ClientCount(), 0);
}

// A server that goes away ends its conversations and closes its listeners; no timer of it
// is left for a callback into it.
TEST_F(DdeServerTest, DestroyedServiceLeavesNothingBehind) {
  // The fixture's own service is ended first, so io is empty and only the new service registers
  // with it.
  dde.DdeUninitialize();
  ASSERT_TRUE(io.Empty());
  auto server = std::make_unique<DdeService>(settings_);
  ASSERT_EQ(server->StartDde(kDdeServerRole), 1);
  port = server->NetDdeSharePort();
  DdePeer local = Connected();
  // This connection never sends CONNECT, so it arms the handshake timer the destructor must
  // disarm.
  DdePeer unconnected = DdePeer::Tcp(port);
  ASSERT_TRUE(PumpUntil(io, {}, [&] { return server->DdeServerConversationCount() == 2; }));
  ASSERT_TRUE(services.timers.IsArmed(kDdeHandshakeTimerId));
  // Destruction must remove every io registration and timer, send Disconnect to the local client
  // and close both listeners.
  server.reset();
  EXPECT_TRUE(io.Empty());
  EXPECT_FALSE(services.timers.IsArmed(kDdeHandshakeTimerId));
  EXPECT_TRUE(PumpUntil(io, {&local}, [&] { return local.closed; }));
  EXPECT_EQ(local.frames.back().verb, DdeVerb::Disconnect);
  EXPECT_FALSE(DdePeer::Local().Valid());
  EXPECT_FALSE(DdePeer::Tcp(port).Valid());
}

// Without its service the server does not start (string 4016); without its share port the
// network part is missing (string 4010) while the local service runs.
TEST_F(DdeServerTest, StartFailuresAreTold) {
  dde.StopDde();
  dde.DdeUninitialize();
  // The share's port is taken by another program.
  std::string error;
  // Holding a listener on the port named by KALVO_DDE_PORT makes the share's bind fail. StartDde
  // still returns 1 and shows text 4010 once, in a box and in the status.
  int taken = ListenTcp("127.0.0.1", 0, &error);
  ASSERT_GE(taken, 0) << error;
  ::setenv("KALVO_DDE_PORT", std::to_string(BoundPort(taken)).c_str(), 1);
  EXPECT_EQ(dde.StartDde(kDdeServerRole), 1);
  EXPECT_EQ(dde.NetDdeSharePort(), 0);
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, LoadText(4010));
  EXPECT_EQ(services.desktop.status[1], LoadText(4010));
  DdePeer local = Connected();
  EXPECT_EQ(dde.ClientCount(), 1);
  local.Close();
  dde.StopDde();
  dde.DdeUninitialize();
  CloseFd(taken);

  // The socket's directory in the runtime directory is not private.
  const std::string shared = dir.path() + "/shared";
  // mkdir's mode is reduced by the umask, so chmod sets 0755 exactly. A socket directory readable
  // by others makes StartDde return 0, with a second box showing text 4016.
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((shared + "/kalvo32").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((shared + "/kalvo32").c_str(), 0755), 0);
  ::setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
  EXPECT_EQ(dde.StartDde(kDdeServerRole), 0);
  EXPECT_EQ(dde.DdeInstance(), 0);
  ASSERT_EQ(services.desktop.boxes.size(), 2u);
  EXPECT_EQ(services.desktop.boxes[1].text, LoadText(4016));
  EXPECT_EQ(services.desktop.status[1], LoadText(4016));
  EXPECT_EQ(dde.NetDdeSharePort(), 0);
}

}  // namespace
}  // namespace kalvo
