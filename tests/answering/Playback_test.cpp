// Message playback logic (volume set and restored whichever way playback ends) and the
// announcement file check of the settings pages.
#include "answering/Playback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "answering/Wave.h"
#include "base/Language.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "tests/answering/PlaybackTestSupport.h"
#include "tests/answering/WaveTestSupport.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using test::FakePlaybackOutput;

// The expected channel values are the percent times 655.35 with the fraction dropped, e.g. 25
// gives 16383.75, so 16383; the same 16-bit value must fill both halves of the 32-bit volume,
// 0x3FFF3FFF for 25.
TEST(PlaybackVolume, PercentTimes655Point35OnBothChannels) {
  const struct {
    int percent;
    std::uint32_t channel;
  } cases[] = {
      {100, 65535}, {25, 16383}, {50, 32767},
      {1, 655},     {0, 0},      {-5, 0},  // out-of-range settings are held to 0..100
      {250, 65535},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlaybackVolume(c.percent), c.channel | c.channel << 16) << c.percent;
}

// How a playback ends: the message played to its end, the user closed the dialog, or the
// output could not even be opened (no sound device, missing file).
enum class Ending { EndOfMessage, Closed, NoDevice, PlayFailed };

// Runs all twelve pairs of three percents and four endings. The fake output starts at 0x12345678,
// and that is the value End must put back.
TEST(PlaybackSession, VolumeIsSetWhilePlayingAndRestoredHoweverItEnds) {
  test::FakeServices services;
  const Ending endings[] = {Ending::EndOfMessage, Ending::Closed, Ending::NoDevice,
                            Ending::PlayFailed};
  for (int percent : {100, 25, 0}) {
    for (Ending ending : endings) {
      FakePlaybackOutput out;
      // Only the open result and the play result differ between endings; EndOfMessage and Closed
      // differ only in whether the test calls Finish.
      out.openResult = ending != Ending::NoDevice;
      out.playResult = ending != Ending::PlayFailed;
      bool ended = false;
      {
        PlaybackSession session(out, percent);
        session.Start("/x/msg.wav", [&] { ended = true; });
        EXPECT_EQ(out.volume, PlaybackVolume(percent)) << percent;
        // The session counts as playing only when both Open and Play succeeded.
        EXPECT_EQ(session.playing(), ending == Ending::EndOfMessage || ending == Ending::Closed);
        // A player that could not start is closed at once; the dialog stays, silent.
        EXPECT_EQ(out.isOpen, session.playing());
        // Finish runs the callback that Play stored, which stands in for the output reaching the
        // end of the message.
        if (ending == Ending::EndOfMessage) out.Finish();
        if (ending != Ending::EndOfMessage) {
          EXPECT_FALSE(ended);
        }
        session.End();  // the dialog closes
        EXPECT_EQ(out.volume, 0x12345678u);
        EXPECT_FALSE(out.isOpen);
      }  // and a second End (the destructor) changes nothing
      // Exactly two volumes are set: the playback volume and the restored one. A third would mean
      // the destructor's End touched the volume again. For NoDevice this also shows the volume is
      // set before Open is tried.
      EXPECT_EQ(out.volumes.size(), 2u);
      EXPECT_EQ(ended, ending == Ending::EndOfMessage);
    }
  }
}

