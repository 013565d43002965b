// The settings sheets in the running program: changed and OK'd while kalvo32 is connected
// to kalvo-line, the next call follows the new MSN rules without a restart. The sheets are
// worked through KALVO_UI_SCRIPT as a user would (clicks and typing in the open sheet).
#include <gtest/gtest.h>

#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

TEST(SettingsE2e, MsnChangedInTheSheetsTakesEffectForTheNextCall) {
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  box.WriteSettings(
      Store({Dword("NumberOfMSN", 1), Dword("Language", 1), MonitoredMsn(1, "4711", "Office")}));
  UiScriptFile script(box);
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start(script.Environment())) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();
  ASSERT_EQ(line.Command("call called=4711 calling=0301111"), "ok call 1");
  ASSERT_TRUE(kalvo.WaitForJournal("0301111")) << box.ErrorLog();

  // Two MSNs on the general page; OK resizes the list and saves.
  ASSERT_TRUE(script.Run({"command 122", "click 1009up", "ok"})) << script.Log();
  ASSERT_TRUE(WaitFor([&] { return Count(script.Log(), "done command 122") == 1; }))
      << script.Log();
  EXPECT_NE(box.Settings().find("\"NumberOfMSN\"=dword:00000002"), std::string::npos)
      << box.Settings();
  // The second entry monitors 4712, the first one no longer monitors 4711.
  ASSERT_TRUE(script.Run({"command 121", "page 1", "click 701", "click 706", "set 702 4712",
                          "set 703 Home", "page 0", "click 701", "ok"}))
      << script.Log();
  // Stored with the next OK of the program settings sheet, which also restarts the ISDN side.
  ASSERT_TRUE(script.Run({"command 122", "ok"})) << script.Log();
  // Listening again after the second restart (stopping sends a listen with mask 0).
  auto listening = [&] {
    int n = 0;
    for (const std::string& l : line.EventLines("listen appl="))
      if (l.find("mask=0x0") == std::string::npos || l.find("mask=0x0") + 8 != l.size()) ++n;
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return listening() >= 3; })) << line.Events();
  EXPECT_NE(box.Settings().find("\"MSN2\"=\"4712|Home|\""), std::string::npos) << box.Settings();

  ASSERT_EQ(line.Command("call called=4711 calling=0302222"), "ok call 2");
  ASSERT_EQ(line.Command("call called=4712 calling=0303333"), "ok call 3");
  ASSERT_TRUE(kalvo.WaitForJournal("0303333"))
      << box.Journal() << box.ErrorLog() << line.Events() << script.Log() << box.Settings();
  EXPECT_EQ(box.Journal().find("0302222"), std::string::npos) << box.Journal();
  EXPECT_NE(box.Journal().find("Home"), std::string::npos) << box.Journal();
  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
}

// A first start: the MSN sheet opens by itself with its hint; the number set up there is
// shown with the next call.
TEST(SettingsE2e, FirstStartOpensTheMsnSheetAndTheNewMsnIsMonitored) {
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  UiScriptFile script(box);
  Program kalvo(box);
  std::vector<std::string> env = script.Environment();
  env.push_back("KALVO_STATE_REPORT=" + box.Root() + "state.txt");
  ASSERT_TRUE(kalvo.Start(env)) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();
  ASSERT_TRUE(script.Run({"click 701", "set 702 4711", "ok"})) << script.Log();
  ASSERT_EQ(line.Command("call called=4711 calling=0301234"), "ok call 1");
  ASSERT_TRUE(line.WaitForEvent("connect-resp id=1 ")) << line.Events();
  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
  const std::string state = ReadFile(box.Root() + "state.txt");
  EXPECT_NE(state.find("0301234"), std::string::npos) << state;
  EXPECT_NE(state.find("row="), std::string::npos) << state;
  EXPECT_NE(box.Settings().find("\"MSN1Check\"=dword:00000001"), std::string::npos)
      << box.Settings();
}

}  // namespace
}  // namespace kalvo::e2e
