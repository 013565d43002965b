// The binding and the dispatch in this process, on the real libcapi20 against kalvo-line,
// with fake window services: what reaches the incoming-call entry, how many messages one
// pump round takes, re-registration, the exchange going away, and the DATA_B3 answers
// that would make libcapi20 abort the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/Language.h"
#include "capi/Binding.h"
#include "capi/CapiState.h"
#include "capi/ConnectionTable.h"
#include "capi/Dispatch.h"
#include "capi/Driver.h"
#include "capi/Line.h"
#include "capi/LineWatchdog.h"
#include "platform/LibCapi20Driver.h"
#include "platform/Paths.h"
#include "settings/Settings.h"
#include "tests/e2e/support/E2e.h"
#include "tests/support/FakeCapiDriver.h"
#include "tests/support/Fakes.h"
#include "tests/support/ForwardingCapiDriver.h"

namespace kalvo::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace raw = test::fakecapi;

struct Offered {
  int slot;
  std::string called, calling;
  unsigned cip;
};

class BindingE2e : public ::testing::Test, public LineEvents {
 protected:
  void SetUp() override {
    // libcapi20 finds its configuration through HOME alone.
    setenv("HOME", box.Home().c_str(), 1);
    unsetenv("KALVO_CAPI_LIBRARY");
    SetProgramDirectory(box.KalvoHome());
    if (const char* source = std::getenv("KALVO_SOURCE_DIR"))
      SetLanguageDirectory(std::string(source) + "/resources/lang/");
    std::string failure;
    LoadLanguageModule(1, &failure);
    settings_.values.Language = 1;
    isdn_.SetEvents(this);
    // The system clock instead of the manual one: DisconnectAll waits for the exchange's
    // real answers, bounded by real time.
    InstallServices(
        {nullptr, &services.timers, &services.desktop, &services.sound, &services.launcher});
  }
  void TearDown() override {
    if (isdn_.ApplID != 0 || isdn_.CapiBound()) Stop();
  }

  void IncomingCall(int slot, const char* called, const char* calling, unsigned cip, int) override {
    offered.push_back({slot, called, calling, cip});
    if (onCall) onCall(slot);
  }
  void OnReceiveData(int slot, const std::uint8_t* data, unsigned length, unsigned handle,
                     int* keepResponse) override {
    if (onReceive) onReceive(slot, data, length, handle, keepResponse);
  }
  void OnTransmitConfirm(int, unsigned, unsigned) override {}

  // Runs the 50 ms pump as the main window does (without waiting between rounds) until
  // `done` holds; false after the harness's time limit.
  bool PumpUntil(const std::function<bool()>& done) {
    return WaitFor(
        [&] {
          if (isdn_.CapiInactive == 0) isdn_.Handle_CAPI_Msg();
          return done();
        },
        kWaitMs, 5);
  }
  std::string ErrorLog() const { return ReadFile(Paths().ErrorLogPath); }
  // StopCAPI, and the timer of DisconnectAll's wait run as the window would run it.
  void Stop() {
    isdn_.StopCAPI();
    WaitFor(
        [&] {
          services.timers.Fire(kDisconnectAllTimerId);
          return !isdn_.DisconnectAllInProgress();
        },
        kWaitMs, 5);
  }

  Sandbox box;
  Exchange line{box};
  test::FakeServices services;
  std::vector<Offered> offered;
  std::function<void(int slot)> onCall;
  std::function<void(int slot, const std::uint8_t* data, unsigned length, unsigned handle,
                     int* keepResponse)>
      onReceive;
  SettingsRecord settings_;
  Line isdn_{&settings_};
};

