// The names window in the running program: a call arrives, the user opens its caller from
// the call list (command 142) through KALVO_UI_SCRIPT, names it and ticks "reject"; the next
// call from that number shows the name and is taken and cleared at once, as the entry says.
#include <gtest/gtest.h>

#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

TEST(NamesE2e, CallerNamedFromTheCallListIsNamedAndTreatedOnTheNextCall) {
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  box.WriteSettings(
      Store({Dword("NumberOfMSN", 1), Dword("Language", 1), MonitoredMsn(1, "4711", "Office")}));
  box.WriteNames("");
  UiScriptFile script(box);
  Program kalvo(box);
  std::vector<std::string> env = script.Environment();
  env.push_back("KALVO_STATE_REPORT=" + box.Root() + "state.txt");
  ASSERT_TRUE(kalvo.Start(env)) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();

  ASSERT_EQ(line.Command("call called=4711 calling=0301234"), "ok call 1");
  ASSERT_TRUE(kalvo.WaitForJournal("0301234")) << box.ErrorLog();
  ASSERT_TRUE(line.WaitForEvent("connect-resp id=1 ")) << line.Events();

  // The new call is the focused row: its entry dialog, filled in and OK'd.
  ASSERT_TRUE(script.Run({"command 142", "set 251 Hanna Probe", "click 255", "ok"}))
      << script.Log();
  ASSERT_TRUE(WaitFor([&] { return ReadFile(box.NamesPath()).find("Hanna") != std::string::npos; }))
      << script.Log();
  EXPECT_EQ(ReadFile(box.NamesPath()), "0301234|Hanna Probe|X|X|||||\r\n");

  // The next call from that number: named, and rejected (taken and cleared at once).
  ASSERT_EQ(line.Command("call called=4711 calling=0301234"), "ok call 2");
  ASSERT_TRUE(line.WaitForEvent("callee-cleared id=2")) << line.Events();
  EXPECT_NE(line.EventLines("connect-resp id=2 ")[0].find("reject=0"), std::string::npos)
      << line.Events();
  ASSERT_TRUE(WaitFor([&] { return Count(box.Journal(), "0301234") == 2; })) << box.Journal();

  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
  const std::string state = ReadFile(box.Root() + "state.txt");
  EXPECT_NE(state.find("field207=Hanna Probe\n"), std::string::npos) << state;
  EXPECT_EQ(Count(state, "|Hanna Probe|"), 2) << state;
  const std::size_t commands = state.find("commands=");
  ASSERT_NE(commands, std::string::npos) << state;
  const std::string line111 =
      "," + state.substr(commands + 9, state.find('\n', commands) - commands - 9) + ",";
  for (const char* id : {",111,", ",137,", ",142,"})
    EXPECT_NE(line111.find(id), std::string::npos) << id << state;
  EXPECT_EQ(box.Boxes(), "");
}

}  // namespace
}  // namespace kalvo::e2e
