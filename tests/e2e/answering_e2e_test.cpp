// The answering machine in the real kalvo32, on the real libcapi20, against kalvo-line:
// what the caller hears (the exchange's recording of what it was sent), the message file
// the caller's speech ends up in, the journal, in every mode and with the caller hanging up
// at each stage.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/answering/LineAudio.h"
#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

using test::line::Bytes;
using test::line::Concat;
using test::line::Line;
using test::line::MessageFiles;
using test::line::ReadBytes;
using test::line::Recorded;
using test::line::Speech;
using test::line::StartsWith;

// One line of the journal holding `text`, "" when none.
std::string JournalLine(const Sandbox& box, const std::string& text) {
  for (const std::string& line : Lines(box.Journal()))
    if (line.find(text) != std::string::npos) return line;
  return "";
}

// A message file: a valid 8-bit 8000 Hz mono WAV file whose samples are the A-law round
// trip of a stretch of what the caller said, taken without a gap. Returns its data size.
std::size_t CheckMessage(const std::string& path, const Bytes& spoken) {
  const Bytes file = ReadBytes(path);
  EXPECT_GE(file.size(), 44u) << path;
  if (file.size() < 44) return 0;
  const std::uint32_t dataSize = test::line::Le32(file, 40);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(test::line::Le32(file, 4), dataSize + 36);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(test::line::Le32(file, 24), 8000u);
  EXPECT_EQ(dataSize, file.size() - 44) << "data size equals the bytes received";
  const Bytes samples(file.begin() + 44, file.end());
  const Bytes expected = Recorded(Line(spoken));
  const Bytes head(samples.begin(), samples.begin() + std::min<std::size_t>(64, samples.size()));
  const long at = test::line::Find(expected, head);
  EXPECT_GE(at, 0) << "the message does not come from what the caller said";
  if (at >= 0) {
    EXPECT_TRUE(StartsWith(Bytes(expected.begin() + at, expected.end()), samples))
        << "the message is not the caller's speech without gaps";
  }
  return samples.size();
}

// Milliseconds of the first event line of the exchange holding `text`, -1 when none.
long long EventMs(const Exchange& line, const std::string& text) {
  for (const std::string& l : Lines(line.Events()))
    if (l.find(text) != std::string::npos) return std::atoll(l.c_str());
  return -1;
}

class AnsweringE2e : public ::testing::Test {
 protected:
  // Announcements of the test, made as 8-bit 8000 Hz files in the program's directory.
  std::string Wave(const std::string& name, const Bytes& samples) {
    const std::string path = box_.KalvoHome() + name;
    test::line::WriteWave(path, samples);
    return path;
  }

  // Settings: MSN 4711 (and 4712 for callers without number), English, the given mode and
  // further values; starts the exchange with `options` and the program.
  void Start(int mode, const std::vector<std::string>& more,
             const std::vector<std::string>& options = {}) {
    std::vector<std::string> lines = {
        Dword("NumberOfMSN", 2), Dword("Language", 1), Dword("AnsweringMachine", mode),
        MonitoredMsn(1, "4711", "Office"), MonitoredMsn(2, "4712", "Private")};
    lines.insert(lines.end(), more.begin(), more.end());
    ASSERT_TRUE(line_.Start(options)) << line_.Output();
    box_.WriteSettings(Store(lines));
    ASSERT_TRUE(kalvo_.Start()) << kalvo_.Output();
    ASSERT_TRUE(line_.WaitForEvent("listen appl=")) << line_.Events() << kalvo_.Output();
  }

  // Blocks the program has sent so far (DATA_B3_REQ at the exchange).
  int BlocksSent() const { return Count(line_.Trace(), "-> DATA_B3_REQ"); }

  bool CallEnded(int id, int timeoutMs = 40000) {
    return line_.WaitForEvent("call-end id=" + std::to_string(id), 1, timeoutMs);
  }

  std::string Diagnostics() const {
    return "\n--- events\n" + line_.Events() + "\n--- journal\n" + box_.Journal() +
           "\n--- error log\n" + box_.ErrorLog() + "\n--- kalvo32\n" + kalvo_.Output();
  }

  Sandbox box_;
  Exchange line_{box_};
  Program kalvo_{box_};
};