TEST_F(BindingE2e, RegistersCountsControllersAndListensOnEach) {
  ASSERT_TRUE(line.Start({"--controllers", "3", "--b-channels", "2,30,2"})) << line.Output();
  ASSERT_EQ(isdn_.StartCAPI(), 1) << box.ErrorLog();
  EXPECT_EQ(isdn_.ControllerCount, 3u);
  EXPECT_EQ(isdn_.NumberOfBChannels(2), 30u);
  EXPECT_NE(isdn_.ApplID, 0u);
  // The fritzbox module of libcapi20 names its own maker and version 0.5: no line state.
  EXPECT_EQ(isdn_.ManufacturerExtension, 0);
  ASSERT_TRUE(line.WaitForEvent("listen appl=", 3)) << line.Events();
  EXPECT_THAT(
      line.EventLines("listen appl="),
      ElementsAre("listen appl=" + std::to_string(isdn_.ApplID) + " ctrl=1 mask=0x1fff03ff",
                  "listen appl=" + std::to_string(isdn_.ApplID) + " ctrl=2 mask=0x1fff03ff",
                  "listen appl=" + std::to_string(isdn_.ApplID) + " ctrl=3 mask=0x1fff03ff"));
  EXPECT_THAT(line.Trace(), HasSubstr("register connections=2 blocks=7 blocklength=2048"));
  EXPECT_TRUE(
      PumpUntil([&] { return line.Command("status").find("listening=yes") != std::string::npos; }));

  const unsigned applId = isdn_.ApplID;
  Stop();
  EXPECT_TRUE(line.WaitForEvent("mask=0x0", 3)) << line.Events();
  EXPECT_TRUE(line.WaitForEvent("release appl=" + std::to_string(applId))) << line.Events();
  EXPECT_EQ(isdn_.ApplID, 0u);
  EXPECT_FALSE(isdn_.CapiBound());
  EXPECT_EQ(ErrorLog(), "");
}

// Called and calling digits and CIP value as the exchange offered them, on any controller.
TEST_F(BindingE2e, IncomingCallsReachTheEntryWithTheirDigitsAndService) {
  ASSERT_TRUE(line.Start({"--controllers", "2"})) << line.Output();
  ASSERT_EQ(isdn_.StartCAPI(), 1);
  ASSERT_TRUE(line.WaitForEvent("listen appl=", 2));
  onCall = [this](int slot) { isdn_.RefuseCall(slot, 1); };

  struct Row {
    const char* command;
    const char* called;
    const char* calling;
    unsigned cip;
  };
  const Row rows[] = {
      {"call called=4711 calling=0301234 cip=1", "4711", "0301234", 1},
      {"call called=4712 calling=none cip=16 ctrl=2", "4712", "", 16},
      {"call called=4713 calling=none presentation=restricted cip=4", "4713", "", 4},
      {"call called=none calling=08912345 cip=17 ctrl=2", "", "08912345", 17},
  };
  for (const Row& r : rows) {
    const std::size_t before = offered.size();
    ASSERT_THAT(line.Command(r.command), HasSubstr("ok call"));
    ASSERT_TRUE(PumpUntil([&] { return offered.size() > before; })) << r.command;
    EXPECT_EQ(offered.back().called, r.called) << r.command;
    EXPECT_EQ(offered.back().calling, r.calling) << r.command;
    EXPECT_EQ(offered.back().cip, r.cip) << r.command;
  }
  // Every call was alerted and then ignored (CONNECT_RESP Reject 1).
  EXPECT_TRUE(line.WaitForEvent("reject=1", 4)) << line.Events();
  EXPECT_EQ(line.EventLines("alert id=").size(), 4u);
  EXPECT_EQ(ErrorLog(), "");
}

// Counts the messages fetched from the real driver it wraps.
class CountingDriver final : public test::ForwardingCapiDriver {
 public:
  using ForwardingCapiDriver::ForwardingCapiDriver;
  unsigned GetMessage(unsigned id, std::uint8_t** m) override {
    const unsigned r = ForwardingCapiDriver::GetMessage(id, m);
    if (r == 0) ++fetched;
    return r;
  }
  static inline int fetched = 0;
};

