// kalvo32 on the real libcapi20 against kalvo-line: binding, registration, listening,
// incoming calls, refusals, release and the exchange going away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

// One monitored MSN "4711", English texts.
std::string MonitorOneMsn(std::vector<std::string> more = {}) {
  std::vector<std::string> lines = {Dword("NumberOfMSN", 1), Dword("Language", 1),
                                    MonitoredMsn(1, "4711", "Office")};
  lines.insert(lines.end(), more.begin(), more.end());
  return Store(lines);
}

TEST(CapiE2e, IncomingCallReachesTheJournal) {
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  box.WriteSettings(MonitorOneMsn());
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start()) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events() << kalvo.Output();

  EXPECT_EQ(line.Command("call called=4711 calling=0301234 cip=1"), "ok call 1");
  EXPECT_TRUE(kalvo.WaitForJournal("0301234")) << box.Journal() << box.ErrorLog();
  EXPECT_TRUE(line.WaitForEvent("alert id=1")) << line.Events();

  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
  EXPECT_TRUE(line.WaitForEvent("release appl=")) << line.Events();
}

// Journal entries as fields: date and time, called MSN, caller, service, message file.
std::vector<std::vector<std::string>> JournalEntries(const std::string& journal) {
  std::vector<std::vector<std::string>> entries;
  std::vector<std::string> lines = Lines(journal);
  for (std::size_t i = 2; i < lines.size(); ++i) {  // after the heading and its rule
    if (lines[i].empty()) continue;
    std::vector<std::string> fields;
    std::size_t pos = 0;
    for (;;) {
      std::size_t tab = lines[i].find('\t', pos);
      std::string f =
          lines[i].substr(pos, tab == std::string::npos ? std::string::npos : tab - pos);
      while (!f.empty() && f.back() == ' ') f.pop_back();
      fields.push_back(f);
      if (tab == std::string::npos) break;
      pos = tab + 1;
    }
    entries.push_back(fields);
  }
  return entries;
}

TEST(CapiE2e, ListensOnEveryControllerAndReleasesOnExit) {
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start({"--controllers", "2"})) << line.Output();
  box.WriteSettings(MonitorOneMsn());
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start()) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=", 2)) << line.Events();
  EXPECT_EQ(line.EventLines("register appl=").size(), 1u);
  EXPECT_EQ(line.EventLines("mask=0x1fff03ff").size(), 2u) << line.Events();
  EXPECT_THAT(line.Trace(),
              ::testing::HasSubstr("register connections=2 blocks=7 blocklength=2048"));

  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
  EXPECT_EQ(line.EventLines("mask=0x0").size(), 2u) << line.Events();
  EXPECT_EQ(line.EventLines("release appl=").size(), 1u) << line.Events();
  EXPECT_EQ(box.ErrorLog(), "");
  EXPECT_EQ(box.Boxes(), "");
}

// The digits and the service of each call as the journal shows them; a call without
// number gets the catalogue's "no number".
TEST(CapiE2e, CallsWithAndWithoutNumberAreJournalledWithTheirDigitsAndService) {
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start({"--controllers", "2"})) << line.Output();
  box.WriteSettings(Store({Dword("NumberOfMSN", 2), Dword("Language", 1), MonitoredMsn(1, "4711"),
                           MonitoredMsn(2, "4712", "Fax line")}));
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start()) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=", 2)) << line.Events();

  ASSERT_EQ(line.Command("call called=4711 calling=0301234 cip=16"), "ok call 1");
  ASSERT_TRUE(kalvo.WaitForJournal("0301234")) << box.ErrorLog();
  ASSERT_EQ(line.Command("call called=4712 calling=none cip=17 ctrl=2"), "ok call 2");
  ASSERT_TRUE(kalvo.WaitForJournal("no number")) << box.Journal() << box.ErrorLog();

  auto entries = JournalEntries(box.Journal());
  ASSERT_EQ(entries.size(), 2u) << box.Journal();
  EXPECT_EQ(entries[0][1], "4711");
  EXPECT_EQ(entries[0][2], "0301234");
  EXPECT_EQ(entries[0][3], "Telephony");
  EXPECT_EQ(entries[1][1], "Fax line");
  EXPECT_EQ(entries[1][2], "no number");
  EXPECT_EQ(entries[1][3], "Fax G2/3");
  EXPECT_EQ(kalvo.Stop(), 0);
  EXPECT_EQ(box.ErrorLog(), "");
}

