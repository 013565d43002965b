// Ending kalvo32 at any moment of an answering run, and losing the exchange during one,
// through the real libcapi20 against kalvo-line: the program ends with exit code 0 in time
// and without its memory running away, the call is cleared at the exchange, a message file
// is complete, the journal line is whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/answering/LineAudio.h"
#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

using test::line::Bytes;
using test::line::MessageFiles;
using test::line::ReadBytes;
using test::line::Speech;

// Two seconds for the closing itself plus DisconnectAll's bound of five, plus slack for a
// loaded machine.
constexpr int kClosingLimitMs = 2000 + 5000 + 3000;

// Resident memory of a process in KiB, 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class ClosingE2e : public ::testing::Test {
 protected:
  std::string Wave(const std::string& name, const Bytes& samples) {
    const std::string path = box_.KalvoHome() + name;
    test::line::WriteWave(path, samples);
    return path;
  }

  void Start(int mode, const std::vector<std::string>& more,
             const std::vector<std::string>& options = {}) {
    std::vector<std::string> lines = {Dword("NumberOfMSN", 1), Dword("Language", 1),
                                      Dword("AnsweringMachine", mode),
                                      MonitoredMsn(1, "4711", "Office")};
    lines.insert(lines.end(), more.begin(), more.end());
    ASSERT_TRUE(line_.Start(options)) << line_.Output();
    box_.WriteSettings(Store(lines));
    ASSERT_TRUE(kalvo_.Start()) << kalvo_.Output();
    ASSERT_TRUE(line_.WaitForEvent("listen appl=")) << line_.Events() << kalvo_.Output();
  }

  // SIGTERM now; the exit code once it has ended (-2 when it had not within the limit, and
  // it is then killed). The memory is watched meanwhile.
  // A lost exchange is told once: the driver's failed fetch and the watchdog's retry line.
  void ExpectOneLossReported() {
    const std::string log = box_.ErrorLog();
    EXPECT_LE(Count(log, "Info = 1108"), 1) << log;
    EXPECT_EQ(Count(log, "line lost"), 1) << log;
    EXPECT_LE(Count(log, "\n"), 2) << log;
  }

  int Terminate() {
    const pid_t pid = kalvo_.Pid();
    const long before = ResidentKiB(pid);
    ::kill(pid, SIGTERM);
    long most = before;
    const bool ended = WaitFor(
        [&] {
          most = std::max(most, ResidentKiB(pid));
          return !kalvo_.Running();
        },
        kClosingLimitMs, 5);
    grownKiB_ = most - before;
    return ended ? kalvo_.Wait(0) : -2;
  }

  int BlocksSent() const { return Count(line_.Trace(), "-> DATA_B3_REQ"); }
  int Confirmations() const { return Count(line_.Trace(), "<- DATA_B3_CONF"); }

  std::string Diagnostics() const {
    return "\n--- events\n" + line_.Events() + "\n--- journal\n" + box_.Journal() +
           "\n--- error log\n" + box_.ErrorLog() + "\n--- kalvo32\n" + kalvo_.Output();
  }

  Sandbox box_;
  Exchange line_{box_};
  Program kalvo_{box_};
  long grownKiB_ = 0;
};

// A moment of a run at which the program is told to end.
struct Moment {
  const char* name;
  int mode;
  int timeToAnswer;
  std::vector<std::string> options;  // of the exchange
  int afterMs;                       // after the condition held
  enum What { Ringing, BlocksSent, LastConfirmation, Recording } what;
  int blocks = 3;  // BlocksSent: this many DATA_B3_REQ seen
  // Lengths of the announcement, the beep and the closing announcement in samples.
  std::size_t announcement = 8000 * 20, beep = 800, absage = 8000 * 20;
  int maxAnswerTime = 60;
};

class ClosingAt : public ClosingE2e, public ::testing::WithParamInterface<Moment> {};

