/*
 * Checks how caller data is put into program command lines. ExpandPlaceholders fills a template
 * into a fixed-size buffer and puts each value in double quotes. ExpandArguments splits the
 * template into arguments first and then inserts the values verbatim, and ExpandMessageArguments
 * adds the message file and length to the same names. LaunchProgram and LaunchEntryProgram are
 * checked against the fixture's recording launcher, and one test runs a real script to see the
 * exact arguments and working directory it receives.
 */
#include "calls/Launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "tests/calls/CallsFixture.h"

namespace kalvo {
namespace {

using test::ReadFile;
using test::WriteFile;

// Clears the record first so fields not set here hold nothing left over; name and number can be
// overridden to build empty, overlong or hostile callers.
CallData SampleCall(const char* name = "Anna", const char* number = "0711223344") {
  CallData call;
  ClearCallData(call);
  CopyText(call.Date, "05.06.2000");
  CopyText(call.Time, "20:38:38");
  CopyText(call.Called, "Office");
  CopyText(call.CallerNumber, number);
  CopyText(call.CallerName, name);
  return call;
}

// Passed as the time text to every expansion; $Time expands to it, as the first case shows.
constexpr const char* kTime = "05.06.2000  20:38:38";

// Names match in any case and by prefix, so $Timeout becomes the quoted time followed by out. A $
// that starts no known name stays as written: $$Called keeps one $, and $Caller, $CallerX and
// $Calle are left whole.
TEST(ExpandPlaceholders, TextForm) {
  struct Case {
    const char* templ;
    const char* out;
  } cases[] = {
      {"-n $CallerNumber -t $Time", "-n \"0711223344\" -t \"05.06.2000  20:38:38\""},
      {"$callername/$CALLERNAME", "\"Anna\"/\"Anna\""},
      {"5$ per call", "5$ per call"},
      {"$", "$"},
      {"$$Called", "$\"Office\""},
      {"$Caller $CallerX $Calle", "$Caller $CallerX $Calle"},
      {"$Timeout", "\"05.06.2000  20:38:38\"out"},
      {"$CallerNumbers", "\"0711223344\"s"},
      {"$Called$CallerName", "\"Office\"\"Anna\""},
      {"", ""},
  };
  CallData call = SampleCall();
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandPlaceholders(c.templ, kCallExpansionSize, kTime, call), c.out) << c.templ;
  }
  CallData empty = SampleCall("", "");
  EXPECT_EQ(ExpandPlaceholders("x $CallerName y", kCallExpansionSize, kTime, empty), "x \"\" y");
}

// Ten names of 99 characters expand to more than any size tried, so every run is cut. The buffer
// has 16 spare bytes filled with #, so a write past the limit would show.
TEST(ExpandPlaceholders, CutAtTheBufferNeverOverrun) {
  CallData call = SampleCall(std::string(99, 'n').c_str());
  std::string templ;
  for (int i = 0; i < 10; ++i) templ += "$CallerName ";
  for (std::size_t size :
       {kCallExpansionSize, kEntryExpansionSize, std::size_t{1}, std::size_t{5}}) {
    std::vector<char> out(size + 16, '#');
    std::size_t length = ExpandPlaceholders(templ, out.data(), size, kTime, call);
    // The returned length excludes the terminator; with size 1 only the terminator fits and the
    // length is 0.
    EXPECT_EQ(length, size - 1);
    EXPECT_EQ(out[size - 1], '\0');
    EXPECT_EQ(out[size], '#');  // the byte behind the buffer is untouched
  }
  // The string form is cut at the same limit, 259 characters: a quote, 99 n, quote blank quote, 99
  // n, quote blank quote, then 54 n of the third name and no closing quote.
  std::string cut = ExpandPlaceholders(templ, kEntryExpansionSize, kTime, call);
  EXPECT_EQ(cut, ("\"" + std::string(99, 'n') + "\" \"" + std::string(99, 'n') + "\" \"" +
                  std::string(200, 'n'))
                     .substr(0, 259));
}

// Blanks and tabs separate arguments, and double quotes group and are removed, so x"y z"w gives xy
// zw and an empty pair gives an empty argument.
TEST(ExpandArguments, SplitFirstThenInsertValuesLiterally) {
  struct Case {
    const char* templ;
    std::vector<std::string> args;
  } cases[] = {
      {"-n $CallerNumber -t $Time", {"-n", "0711223344", "-t", kTime}},
      {"  a\t b  ", {"a", "b"}},
      {"\"two words\" x\"y z\"w", {"two words", "xy zw"}},
      {"\"\" $CallerName", {"", "Anna"}},
      {"--name=$CallerName", {"--name=Anna"}},
      {"\"$Called: $CallerName\"", {"Office: Anna"}},
      {"5$ per call", {"5$", "per", "call"}},
      {"", {}},
  };
  CallData call = SampleCall();
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandArguments(c.templ, kCallExpansionSize, kTime, call), c.args) << c.templ;
  }
  // A value never adds, splits or quotes an argument; an empty value is still one.
  CallData hostile = SampleCall("a \"b\" c", "");
  EXPECT_EQ(ExpandArguments("$CallerName $CallerNumber x", kCallExpansionSize, kTime, hostile),
            (std::vector<std::string>{"a \"b\" c", "", "x"}));
}

