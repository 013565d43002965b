// The lookup with a directory of each way written for the test: batch scripts, a small
// library, a DDE server in this process and a DDE directory program that the lookup
// starts. Processes and sockets are real; time is the fake clock's, so a deadline is
// reached by firing its timer.
#include "lookup/Lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/Language.h"
#include "dde/DdeSocket.h"
#include "lookup/ChildProcess.h"
#include "platform/Paths.h"
#include "platform/PollIoWatcher.h"
#include "platform/Text.h"
#include "tests/calls/CallsFixture.h"
#include "tests/lookup/FakeDirectoryServer.h"

namespace kalvo {
namespace {

using test::ReadFile;
using test::WriteFile;

// Its digits equal those of kErika's "(030) 1234567", which makes Erika the exact match in the
// batch tests.
const char* const kNumber = "0301234567";
const std::string kFiveLineHeader = "D-Info\r\nSuche\r\n\r\n";
// Each batch record is name, street, town and phone, closed by a "----" line.
const std::string kErika =
    "Erika Muster\r\nHauptstr. 12\r\n10115 Berlin\r\n(030) 1234567\r\n----\r\n";
const std::string kHans = "Hans Berg\r\nWeg 1\r\nOrt\r\n(089) 7654\r\n----\r\n";

// The fixture is also the result window: `this` is handed to the Lookup, so ShowResultList,
// CloseResultList and TakeHit record straight into its members.
class LookupTest : public test::CallsFixture, public LookupWindow {
 protected:
  // Puts this test's watcher in place of the current one and remembers the old one for TearDown. A
  // runtime folder inside the temporary directory becomes XDG_RUNTIME_DIR, so whatever is placed
  // there stays per test.
  void SetUp() override {
    previousIo = InstallIoWatcher(&io);
    runtime = dir.path() + "run";
    ::mkdir(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  // Ends any lookup, then keeps this watcher running until every child being ended has been
  // reaped. Only after that is the old watcher put back.
  void TearDown() override {
    lookup.EndLookup();
    Pump([] { return ChildrenBeingEnded() == 0; });
    InstallIoWatcher(previousIo);
  }

  // The window: what was shown, closed and taken.
  void ShowResultList(const std::string& number, const std::vector<DirectoryHit>& hits) override {
    shownFor = number;
    shown = hits;
  }
  void CloseResultList() override { ++closed; }
  void TakeHit(const CallData& record) override { taken.push_back(record); }

  // Runs the watcher and the fake clock until `done` holds (or 10 s of real time pass).
  bool Pump(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      io.RunOnce(5);
      services.timers.Advance(5);
    }
    return true;
  }

  // Writes a shell script under the temporary folder and makes it executable (0755).
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir.path() + name;
    WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // A batch directory that notes how it was started and writes `result` as the result.
  std::string BatchDirectory(const std::string& result) {
    WriteFile(dir.path() + "result.txt", result);
    return Script("kalvo-reverz.sh",
                  "printf '%s|%s|%s|%s' \"$0\" \"$1\" \"$2\" \"$(pwd)\" > args.txt\n"
                  "cp \"$1\" input.txt\n"
                  "cp result.txt \"$2\"\n");
  }
  // Type 1 selects DinfoPath and type 2 selects KlicktelPath, as the choice table below shows.
  void UseDinfo(const std::string& path) {
    settings_.values.CDSearchType = 1;
    CopyText(settings_.values.DinfoPath, path);
  }
  void UseKlicktel(const std::string& path) {
    settings_.values.CDSearchType = 2;
    CopyText(settings_.values.KlicktelPath, path);
  }
  // The text currently in the lookup's status part, or empty if none was set. StatusWas also finds
  // texts that were replaced later.
  std::string LastStatus() const {
    auto it = services.desktop.status.find(kLookupStatusPart);
    return it == services.desktop.status.end() ? "" : it->second;
  }
  bool StatusWas(const std::string& text) const {
    for (const auto& [part, t] : services.desktop.statusHistory)
      if (part == kLookupStatusPart && t == text) return true;
    return false;
  }

  PollIoWatcher io;
  IoWatcher* previousIo = nullptr;
  std::string runtime;
  std::string shownFor;
  std::vector<DirectoryHit> shown;
  std::vector<CallData> taken;
  int closed = 0;
  SettingsRecord settings_;
  // Declared after settings_, which it references, so settings_ is built first and outlives it.
  Lookup lookup{settings_, this};
};

TEST_F(LookupTest, DirectoryChoiceFollowsTheSettings) {
  struct Case {
    int type;
    const char* dinfo;
    const char* klicktel;
    LookupWay way;
    const char* name;
    const char* result;
    const char* item;
  } cases[] = {
      {0, "/d/reverz", "/k/ktel.exe", LookupWay::None, "", "", ""},
      {1, "", "/k/ktel.exe", LookupWay::None, "", "", ""},
      {2, "/d/reverz", "", LookupWay::None, "", "", ""},
      {1, "/cd/Kalvo-Reverz.sh", "", LookupWay::Batch, "KALVO-REVERZ", "/cd/DINFO.PRZ",
       "siebenundneunzig"},
      {1, "reverz", "", LookupWay::Batch, "REVERZ", "DINFO.PRZ", "siebenundneunzig"},
      {1, "/cd/dinfo97.exe", "", LookupWay::Dde, "DINFO97", "/cd/DINFO.PRZ", "siebenundneunzig"},
      {2, "", "/kt/librufid.so", LookupWay::Library, "LIBRUFID.SO", "/kt/KTEL98.PRZ", ""},
      {2, "", "/kt/klick.tel.bin", LookupWay::Dde, "KLICK", "/kt/KTEL98.PRZ", "achtundneunzig"},
      {2, "", "/kt/reverz", LookupWay::Dde, "REVERZ", "/kt/KTEL98.PRZ", "achtundneunzig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dinfo) + " " + c.klicktel);
    Settings s;
    s.CDSearchType = c.type;
    CopyText(s.DinfoPath, c.dinfo);
    CopyText(s.KlicktelPath, c.klicktel);
    const DirectoryChoice d = ChooseDirectory(s);
    EXPECT_EQ(d.way, c.way);
    // For the None way the other fields are not checked.
    if (c.way == LookupWay::None) continue;
    EXPECT_EQ(d.programName, c.name);
    EXPECT_EQ(d.resultPath, c.result);
    EXPECT_EQ(d.itemWord, c.item);
  }
}

TEST_F(LookupTest, NoDirectoryChosenAsksForOne) {
  // With the fixture's settings none of the three types leads to a directory, so each call shows
  // one box and nothing keeps running.
  for (int type : {0, 1, 2}) {
    settings_.values.CDSearchType = type;
    lookup.LookUp(kNumber);
  }
  ASSERT_EQ(services.desktop.boxes.size(), 3u);
  EXPECT_EQ(services.desktop.boxes[0].text, String(4029));
  EXPECT_EQ(services.desktop.boxes[0].caption, InternalName);
  EXPECT_EQ(services.desktop.boxes[0].icon, BoxIcon::Exclamation);
  EXPECT_FALSE(lookup.LookupRunning());
}

TEST_F(LookupTest, BatchExactMatchIsTakenAtOnce) {
  // Hans comes first with another number, so the exact match has to be found past the first
  // record. The stale DINFO.PRZ is overwritten by the script before the result is read.
  UseDinfo(BatchDirectory(kFiveLineHeader + kHans + kErika));
  WriteFile(dir.path() + "DINFO.PRZ", "stale");
  lookup.LookUp(kNumber);
  // The script runs as a child process, which the pump below drives to its end.
  EXPECT_TRUE(lookup.LookupRunning());
  EXPECT_EQ(LastStatus(), Format(String(4030).c_str(), "KALVO-REVERZ"));
  ASSERT_TRUE(Pump([&] { return !lookup.LookupRunning(); }));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_STREQ(taken[0].CallerName, "Erika Muster");
  EXPECT_STREQ(taken[0].CallerNumber, kNumber);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(LastStatus(), String(2064));
  // Started from an argument vector in its own folder, with the input file written there.
  EXPECT_EQ(ReadFile(dir.path() + "args.txt"), dir.path() + "kalvo-reverz.sh|Search.txt|" +
                                                   dir.path() + "DINFO.PRZ|" +
                                                   dir.path().substr(0, dir.path().size() - 1));
  // The input file holds the number followed by CR LF.
  EXPECT_EQ(ReadFile(dir.path() + "input.txt"), std::string(kNumber) + "\r\n");
}

TEST_F(LookupTest, KlickTelOrderOnePutsTheLastNameFirst) {
  // With order 1 the two words of the name are swapped: "Erika Muster" is taken as "Muster Erika".
  settings_.values.KlickTelOrder = 1;
  UseDinfo(BatchDirectory(kFiveLineHeader + kErika));
  lookup.LookUp(kNumber);
  ASSERT_TRUE(Pump([&] { return !lookup.LookupRunning(); }));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_STREQ(taken[0].CallerName, "Muster Erika");
}

TEST_F(LookupTest, HitsWithoutExactMatchOpenTheListAndTheChoiceIsTaken) {
  UseDinfo(BatchDirectory(kFiveLineHeader + kHans + kHans));
  // "0301" is not Hans's 0897654, so neither record is an exact match and both are listed.
  lookup.LookUp("0301");
  ASSERT_TRUE(Pump([&] { return !lookup.LookupRunning(); }));
  EXPECT_TRUE(taken.empty());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shownFor, "0301");
  // The taken record keeps the looked-up number "0301", not the number of the hit.
  lookup.TakeListedHit(shown[1]);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_STREQ(taken[0].CallerName, "Hans Berg");
  EXPECT_STREQ(taken[0].CallerNumber, "0301");
}

TEST_F(LookupTest, NoHitsSayThatNothingWasFound) {
  // A header with no records ends with a different status than a lookup that found a hit.
  UseDinfo(BatchDirectory(kFiveLineHeader));
  lookup.LookUp(kNumber);
  ASSERT_TRUE(Pump([&] { return !lookup.LookupRunning(); }));
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(taken.empty());
  EXPECT_EQ(LastStatus(), String(2065));
}

TEST_F(LookupTest, DinfoPathWithoutFolderRunsNoBatchSearch) {
  // Without a folder in the path no batch run starts: Search.txt in the current folder is left as
  // it was, and the status is the one a finished lookup ends with.
  UseDinfo("kalvo-reverz.sh");
  const std::string before = ReadFile("Search.txt");
  lookup.LookUp(kNumber);
  EXPECT_FALSE(lookup.LookupRunning());
  EXPECT_EQ(ReadFile("Search.txt"), before);
  EXPECT_EQ(LastStatus(), String(2064));
  EXPECT_TRUE(services.desktop.boxes.empty());
}

TEST_F(LookupTest, BatchProgramThatCannotStartEndsWithoutABox) {
  // A program that cannot be started ends the lookup at once and quietly, with no box.
  UseDinfo(dir.path() + "missing-reverz");
  lookup.LookUp(kNumber);
  EXPECT_FALSE(lookup.LookupRunning());
  EXPECT_EQ(LastStatus(), String(2064));
  EXPECT_TRUE(services.desktop.boxes.empty());
}

TEST_F(LookupTest, BatchProgramPastItsBoundIsEnded) {
  // The shell writes its own pid and then execs sleep, so pid.txt names the sleeping process
  // itself.
  UseDinfo(Script("slow-reverz.sh", "echo $$ > pid.txt\nexec sleep 30\n"));
  lookup.LookUp(kNumber);
  ASSERT_TRUE(Pump([&] { return !ReadFile(dir.path() + "pid.txt").empty(); }));
  const pid_t pid = std::atoi(ReadFile(dir.path() + "pid.txt").c_str());
  ASSERT_TRUE(services.timers.IsArmed(kLookupDeadlineTimerId));
  EXPECT_EQ(services.timers.armed.at(kLookupDeadlineTimerId).ms, kBatchLimitMs);
  // Firing the fake timer by hand ends the lookup at once.
  services.timers.Fire(kLookupDeadlineTimerId);
  EXPECT_FALSE(lookup.LookupRunning());
  // The status names the program as "SLOW-REVERZ", its file name up to the first '.'.
  EXPECT_EQ(LastStatus(), Format(String(4091).c_str(), "SLOW-REVERZ"));
  ASSERT_TRUE(Pump([] { return ChildrenBeingEnded() == 0; }));
  // kill with signal 0 still succeeds for a zombie, so a failure here shows the child was reaped
  // as well.
  EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(taken.empty());
}

TEST_F(LookupTest, ANewLookupGivesTheRunningOneUp) {
  UseDinfo(Script("slow-reverz.sh", "exec sleep 30\n"));
  lookup.LookUp(kNumber);
  ASSERT_TRUE(lookup.LookupRunning());
  UseDinfo(BatchDirectory(kFiveLineHeader + kErika));
  // The first lookup is still sleeping when this one starts with another program.
  lookup.LookUp(kNumber);
  EXPECT_EQ(closed, 2);  // an open result list is closed by each new lookup
  // The given-up sleeper has to be ended and reaped too before the test goes on.
  ASSERT_TRUE(Pump([&] { return !lookup.LookupRunning() && ChildrenBeingEnded() == 0; }));
  ASSERT_EQ(taken.size(), 1u);
}

TEST_F(LookupTest, ShippedReverzProgramFindsTheNumberInItsCsv) {
  const std::string program = dir.path() + "kalvo-reverz";
  // KALVO_REVERZ names the program. A link without an extension under type 1 takes the batch way.
  ASSERT_EQ(::symlink(std::getenv("KALVO_REVERZ"), program.c_str()), 0);
  // The CSV's "030 1234567" has the digits of kNumber.
  WriteFile(dir.path() + "reverz.csv",
            "name,street,town,number\nErika Muster,Weg 1,Berlin,030 1234567\n");
  UseDinfo(program);
  lookup.LookUp(kNumber);
  ASSERT_TRUE(Pump([&] { return !lookup.LookupRunning(); }));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_STREQ(taken[0].CallerName, "Erika Muster");
}

// ---- the library way ----

std::string Record(const std::string& first, const std::string& last, const std::string& area,
                   const std::string& number) {
  // Builds kLibraryRecordSize zero bytes and writes each field as a length byte followed by its
  // text at the layout's offset. FakeRufid splits its file every 543 bytes and returns at most 8
  // records, so the records only line up if that size and count match.
  std::string r(kLibraryRecordSize, '\0');
  auto put = [&r](std::size_t offset, const std::string& text) {
    r[offset] = static_cast<char>(text.size());
    r.replace(offset + 1, text.size(), text);
  };
  put(LibraryLayout::FirstName, first);
  put(LibraryLayout::LastName, last);
  put(LibraryLayout::Street, "Weg");
  put(LibraryLayout::HouseNumber, "1");
  put(LibraryLayout::Town, "Ort");
  put(LibraryLayout::AreaCode, area);
  put(LibraryLayout::Number, number);
  return r;
}

TEST_F(LookupTest, LibraryRecordsAreReadAndTheExactOneTaken) {
  // Hans comes before Erika in the file. For kNumber only Erika's area code plus number, 030 +
  // 1234567, matches.
  WriteFile(dir.path() + "records.bin",
            Record("Hans", "Berg", "089", "7654") + Record("Erika", "Muster", "030", "1234567"));
  ::setenv("FAKE_RUFID_RECORDS", (dir.path() + "records.bin").c_str(), 1);
  ::setenv("FAKE_RUFID_LOG", (dir.path() + "rufid.log").c_str(), 1);
  UseKlicktel(std::getenv("FAKE_RUFID"));
  lookup.LookUp(kNumber);
  ASSERT_TRUE(Pump([&] { return !lookup.LookupRunning(); }));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_STREQ(taken[0].CallerName, "Erika Muster");
  // The library was told version 50 before it was asked for the number.
  EXPECT_EQ(ReadFile(dir.path() + "rufid.log"),
            std::string("version 50\nnumber ") + kNumber + "\n");
  EXPECT_EQ(LastStatus(), String(2064));

  // "089" is no exact match, so both records are listed, in file order.
  lookup.LookUp("089");
  ASSERT_TRUE(Pump([&] { return !lookup.LookupRunning(); }));
  ASSERT_EQ(shown.size(), 2u);
  // A listed hit joins area code and number ("089" + "7654") and street and house number ("Weg" +
  // "1").
  EXPECT_STREQ(shown[0].Number, "0897654");
  EXPECT_STREQ(shown[0].Street, "Weg 1");
}

TEST_F(LookupTest, ASlowLibrarySearchesWhileTheProgramGoesOn) {
  WriteFile(dir.path() + "records.bin", Record("Erika", "Muster", "030", "1234567"));
  ::setenv("FAKE_RUFID_RECORDS", (dir.path() + "records.bin").c_str(), 1);
  ::setenv("FAKE_RUFID_SLEEP_MS", "300", 1);
  UseKlicktel(std::getenv("FAKE_RUFID"));
  lookup.LookUp(kNumber);
  EXPECT_TRUE(lookup.LookupRunning());  // back at once; the library searches on its own
  EXPECT_TRUE(taken.empty());
  ASSERT_TRUE(Pump([&] { return !lookup.LookupRunning(); }));
  ASSERT_EQ(taken.size(), 1u);

  // One past its bound is given up, and not called again while it is still inside.
  ::setenv("FAKE_RUFID_SLEEP_MS", "1500", 1);
  // The library reads FAKE_RUFID_SLEEP_MS when it is called, so the 1500 ms holds for this search
  // even after the variable is removed below.
  lookup.LookUp(kNumber);
  ASSERT_TRUE(services.timers.IsArmed(kLookupDeadlineTimerId));
  services.timers.Fire(kLookupDeadlineTimerId);
  EXPECT_FALSE(lookup.LookupRunning());
  EXPECT_EQ(LastStatus(), Format(String(4091).c_str(), "LIBFAKERUFID.SO"));
  // The deadline fired, but the library call has not returned, so its thread is still inside.
  ASSERT_TRUE(lookup.LibraryBusy());
  // Refused at once with the same status, instead of calling into the busy library again.
  lookup.LookUp(kNumber);
  EXPECT_FALSE(lookup.LookupRunning());
  EXPECT_EQ(LastStatus(), Format(String(4091).c_str(), "LIBFAKERUFID.SO"));
  ::unsetenv("FAKE_RUFID_SLEEP_MS");
  // The late result of the given-up search is never taken.
  EXPECT_EQ(taken.size(), 1u);
  // Waits for the thread to leave the library before the fixture goes away.
  ASSERT_TRUE(Pump([&] { return !lookup.LibraryBusy(); }));
}

// The program may end while a library still searches: its thread then holds the only share
// of what it writes, and nothing of the search reaches the window afterwards.
TEST_F(LookupTest, ALookupThatGoesWhileItsLibrarySearchesLeavesTheThreadSafe) {
  WriteFile(dir.path() + "records.bin", Record("Erika", "Muster", "030", "1234567"));
  ::setenv("FAKE_RUFID_RECORDS", (dir.path() + "records.bin").c_str(), 1);
  ::setenv("FAKE_RUFID_LOG", (dir.path() + "rufid.log").c_str(), 1);
  ::setenv("FAKE_RUFID_SLEEP_MS", "200", 1);
  UseKlicktel(std::getenv("FAKE_RUFID"));
  {
    // A second Lookup on the same window and settings. It is destroyed at the closing brace while
    // the library sleeps 200 ms.
    Lookup gone(settings_, this);
    gone.LookUp(kNumber);
    ASSERT_TRUE(gone.LookupRunning());
    // Waits until the library has written to its log, so the search has begun before `gone` is
    // destroyed.
    ASSERT_TRUE(Pump([&] { return !ReadFile(dir.path() + "rufid.log").empty(); }));
  }
  // Destroying the lookup disarmed its deadline.
  EXPECT_FALSE(services.timers.IsArmed(kLookupDeadlineTimerId));
  // Long enough for the library to return into the gone search.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < end) io.RunOnce(5);
  ::unsetenv("FAKE_RUFID_SLEEP_MS");
  // 600 ms of real time is well past the 200 ms sleep, yet nothing reached the window.
  EXPECT_TRUE(taken.empty());
  EXPECT_TRUE(shown.empty());
}

TEST_F(LookupTest, LibraryWithoutTheSearchFunctionSaysSo) {
  // FAKE_RUFID_NOSEARCH names a library that has UseVersion but no search function.
  UseKlicktel(std::getenv("FAKE_RUFID_NOSEARCH"));
  lookup.LookUp(kNumber);
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, "can't find SucheTelefonnummer in rufid.dll");
  EXPECT_EQ(services.desktop.boxes[0].caption, "ERROR");
  // A library that cannot be loaded at all: nothing more happens.
  UseKlicktel(dir.path() + "rufid.so");
  lookup.LookUp(kNumber);
  // A library file that does not exist gives no second box and ends with the status of a finished
  // lookup.
  EXPECT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(LastStatus(), String(2064));
}

// ---- the DDE way ----

class DdeLookupTest : public LookupTest {
 protected:
  // dinfo32.exe under type 1 is the DDE way with service DINFO32, so the server listens on exactly
  // that service. It runs on the test's own watcher, so Pump drives both ends. Its result path is
  // the one the lookup reads, in the program's folder.
  void SetUp() override {
    LookupTest::SetUp();
    UseDinfo(dir.path() + "dinfo32.exe");
    server = std::make_unique<test::FakeDirectoryServer>(io, "DINFO32");
    ASSERT_TRUE(server->Listening());
    server->resultPath = dir.path() + "DINFO.PRZ";
  }
  // The server's sockets are closed and unwatched before the base class ends the lookup and puts
  // the old watcher back.
  void TearDown() override {
    server.reset();
    LookupTest::TearDown();
  }
  std::unique_ptr<test::FakeDirectoryServer> server;
};

TEST_F(DdeLookupTest, ExecuteAndOkBringTheKeyedRecords) {
  // Only record: an empty first name, so no number; listed, never taken by itself.
  server->result = "header\r\nNA:Muster;VN:;ZUS:;STR:Weg;VW:030;TEL:1234567;\r\n";
  lookup.LookUp(kNumber);
  ASSERT_TRUE(Pump([&] { return !lookup.LookupRunning(); }));
  ASSERT_EQ(server->services.size(), 1u);
  EXPECT_EQ(server->services[0], "DINFO32");
  EXPECT_EQ(server->topics[0], "dinfo");
  ASSERT_EQ(server->executes.size(), 1u);
  // "R;" plus ten digits is 12 characters, but 32 bytes arrive: the text ends at a zero inside a
  // larger buffer, and executes keeps only what comes before that zero.
  EXPECT_EQ(server->executes[0], std::string("R;") + kNumber);
  EXPECT_EQ(server->execBytes, 32u);
  // The start status names the service while the lookup runs; the end status replaces it.
  EXPECT_TRUE(StatusWas(Format(String(4030).c_str(), "DINFO32")));
  EXPECT_EQ(LastStatus(), String(2064));
  EXPECT_TRUE(taken.empty());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_STREQ(shown[0].LastName, "Muster");
  EXPECT_STREQ(shown[0].Number, "");
}

TEST_F(DdeLookupTest, ExactKeyedMatchIsTakenAtOnce) {
  server->result =
      "header\r\nNA:Muster;VN:Erika;ZUS:x;STR:Weg;HNR:1;PLZ:1;ORT:Berlin;TELZU:x;VW:030;TEL:"
      "1234567;MAIN:x;\r\n";
  lookup.LookUp(kNumber);
  ASSERT_TRUE(Pump([&] { return !lookup.LookupRunning(); }));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_STREQ(taken[0].CallerName, "Erika Muster");
}

TEST_F(DdeLookupTest, OkOnAnotherItemIsIgnored) {
  server->result = "header\r\nNA:Muster;VN:Erika;\r\n";
  // An OK arrives only on another item and none on the advised one, so the lookup keeps waiting.
  // io.RunOnce alone does not move the fake clock, so only the fired deadline ends the lookup.
  server->answerItemFirst = "achtundneunzig";
  server->answer = false;
  lookup.LookUp(kNumber);
  ASSERT_TRUE(Pump([&] { return !server->executes.empty(); }));
  for (int i = 0; i < 50; ++i) io.RunOnce(5);
  EXPECT_TRUE(lookup.LookupRunning());
  EXPECT_TRUE(shown.empty());
  ASSERT_TRUE(services.timers.IsArmed(kLookupDeadlineTimerId));
  services.timers.Fire(kLookupDeadlineTimerId);
  EXPECT_FALSE(lookup.LookupRunning());
  EXPECT_EQ(LastStatus(), Format(String(4091).c_str(), "DINFO32"));
  EXPECT_TRUE(shown.empty());
}

TEST_F(DdeLookupTest, RefusedExecuteIsReported) {
  // The execute is refused, so the lookup reports the configured path in a box.
  server->nackExecute = true;
  lookup.LookUp(kNumber);
  ASSERT_TRUE(Pump([&] { return !services.desktop.boxes.empty(); }));
  EXPECT_EQ(services.desktop.boxes[0].text,
            Format(String(4028).c_str(), settings_.values.DinfoPath));
  EXPECT_FALSE(lookup.LookupRunning());
}

TEST_F(DdeLookupTest, NoServerAndNoProgramIsReported) {
  // Neither a server nor a program at dinfo32.exe exists, which gives the same box.
  server.reset();
  lookup.LookUp(kNumber);
  ASSERT_TRUE(Pump([&] { return !services.desktop.boxes.empty(); }));
  EXPECT_EQ(services.desktop.boxes[0].text,
            Format(String(4028).c_str(), settings_.values.DinfoPath));
  EXPECT_FALSE(lookup.LookupRunning());
}

TEST_F(DdeLookupTest, TheProgramIsStartedWithDdeAndEndedAfterwards) {
  // With no server running, the lookup has to start the program itself.
  server.reset();
  const std::string program = dir.path() + "dinfo32";
  // The fake program, linked as dinfo32, takes DINFO32 as its service from its own name and exits
  // unless its first argument is /DDE.
  ASSERT_EQ(::symlink(std::getenv("FAKE_DDE_DIRECTORY"), program.c_str()), 0);
  UseDinfo(program);
  // The program reads answer.txt from its working folder, so this passes only if the lookup starts
  // it in this folder.
  WriteFile(
      dir.path() + "answer.txt",
      "h\r\nNA:Muster;VN:Erika;ZUS:x;STR:Weg;HNR:1;PLZ:1;ORT:O;TELZU:x;VW:030;TEL:1234567;\r\n");
  lookup.LookUp(kNumber);
  ASSERT_TRUE(Pump([&] { return !lookup.LookupRunning(); })) << services.desktop.boxes.size();
  EXPECT_TRUE(services.desktop.boxes.empty());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_STREQ(taken[0].CallerName, "Erika Muster");
  // One line: the program was started exactly once.
  EXPECT_EQ(ReadFile(dir.path() + "started.txt"), "started\n");
  // The program the lookup started is ended: its service no longer answers.
  std::string error;
  const std::string socket = DdeServiceSocketPath("DINFO32", &error);
  // Connecting fails once nothing listens on the service any more. ChildrenBeingEnded reaching 0
  // shows the program was also reaped.
  ASSERT_TRUE(Pump([&] {
    const int fd = ConnectLocal(socket, &error);
    CloseFd(fd);
    return fd < 0 && ChildrenBeingEnded() == 0;
  }));
}

}  // namespace
}  // namespace kalvo