TEST_P(ClosingAt, EndsInTimeWithTheCallClearedAndTheFilesWhole) {
  const Moment& m = GetParam();
  const Bytes spoken = Speech(8000 * 30, 2);
  test::line::WriteWave(box_.Root() + "caller.wav", spoken);
  const std::string wave = Wave("answer.wav", Speech(m.announcement, 1));
  Start(m.mode,
        {Dword("TimeToAnswer", m.timeToAnswer), Dword("MaxAnswerTime", m.maxAnswerTime),
         Text("Beep", Wave("beep.wav", Speech(m.beep, 3))),
         Text("Absage", Wave("absage.wav", Speech(m.absage, 4))), Text("MSN1AnswerWave", wave),
         Text("MSN1AnsageWave", wave)},
        m.options);
  ASSERT_EQ(line_.Command("call called=4711 calling=0301234 audio=" + box_.Root() + "caller.wav"),
            "ok call 1");
  switch (m.what) {
    case Moment::Ringing:
      ASSERT_TRUE(line_.WaitForEvent("alert id=1")) << Diagnostics();
      break;
    case Moment::BlocksSent:
      ASSERT_TRUE(WaitFor([&] { return BlocksSent() >= m.blocks; }, 40000, 1)) << Diagnostics();
      break;
    case Moment::LastConfirmation:
      ASSERT_TRUE(WaitFor([&] { return Confirmations() >= 1; }, kWaitMs, 1)) << Diagnostics();
      break;
    case Moment::Recording:
      ASSERT_TRUE(WaitFor([&] { return !MessageFiles(box_.KalvoHome()).empty(); }, 40000, 1))
          << Diagnostics();
      break;
  }
  SleepMs(m.afterMs);
  EXPECT_EQ(Terminate(), 0) << Diagnostics();
  EXPECT_LT(grownKiB_, 64 * 1024) << "memory grew while closing";

  // Cleared at the exchange (by the program or, ringing, when it stopped listening).
  EXPECT_TRUE(line_.WaitForEvent("call-end id=1", 1, 5000)) << Diagnostics();
  // The settings were saved on the way out.
  EXPECT_NE(box_.Settings().find("AnsweringMachine"), std::string::npos);
  // A journal line is whole, and a message file has the header of what it holds.
  for (const std::string& l : Lines(box_.Journal()))
    if (l.find("0301234") != std::string::npos) EXPECT_EQ(Count(l, "\t"), 4) << l;
  for (const std::string& name : MessageFiles(box_.KalvoHome())) {
    const Bytes file = ReadBytes(box_.KalvoHome() + name);
    ASSERT_GE(file.size(), 44u) << name;
    EXPECT_EQ(test::line::Le32(file, 40), file.size() - 44) << name;
    EXPECT_NE(box_.Journal().find(name), std::string::npos) << "journalled with its message";
  }
  EXPECT_EQ(Count(box_.ErrorLog(), "\n"), 0) << box_.ErrorLog();
}

