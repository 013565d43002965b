/*
 * Drives RunIncomingCall through a fixture that is both its view and its actions, so each call out
 * of the flow lands as a string in `events` and each shown text in `fields`, and tests can compare
 * the exact order of signal, refuse, arm, list, publish, minimize and restore. Before each case
 * the fixture creates a journal, writes an empty names file and sets a single monitored MSN "555".
 * Tests then shape a call through the MSN list, names lines and settings values, and check the
 * current call record, the sounds played, the programs started and the journal's entry count. The
 * shared `services` fakes let a test move the clock, make sound playback fail and count launched
 * programs. The last cases bound how many call programs may run, first by elapsed time and then by
 * live process ids.
 */
#include "shell/CallFlow.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "calls/IncomingCall.h"
#include "calls/Journal.h"
#include "calls/Launch.h"
#include "platform/Text.h"
#include "tests/calls/CallsFixture.h"

namespace kalvo {
namespace {

using test::ReadFile;

// Builds an MSN entry with Log and Dde set to 1 and Check 1 unless given; MsnMatches passes check
// 0 for its unmonitored "777", and MsnLogOffNoJournal clears Log and Dde to stop journalling and
// publishing.
MsnEntry Msn(const char* number, const char* text = "", int check = 1) {
  MsnEntry m;
  CopyText(m.Number, number);
  CopyText(m.Text, text);
  m.Check = check;
  m.Log = 1;
  m.Dde = 1;
  return m;
}

// The main window's fields, as the tests name them.
constexpr int kFieldTimeDate = 205;
constexpr int kFieldCalled = 206;
constexpr int kFieldCallerName = 207;
constexpr int kFieldService = 208;

// Records every call out of the call flow in order.
class IncomingCallTest : public test::CallsFixture, public CallView, public CallActions {
 protected:
  // Minimize 5 is what produces "minimize 5000" later, and LeadingZero 1 is why a caller sending
  // "301" is recorded as "0301"; the single MSN entry is named "All", which is why listed calls
  // show "All" as the called text.
  IncomingCallTest() {
    settings.values.Minimize = 5;
    settings.values.LeadingZero = 1;
    settings.values.ReadLog = -1;
    EXPECT_TRUE(CreateJournal());
    // An empty names database, so every caller is unknown until a test writes its own lines.
    WriteNames("");
    settings.msnList = {Msn("555", "All")};
  }

  // The flow with this fixture as its view and its actions.
  void IncomingCall(int slot, std::string_view called, std::string_view caller, unsigned cip,
                    int callingType = 0) {
    // Both view and actions are this fixture; tests pass slot -1 for calls with no slot of their
    // own, as the flood and DDE cases do.
    RunIncomingCall(calls, *this, *this, slot, called, caller, cip, callingType);
  }

  // CallActions
  void Refuse(int slot, int reject) override { Log(Format("refuse %d %d", slot, reject)); }
  // The logged msn is the index into settings.msnList, so "arm 0 3 0301 Anna" means entry 0, slot
  // 3, number 0301, name Anna.
  void ArmAnswer(int msn, int slot, const CallData& c, const NameEntry&) override {
    Log(Format("arm %d %d %s %s", msn, slot, c.CallerNumber, c.CallerName));
  }
  // Only the number is logged; for a caller without number it is the first 35 characters of
  // String(4002).
  void ArmNoNumberAnswer(int msn, int slot, const CallData& c, const NameEntry&) override {
    Log(Format("armNoNumber %d %d %s", msn, slot, c.CallerNumber));
  }
  void Publish(const CallData& c) override { Log(Format("publish %s", c.CallerName)); }
  void StartCdLookup(const std::string& n) override { Log("cd " + n); }

