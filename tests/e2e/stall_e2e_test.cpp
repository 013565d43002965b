// Two exchanges on one machine. libcapi20 keeps the application ids of every process in one
// shared table, and a release by one process frees the id for all: when two exchanges hand
// out the same id, the program on the other exchange loses its registration (every fetch then
// fails with 0x1101) while its connection stays open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

std::string MonitorOneMsn() {
  return Store({Dword("NumberOfMSN", 1), Dword("Language", 1), MonitoredMsn(1, "4711")});
}

// The id the exchange handed to the (only) application registered there.
unsigned RegisteredId(const Exchange& line) {
  for (const std::string& e : line.EventLines("register appl=")) {
    const std::size_t at = e.find("appl=");
    return static_cast<unsigned>(std::strtoul(e.c_str() + at + 5, nullptr, 10));
  }
  return 0;
}

std::string ReportPath(const Sandbox& box) {
  return box.Root() + "state.txt";
}

class TwoExchanges : public ::testing::Test {
 protected:
  // The first program, registered at the first exchange.
  void StartFirst() {
    ASSERT_TRUE(line1.Start()) << line1.Output();
    box1.WriteSettings(MonitorOneMsn());
    ASSERT_TRUE(kalvo1.Start({"KALVO_STATE_REPORT=" + ReportPath(box1)})) << kalvo1.Output();
    ASSERT_TRUE(line1.WaitForEvent("listen appl=")) << line1.Events() << kalvo1.Output();
    id = RegisteredId(line1);
    ASSERT_NE(id, 0u) << line1.Events();
  }
  // A second program registers at a second exchange that may hand out the first one's id,
  // and ends again (releasing what it got).
  void SecondProgramComesAndGoes(std::vector<std::string> lineOptions) {
    ASSERT_TRUE(line2.Start(lineOptions)) << line2.Output();
    box2.WriteSettings(MonitorOneMsn());
    Program kalvo2(box2);
    ASSERT_TRUE(kalvo2.Start()) << kalvo2.Output();
    ASSERT_TRUE(line2.WaitForEvent("listen appl=")) << line2.Events() << kalvo2.Output();
    EXPECT_EQ(kalvo2.Stop(), 0) << kalvo2.Output();
    ASSERT_TRUE(line2.WaitForEvent("release appl=")) << line2.Events();
  }

  Sandbox box1, box2;
  Exchange line1{box1}, line2{box2};
  Program kalvo1{box1};
  unsigned id = 0;
};

// Each exchange claims the ids it hands out machine-wide: the second one skips the id the
// first one gave out, so the second program's release leaves the first program working.
TEST_F(TwoExchanges, NeverHandOutTheSameApplicationId) {
  StartFirst();
  const std::string range = std::to_string(id) + "-" + std::to_string(id + 1);
  SecondProgramComesAndGoes({"--appl-ids", range});
  EXPECT_THAT(line2.Events(), ::testing::HasSubstr("appl-id-taken appl=" + std::to_string(id)));
  EXPECT_EQ(line2.EventLines("register appl=" + std::to_string(id + 1) + " ").size(), 1u)
      << line2.Events();

  EXPECT_EQ(line1.Command("call called=4711 calling=0301234 cip=1"), "ok call 1");
  EXPECT_TRUE(kalvo1.WaitForJournal("0301234")) << box1.Journal() << box1.ErrorLog();
  EXPECT_EQ(kalvo1.Stop(), 0) << kalvo1.Output();
  EXPECT_EQ(box1.ErrorLog(), "");
}

// An exchange that does not take part in the claims (its own claims file) hands out the
// same id; the second program's release ends the first program's registration. The first
// program says so once, registers again by itself, and journals the next call.
TEST_F(TwoExchanges, LostRegistrationIsReportedOnceAndRegisteredAgain) {
  StartFirst();
  const std::string range = std::to_string(id) + "-" + std::to_string(id);
  SecondProgramComesAndGoes({"--appl-ids", range, "--appl-id-claims", box2.Root() + "claims"});
  ASSERT_EQ(line2.EventLines("register appl=" + std::to_string(id) + " ").size(), 1u)
      << line2.Events();

  const std::string fetchError =
      "Error: CAPI_GET_CMSG returns Info = 1101 in function Handle_CAPI_Msg";
  ASSERT_TRUE(kalvo1.WaitForErrorLog(fetchError)) << box1.ErrorLog();
  ASSERT_TRUE(kalvo1.WaitForErrorLog("line back")) << box1.ErrorLog();
  ASSERT_TRUE(line1.WaitForEvent("listen appl=", 2)) << line1.Events();
  EXPECT_EQ(line1.Command("call called=4711 calling=0301234 cip=1"), "ok call 1");
  EXPECT_TRUE(kalvo1.WaitForJournal("0301234")) << box1.Journal() << box1.ErrorLog();
  EXPECT_EQ(kalvo1.Stop(), 0) << kalvo1.Output();
  const std::string log = box1.ErrorLog();
  EXPECT_EQ(Count(log, fetchError), 1) << log;
  int lines = 0;
  for (const std::string& l : Lines(log)) lines += l.empty() ? 0 : 1;
  EXPECT_LE(lines, 3) << log;  // the fetch error, line lost, line back
  EXPECT_THAT(ReadFile(ReportPath(box1)),
              ::testing::Not(::testing::HasSubstr("status1=no CAPI found")));
}

}  // namespace
}  // namespace kalvo::e2e