TEST_F(AnsweringE2e, Mode2AnnouncementBeepMessageAndClosingAnnouncementAfterMaxAnswerTime) {
  const Bytes announcement = Speech(12000, 1), beep = Speech(2000, 2), absage = Speech(5000, 3);
  const Bytes spoken = Speech(8000 * 12, 4);  // the caller speaks for 12 s
  test::line::WriteWave(box_.Root() + "caller.wav", spoken);
  Start(2, {Dword("TimeToAnswer", 0), Dword("MaxAnswerTime", 2),
            Text("Beep", Wave("beep.wav", beep)), Text("Absage", Wave("absage.wav", absage)),
            Text("MSN1AnswerWave", Wave("answer.wav", announcement))});

  EXPECT_EQ(line_.Command("call called=4711 calling=0301234 audio=" + box_.Root() + "caller.wav"),
            "ok call 1");
  ASSERT_TRUE(CallEnded(1)) << Diagnostics();

  // Accepted as speech, then the announcement, the beep and the closing announcement were
  // heard byte for byte, and the program cleared the call itself after MaxAnswerTime.
  EXPECT_EQ(line_.EventLines("connect-resp id=1").size(), 1u);
  EXPECT_NE(line_.Events().find("reject=0"), std::string::npos);
  EXPECT_TRUE(ReadBytes(line_.LineBytesPath(1)) ==
              Concat({Line(announcement), Line(beep), Line(absage)}))
      << "heard " << ReadBytes(line_.LineBytesPath(1)).size() << " bytes" << Diagnostics();
  EXPECT_EQ(line_.EventLines("callee-cleared id=1").size(), 1u) << Diagnostics();
  EXPECT_TRUE(line_.EventLines("caller-hangup id=1").empty());

  // The caller's speech in a message file ddmmyyhhmmss.wav, named by the journal line.
  ASSERT_TRUE(kalvo_.WaitForJournal("0301234")) << Diagnostics();
  const std::vector<std::string> messages = MessageFiles(box_.KalvoHome());
  ASSERT_EQ(messages.size(), 1u) << Diagnostics();
  EXPECT_NE(JournalLine(box_, "0301234").find("\t" + messages[0]), std::string::npos)
      << JournalLine(box_, "0301234");
  const std::size_t recorded = CheckMessage(box_.KalvoHome() + messages[0], spoken);
  // MaxAnswerTime 2 counts whole seconds from the start: between 1 and 3 s of speech.
  EXPECT_GE(recorded, 8000u * 1 - 2048);
  EXPECT_LE(recorded, 8000u * 3 + 2048);
  EXPECT_EQ(box_.ErrorLog().find("SPEECHDATA"), std::string::npos) << box_.ErrorLog();
  EXPECT_EQ(box_.ErrorLog().find("READWAVE"), std::string::npos) << box_.ErrorLog();
  EXPECT_EQ(kalvo_.Stop(), 0);
}

TEST_F(AnsweringE2e, CallerHangingUpDuringTheAnnouncementTheBeepAndTheRecording) {
  // Confirmations come half a second late, so that every stage lasts long enough to hang
  // up in: the announcement takes three rounds of the ring, the beep four.
  const Bytes announcement = Speech(20 * 2048, 5), beep = Speech(28 * 2048, 6),
              absage = Speech(3000, 7);
  const Bytes spoken = Speech(8000 * 30, 8);
  test::line::WriteWave(box_.Root() + "caller.wav", spoken);
  Start(2,
        {Dword("TimeToAnswer", 0), Dword("MaxAnswerTime", 60), Text("Beep", Wave("beep.wav", beep)),
         Text("Absage", Wave("absage.wav", absage)),
         Text("MSN1AnswerWave", Wave("answer.wav", announcement))},
        {"--data-conf-delay", "500"});
  const std::string audio = " audio=" + box_.Root() + "caller.wav";

  // 1: during the announcement, once its first block has arrived.
  EXPECT_EQ(line_.Command("call called=4711 calling=0301111" + audio), "ok call 1");
  ASSERT_TRUE(WaitFor([&] { return BlocksSent() >= 1; })) << Diagnostics();
  EXPECT_EQ(line_.Command("hangup 1"), "ok");
  ASSERT_TRUE(CallEnded(1)) << Diagnostics();
  ASSERT_TRUE(kalvo_.WaitForJournal("0301111")) << Diagnostics();
  EXPECT_TRUE(MessageFiles(box_.KalvoHome()).empty());
  EXPECT_EQ(JournalLine(box_, "0301111").find(".wav"), std::string::npos)
      << "no message file: " << JournalLine(box_, "0301111");
  const Bytes heard1 = ReadBytes(line_.LineBytesPath(1));
  EXPECT_LT(heard1.size(), announcement.size());
  EXPECT_TRUE(StartsWith(Line(announcement), heard1));

  // 2: during the beep: the row and the journal name a message file that was never made.
  const int before2 = BlocksSent();
  EXPECT_EQ(line_.Command("call called=4711 calling=0302222" + audio), "ok call 2");
  ASSERT_TRUE(WaitFor([&] { return BlocksSent() >= before2 + 21; })) << Diagnostics();
  EXPECT_EQ(line_.Command("hangup 2"), "ok");
  ASSERT_TRUE(CallEnded(2)) << Diagnostics();
  ASSERT_TRUE(kalvo_.WaitForJournal("0302222")) << Diagnostics();
  const std::string line2 = JournalLine(box_, "0302222");
  std::smatch named;
  EXPECT_TRUE(std::regex_search(line2, named, std::regex("[0-9]{12}\\.wav"))) << line2;
  EXPECT_TRUE(MessageFiles(box_.KalvoHome()).empty());
  const Bytes heard2 = ReadBytes(line_.LineBytesPath(2));
  EXPECT_TRUE(StartsWith(heard2, Line(announcement)));
  EXPECT_TRUE(StartsWith(Concat({Line(announcement), Line(beep)}), heard2));
  EXPECT_LT(heard2.size(), announcement.size() + beep.size());

  // 3: during the recording, a second after the message file appeared: a valid WAV file
  // with what was received, named by the journal, and no closing announcement.
  EXPECT_EQ(line_.Command("call called=4711 calling=0303333" + audio), "ok call 3");
  ASSERT_TRUE(WaitFor([&] { return !MessageFiles(box_.KalvoHome()).empty(); }, 40000))
      << Diagnostics();
  const auto recordingSeen = std::chrono::steady_clock::now();
  WaitFor(
      [&] { return std::chrono::steady_clock::now() - recordingSeen > std::chrono::seconds(1); },
      5000, 50);
  EXPECT_EQ(line_.Command("hangup 3"), "ok");
  ASSERT_TRUE(CallEnded(3)) << Diagnostics();
  ASSERT_TRUE(kalvo_.WaitForJournal("0303333")) << Diagnostics();
  const std::vector<std::string> messages = MessageFiles(box_.KalvoHome());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(JournalLine(box_, "0303333").find("\t" + messages[0]), std::string::npos);
  EXPECT_GT(CheckMessage(box_.KalvoHome() + messages[0], spoken), 0u);
  EXPECT_TRUE(ReadBytes(line_.LineBytesPath(3)) == Concat({Line(announcement), Line(beep)}));
  for (int id : {1, 2, 3})
    EXPECT_TRUE(line_.EventLines("callee-cleared id=" + std::to_string(id)).empty());
  EXPECT_EQ(kalvo_.Stop(), 0);
}