// A row with the common lengths: a long announcement, or one block before the pause.
Moment Row(const char* name, int mode, int timeToAnswer, Moment::What what, int afterMs = 0) {
  Moment m{name, mode, timeToAnswer, {}, afterMs, what};
  if (what == Moment::LastConfirmation) m.announcement = 2048;  // one block, then the pause
  return m;
}
Moment BeepRow() {
  Moment m = Row("Mode2Beep", 2, 0, Moment::BlocksSent);
  m.announcement = 2048;
  m.beep = 8000 * 20;
  return m;
}
Moment AbsageRow() {
  Moment m = Row("Mode2ClosingAnnouncement", 2, 0, Moment::BlocksSent);
  m.announcement = 2048;
  m.maxAnswerTime = 1;
  m.blocks = 4;  // announcement, beep, then the closing announcement's second block
  return m;
}
Moment SlowRow() {
  Moment m = Row("Mode2AnnouncingSlowConfirmation", 2, 0, Moment::BlocksSent);
  m.options = {"--data-conf-delay", "700"};
  return m;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Moments, ClosingAt, ::testing::Values(
    Row("Mode1Ringing",                 1, 5, Moment::Ringing),
    Row("Mode1Announcing",              1, 0, Moment::BlocksSent),
    Row("Mode1PauseAfterLastBlock0ms",  1, 0, Moment::LastConfirmation, 0),
    Row("Mode1PauseAfterLastBlock30ms", 1, 0, Moment::LastConfirmation, 30),
    Row("Mode1PauseAfterLastBlock60ms", 1, 0, Moment::LastConfirmation, 60),
    Row("Mode1PauseAfterLastBlock90ms", 1, 0, Moment::LastConfirmation, 90),
    Row("Mode2Ringing",                 2, 5, Moment::Ringing),
    Row("Mode2Announcing",              2, 0, Moment::BlocksSent),
    Row("Mode2PauseAfterLastBlock50ms", 2, 0, Moment::LastConfirmation, 50),
    BeepRow(),
    Row("Mode2Recording",               2, 0, Moment::Recording, 1000),
    AbsageRow(),
    SlowRow()),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The exchange goes away in the middle of an announcement: the run ends at once, the call
// is listed and journalled, the log tells of the loss once (the driver's failed fetch and the
// watchdog's "line lost", nothing per tick), and the program still ends on SIGTERM.
TEST_F(ClosingE2e, ExchangeGoneDuringTheAnnouncementEndsTheRun) {
  const std::string wave = Wave("answer.wav", Speech(8000 * 60, 1));
  Start(1, {Dword("TimeToAnswer", 0), Text("MSN1AnsageWave", wave)});
  ASSERT_EQ(line_.Command("call called=4711 calling=0301234"), "ok call 1");
  ASSERT_TRUE(WaitFor([&] { return BlocksSent() >= 3; }, kWaitMs, 1)) << Diagnostics();
  EXPECT_EQ(line_.Stop(), 0);
  ASSERT_TRUE(kalvo_.WaitForJournal("0301234")) << Diagnostics();
  SleepMs(500);  // long enough for a run that keeps trying to fill the log
  ExpectOneLossReported();
  EXPECT_EQ(Terminate(), 0) << Diagnostics();
}

TEST_F(ClosingE2e, ExchangeGoneDuringTheRecordingKeepsTheMessage) {
  const Bytes spoken = Speech(8000 * 30, 2);
  test::line::WriteWave(box_.Root() + "caller.wav", spoken);
  Start(2, {Dword("TimeToAnswer", 0), Dword("MaxAnswerTime", 60),
            Text("Beep", Wave("beep.wav", Speech(800, 3))),
            Text("MSN1AnswerWave", Wave("answer.wav", Speech(2048, 1)))});
  ASSERT_EQ(line_.Command("call called=4711 calling=0301234 audio=" + box_.Root() + "caller.wav"),
            "ok call 1");
  ASSERT_TRUE(WaitFor([&] { return !MessageFiles(box_.KalvoHome()).empty(); }, 40000, 5))
      << Diagnostics();
  SleepMs(1000);
  EXPECT_EQ(line_.Stop(), 0);
  ASSERT_TRUE(kalvo_.WaitForJournal("0301234")) << Diagnostics();
  const std::vector<std::string> messages = MessageFiles(box_.KalvoHome());
  ASSERT_EQ(messages.size(), 1u);
  const Bytes file = ReadBytes(box_.KalvoHome() + messages[0]);
  ASSERT_GE(file.size(), 44u + 2048u);
  EXPECT_EQ(test::line::Le32(file, 40), file.size() - 44);
  EXPECT_NE(box_.Journal().find(messages[0]), std::string::npos);
  ExpectOneLossReported();
  EXPECT_EQ(Terminate(), 0) << Diagnostics();
}

}  // namespace
}  // namespace kalvo::e2e
