// Caller numbers in the real kalvo32 against kalvo-line: the network's type of number
// decides the prefix the journal, the names lookup and the programs see; the names file
// matches an entry written in "+" form; the after-message program gets a recorded message
// with the caller's data literally.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/answering/LineAudio.h"
#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

// The NUL-terminated arguments a program wrote, split.
std::vector<std::string> Arguments(const std::string& written) {
  std::vector<std::string> args;
  for (std::size_t at = 0, end; (end = written.find('\0', at)) != std::string::npos; at = end + 1)
    args.push_back(written.substr(at, end - at));
  return args;
}

// A program that writes its arguments, NUL-terminated, into `out` (written whole at once).
std::string ArgumentsScript(const Sandbox& box, const std::string& name, const std::string& out) {
  const std::string path = box.Root() + name;
  WriteFile(path, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + out + ".tmp\" && mv \"" + out +
                      ".tmp\" \"" + out + "\"\n");
  EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
  return path;
}

TEST(NumbersE2e, AnInternationalCallerIsJournalledLookedUpAndPassedOnWithDoubleZero) {
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  const std::string out = box.Root() + "call-args";
  const std::string script = ArgumentsScript(box, "call.sh", out);
  box.WriteNames("+44 20 7946|London office|X|-||||\r\n");
  box.WriteSettings(Store({Dword("NumberOfMSN", 1), Dword("Language", 1), Dword("Leading Zero", 1),
                           MonitoredMsn(1, "4711", "Office"), Text("CallPrgExe", script),
                           Text("CallPrgPar", "$CallerNumber $CallerName")}));
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start()) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events() << kalvo.Output();

  EXPECT_EQ(line.Command("call called=4711 calling=442079460000 callingtype=international"),
            "ok call 1");
  ASSERT_TRUE(kalvo.WaitForJournal("\t00442079460000 ")) << box.Journal() << box.ErrorLog();
  ASSERT_TRUE(Program::WaitForFile(out)) << box.ErrorLog() << kalvo.Output();
  EXPECT_EQ(Arguments(ReadFile(out)),
            (std::vector<std::string>{"00442079460000", "London office"}));

  // A national caller keeps the single trunk prefix; a subscriber number too, as before.
  std::remove(out.c_str());
  EXPECT_EQ(line.Command("call called=4711 calling=301234 callingtype=national"), "ok call 2");
  ASSERT_TRUE(kalvo.WaitForJournal("\t0301234 ")) << box.Journal();
  ASSERT_TRUE(Program::WaitForFile(out)) << box.ErrorLog();
  EXPECT_EQ(Arguments(ReadFile(out))[0], "0301234");
  EXPECT_EQ(line.Command("call called=4711 calling=1234 callingtype=subscriber"), "ok call 3");
  ASSERT_TRUE(kalvo.WaitForJournal("\t01234 ")) << box.Journal();
  EXPECT_EQ(box.Journal().find("\t0442079460000"), std::string::npos) << box.Journal();
  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
}

TEST(NumbersE2e, TheAfterMessageProgramGetsTheMessageAndTheCallersDataLiterally) {
  Sandbox box;
  Exchange line(box);
  const std::string out = box.Root() + "message-args";
  const std::string script = ArgumentsScript(box, "message.sh", out);
  // The program runs in its own directory: a shell there would make the marker. (The
  // names file allows names of up to 99 characters, so the marker's path is relative.)
  const std::string marker = box.Root() + "pwned";
  const std::string name = "O'Neil \"Bob\"; $(touch pwned) `touch pwned` & > x $HOME $MessageFile";
  box.WriteNames("0301234|" + name + "|X|-||||\r\n");
  const auto wave = [&](const std::string& file, std::size_t n, unsigned seed) {
    test::line::WriteWave(box.KalvoHome() + file, test::line::Speech(n, seed));
    return box.KalvoHome() + file;
  };
  test::line::WriteWave(box.Root() + "caller.wav", test::line::Speech(8000 * 12, 4));
  ASSERT_TRUE(line.Start()) << line.Output();
  box.WriteSettings(
      Store({Dword("NumberOfMSN", 1), Dword("Language", 1), Dword("Leading Zero", 1),
             Dword("AnsweringMachine", 2), Dword("TimeToAnswer", 0), Dword("MaxAnswerTime", 2),
             MonitoredMsn(1, "4711", "Office"), Text("MSN1AnswerWave", wave("answer.wav", 4000, 1)),
             Text("Beep", wave("beep.wav", 800, 2)), Text("Absage", wave("absage.wav", 800, 3)),
             Text("MessagePrgExe", script),
             Text("MessagePrgPar",
                  "--file=$MessageFile $MessageSeconds $CallerName \"$CallerNumber\"")}));
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start()) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events() << kalvo.Output();

  EXPECT_EQ(line.Command("call called=4711 calling=301234 audio=" + box.Root() + "caller.wav"),
            "ok call 1");
  ASSERT_TRUE(Program::WaitForFile(out, "", 40000))
      << line.Events() << box.Journal() << box.ErrorLog() << kalvo.Output();
  const std::vector<std::string> args = Arguments(ReadFile(out));
  ASSERT_EQ(args.size(), 4u) << ReadFile(out);
  const std::vector<std::string> messages = test::line::MessageFiles(box.KalvoHome());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(args[0], "--file=" + box.KalvoHome() + messages[0]);
  // MaxAnswerTime 2 counts whole seconds from the start of the recording.
  const int seconds = std::atoi(args[1].c_str());
  EXPECT_GE(seconds, 1) << args[1];
  EXPECT_LE(seconds, 3) << args[1];
  EXPECT_EQ(args[2], name);
  EXPECT_EQ(args[3], "0301234");
  EXPECT_FALSE(FileExists(marker)) << "a caller name ran a command";
  EXPECT_TRUE(kalvo.WaitForJournal(messages[0])) << box.Journal();
  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
}

}  // namespace
}  // namespace kalvo::e2e