// Code 1 (ignore: CONNECT_RESP Reject 1) and code 3 (taken and cleared at once) as the
// exchange sees them; a call to an MSN that is not monitored is ignored and not journalled.
TEST(CapiE2e, RefusalCodesOneAndThreeAreSeenAtTheExchange) {
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  box.WriteSettings(Store({Dword("NumberOfMSN", 2), Dword("Language", 1), MonitoredMsn(1, "4711"),
                           MonitoredMsn(2, "4712"), Dword("MSN2OnlyNumbers", 1)}));
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start()) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();

  ASSERT_EQ(line.Command("call called=4711 calling=0301234"), "ok call 1");
  ASSERT_TRUE(line.WaitForEvent("connect-resp id=1 ")) << line.Events();
  EXPECT_THAT(line.EventLines("connect-resp id=1 ")[0], ::testing::EndsWith("reject=1"));

  ASSERT_EQ(line.Command("call called=4712 calling=none"), "ok call 2");
  ASSERT_TRUE(line.WaitForEvent("callee-cleared id=2")) << line.Events();
  EXPECT_THAT(line.EventLines("connect-resp id=2 ")[0], ::testing::EndsWith("reject=0"));
  EXPECT_TRUE(line.WaitForEvent("call-end id=2")) << line.Events();

  ASSERT_EQ(line.Command("call called=999 calling=0309999"), "ok call 3");
  ASSERT_TRUE(line.WaitForEvent("connect-resp id=3 ")) << line.Events();
  EXPECT_THAT(line.EventLines("connect-resp id=3 ")[0], ::testing::EndsWith("reject=1"));

  ASSERT_TRUE(kalvo.WaitForJournal("no number")) << box.Journal();
  EXPECT_EQ(kalvo.Stop(), 0);
  EXPECT_EQ(JournalEntries(box.Journal()).size(), 2u) << box.Journal();
  EXPECT_EQ(box.Journal().find("0309999"), std::string::npos);
}

// The exchange goes away under the running program: one error-log line, the pump stops,
// the program keeps running and ends normally.
TEST(CapiE2e, ExchangeClosingIsLoggedWithoutHangOrCrash) {
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  box.WriteSettings(MonitorOneMsn());
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start()) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();
  ASSERT_EQ(line.Command("call called=4711 calling=0301234"), "ok call 1");
  ASSERT_TRUE(kalvo.WaitForJournal("0301234"));

  EXPECT_EQ(line.Stop(), 0);
  EXPECT_TRUE(kalvo.WaitForErrorLog("CAPI_GET_CMSG returns Info = 1108")) << box.ErrorLog();
  // Twenty pump ticks later it is still the one line, and the program still runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(kalvo.Running()) << kalvo.Output();
  EXPECT_EQ(Count(box.ErrorLog(), "CAPI_GET_CMSG"), 1) << box.ErrorLog();
  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
}

// Without libcapi20, without its configuration or without an exchange answering, the
// program says "no CAPI found" (in its language) and runs on with the pump silent.
TEST(CapiE2e, NoCapiFoundWhenThereIsNoLibraryConfigurationOrExchange) {
  struct Case {
    const char* name;
    int language;
    const char* text;
  };
  const Case cases[] = {
      {"no library", 1, "no CAPI found"},
      {"no configuration", 0, "Keine CAPI gefunden"},
      {"no exchange", 1, "no CAPI found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.WriteSettings(
        Store({Dword("NumberOfMSN", 1), Dword("Language", c.language), MonitoredMsn(1, "4711")}));
    std::vector<std::string> env;
    const std::string name = c.name;
    if (name == "no library") {
      box.PointCapiAt(1);
      env.push_back("KALVO_CAPI_LIBRARY=" + box.Root() + "missing/libcapi20.so.3");
    }
    if (name == "no exchange") box.PointCapiAt(1);  // nothing listens on port 1
    Program kalvo(box);
    ASSERT_TRUE(kalvo.Start(env)) << kalvo.Output();
    EXPECT_TRUE(kalvo.WaitForBox(c.text)) << box.Boxes() << kalvo.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(kalvo.Running());
    EXPECT_EQ(box.ErrorLog().find("CAPI_GET_CMSG"), std::string::npos) << box.ErrorLog();
    EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
  }
}

}  // namespace
}  // namespace kalvo::e2e
