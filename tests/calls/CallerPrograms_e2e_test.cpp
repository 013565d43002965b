// The real kalvo32 against kalvo-line: a call from a caller whose name in the names
// database holds shell syntax starts the caller's program and the call program, and each
// receives its arguments literally (no shell, values never split or quoted).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

// Arguments as NUL-terminated strings.
std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += a + '\0';
  return s;
}

TEST(CallerProgramsE2e, HostileCallerNameArrivesLiterally) {
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();

  // Each program writes its arguments and working directory into a file named after it.
  std::string bin = box.Root() + "bin/";
  ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
  std::string script = bin + "args.sh";
  WriteFile(
      script,
      "#!/bin/sh\n"
      "out=\"$1\"; shift\n"
      "printf '%s\\0' \"$@\" > \"$out.tmp\" && pwd >> \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  std::string marker = box.Root() + "pwned";
  const std::string name =
      "O'Neil \"Bob\"; $(touch " + marker + ") `touch " + marker + "` & > x $HOME";

  box.WriteNames("0301234|" + name + "|X|-||" + script +
                 "|caller \"n $CallerNumber\" $Called|||\r\n");
  box.WriteSettings(Store({Dword("NumberOfMSN", 1), Dword("Language", 1),
                           MonitoredMsn(1, "4711", "Office"), Text("CallPrgExe", script),
                           Text("CallPrgPar", "call --name=$CallerName $Time;$CallerNumber")}));
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start()) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events() << kalvo.Output();

  EXPECT_EQ(line.Command("call called=4711 calling=0301234 cip=1"), "ok call 1");
  ASSERT_TRUE(Program::WaitForFile(bin + "caller"))
      << box.ErrorLog() << kalvo.Output() << box.Boxes() << box.Journal() << line.Events();
  ASSERT_TRUE(Program::WaitForFile(bin + "call")) << box.ErrorLog() << kalvo.Output();
  EXPECT_TRUE(kalvo.WaitForJournal("0301234")) << box.Journal();

  // The caller's program ran in its own directory.
  char resolved[4096];
  ASSERT_TRUE(::realpath(bin.c_str(), resolved));
  EXPECT_EQ(ReadFile(bin + "caller"), Joined({"n 0301234", "Office"}) + resolved + "\n");
  std::string call = ReadFile(bin + "call");
  ASSERT_NE(call.find('\0'), std::string::npos) << call;
  std::vector<std::string> args;
  for (std::size_t at = 0, end; (end = call.find('\0', at)) != std::string::npos; at = end + 1) {
    args.push_back(call.substr(at, end - at));
  }
  ASSERT_EQ(args.size(), 2u) << call;
  EXPECT_EQ(args[0], "--name=" + name);
  // "$Time;$CallerNumber": the date and time, ";" and the number in one argument.
  EXPECT_EQ(args[1].size(), std::string("05.06.2000  20:38:38;0301234").size()) << args[1];
  EXPECT_EQ(args[1].substr(args[1].size() - 8), ";0301234");
  EXPECT_FALSE(FileExists(marker)) << "a caller name ran a command";

  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
}

}  // namespace
}  // namespace kalvo::e2e