// At 210 bytes the text form holds two full quoted names and then 4 n, 209 characters; split, the
// third argument is those 4 n, and tail is lost.
TEST(ExpandArguments, CutWhereTheTextFormIsCut) {
  CallData call = SampleCall(std::string(99, 'n').c_str());
  std::string templ = "$CallerName $CallerName $CallerName tail";
  std::vector<std::string> args = ExpandArguments(templ, 210, kTime, call);
  // Text form: "n*99" "n*99" "nnnn (209 bytes)
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[2], std::string(4, 'n'));
  EXPECT_EQ(ExpandPlaceholders(templ, 210, kTime, call).size(), 209u);
}

// Quotes, command substitution and even a placeholder name inside the caller name pass unchanged,
// because a value is not expanded again. $MessageSecondsX keeps its X, while $Message alone is not
// a placeholder.
TEST(ExpandArguments, TheMessageProgramsOwnPlaceholders) {
  const std::string name = "O'Neil \"Bob\"; $(id) `id` $MessageFile";
  CallData call = SampleCall(name.c_str());
  const MessagePlaceholders message{"/home/k/050600203838.wav", "17"};
  EXPECT_EQ(ExpandMessageArguments("-f $messagefile -s $MESSAGESECONDS --from=$CallerName "
                                   "$CallerNumber $Time $MessageSecondsX $Message",
                                   kCallExpansionSize, kTime, call, message),
            (std::vector<std::string>{"-f", "/home/k/050600203838.wav", "-s", "17",
                                      "--from=" + name, "0711223344", kTime, "17X", "$Message"}));
  // A file name with blanks stays one argument; an empty template gives none.
  const MessagePlaceholders blank{"/home/my messages/a b.wav", "0"};
  EXPECT_EQ(ExpandMessageArguments("$MessageFile", kCallExpansionSize, kTime, call, blank),
            (std::vector<std::string>{"/home/my messages/a b.wav"}));
  EXPECT_TRUE(ExpandMessageArguments("", kCallExpansionSize, kTime, call, blank).empty());
  // The placeholders of a call do not know the message's.
  EXPECT_EQ(ExpandArguments("$MessageFile", kCallExpansionSize, kTime, call),
            (std::vector<std::string>{"$MessageFile"}));
}

class LaunchTest : public test::CallsFixture {};

// The fake launcher records each argument list with the program path first; the empty path is
// refused and records nothing.
TEST_F(LaunchTest, ProgramGetsItsArgumentsAndDirectory) {
  CallData call = SampleCall();
  EXPECT_TRUE(LaunchProgram("/opt/tool/bin/run", "-n $CallerNumber", kTime, call,
                            kCallExpansionSize, true));
  EXPECT_FALSE(LaunchProgram("", "-n", kTime, call, kCallExpansionSize, true));
  ASSERT_EQ(services.launcher.started.size(), 1u);
  EXPECT_EQ(services.launcher.started[0],
            (std::vector<std::string>{"/opt/tool/bin/run", "-n", "0711223344"}));
  // An empty template: the program alone.
  EXPECT_TRUE(LaunchProgram("run", "", kTime, call, kCallExpansionSize, true));
  EXPECT_EQ(services.launcher.started[1], (std::vector<std::string>{"run"}));
}

TEST_F(LaunchTest, EntryProgramRefusesACallWithoutNumber) {
  CopyText(settings.values.EntryPrgExe, "/usr/bin/entry");
  CopyText(settings.values.EntryPrgPar, "$CallerNumber $Time");
  // The number is the first 35 characters of language text 4002; the launch is refused, text 4002
  // is shown and nothing starts.
  CallData call = SampleCall("x", String(4002).substr(0, 35).c_str());
  EXPECT_FALSE(LaunchEntryProgram(settings.values, call));
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, String(4002));
  EXPECT_TRUE(services.launcher.started.empty());

  EXPECT_TRUE(LaunchEntryProgram(settings.values, SampleCall()));
  ASSERT_EQ(services.launcher.started.size(), 1u);
  EXPECT_EQ(services.launcher.started[0],
            (std::vector<std::string>{"/usr/bin/entry", "0711223344", kTime}));
}

// A real program, started through the real launcher, writes the arguments it received.
TEST_F(LaunchTest, HostileCallerDataArrivesLiterally) {
  ServiceSet real = Services();
  real.launcher = nullptr;
  InstallServices(real);  // the posix_spawn launcher; restored with the fakes

  // The script renames its result files cwd first, so once args.out exists both files are
  // complete.
  std::string script = dir.file("bin/args.sh");
  ASSERT_EQ(::mkdir(dir.file("bin").c_str(), 0755), 0);
  WriteFile(script,
            "#!/bin/sh\n"
            "printf '%s\\0' \"$@\" > args.tmp && printf '%s' \"$(pwd)\" > cwd.tmp &&"
            " mv cwd.tmp cwd.out && mv args.tmp args.out\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);

  const std::string name = "O'Neil \"Bob\"; $(id) `id` & | > x $HOME";
  CallData call = SampleCall(name.c_str(), "0711 223344");
  ASSERT_TRUE(LaunchProgram(script, "--name=$CallerName \"n $CallerNumber\" $Called $Time", kTime,
                            call, kCallExpansionSize, true));

  std::string out = dir.file("bin/args.out");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::access(out.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string received = ReadFile(out);
  std::string expected =
      "--name=" + name + '\0' + "n 0711 223344" + '\0' + "Office" + '\0' + kTime + '\0';
  EXPECT_EQ(received, expected);
  char resolved[4096];
  // The working directory is compared with the resolved path of the script's directory, because
  // the temp directory may be reached through links.
  ASSERT_TRUE(::realpath(dir.file("bin").c_str(), resolved));
  EXPECT_EQ(ReadFile(dir.file("bin/cwd.out")), resolved);
}

}  // namespace
}  // namespace kalvo