  // CallView
  void StartCallSignal() override { Log("signal"); }
  void StartMinimizeTimer(unsigned ms) override { Log(Format("minimize %u", ms)); }
  // Texts are kept in `fields` and `tip` instead of `events`, so `events` holds only actions;
  // MsnMatches relies on `fields` staying empty to prove an ignored call was never shown.
  void ShowCall(std::string_view timeDate, const CallData& c, std::string_view trayTip) override {
    fields[kFieldTimeDate] = std::string(timeDate);
    fields[kFieldCalled] = c.Called;
    fields[kFieldCallerName] = c.CallerName;
    fields[kFieldService] = c.Type;
    tip = std::string(trayTip);
  }
  // Logs the insert and the sort as two events and returns row 0;
  // RejectedCallerIsTakenAndClearedListedAndJournalled then expects "select 0".
  int ListCall(const CallData& c) override {
    Log(Format("insert %s %s %s", c.Called, c.CallerNumber, c.CallerName));
    Log("sort");
    return 0;
  }
  void SelectCall(int row) override { Log(Format("select %d", row)); }
  bool IsMinimized() const override { return minimized; }
  void Restore() override { Log("restore"); }

  void Log(const std::string& s) { events.push_back(s); }
  // Matching by prefix lets a test check "arm 0 2" or "cd" without spelling out the rest of the
  // event.
  bool Has(const std::string& prefix) const {
    for (const auto& e : events) {
      if (e.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }
  // The journal's entry lines.
  int JournalEntries() const {
    // A journal fresh from CreateJournal already holds two line breaks, so subtracting 2 makes it
    // count 0 entries; each journalled call adds one line.
    std::string content = ReadFile(Paths().JournalPath);
    int lines = 0;
    for (char c : content) lines += c == '\n';
    return lines - 2;
  }

  std::vector<std::string> events;
  // DoubletteWindow assigns a fresh IncomingCalls to forget the previous case's caller and call
  // time.
  IncomingCalls calls{settings};
  std::map<int, std::string> fields;
  std::string tip;
  // Returned by IsMinimized; tests set it to see whether the flow restores the window.
  bool minimized = false;
};

TEST_F(IncomingCallTest, AKnownCallerIsNamedShownAndArmed) {
  // Names fields by position: number, name, a logging flag, a rejection flag, then the ring sound;
  // LogFlagMinusNoJournalNoRestore and RejectedCallerIsTakenAndClearedListedAndJournalled show
  // what '-' and 'X' in the two flag fields do.
  WriteNames("0301|Anna|X|-|/w/anna.wav||||\r\n");
  settings.msnList = {Msn("555", "Office")};
  IncomingCall(3, "555", "301", 16);
  // No insert event: an armed call is not listed here, only signalled, armed and published.
  EXPECT_EQ(events, (std::vector<std::string>{"signal", "arm 0 3 0301 Anna", "publish Anna"}));
  EXPECT_STREQ(calls.CurrentCall().Date, "05.06.2000");
  EXPECT_STREQ(calls.CurrentCall().Time, "20:38:29");
  // The shown date and time are joined by two blanks, the tray tip by one.
  EXPECT_EQ(fields[kFieldTimeDate], "05.06.2000  20:38:29");
  EXPECT_EQ(fields[kFieldCalled], "Office");
  EXPECT_EQ(fields[kFieldCallerName], "Anna");
  EXPECT_EQ(fields[kFieldService], "Telephony");
  EXPECT_EQ(tip, String(4027) + " 05.06.2000 20:38:29 Anna");
  EXPECT_STREQ(calls.CurrentCall().CalledNumber, "555");
  EXPECT_STREQ(calls.CurrentCall().CIPValue, "16");
  EXPECT_EQ(services.sound.played, (std::vector<std::string>{"/w/anna.wav"}));
  EXPECT_EQ(JournalEntries(), 0);  // the answering machine journals it
}

// With Doublette 60, the same caller 59 seconds later is refused with code 1 and no sound, while
// 60 seconds later it is armed again; Doublette 0 turns the check off, and then LastCallTime stays
// 0.
TEST_F(IncomingCallTest, DoubletteWindow) {
  struct Case {
    int doublette;
    int after;
    bool second;  // the second call is processed
  } cases[] = {{60, 59, false}, {60, 60, true}, {0, 1, true}, {1, 1, true}};
  for (const Case& c : cases) {
    // Without this reset, the first call of a case would already repeat the previous case's
    // caller.
    calls = IncomingCalls(settings);  // a fresh start: no caller to repeat
    events.clear();
    settings.values.Doublette = c.doublette;
    services.clock.now = 960237509;
    IncomingCall(1, "555", "301", 1);
    services.clock.now += c.after;
    events.clear();
    services.sound.played.clear();
    IncomingCall(2, "555", "301", 1);
    if (c.second) {
      EXPECT_TRUE(Has("arm 0 2")) << c.doublette << "/" << c.after;
      EXPECT_EQ(calls.LastCallTime(), c.doublette ? services.clock.now : 0);
    } else {
      EXPECT_EQ(events, (std::vector<std::string>{"refuse 2 1"}));
      EXPECT_TRUE(services.sound.played.empty());
    }
  }
}

// Two callers without number count as the same caller inside the window, so the second is refused;
// a numbered caller right after is armed.
TEST_F(IncomingCallTest, TwoCallsWithoutNumberAreDuplicates) {
  settings.values.Doublette = 60;
  IncomingCall(1, "555", "", 1);
  events.clear();
  IncomingCall(2, "555", "", 1);
  EXPECT_EQ(events, (std::vector<std::string>{"refuse 2 1"}));
  events.clear();
  IncomingCall(4, "555", "301", 1);  // another caller
  EXPECT_TRUE(Has("arm 0 4"));
}

// "1234567" matches both entries: "123" by prefix and "1234567" exactly; the prefix entry's
// OnlyNumbers decides the treatment, while the exact entry gives the shown called text and the
// sound.
TEST_F(IncomingCallTest, TreatmentByPrefixDisplayAndSoundByExactMatch) {
  MsnEntry prefix = Msn("123", "Prefix");
  prefix.OnlyNumbers = 1;  // the treatment that decides
  CopyText(prefix.SoundFile, "/w/prefix.wav");
  MsnEntry exact = Msn("1234567", "Exact");
  CopyText(exact.SoundFile, "/w/exact.wav");
  settings.msnList = {prefix, exact};
  IncomingCall(1, "1234567", "301", 1);
  // OnlyNumbers of the prefix entry: a caller with number is ignored, listed, journalled.
  EXPECT_TRUE(Has("refuse 1 1"));
  // Called "Exact", number "0301" from LeadingZero, and the name falls back to the digits "301"
  // because the caller is unknown.
  EXPECT_TRUE(Has("insert Exact 0301 301"));
  EXPECT_FALSE(Has("arm"));
  EXPECT_EQ(fields[kFieldCalled], "Exact");
  EXPECT_EQ(services.sound.played, (std::vector<std::string>{"/w/exact.wav"}));
  EXPECT_EQ(JournalEntries(), 1);
}

// The list is "5552", "555", then "777" unmonitored: "5551" and "555" match entry 1 by prefix,
// "5552" matches entry 0, "55" is shorter than every entry so nothing matches, and "777" hits the
// entry with Check 0.
TEST_F(IncomingCallTest, MsnMatches) {
  struct Case {
    const char* called;
    const char* expect;  // first event after the call signal
  } cases[] = {
      {"5551", "arm 1"},  // "555" is a prefix; entry 0 ("5552") is not
      {"5552", "arm 0"},     {"555", "arm 1"}, {"55", "refuse 7 1"},  // no entry matches: ignored
      {"777", "refuse 7 1"},                                          // unmonitored entry
  };
  settings.msnList = {Msn("5552", "Two"), Msn("555", "Any"), Msn("777", "Off", 0)};
  for (const Case& c : cases) {
    events.clear();
    fields.clear();
    IncomingCall(7, c.called, "301", 1);
    ASSERT_GE(events.size(), 2u) << c.called;
    EXPECT_EQ(events[0], "signal");
    // Only the leading part of the second event is compared, since an arm event goes on with
    // number and name.
    EXPECT_EQ(events[1].substr(0, std::string(c.expect).size()), c.expect) << c.called;
    if (c.expect[0] == 'r') {
      // Ignored before anything is shown.
      EXPECT_EQ(events.size(), 2u);
      EXPECT_TRUE(fields.empty());
    }
  }
}

// The table shows how the number is built: with LeadingZero, "0" is added for unknown, national
// and subscriber types and "00" for international, or "+" when InternationalPlus is also on;
// without LeadingZero nothing is added, even with plus; CallSource 1 keeps the digits as given.
TEST_F(IncomingCallTest, CallerTexts) {
  // Types of number: 0 unknown, 1 international, 2 national, 4 subscriber.
  struct Case {
    int leadingZero, callSource, plus, type;
    const char* digits;
    const char* number;
    const char* name;
  } cases[] = {
      {1, 0, 0, 0, "301", "0301", "301"},
      {0, 0, 0, 0, "301", "301", "301"},
      {1, 1, 0, 0, "301", "301", "301"},
      {1, 0, 0, 2, "301", "0301", "301"},
      {1, 0, 0, 4, "1234", "01234", "1234"},
      {1, 0, 0, 1, "442079460000", "00442079460000", "442079460000"},
      {1, 0, 1, 1, "442079460000", "+442079460000", "442079460000"},
      {0, 0, 1, 1, "442079460000", "442079460000", "442079460000"},
      // A DDE server's numbers come already made.
      {1, 1, 0, 1, "00442079460000", "00442079460000", "00442079460000"},
  };
  for (const Case& c : cases) {
    settings.values.LeadingZero = c.leadingZero;
    settings.values.CallSource = c.callSource;
    settings.values.InternationalPlus = c.plus;
    IncomingCall(1, "555", c.digits, 1, c.type);
    EXPECT_STREQ(calls.CurrentCall().CallerNumber, c.number) << c.digits << " type " << c.type;
    EXPECT_STREQ(calls.CurrentCall().CallerName, c.name);
  }
  settings.values.InternationalPlus = 0;
  // A call without number gets String(4002) as its name and that text cut to 35 characters as its
  // number.
  IncomingCall(1, "555", "", 1);
  EXPECT_EQ(std::string(calls.CurrentCall().CallerNumber), String(4002).substr(0, 35));
  EXPECT_EQ(std::string(calls.CurrentCall().CallerName), String(4002));
  // The names database knows a leading part of 0301.
  WriteNames("030|Berlin|X|-||||\r\n");
  settings.values.LeadingZero = 1;
  settings.values.CallSource = 0;
  IncomingCall(1, "555", "301", 1);
  EXPECT_STREQ(calls.CurrentCall().CallerName, "Berlin");
}

// CIP 0 and 17 have service texts, while 10, 15 and 31 are shown as their decimal value; CIPValue
// always holds the decimal value.
TEST_F(IncomingCallTest, CipTexts) {
  struct Case {
    unsigned cip;
    const char* type;
  } cases[] = {{0, "k. Angabe"}, {10, "10"}, {15, "15"}, {17, "Fax G2/3"}, {31, "31"}};
  for (const Case& c : cases) {
    IncomingCall(1, "555", "301", c.cip);
    EXPECT_STREQ(calls.CurrentCall().Type, c.type);
    EXPECT_EQ(fields[kFieldService], c.type);
    EXPECT_EQ(std::string(calls.CurrentCall().CIPValue), std::to_string(c.cip));
  }
}

// The rejection flag makes the flow refuse with code 3 instead of 1, then list, select, publish,
// start the 5000 ms minimize timer and restore the minimized window.
TEST_F(IncomingCallTest, RejectedCallerIsTakenAndClearedListedAndJournalled) {
  WriteNames("0301|Pest|X|X||||\r\n");
  minimized = true;
  IncomingCall(2, "555", "301", 1);
  EXPECT_EQ(events,
            (std::vector<std::string>{"signal", "refuse 2 3", "insert All 0301 Pest", "sort",
                                      "select 0", "publish Pest", "minimize 5000", "restore"}));
  EXPECT_EQ(JournalEntries(), 1);
}

// A '-' in the logging field keeps the call out of the journal and also leaves a minimized window
// alone.
TEST_F(IncomingCallTest, LogFlagMinusNoJournalNoRestore) {
  WriteNames("0301|Quiet|-|X||||\r\n");
  minimized = true;
  IncomingCall(2, "555", "301", 1);
  EXPECT_TRUE(Has("insert All 0301 Quiet"));
  EXPECT_FALSE(Has("restore"));
  EXPECT_EQ(JournalEntries(), 0);
}

// Log 0 keeps the call out of the journal and Dde 0 stops publishing; a caller with number under
// OnlyNumbers is still listed.
TEST_F(IncomingCallTest, MsnLogOffNoJournal) {
  settings.msnList[0].Log = 0;
  settings.msnList[0].Dde = 0;
  settings.msnList[0].OnlyNumbers = 1;
  IncomingCall(2, "555", "301", 1);
  EXPECT_TRUE(Has("insert"));
  EXPECT_FALSE(Has("publish"));
  EXPECT_EQ(JournalEntries(), 0);
}

// With a no-number announcement set, a caller without number is armed through ArmNoNumberAnswer
// instead of being refused.
TEST_F(IncomingCallTest, OnlyNumbersWithNoNumberAnnouncement) {
  settings.msnList[0].OnlyNumbers = 1;
  CopyText(settings.msnList[0].NoNumAnsageWave, "/w/nonum.wav");
  IncomingCall(5, "555", "", 1);
  // Shown and rung, armed with the finished record, not refused and not listed here.
  EXPECT_EQ(events,
            (std::vector<std::string>{"signal", "armNoNumber 0 5 " + String(4002).substr(0, 35),
                                      "publish " + String(4002)}));
  EXPECT_EQ(fields[kFieldCallerName], String(4002));
  EXPECT_EQ(JournalEntries(), 0);
}

// Without an announcement the same caller is refused with code 3, listed and journalled.
TEST_F(IncomingCallTest, OnlyNumbersWithoutAnnouncementTakesAndClears) {
  settings.msnList[0].OnlyNumbers = 1;
  IncomingCall(5, "555", "", 1);
  EXPECT_TRUE(Has("refuse 5 3"));
  EXPECT_TRUE(Has("insert"));
  EXPECT_EQ(JournalEntries(), 1);
  // No number: no CD lookup even when asked for.
  settings.values.SearchOnCall = 1;
  events.clear();
  IncomingCall(6, "555", "", 1);
  EXPECT_FALSE(Has("cd"));
}

// The MSN entry's empty number matches the empty called number; with playback failing, the MSN
// sound and the unknown caller's "Unknown.wav" from the program directory both wait.
TEST_F(IncomingCallTest, RingSoundsStayPendingUntilTheyStart) {
  CopyText(settings.msnList[0].SoundFile, dir.file("msn.wav"));
  settings.msnList[0].Number[0] = '\0';
  services.sound.result = false;  // another sound still plays
  IncomingCall(1, "", "301", 1);
  EXPECT_EQ(std::string(calls.PendingMsnSound()), dir.file("msn.wav"));
  EXPECT_EQ(std::string(calls.CallerTreatment().RingWave), dir.file("Unknown.wav"));
  // Retries: a missing file is given up, then the caller's sound is next.
  calls.RetryPendingSounds();
  EXPECT_STREQ(calls.PendingMsnSound(), "");
  // Unknown.wav now exists, but playback still fails, so it stays pending.
  test::WriteFile(dir.file("Unknown.wav"), "RIFF");
  calls.RetryPendingSounds();
  EXPECT_EQ(std::string(calls.CallerTreatment().RingWave), dir.file("Unknown.wav"));
  services.sound.result = true;
  calls.RetryPendingSounds();
  EXPECT_STREQ(calls.CallerTreatment().RingWave, "");
}

// The minimize timer is already running before the call, and its restart with 7 seconds shows up
// as the second event, right after the signal.
TEST_F(IncomingCallTest, MinimizeTimerRestartedWhileRunning) {
  services.timers.SetTimer(kMinimizeTimerId, 5000, [] {});
  settings.values.Minimize = 7;
  IncomingCall(1, "555", "301", 1);
  EXPECT_EQ(events[1], "minimize 7000");
  events.clear();
  minimized = true;
  // With Minimize -1 a minimized window is not restored.
  settings.values.Minimize = -1;  // a call does not restore
  IncomingCall(1, "555", "302", 1);
  EXPECT_FALSE(Has("restore"));
}

TEST_F(IncomingCallTest, ProgramsAndCdLookup) {
  // Anna's names line carries her own program and its parameters; the caller's program starts
  // before the general CallPrgExe.
  WriteNames("0301|Anna|X|-||/opt/anna/bin/prog|-n $CallerNumber|||\r\n");
  CopyText(settings.values.CallPrgExe, "/usr/bin/notify");
  CopyText(settings.values.CallPrgPar, "$CallerName called $Called at $Time");
  settings.values.SearchOnCall = 1;
  IncomingCall(1, "555", "301", 1);
  ASSERT_EQ(services.launcher.started.size(), 2u);
  EXPECT_EQ(services.launcher.started[0],
            (std::vector<std::string>{"/opt/anna/bin/prog", "-n", "0301"}));
  // Variables are replaced and then split at blanks, except $Time, which stays one argument with
  // its two blanks; $Called becomes the MSN text "All".
  EXPECT_EQ(services.launcher.started[1],
            (std::vector<std::string>{"/usr/bin/notify", "Anna", "called", "All", "at",
                                      "05.06.2000  20:38:29"}));
  // A known caller gets no CD lookup; the unknown "4711" gets one with its finished number
  // "04711".
  EXPECT_FALSE(Has("cd"));
  IncomingCall(1, "555", "4711", 1);
  EXPECT_TRUE(Has("cd 04711"));
}

// A server in client mode pushing 2000 calls in one write: a few programs, one log line.
TEST_F(IncomingCallTest, FloodOfCallsStartsABoundedNumberOfPrograms) {
  // Doublette 0 so none of the 2000 calls is refused as a repeat, and each caller number differs.
  settings.values.Doublette = 0;
  CopyText(settings.values.CallPrgExe, "/usr/bin/notify");
  for (int i = 0; i < 2000; ++i) IncomingCall(-1, "555", Format("%d", i), 1);
  EXPECT_EQ(services.launcher.started.size(), kMaxCallProgramsRunning);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("still running"), std::string::npos);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // Once the programs are gone, calls start programs again.
  services.clock.AdvanceMs(kUnknownProgramLifeMs);
  IncomingCall(-1, "555", "1", 1);
  EXPECT_EQ(services.launcher.started.size(), kMaxCallProgramsRunning + 1);
}

// With process ids the bound follows the programs themselves.
TEST_F(IncomingCallTest, ProgramCountsAsRunningUntilItsProcessEnds) {
  // Each started program is a forked child that waits in pause() until killed, so it counts as
  // running for as long as the test wants.
  struct PidLauncher final : ProcessLauncher {
    bool StartDetached(const std::vector<std::string>&, std::string*) override { return true; }
    bool StartDetachedPid(const std::vector<std::string>&, const std::string&, long* pid,
                          std::string*) override {
      const pid_t child = ::fork();
      if (child == 0) {
        ::pause();
        ::_exit(0);
      }
      children.push_back(child);
      *pid = child;
      return true;
    }
    bool OpenWithDesktop(const std::string&) override { return true; }
    std::vector<pid_t> children;
  } launcher;
  ServiceSet set;
  set.launcher = &launcher;
  // InstallServices returns the set it replaces, restored at the end so later tests get the usual
  // fakes.
  const ServiceSet previous = InstallServices(set);
  settings.values.Doublette = 0;
  CopyText(settings.values.CallPrgExe, "/usr/bin/notify");
  for (int i = 0; i < 10; ++i) IncomingCall(-1, "555", "301", 1);
  EXPECT_EQ(launcher.children.size(), kMaxCallProgramsRunning);
  // Time alone frees nothing while the programs run.
  services.clock.AdvanceMs(kUnknownProgramLifeMs * 10);
  IncomingCall(-1, "555", "301", 1);
  EXPECT_EQ(launcher.children.size(), kMaxCallProgramsRunning);
  ::kill(launcher.children[0], SIGKILL);
  ::waitpid(launcher.children[0], nullptr, 0);
  // One child was killed and reaped, which frees one place, so exactly one more program starts.
  IncomingCall(-1, "555", "301", 1);
  EXPECT_EQ(launcher.children.size(), kMaxCallProgramsRunning + 1);
  // Every child is killed and reaped so none outlives the test.
  for (pid_t child : launcher.children) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  InstallServices(previous);
}

// A rejected caller on slot -1 is still listed and journalled.
TEST_F(IncomingCallTest, DdeCallWithSlotMinusOne) {
  WriteNames("0301|Pest|X|X||||\r\n");
  IncomingCall(-1, "555", "301", 1);
  EXPECT_TRUE(Has("insert All 0301 Pest"));
  EXPECT_EQ(JournalEntries(), 1);
}

}  // namespace
}  // namespace kalvo
