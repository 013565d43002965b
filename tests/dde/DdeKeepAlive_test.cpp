// A peer that vanishes without a word: both ends of a share connection notice it through
// TCP keepalive, the server forgets the conversation and a client instance goes through
// its reconnect path. The link is taken down in a network namespace of the test's own
// (needs root), with the keepalive shortened through KALVO_DDE_KEEPALIVE.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "base/Language.h"
#include "calls/IncomingCall.h"
#include "dde/Dde.h"
#include "dde/DdeItems.h"
#include "dde/DdeServer.h"
#include "dde/DdeSocket.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "tests/calls/CallsFixture.h"
#include "tests/dde/DdeTestPeer.h"

namespace kalvo {
namespace {

using test::DdePeer;

bool SetLoopback(bool up) {
  return std::system(up ? "ip link set lo up" : "ip link set lo down") == 0;
}

class DdeKeepAliveTest : public test::CallsFixture {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace of its own";
    if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace";
    if (!SetLoopback(true)) GTEST_SKIP() << "cannot bring up loopback";
    test::UseTestEnvironment(dir.path());
    ::setenv("KALVO_DDE_KEEPALIVE", "1,1,2", 1);
    previousIo = InstallIoWatcher(&io);
    test::LoadEnglishCatalogue();
  }
  void TearDown() override {
    if (previousIo) InstallIoWatcher(previousIo);
    ::unsetenv("KALVO_DDE_KEEPALIVE");
    SetLoopback(true);
  }
  // Pumps until `done`, for at most 20 seconds (the shortened keepalive needs about 3).
  bool PumpFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      io.RunOnce(20);
    }
    return true;
  }

  PollIoWatcher io;
  IoWatcher* previousIo = nullptr;
  SettingsRecord settings_;
  DdeService dde{settings_};
};

TEST_F(DdeKeepAliveTest, ServerForgetsAConversationWhosePeerVanished) {
  settings_.values.NetworkDDE = 1;
  ASSERT_EQ(dde.StartDde(kDdeServerRole), 1);
  DdePeer peer = DdePeer::Tcp(dde.NetDdeSharePort());
  ASSERT_TRUE(peer.Valid());
  // The peer's own end must not notice first and close: it has no keepalive.
  int off = 0;
  ::setsockopt(peer.fd(), SOL_SOCKET, SO_KEEPALIVE, &off, sizeof off);
  peer.Send(MakeDdeConnect("NDDE$", "ISDNKalvo$"));
  ASSERT_TRUE(PumpFor([&] { return dde.ClientCount() == 1; }));
  ASSERT_TRUE(SetLoopback(false));
  EXPECT_TRUE(
      PumpFor([&] { return dde.ClientCount() == 0 && dde.DdeServerConversationCount() == 0; }));
}

TEST_F(DdeKeepAliveTest, ClientInstanceNoticesAVanishedServerAndReconnects) {
  std::string error;
  int listenFd = ListenTcp("127.0.0.1", 0, &error);
  ASSERT_GE(listenFd, 0) << error;
  ::setenv("KALVO_DDE_PORT", std::to_string(BoundPort(listenFd)).c_str(), 1);
  settings_.values.CallSource = 1;
  CopyText(settings_.values.DdeServer, "127.0.0.1");
  ASSERT_EQ(dde.StartDde(kDdeClientRole), kDdeClientRole);
  int fd = -1;
  ASSERT_TRUE(PumpFor([&] { return (fd = AcceptConnection(listenFd)) >= 0; }));
  DdePeer server(fd);
  int off = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &off, sizeof off);
  server.Send(MakeDdeReply(DdeVerb::Connected));
  ASSERT_TRUE(PumpFor([&] { return !services.timers.IsArmed(kDdeReconnectTimerId); }));
  // The server's computer is gone without a word: "Connected" must not stay.
  ASSERT_TRUE(SetLoopback(false));
  ASSERT_TRUE(PumpFor([&] { return services.timers.IsArmed(kDdeReconnectTimerId); }));
  EXPECT_EQ(services.desktop.status[1], String(4015));
  // Back again: the next attempt finds the server.
  ASSERT_TRUE(SetLoopback(true));
  ASSERT_TRUE(services.timers.Fire(kDdeReconnectTimerId));
  int again = -1;
  EXPECT_TRUE(PumpFor([&] { return (again = AcceptConnection(listenFd)) >= 0; }));
  CloseFd(again);
  CloseFd(listenFd);
}

}  // namespace
}  // namespace kalvo