// Two calls and ten INFO_INDs queued at once: one pump round takes at most six messages,
// the rest wait for the next rounds, and every one is answered.
TEST_F(BindingE2e, BurstIsHandledOverSeveralRounds) {
  isdn_.SetCapiDriverLoader([](std::string* error) -> std::unique_ptr<CapiDriver> {
    std::unique_ptr<CapiDriver> real = LibCapi20Driver::Load(error);
    if (!real) return nullptr;
    return std::make_unique<CountingDriver>(std::move(real));
  });
  CountingDriver::fetched = 0;
  ASSERT_TRUE(line.Start()) << line.Output();
  ASSERT_EQ(isdn_.StartCAPI(), 1);
  ASSERT_TRUE(line.WaitForEvent("listen appl="));
  // The LISTEN_CONF first, so the rounds below see only the burst.
  ASSERT_TRUE(PumpUntil([&] { return CountingDriver::fetched >= 1; }));
  CountingDriver::fetched = 0;

  ASSERT_EQ(line.Command("call called=4711 calling=0301"), "ok call 1");
  ASSERT_EQ(line.Command("call called=4711 calling=0302"), "ok call 2");
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(line.Command("info 1 number=0x8001 element=00"), "ok sent 1");
    ASSERT_EQ(line.Command("info 2 number=0x8001 element=00"), "ok sent 1");
  }
  std::vector<int> perRound;
  ASSERT_TRUE(WaitFor(
      [&] {
        const int before = CountingDriver::fetched;
        isdn_.Handle_CAPI_Msg();
        if (CountingDriver::fetched > before) perRound.push_back(CountingDriver::fetched - before);
        return Count(line.Trace(), "-> INFO_RESP") == 10;
      },
      kWaitMs, 5))
      << line.Trace();
  EXPECT_GE(perRound.size(), 2u);
  for (int n : perRound) EXPECT_LE(n, 6);
  EXPECT_EQ(offered.size(), 2u);
  EXPECT_EQ(Count(line.Trace(), "-> ALERT_REQ"), 2);
  EXPECT_EQ(ErrorLog(), "");
  isdn_.SetCapiDriverLoader(nullptr);
}

// The exchange offers a call only to an application listening for its CIP value.
TEST_F(BindingE2e, CallsAreOfferedOnlyForTheServicesListenedFor) {
  ASSERT_TRUE(line.Start()) << line.Output();
  ASSERT_EQ(isdn_.StartCAPI(), 1);
  ASSERT_TRUE(line.WaitForEvent("listen appl="));
  ASSERT_EQ(isdn_.Listen(1u << 16), 0u);  // telephony only, no "any service" bit
  ASSERT_TRUE(line.WaitForEvent("mask=0x10000")) << line.Events();
  onCall = [this](int slot) { isdn_.RefuseCall(slot, 1); };

  ASSERT_EQ(line.Command("call called=4711 calling=0301 cip=1 ring=0.2"), "ok call 1");
  ASSERT_EQ(line.Command("call called=4711 calling=0302 cip=16"), "ok call 2");
  ASSERT_TRUE(PumpUntil([&] { return offered.size() == 1; }));
  EXPECT_EQ(offered[0].calling, "0302");
  EXPECT_THAT(line.EventLines("call id=1")[0], HasSubstr("offered=0"));
  EXPECT_THAT(line.EventLines("call id=2")[0], HasSubstr("offered=1"));
  EXPECT_TRUE(line.WaitForEvent("caller-hangup id=1 why=gave-up")) << line.Events();
}

