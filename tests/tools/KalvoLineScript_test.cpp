// kalvo-line: commands, scripts and options as docs/kalvo-line.md describes them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/kalvo-line/Exchange.h"
#include "tools/kalvo-line/Script.h"

namespace kalvo::line {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Tokens of the form key=value become options in order and other tokens become positional
// arguments. Runs of spaces separate tokens, and an unquoted # ends the line, so "extra" is the
// only argument here.
TEST(KalvoLineCommand, SplitsVerbPositionalArgumentsAndOptions) {
  Command c;
  std::string error;
  ASSERT_TRUE(
      ParseCommand("  call called=4711 calling=none  cip=0x10 extra # comment", &c, &error));
  EXPECT_EQ(c.verb, "call");
  EXPECT_THAT(c.args, ElementsAre("extra"));
  EXPECT_THAT(c.options,
              ElementsAre(Pair("called", "4711"), Pair("calling", "none"), Pair("cip", "0x10")));
  // Text gives the fallback when the option is absent.
  EXPECT_EQ(c.Text("missing", "fallback"), "fallback");

  // Quotes keep spaces and # inside a value or an argument.
  ASSERT_TRUE(ParseCommand("call audio=\"/tmp/my file.wav\" \"a # b\"", &c, &error));
  EXPECT_EQ(c.Text("audio"), "/tmp/my file.wav");
  EXPECT_THAT(c.args, ElementsAre("a # b"));

  // A blank or comment-only line is accepted with an empty verb rather than rejected.
  ASSERT_TRUE(ParseCommand("   # only a comment", &c, &error));
  EXPECT_EQ(c.verb, "");
  ASSERT_TRUE(ParseCommand("", &c, &error));
  EXPECT_EQ(c.verb, "");

  EXPECT_FALSE(ParseCommand("call audio=\"unterminated", &c, &error));
  EXPECT_EQ(error, "unterminated quote");
}

TEST(KalvoLineCommand, NumbersSecondsAndHexBytes) {
  struct NumberCase {
    const char* text;
    bool ok;
    long long value;
  };
  // Decimal, 0x hex and negative values parse. An empty string and trailing letters do not. Twenty
  // nines exceed the largest long long (about 9.22e18), so that value is rejected instead of
  // wrapping.
  for (const NumberCase& n :
       {NumberCase{"42", true, 42}, NumberCase{"0x1fff03ff", true, 0x1fff03ff},
        NumberCase{"-1", true, -1}, NumberCase{"", false, 0}, NumberCase{"12a", false, 0},
        NumberCase{"99999999999999999999", false, 0}}) {
    long long v = 0;
    EXPECT_EQ(ParseNumber(n.text, &v), n.ok) << n.text;
    if (n.ok) {
      EXPECT_EQ(v, n.value) << n.text;
    }
  }
  struct SecondsCase {
    const char* text;
    bool ok;
    long long ms;
  };
  // Seconds come back as milliseconds, e.g. 1.5 gives 1500. Half a millisecond gives 1, not 0. The
  // -7 start value shows the output is written on success.
  for (const SecondsCase& s :
       {SecondsCase{"1.5", true, 1500}, SecondsCase{"0", true, 0}, SecondsCase{"0.0005", true, 1},
        SecondsCase{"-1", false, 0}, SecondsCase{"1s", false, 0}, SecondsCase{"", false, 0}}) {
    long long ms = -7;
    EXPECT_EQ(ParseSeconds(s.text, &ms), s.ok) << s.text;
    if (s.ok) {
      EXPECT_EQ(ms, s.ms) << s.text;
    }
  }
  // Groups are split by spaces, colons or commas, and each group is read two digits per byte, so
  // "0102FF" is one group of three bytes. A group with an odd digit count fails.
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(ParseHexBytes("01 02 0a", &bytes));
  EXPECT_THAT(bytes, ElementsAre(1, 2, 10));
  EXPECT_TRUE(ParseHexBytes("0102FF", &bytes));
  EXPECT_THAT(bytes, ElementsAre(1, 2, 0xFF));
  EXPECT_TRUE(ParseHexBytes("de:ad,be ef", &bytes));
  EXPECT_THAT(bytes, ElementsAre(0xde, 0xad, 0xbe, 0xef));
  EXPECT_TRUE(ParseHexBytes("", &bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(ParseHexBytes("0", &bytes));     // odd digit count
  EXPECT_FALSE(ParseHexBytes("0 12", &bytes));  // odd group
  EXPECT_FALSE(ParseHexBytes("zz", &bytes));
}

// "at" sets an absolute time and "+" a relative one. "wait listen" and "wait idle" become their
// own kinds, and any other line becomes a plain command. Blank and comment lines give no step but
// still count toward line numbers, and CRLF endings are accepted.
TEST(KalvoLineScript, ParsesTimedStepsWaitsAndCommands) {
  const std::string text =
      "# demo script\r\n"
      "wait listen\r\n"
      "at 1.5 call called=4711 calling=0301234\r\n"
      "+2 hangup 1   # caller gives up\n"
      "\n"
      "wait idle\n"
      "linestate 01 00 00 00 00 00 00\n"
      "+0.25\n"
      "quit";  // no final newline
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(ParseScript(text, &steps, &error)) << error;
  // Nine lines minus one comment line and one blank line leave seven steps.
  ASSERT_EQ(steps.size(), 7u);
  EXPECT_EQ(steps[0].kind, ScriptStep::WaitListen);
  EXPECT_EQ(steps[0].line, 2);
  EXPECT_EQ(steps[1].kind, ScriptStep::At);
  EXPECT_EQ(steps[1].ms, 1500);
  EXPECT_EQ(steps[1].command, "call called=4711 calling=0301234");
  EXPECT_EQ(steps[2].kind, ScriptStep::After);
  EXPECT_EQ(steps[2].ms, 2000);
  // The command keeps its trailing comment as written; it is stripped only when the command itself
  // is parsed.
  EXPECT_EQ(steps[2].command, "hangup 1   # caller gives up");
  EXPECT_EQ(steps[3].kind, ScriptStep::WaitIdle);
  EXPECT_EQ(steps[4].kind, ScriptStep::Run);
  EXPECT_EQ(steps[4].command, "linestate 01 00 00 00 00 00 00");
  EXPECT_EQ(steps[5].kind, ScriptStep::After);
  EXPECT_EQ(steps[5].ms, 250);
  // A lone "+0.25" is a 250 ms pause with no command.
  EXPECT_EQ(steps[5].command, "");
  EXPECT_EQ(steps[6].command, "quit");
  EXPECT_EQ(steps[6].line, 9);
}

TEST(KalvoLineScript, ErrorsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c : {Case{"wait listen\nat soon call\n", "line 2: bad time 'soon'"},
                        Case{"+x hangup 1\n", "line 1: bad time 'x'"},
                        Case{"\n\nwait forever\n", "line 3: wait listen or wait idle"},
                        Case{"call audio=\"a.wav\ncall\n", "line 1: unterminated quote"},
                        Case{"at\n", "line 1: bad time ''"}}) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(ParseScript(c.text, &steps, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(KalvoLineOptions, ParsesValuesAndRejectsBadOnes) {
  auto parse = [](std::vector<std::string> args, Config* config, std::string* error) {
    // The program name goes first, as main receives it. The strings are taken by value, so the
    // data() pointers stay valid for the call.
    std::vector<char*> argv = {const_cast<char*>("kalvo-line")};
    for (std::string& a : args) argv.push_back(a.data());
    return ParseOptions(static_cast<int>(argv.size()), argv.data(), config, error);
  };
  Config config;
  std::string error;
  ASSERT_TRUE(parse({"--port", "0", "--controllers", "3", "--b-channels", "2,30", "--appl-ids",
                     "17-32", "--ring", "2.5", "--line-state", "01 00", "--global-options", "0x11",
                     "--no-stdin", "--record-format", "pcm16"},
                    &config, &error))
      << error;
  EXPECT_EQ(config.controllers, 3u);
  EXPECT_THAT(config.bChannels, ElementsAre(2u, 30u));
  EXPECT_EQ(config.firstApplId, 17u);
  EXPECT_EQ(config.lastApplId, 32u);
  EXPECT_EQ(config.ringMs, 2500);
  EXPECT_THAT(config.lineState, ElementsAre(1, 0));
  EXPECT_FALSE(config.readStdin);
  EXPECT_EQ(config.recordFormat, RecordFormat::Pcm16);

  // Rejected cases: a port above 65535, zero controllers, application id 0, a reversed range, an
  // id above 1023, an unknown format or option, and an option with no value.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--port", "70000"},
                                       {"--controllers", "0"},
                                       {"--appl-ids", "0-10"},
                                       {"--appl-ids", "20-10"},
                                       {"--appl-ids", "1-1024"},
                                       {"--block", "4096"},
                                       {"--record-format", "mp3"},
                                       {"--bogus"},
                                       {"--port"}}) {
    Config c;
    EXPECT_FALSE(parse(bad, &c, &error)) << bad[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(KalvoLineOptions, DerivedApplIdRangesStayWithinTheLibrarysLimit) {
  // Checks every port, not a sample: each derived base plus 15 more ids (sixteen in all) must stay
  // between 1 and 1023.
  for (int port = 1; port < 65536; ++port) {
    unsigned first = DerivedApplIdBase(port);
    ASSERT_GE(first, 1u);
    ASSERT_LE(first + 15, 1023u) << port;
  }
}

TEST(KalvoLinePlayout, CountsUnderrunsAndTheLongestGap) {
  // 160-byte blocks every 20 ms play out without a gap.
  std::vector<Arrival> steady;
  // At 20 ms apart, 160-byte blocks arrive exactly as the previous one finishes, so the largest
  // gap between arrivals is 20 ms.
  for (int i = 0; i < 50; ++i) steady.push_back({i * 20LL, 160, static_cast<unsigned>(i + 1), 0});
  PlayoutStats s = AnalysePlayout(steady);
  EXPECT_EQ(s.underruns, 0u);
  EXPECT_EQ(s.maxGapMs, 20);
  EXPECT_EQ(s.starvedMs, 0);

  // The third block, due at 40 ms, arrives at 140 ms: 100 ms without sound.
  std::vector<Arrival> late = {{0, 160, 1, 0}, {20, 160, 2, 0}, {140, 160, 3, 0}, {160, 160, 4, 0}};
  s = AnalysePlayout(late);
  EXPECT_EQ(s.underruns, 1u);
  EXPECT_EQ(s.maxGapMs, 120);
  EXPECT_EQ(s.starvedMs, 100);

  // No arrivals produce no underruns.
  EXPECT_EQ(AnalysePlayout({}).underruns, 0u);
}

}  // namespace
}  // namespace kalvo::line
