// The line survives: kalvo32 against kalvo-line when the exchange goes away, falls silent
// or sends what libcapi20 cannot take. libcapi20 runs in kalvo-capi-host; kalvo32 must live
// on, register and listen again by itself, and journal the next call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

using ::testing::HasSubstr;

// Short watchdog bounds, so a test waits seconds and not minutes.
const std::string kFastWatchdog =
    "KALVO_LINE_TIMING=retry=200,max=800,silence=1500,answer=1500,stall=3000";

std::string MonitorOneMsn() {
  return Store({Dword("NumberOfMSN", 1), Dword("Language", 1), MonitoredMsn(1, "4711", "Office")});
}

class LineE2e : public ::testing::Test {
 protected:
  void StartBoth(const std::vector<std::string>& env = {kFastWatchdog}) {
    ASSERT_TRUE(line.Start()) << line.Output();
    box.WriteSettings(MonitorOneMsn());
    ASSERT_TRUE(kalvo.Start(env)) << kalvo.Output();
    ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();
  }
  // A call from `caller` reaches the journal.
  void CallIsJournalled(const std::string& caller) {
    EXPECT_THAT(line.Command("call called=4711 calling=" + caller + " cip=1 ring=2"),
                HasSubstr("ok call"));
    EXPECT_TRUE(kalvo.WaitForJournal(caller)) << box.Journal() << box.ErrorLog();
  }
  int ErrorLines() const {
    int n = 0;
    for (const std::string& l : Lines(box.ErrorLog())) n += l.empty() ? 0 : 1;
    return n;
  }

  Sandbox box;
  Exchange line{box};
  Program kalvo{box};
};

TEST_F(LineE2e, ExchangeRestartedOnTheSamePortIsRegisteredAgain) {
  StartBoth();
  const int port = line.Port();
  EXPECT_EQ(line.Stop(), 0);
  ASSERT_TRUE(kalvo.WaitForErrorLog("line lost")) << box.ErrorLog();
  ASSERT_TRUE(line.Start({"--port", std::to_string(port)})) << line.Output();
  ASSERT_TRUE(kalvo.WaitForErrorLog("line back")) << box.ErrorLog();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();
  CallIsJournalled("0301111");
  EXPECT_LE(ErrorLines(), 3) << "[" << box.ErrorLog() << "]";
  EXPECT_TRUE(kalvo.Running());
  EXPECT_EQ(kalvo.Stop(), 0);
}

TEST_F(LineE2e, RouterThatAcceptsAndDropsIsRetriedUntilItAnswers) {
  StartBoth();
  EXPECT_EQ(line.Command("mode drop"), "ok");
  ASSERT_TRUE(kalvo.WaitForErrorLog("line lost")) << box.ErrorLog();
  // Several retries meet the dropping router before it answers again.
  ASSERT_TRUE(line.WaitForEvent("register appl=", 1)) << line.Events();
  EXPECT_EQ(line.Command("mode normal"), "ok");
  ASSERT_TRUE(kalvo.WaitForErrorLog("line back")) << box.ErrorLog();
  CallIsJournalled("0302222");
  EXPECT_LE(ErrorLines(), 3) << box.ErrorLog();
  EXPECT_EQ(kalvo.Stop(), 0);
}

TEST_F(LineE2e, RouterThatFallsSilentIsNoticedAndRetried) {
  StartBoth();
  EXPECT_EQ(line.Command("mode silent"), "ok");
  ASSERT_TRUE(kalvo.WaitForErrorLog("line lost", 30000)) << box.ErrorLog();
  EXPECT_THAT(box.ErrorLog(), HasSubstr("stopped answering"));
  EXPECT_EQ(line.Command("mode normal"), "ok");
  ASSERT_TRUE(kalvo.WaitForErrorLog("line back", 60000)) << box.ErrorLog();
  CallIsJournalled("0303333");
  EXPECT_LE(ErrorLines(), 4) << box.ErrorLog();
  EXPECT_EQ(kalvo.Stop(), 0);
}

// What the exchange sends, as kalvo-line's raw commands (hex).
struct Junk {
  const char* name;
  std::string command;
};

std::string Repeat(const std::string& hex, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += hex;
  return out;
}

class JunkE2e : public LineE2e, public ::testing::WithParamInterface<Junk> {};

TEST_P(JunkE2e, ProgramLivesAndTheNextCallIsJournalled) {
  StartBoth();
  EXPECT_THAT(line.Command(GetParam().command), HasSubstr("ok sent 1"));
  // The helper dies of it, or the stream gets out of step, or the junk is refused; in the
  // first two cases the line comes back within a second or two.
  if (WaitFor([&] { return Count(box.ErrorLog(), "line lost") > 0; }, 3000)) {
    ASSERT_TRUE(kalvo.WaitForErrorLog("line back")) << box.ErrorLog();
    ASSERT_TRUE(WaitFor(
        [&] { return line.Command("status").find("apps=1 listening=yes") != std::string::npos; }));
  }
  CallIsJournalled("0304444");
  EXPECT_TRUE(kalvo.Running());
  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
}

