// The reverse lookup in the real program: an unknown caller with SearchOnCall is looked up
// with the shipped batch directory kalvo-reverz in a folder of its own, while the call is
// handled as always.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

// Whether a process named `name` (running, or ended and not yet reaped) has `parent` as
// its parent.
bool HasChild(pid_t parent, const std::string& name) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(e.path().string() + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(" + name + ")") == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      return true;
  }
  return false;
}

TEST(LookupE2e, AnUnknownCallerIsLookedUpInTheShippedDirectory) {
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  const std::string dir = box.Root() + "directory/";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(ProgramPath("kalvo-reverz").c_str(), (dir + "kalvo-reverz").c_str()), 0);
  WriteFile(dir + "reverz.csv", "name,street,town,number\nErika Muster,Weg 1,Berlin,030 1234567\n");
  box.WriteSettings(Store({Dword("Language", 1), Dword("Leading Zero", 0), Dword("NumberOfMSN", 1),
                           Dword("ReadLog", -1), MonitoredMsn(1, "4711"), Dword("CDSearchType", 1),
                           Dword("SearchOnCall", 1), Text("DinfoPath", dir + "kalvo-reverz")}));
  Program kalvo(box);
  const std::string report = box.Root() + "state.txt";
  ASSERT_TRUE(kalvo.Start({"KALVO_STATE_REPORT=" + report})) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events() << kalvo.Output();

  EXPECT_EQ(line.Command("call called=4711 calling=0301234567 cip=1"), "ok call 1");
  ASSERT_TRUE(Program::WaitForFile(dir + "DINFO.PRZ", "Erika Muster")) << kalvo.Output();
  EXPECT_EQ(ReadFile(dir + "Search.txt"), "0301234567\r\n");
  ASSERT_TRUE(kalvo.WaitForJournal("0301234567")) << box.Journal() << box.ErrorLog();
  // The search has ended once kalvo32 has reaped its directory program.
  EXPECT_TRUE(WaitFor([&] { return !HasChild(kalvo.Pid(), "kalvo-reverz"); })) << kalvo.Output();

  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
  const std::string state = ReadFile(report);
  EXPECT_NE(state.find("status2=Directory search finished\n"), std::string::npos) << state;
  // The call is focused and a directory chosen: the lookup command is offered.
  const std::size_t commands = state.find("commands=");
  ASSERT_NE(commands, std::string::npos);
  const std::string list =
      "," + state.substr(commands + 9, state.find('\n', commands) - commands - 9) + ",";
  EXPECT_NE(list.find(",136,"), std::string::npos) << list;
  EXPECT_EQ(box.Boxes().find("directory"), std::string::npos) << box.Boxes();
}

}  // namespace
}  // namespace kalvo::e2e
