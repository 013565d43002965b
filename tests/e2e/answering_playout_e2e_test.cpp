// A 60-second announcement sent by the real kalvo32 to kalvo-line while another process
// keeps the second core busy: measured at the exchange, the audio never runs dry between
// the first block and the last, and never more than seven blocks are unconfirmed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/answering/LineAudio.h"
#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

using test::line::Bytes;

struct Arrival {
  long long ms;
  unsigned length;
};

// The arrival lines of a call-N.times file ("ms length handle info") and its summary.
std::vector<Arrival> ReadArrivals(const std::string& text, unsigned* underruns) {
  std::vector<Arrival> arrivals;
  *underruns = ~0u;
  for (const std::string& line : Lines(text)) {
    if (line.rfind("# blocks=", 0) == 0) {
      const std::size_t at = line.find("underruns=");
      if (at != std::string::npos) *underruns = unsigned(std::stoul(line.substr(at + 10)));
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    Arrival a{};
    if (in >> a.ms >> a.length) arrivals.push_back(a);
  }
  return arrivals;
}

TEST(AnsweringPlayoutE2e, SixtySecondAnnouncementWithoutUnderrunWhileTheOtherCoreIsBusy) {
  // The exchange confirms every block a second after it arrived, as a line that has played
  // most of it would: seven blocks (1.79 s of speech) are then sent per second, and a
  // program that falls behind its 10 ms refills lets the exchange run dry.
  constexpr int kConfDelayMs = 1000;
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start({"--data-conf-delay", std::to_string(kConfDelayMs)})) << line.Output();
  const Bytes announcement = test::line::Speech(60 * 8000, 21);
  test::line::WriteWave(box.KalvoHome() + "long.wav", announcement);
  box.WriteSettings(
      Store({Dword("NumberOfMSN", 1), Dword("Language", 1), Dword("AnsweringMachine", 1),
             Dword("TimeToAnswer", 0), MonitoredMsn(1, "4711", "Office"),
             Text("MSN1AnsageWave", box.KalvoHome() + "long.wav")}));
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start()) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events() << kalvo.Output();

  Process busy;
  ASSERT_TRUE(busy.Spawn({"/bin/sh", "-c", "while :; do :; done"}, box.Environment(),
                         box.Root() + "busy.out"));
  EXPECT_EQ(line.Command("call called=4711 calling=0301234"), "ok call 1");
  const bool ended = line.WaitForEvent("call-end id=1", 1, 120000);
  busy.Stop(SIGKILL);
  ASSERT_TRUE(ended) << line.Events() << box.ErrorLog();

  // Every byte arrived, in order.
  EXPECT_TRUE(test::line::ReadBytes(line.LineBytesPath(1)) == test::line::Line(announcement));
  unsigned underruns = 0;
  const std::vector<Arrival> arrivals = ReadArrivals(ReadFile(line.TimesPath(1)), &underruns);
  ASSERT_EQ(arrivals.size(), (announcement.size() + 2047) / 2048);
  EXPECT_EQ(underruns, 0u) << ReadFile(line.TimesPath(1));

  // Unconfirmed at each arrival: the blocks that arrived less than the delay before it.
  std::size_t most = 0;
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    std::size_t open = 0;
    for (std::size_t j = 0; j <= i; ++j)
      if (arrivals[i].ms - arrivals[j].ms < kConfDelayMs) ++open;
    most = std::max(most, open);
  }
  // The figures for docs/performance.md.
  std::string summary;
  for (const std::string& l : Lines(ReadFile(line.TimesPath(1))))
    if (l.rfind("# blocks=", 0) == 0) summary = l.substr(2);
  std::printf("playout: %s most-unconfirmed=%zu\n", summary.c_str(), most);
  EXPECT_LE(most, 7u);
  EXPECT_EQ(most, 7u) << "the ring of eight blocks keeps seven at the exchange";
  EXPECT_EQ(box.ErrorLog().find("Error transfering data"), std::string::npos) << box.ErrorLog();
  EXPECT_EQ(kalvo.Stop(), 0);
}

}  // namespace
}  // namespace kalvo::e2e