TEST_F(AnsweringE2e, Mode1PlaysTheAnnouncementOnly) {
  const Bytes info = Speech(10000, 9);
  Start(1, {Dword("TimeToAnswer", 1), Text("MSN1AnsageWave", Wave("info.wav", info)),
            Text("MSN1AnswerWave", Wave("answer.wav", Speech(3000, 10)))});
  EXPECT_EQ(line_.Command("call called=4711 calling=0304444"), "ok call 1");
  ASSERT_TRUE(CallEnded(1)) << Diagnostics();
  // Accepted TimeToAnswer (1 s) after it rang.
  const long long delay = EventMs(line_, "connect-resp id=1") - EventMs(line_, "call id=1");
  EXPECT_GE(delay, 1000) << Diagnostics();
  EXPECT_LT(delay, 8000) << Diagnostics();
  EXPECT_TRUE(ReadBytes(line_.LineBytesPath(1)) == Line(info)) << Diagnostics();
  EXPECT_EQ(line_.EventLines("callee-cleared id=1").size(), 1u);
  ASSERT_TRUE(kalvo_.WaitForJournal("0304444")) << Diagnostics();
  EXPECT_EQ(JournalLine(box_, "0304444").find(".wav"), std::string::npos);
  EXPECT_TRUE(MessageFiles(box_.KalvoHome()).empty());
  EXPECT_EQ(kalvo_.Stop(), 0);
}

TEST_F(AnsweringE2e, Mode0IgnoresAndTheNoNumberAnnouncementStillPlays) {
  const Bytes noNumber = Speech(6000, 11);
  Start(0, {Dword("TimeToAnswer", 30), Dword("MSN2OnlyNumbers", 1),
            Text("MSN2NoNumAnsageWave", Wave("nonum.wav", noNumber)),
            Text("MSN1AnswerWave", Wave("answer.wav", Speech(3000, 12)))});

  // With the machine off a call is ignored at once (not after TimeToAnswer), then listed
  // and journalled; it goes on ringing for other devices.
  EXPECT_EQ(line_.Command("call called=4711 calling=0305555"), "ok call 1");
  ASSERT_TRUE(line_.WaitForEvent("connect-resp id=1", 1, 10000)) << Diagnostics();
  EXPECT_NE(line_.EventLines("connect-resp id=1")[0].find("reject=1"), std::string::npos);
  EXPECT_TRUE(kalvo_.WaitForJournal("0305555", 10000)) << Diagnostics();
  EXPECT_EQ(line_.Command("hangup 1"), "ok");
  ASSERT_TRUE(CallEnded(1)) << Diagnostics();

  // A caller without number to an MSN that takes only numbers hears its announcement.
  EXPECT_EQ(line_.Command("call called=4712 calling=none"), "ok call 2");
  ASSERT_TRUE(CallEnded(2)) << Diagnostics();
  EXPECT_TRUE(ReadBytes(line_.LineBytesPath(2)) == Line(noNumber)) << Diagnostics();
  EXPECT_EQ(line_.EventLines("callee-cleared id=2").size(), 1u);
  // Two title lines, then one line per call.
  ASSERT_TRUE(WaitFor([&] { return Lines(box_.Journal()).size() >= 4; })) << Diagnostics();
  const std::string line2 = Lines(box_.Journal()).back();
  EXPECT_EQ(line2.find("0305555"), std::string::npos) << line2;
  EXPECT_EQ(line2.find(".wav"), std::string::npos) << line2;
  EXPECT_TRUE(MessageFiles(box_.KalvoHome()).empty());
  EXPECT_EQ(kalvo_.Stop(), 0);
}

}  // namespace
}  // namespace kalvo::e2e