// Both '/' and '\\' count as separators, so one function serves either path style; a trailing
// separator leaves an empty name.
TEST(ShowFileName, ShowsThePartAfterTheLastSeparator) {
  const struct {
    const char* path;
    const char* shown;
  } cases[] = {
      {"/home/k/050600203838.wav", "050600203838.wav"},
      {"C:\\KALVO\\ansage.wav", "ansage.wav"},
      {"ansage.wav", "ansage.wav"},
      {"/dir/", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Starting from "unset" shows the callback really ran in the cases that expect an empty name.
    std::string shown = "unset";
    ShowFileName([&](std::string_view s) { shown = s; }, c.path);
    EXPECT_EQ(shown, c.shown) << c.path;
  }
}

// The program directory is a fresh temporary directory, so the error log checked below starts
// empty. Language module 1 comes from the source tree's resources, or from "." when
// KALVO_SOURCE_DIR is unset, and supplies the box caption and text the test expects.
class WaveCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramDirectory(dir_.path());
    const char* source = std::getenv("KALVO_SOURCE_DIR");
    SetLanguageDirectory(std::string(source ? source : ".") + "/resources/lang/");
    std::string failure;
    ASSERT_TRUE(LoadLanguageModule(1, &failure)) << failure;
  }
  void TearDown() override { FreeLanguageModule(); }

  std::string Put(const std::string& name, const test::WaveBytes& bytes) {
    test::WriteFile(dir_.file(name), std::string(bytes.begin(), bytes.end()));
    return dir_.file(name);
  }
  // Runs the check with a picker that chooses `chosen` (cancels when null).
  int Check(const char* chosen) {
    return PickAndCheckWave(
        [&](std::string& p) {
          seenByPicker_ = p;
          if (!chosen) return false;
          p = chosen;
          return true;
        },
        [&](std::string_view s) { control_ = s; }, path_);
  }

  test::FakeServices services_;
  test::TempDir dir_;
  // The path buffer and the shown text both start as "old.wav", so a test can tell whether the
  // check changed either of them.
  char path_[260] = "old.wav";
  std::string control_ = "old.wav";
  std::string seenByPicker_;
};

TEST_F(WaveCheckTest, AcceptableFileIsKeptAndItsNameShown) {
  // A 22050 Hz 16-bit stereo PCM file is accepted, so neither the rate nor the channel count is
  // held against it.
  const std::string good = Put("gruss.wav", test::PcmWave(22050, 16, 2, test::WaveBytes(400, 0)));
  EXPECT_EQ(Check(good.c_str()), 1);
  EXPECT_EQ(seenByPicker_, "old.wav");  // the picker starts at the current file
  EXPECT_STREQ(path_, good.c_str());
  EXPECT_EQ(control_, "gruss.wav");
  EXPECT_TRUE(services_.desktop.boxes.empty());
}

TEST_F(WaveCheckTest, CancelledPickChangesNothing) {
  EXPECT_EQ(Check(nullptr), 0);
  EXPECT_STREQ(path_, "old.wav");
  EXPECT_EQ(control_, "old.wav");
  EXPECT_TRUE(services_.desktop.boxes.empty());
}

// A rejected file still returns 1 because a file was picked, yet both the path and the field are
// emptied.
TEST_F(WaveCheckTest, UnsendableFilesEmptyTheFieldAndShowTheWaveCheckBox) {
  using test::Chunk;
  using test::FmtBody;
  using test::Riff;
  const struct {
    const char* what;
    test::WaveBytes file;
    const char* logText;
  } cases[] = {
      {"ADPCM",
       Riff({Chunk("fmt ", FmtBody(2, 1, 8000, 256, 4)), Chunk("data", test::WaveBytes(8, 0))}),
       "not a PCM file"},
      {"no data", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 1, 8))}), "no WAVE data"},
      {"not a WAV file", test::WaveBytes{'M', 'T', 'h', 'd'}, "not a wave file"},
  };
  for (const auto& c : cases) {
    // Resets the path, the field and the boxes, so each case sees one box of its own.
    CopyText(path_, "old.wav");
    control_ = "old.wav";
    services_.desktop.boxes.clear();
    const std::string file = Put("bad.wav", c.file);
    EXPECT_EQ(Check(file.c_str()), 1) << c.what;
    EXPECT_STREQ(path_, "") << c.what;
    EXPECT_EQ(control_, "") << c.what;
    ASSERT_EQ(services_.desktop.boxes.size(), 1u) << c.what;
    const auto& box = services_.desktop.boxes[0];
    EXPECT_EQ(box.caption, "ISDN Wave Check");
    EXPECT_EQ(box.icon, BoxIcon::Stop);
    EXPECT_EQ(box.text,
              "The file " + file +
                  " cannot be sent as an announcement (only PCM WAV files, 8 or 16 bits).");
    // The error log must name this case's particular reason.
    EXPECT_NE(test::ReadFile(Paths().ErrorLogPath).find(c.logText), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace kalvo