TEST_F(BindingE2e, RestartReleasesAndRegistersAgainWithANewApplId) {
  ASSERT_TRUE(line.Start()) << line.Output();
  ASSERT_EQ(isdn_.StartCAPI(), 1);
  const unsigned first = isdn_.ApplID;
  ASSERT_TRUE(line.WaitForEvent("listen appl=" + std::to_string(first)));
  Stop();
  ASSERT_TRUE(line.WaitForEvent("release appl=" + std::to_string(first)));
  ASSERT_EQ(isdn_.StartCAPI(), 1);
  EXPECT_NE(isdn_.ApplID, 0u);
  EXPECT_NE(isdn_.ApplID, first);
  ASSERT_TRUE(
      line.WaitForEvent("listen appl=" + std::to_string(isdn_.ApplID) + " ctrl=1 mask=0x1fff03ff"));

  // And calls reach the new registration.
  ASSERT_THAT(line.Command("call called=4711 calling=0301234"), HasSubstr("ok call"));
  EXPECT_TRUE(PumpUntil([&] { return !offered.empty(); }));
}

TEST_F(BindingE2e, ExchangeClosingIsLoggedOnceStopsThePumpAndIsRetried) {
  ASSERT_TRUE(line.Start()) << line.Output();
  ASSERT_EQ(isdn_.StartCAPI(), 1);
  ASSERT_TRUE(line.WaitForEvent("listen appl="));
  EXPECT_EQ(line.Stop(), 0);

  ASSERT_TRUE(PumpUntil([this] { return isdn_.CapiInactive == 1; })) << ErrorLog();
  EXPECT_EQ(Count(ErrorLog(), "CAPI_GET_CMSG returns Info = 1108"), 1) << ErrorLog();
  EXPECT_EQ(Count(ErrorLog(), "line lost"), 1) << ErrorLog();
  EXPECT_EQ(services.desktop.status[1], "line lost, retrying");
  EXPECT_TRUE(services.timers.IsArmed(kLineRetryTimerId));
  // Sending fails cleanly too, and stopping neither hangs nor ends the process.
  EXPECT_EQ(isdn_.Listen(kListenAllServices), 0x1108u);
  Stop();
  EXPECT_FALSE(isdn_.CapiBound());
  EXPECT_FALSE(services.timers.IsArmed(kLineRetryTimerId));
  EXPECT_EQ(Count(ErrorLog(), "CAPI_GET_CMSG"), 1) << ErrorLog();

  // An exchange is back (on another port): the next start, as after the settings sheet,
  // monitors again.
  Exchange again(box);
  ASSERT_TRUE(again.Start()) << again.Output();
  ASSERT_EQ(isdn_.StartCAPI(), 1);
  EXPECT_EQ(isdn_.CapiInactive, 0);
  EXPECT_TRUE(again.WaitForEvent("listen appl=" + std::to_string(isdn_.ApplID))) << again.Events();
}

TEST_F(BindingE2e, SecondAnswerToADataBlockIsRefusedInsteadOfAbortingTheProcess) {
  const std::string audio = box.Root() + "caller.line";
  WriteFile(audio, std::string(1600, '\x55'));
  ASSERT_TRUE(line.Start({"--block", "160"})) << line.Output();
  ASSERT_EQ(isdn_.StartCAPI(), 1);
  ASSERT_TRUE(line.WaitForEvent("listen appl="));
  onCall = [this](int slot) { isdn_.AnswerCall(slot, 0, 1, 1, 0, nullptr); };
  std::vector<unsigned> handles;
  std::uint32_t ncci = 0;
  onReceive = [&](int slot, const std::uint8_t*, unsigned, unsigned handle, int*) {
    handles.push_back(handle);
    ncci = isdn_.ConnectionTable[slot].NCCI;
  };
  ASSERT_THAT(line.Command("call called=4711 calling=0301234 audio=" + audio),
              HasSubstr("ok call"));
  ASSERT_TRUE(PumpUntil([&] { return handles.size() >= 3; })) << line.Events();

  // The dispatch answered each block once; answering the first one again must not reach
  // libcapi20 (it would assert and end the process).
  const test::Bytes again = raw::Message(
      raw::kDataB3, raw::kResp, 1, ncci,
      {static_cast<std::uint8_t>(handles[0]), static_cast<std::uint8_t>(handles[0] >> 8)},
      isdn_.ApplID);
  EXPECT_EQ(CAPI_PUT_MESSAGE(isdn_.BoundDriver(), isdn_.ApplID, again.data()), 0x1102u);

  // The caller hangs up: after DISCONNECT_IND no block of the call may be answered.
  ASSERT_EQ(line.Command("hangup 1"), "ok");
  ASSERT_TRUE(PumpUntil([&] { return line.EventLines("call-end id=1").size() == 1; }))
      << line.Events();
  const test::Bytes late = raw::Message(
      raw::kDataB3, raw::kResp, 2, ncci,
      {static_cast<std::uint8_t>(handles.back()), static_cast<std::uint8_t>(handles.back() >> 8)},
      isdn_.ApplID);
  EXPECT_EQ(CAPI_PUT_MESSAGE(isdn_.BoundDriver(), isdn_.ApplID, late.data()), 0x1102u);
  EXPECT_EQ(line.EventLines("error data-resp").size(), 0u) << line.Events();
}