INSTANTIATE_TEST_SUITE_P(
    Router, JunkE2e,
    ::testing::Values(
        // DATA_B3_IND of 22 bytes saying DataLength 65535, with 10 data bytes behind it.
        Junk{"DataLength65535",
             "raw-message 1600 0000 8682 0100 01010100 00000000 ffff 0100 "
             "0000 00112233445566778899"},
        // A frame with a body of 8192 bytes.
        Junk{"Frame8192", "raw-frame 800020 " + Repeat("00", 8192)},
        // A frame shorter than the message it carries: its message says 32 bytes, the frame
        // holds 12.
        Junk{"ShortFrame", "raw-frame 800c00 2000 0000 0882 0100 01010000"},
        // A frame whose header announces 40 bytes, with 10 behind it: the frames that follow
        // complete it, and the stream has lost its boundaries.
        Junk{"TruncatedFrame", "raw-frame 802800 0e00 0000 0882 0100 0101"}),
    [](const ::testing::TestParamInfo<Junk>& info) { return std::string(info.param.name); });

TEST_F(LineE2e, LateBlocksOfAClearedConnectionAreAnsweredAndExhaustNothing) {
  StartBoth();
  // The connection on PLCI 0x0101 is cleared (DISCONNECT_IND, reason 0), then 20 blocks
  // arrive for its NCCI: more than libcapi20's 18 receive buffers.
  EXPECT_THAT(line.Command("raw-message 0e00 0000 0482 0100 01010000 0000"),
              HasSubstr("ok sent 1"));
  for (int i = 0; i < 20; ++i) {
    char handle[8];
    std::snprintf(handle, sizeof handle, "%02x00", i + 1);
    EXPECT_THAT(
        line.Command(std::string("raw-message 1600 0000 8682 0100 01010100 00000000 0400 ") +
                     handle + " 0000 01020304"),
        HasSubstr("ok sent 1"));
  }
  ASSERT_TRUE(line.WaitForEvent("data-resp", 20)) << line.Events();
  CallIsJournalled("0305555");
  EXPECT_THAT(box.ErrorLog(), ::testing::Not(HasSubstr("line lost")));
  EXPECT_EQ(kalvo.Stop(), 0);
}

// CONNECT_IND (COMMON-ISDN-API 2.0) on `plci` from `caller` to 4711, CIP 1, as raw-message
// hex: the exchange itself knows nothing of this call and never clears it.
std::string GhostConnectInd(unsigned plci, const std::string& caller) {
  std::string calling;
  for (char c : caller) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    calling += hex;
  }
  const std::size_t length = 8 + 4 + 2 + 6 + (3 + caller.size()) + 7;
  char head[64];
  std::snprintf(head, sizeof head,
                "%02zx00 0000 0282 0100 %02x%02x0000 0100 0580 34373131 %02zx0080 ", length,
                plci & 0xFF, (plci >> 8) & 0xFF, 2 + caller.size());
  return std::string("raw-message ") + head + calling + " 00 00 00 00 00 00 00";
}

TEST_F(LineE2e, PositionsOfCallsThatNeverEndAreReleasedAfterTheBound) {
  StartBoth();
  // Two calls whose DISCONNECT_IND never comes (the exchange lost them).
  EXPECT_THAT(line.Command(GhostConnectInd(0x0A01, "0306661")), HasSubstr("ok sent 1"));
  EXPECT_THAT(line.Command(GhostConnectInd(0x0B01, "0306662")), HasSubstr("ok sent 1"));
  ASSERT_TRUE(kalvo.WaitForJournal("0306662")) << box.Journal() << box.ErrorLog();
  ASSERT_TRUE(kalvo.WaitForErrorLog("its position is released")) << box.ErrorLog() << line.Events();
  ASSERT_TRUE(WaitFor([&] { return Count(box.ErrorLog(), "its position is released") == 2; }))
      << box.ErrorLog();
  EXPECT_EQ(line.Command("call called=4711 calling=0306663 cip=1 ring=2"), "ok call 1");
  EXPECT_TRUE(kalvo.WaitForJournal("0306663")) << box.Journal() << box.ErrorLog();
  // It got a call position: it was alerted.
  EXPECT_TRUE(line.WaitForEvent("alert id=1")) << line.Events();
  EXPECT_THAT(box.ErrorLog(), ::testing::Not(HasSubstr("no free slot")));
  EXPECT_EQ(kalvo.Stop(), 0);
}

}  // namespace
}  // namespace kalvo::e2e
