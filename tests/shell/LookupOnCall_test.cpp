// SearchOnCall: an unknown caller is looked up in the directory, and the lookup never
// holds up the call handling. The directory here is a batch program that searches for
// 10 seconds; both calls are listed, journalled and published while it runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "calls/IncomingCall.h"
#include "calls/Journal.h"
#include "lookup/ChildProcess.h"
#include "lookup/Lookup.h"
#include "platform/PollIoWatcher.h"
#include "platform/Text.h"
#include "shell/CallFlow.h"
#include "shell/Program.h"
#include "tests/calls/CallsFixture.h"

namespace kalvo {
namespace {

class LookupOnCallTest : public test::CallsFixture, public CallView, public CallActions {
 protected:
  LookupOnCallTest() {
    previousIo = InstallIoWatcher(&io);
    EXPECT_TRUE(CreateJournal());
    WriteNames("");
    MsnEntry m;
    CopyText(m.Number, "555");
    m.Check = 1;
    m.Log = 1;
    m.Dde = 1;
    m.OnlyNumbers = 1;  // calls with a number are ignored and listed at once, not answered
    program.settings.msnList = {m};
    const std::string script = dir.path() + "kalvo-reverz.sh";
    test::WriteFile(script, "#!/bin/sh\nexec sleep 10\n");
    ::chmod(script.c_str(), 0755);
    program.settings.values.LeadingZero = 1;
    program.settings.values.SearchOnCall = 1;
    program.settings.values.CDSearchType = 1;
    CopyText(program.settings.values.DinfoPath, script);
  }
  ~LookupOnCallTest() override {
    program.lookup.EndLookup();
    for (int i = 0; i < 400 && ChildrenBeingEnded() != 0; ++i) {
      io.RunOnce(5);
      services.timers.Advance(5);
    }
    InstallIoWatcher(previousIo);
  }

  // The real lookup behind StartCdLookup; everything else is recorded.
  void Refuse(int, int) override {}
  void ArmAnswer(int, int, const CallData&, const NameEntry&) override { events.push_back("arm"); }
  void ArmNoNumberAnswer(int, int, const CallData&, const NameEntry&) override {}
  void Publish(const CallData& c) override {
    events.push_back(std::string("publish ") + c.CallerNumber);
  }
  void StartCdLookup(const std::string& number) override {
    events.push_back("lookup " + number);
    program.callActions.StartCdLookup(number);
  }
  void StartCallSignal() override {}
  void StartMinimizeTimer(unsigned) override {}
  void ShowCall(std::string_view, const CallData&, std::string_view) override {}
  int ListCall(const CallData& c) override {
    events.push_back(std::string("list ") + c.CallerNumber);
    return 0;
  }
  void SelectCall(int) override {}
  bool IsMinimized() const override { return false; }
  void Restore() override {}

  int JournalEntries() const {
    int lines = 0;
    for (char c : test::ReadFile(Paths().JournalPath)) lines += c == '\n';
    return lines - 2;
  }

  PollIoWatcher io;
  IoWatcher* previousIo = nullptr;
  std::vector<std::string> events;
  Program program;
};

TEST_F(LookupOnCallTest, ALookupOfTenSecondsDelaysNoCall) {
  RunIncomingCall(program.calls, program.events, *this, *this, -1, "555", "301", 1);
  EXPECT_EQ(events, (std::vector<std::string>{"list 0301", "publish 0301", "lookup 0301"}));
  EXPECT_EQ(JournalEntries(), 1);
  // The lookup itself starts from the event loop, after the call's handling.
  EXPECT_FALSE(program.lookup.LookupRunning());
  ASSERT_TRUE(services.timers.IsArmed(kLookupStartTimerId));
  services.timers.Fire(kLookupStartTimerId);
  ASSERT_TRUE(program.lookup.LookupRunning());
  EXPECT_EQ(program.lookup.SearchedNumber(), "0301");

  // The directory searches for ten seconds; the next call is handled meanwhile.
  events.clear();
  RunIncomingCall(program.calls, program.events, *this, *this, -1, "555", "302", 1);
  EXPECT_EQ(events, (std::vector<std::string>{"list 0302", "publish 0302", "lookup 0302"}));
  EXPECT_EQ(JournalEntries(), 2);
  EXPECT_TRUE(program.lookup.LookupRunning());
  EXPECT_EQ(program.lookup.SearchedNumber(), "0301");
  // Its own lookup takes over: the first search is given up, its program ended.
  services.timers.Fire(kLookupStartTimerId);
  EXPECT_EQ(program.lookup.SearchedNumber(), "0302");
  EXPECT_TRUE(program.lookup.LookupRunning());
}

TEST_F(LookupOnCallTest, KnownCallersAndCallsWithoutNumberAreNotLookedUp) {
  WriteNames("0301|Anna|X|-|||||\r\n");
  RunIncomingCall(program.calls, program.events, *this, *this, -1, "555", "301", 1);
  program.settings.values.SearchOnCall = 0;
  RunIncomingCall(program.calls, program.events, *this, *this, -1, "555", "304", 1);
  for (const std::string& e : events) EXPECT_EQ(e.rfind("lookup", 0), std::string::npos) << e;
  EXPECT_FALSE(services.timers.IsArmed(kLookupStartTimerId));
}

}  // namespace
}  // namespace kalvo