// A block of length 0 carries nothing to record, but it holds one of libcapi20's receive
// buffers: it is answered like every other block, and not handed on.
TEST_F(BindingE2e, EmptyDataBlockIsAnsweredToo) {
  ASSERT_TRUE(line.Start()) << line.Output();
  ASSERT_EQ(isdn_.StartCAPI(), 1);
  ASSERT_TRUE(line.WaitForEvent("listen appl="));
  onCall = [this](int slot) { isdn_.AnswerCall(slot, 0, 1, 1, 0, nullptr); };
  int handedOn = 0;
  onReceive = [&](int, const std::uint8_t*, unsigned, unsigned, int*) { ++handedOn; };
  ASSERT_THAT(line.Command("call called=4711 calling=0301234"), HasSubstr("ok call"));
  ASSERT_TRUE(PumpUntil([&] { return line.EventLines("b3-active id=1").size() == 1; }))
      << line.Events();

  ASSERT_EQ(line.Command("data 1 bytes="), "ok handle 1");
  ASSERT_TRUE(PumpUntil([&] { return Count(line.Trace(), "-> DATA_B3_RESP") == 1; }))
      << line.Trace();
  EXPECT_THAT(line.Trace(), HasSubstr("DataHandle=0x0001"));
  EXPECT_EQ(handedOn, 0);
  ASSERT_EQ(line.Command("data 1 bytes=d5d5"), "ok handle 2");
  ASSERT_TRUE(PumpUntil([&] { return Count(line.Trace(), "-> DATA_B3_RESP") == 2; }))
      << line.Trace();
  EXPECT_EQ(handedOn, 1);
  EXPECT_EQ(line.EventLines("error").size(), 0u) << line.Events();
}

// Without a usable driver the program shows "no CAPI found" and runs on.
TEST_F(BindingE2e, NoLibraryNoConfigurationOrNoExchangeGiveNoCapiFound) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"no library", [] { setenv("KALVO_CAPI_LIBRARY", "/nonexistent/libcapi20.so.3", 1); }},
      {"no configuration", [this] { std::remove((box.Home() + ".capi20rc").c_str()); }},
      {"no exchange", [this] { box.PointCapiAt(1); }},
  };
  for (const Case& c : cases) {
    services.desktop.boxes.clear();
    c.prepare();
    EXPECT_EQ(isdn_.StartCAPI(), 0) << c.name;
    ASSERT_EQ(services.desktop.boxes.size(), 1u) << c.name;
    EXPECT_EQ(services.desktop.boxes[0].text, "no CAPI found") << c.name;
    EXPECT_EQ(services.desktop.status[1], "no CAPI found") << c.name;
    EXPECT_EQ(isdn_.CapiInactive, 1) << c.name;
    EXPECT_FALSE(isdn_.CapiBound()) << c.name;
    unsetenv("KALVO_CAPI_LIBRARY");
  }
}

}  // namespace
}  // namespace kalvo::e2e
