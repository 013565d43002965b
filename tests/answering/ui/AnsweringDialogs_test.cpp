// The answering machine's windows, headless: the playback dialog (texts, volume restored
// however it closes, closing by itself at the end of the message, no sound device) and the
// announcement dialog as the logic drives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cstdlib>

#include "answering/AnsweringMachine.h"
#include "answering/ui/AnnouncementDialog.h"
#include "answering/ui/AnsweringUi.h"
#include "answering/ui/PlaybackDialog.h"
#include "base/Language.h"
#include "platform/Paths.h"
#include "settings/Settings.h"
#include "tests/answering/PlaybackTestSupport.h"
#include "tests/answering/WaveTestSupport.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using test::FakePlaybackOutput;

class DialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::TestApplication(); }
  void SetUp() override {
    const char* source = std::getenv("KALVO_SOURCE_DIR");
    SetLanguageDirectory(std::string(source ? source : ".") + "/resources/lang/");
    std::string failure;
    ASSERT_TRUE(LoadLanguageModule(1, &failure)) << failure;
    SetProgramDirectory(dir_.path());
  }
  void TearDown() override { FreeLanguageModule(); }

  template <typename T>
  static T* Child(QWidget* w, const char* name) {
    T* found = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  test::TempDir dir_;
};

enum class CloseBy { CancelButton, CloseRequest, Escape, EndOfMessage };

TEST_F(DialogsTest, PlaybackDialogShowsTheMessageAndRestoresTheVolumeHoweverItCloses) {
  const struct {
    CloseBy how;
    int percent;
  } cases[] = {
      {CloseBy::CancelButton, 100},
      {CloseBy::CloseRequest, 25},
      {CloseBy::Escape, 0},
      {CloseBy::EndOfMessage, 25},
  };
  for (const auto& c : cases) {
    FakePlaybackOutput out;
    PlaybackDialog dialog(out, dir_.path() + "050600203838.wav", "Meier, Hans", c.percent);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Play message"));
    EXPECT_EQ(Child<QLabel>(&dialog, "label1021")->text(), QStringLiteral("Message"));
    EXPECT_EQ(Child<QLabel>(&dialog, "label1022")->text(), QStringLiteral("Caller"));
    EXPECT_EQ(Child<QLineEdit>(&dialog, "field1020")->text(), QStringLiteral("050600203838.wav"));
    EXPECT_EQ(Child<QLineEdit>(&dialog, "field1023")->text(), QStringLiteral("Meier, Hans"));
    ASSERT_EQ(out.opened.size(), 1u);
    EXPECT_EQ(out.opened[0], dir_.path() + "050600203838.wav");
    EXPECT_TRUE(out.playing);
    EXPECT_EQ(out.volume, PlaybackVolume(c.percent));

    switch (c.how) {
      case CloseBy::CancelButton:
        Child<QPushButton>(&dialog, "button2")->click();
        break;
      case CloseBy::CloseRequest:
        dialog.close();
        break;
      case CloseBy::Escape:
        QTest::keyClick(&dialog, Qt::Key_Escape);
        break;
      case CloseBy::EndOfMessage:
        out.Finish();
        break;
    }
    // The end of the message is handled as an event of its own.
    for (int i = 0; i < 100 && dialog.isVisible(); ++i) QTest::qWait(10);
    EXPECT_FALSE(dialog.isVisible()) << int(c.how);
    EXPECT_EQ(dialog.result(),
              c.how == CloseBy::EndOfMessage ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_FALSE(out.isOpen);
    EXPECT_EQ(out.volume, 0x12345678u) << int(c.how);
  }
}

TEST_F(DialogsTest, PlaybackDialogPausesResumesAndMovesThePosition) {
  FakePlaybackOutput out;
  // 83.5 s of 8-bit 8000 Hz mono: the header gives the length while the output has none.
  const std::string file = dir_.path() + "050600203838.wav";
  std::string wave = "RIFF....WAVEfmt ";
  const unsigned char fmt[] = {16, 0, 0,    0,    1, 0, 1, 0, 0x40, 0x1F,
                               0,  0, 0x40, 0x1F, 0, 0, 1, 0, 8,    0};
  wave.append(reinterpret_cast<const char*>(fmt), sizeof fmt);
  const std::uint32_t bytes = 8000 * 835 / 10;
  wave += "data";
  for (int i = 0; i < 4; ++i) wave += char(bytes >> (8 * i) & 0xFF);
  test::WriteFile(file, wave);
  PlaybackDialog dialog(out, file, "Meier, Hans", 40);
  dialog.show();
  auto* pause = Child<QPushButton>(&dialog, "buttonPause");
  auto* slider = Child<QSlider>(&dialog, "sliderPosition");
  ASSERT_TRUE(pause && slider);
  EXPECT_EQ(pause->text(), QStringLiteral("Pause"));
  EXPECT_EQ(dialog.positionText(), QStringLiteral("0:00 / 1:23"));
  EXPECT_EQ(slider->maximum(), 83500);

  pause->click();
  EXPECT_TRUE(out.paused);
  EXPECT_EQ(pause->text(), QStringLiteral("Resume"));
  EXPECT_EQ(out.volume, PlaybackVolume(40)) << "the volume stays set while paused";
  // The output's own length wins once it knows it; the position follows it.
  out.duration = 90000;
  out.position = 61000;
  dialog.UpdatePosition();
  EXPECT_EQ(dialog.positionText(), QStringLiteral("1:01 / 1:30"));
  EXPECT_EQ(slider->value(), 61000);
  // A click beside the handle moves the position by a page, also while paused.
  slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
  for (int i = 0; i < 100 && out.seeks.empty(); ++i) QTest::qWait(10);
  ASSERT_EQ(out.seeks.size(), 1u);
  EXPECT_EQ(out.seeks[0], 66000);
  EXPECT_TRUE(out.paused);
  pause->click();
  EXPECT_FALSE(out.paused);
  EXPECT_EQ(pause->text(), QStringLiteral("Pause"));
  // The texts of the dialog stay as they were.
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Play message"));
  EXPECT_EQ(Child<QLabel>(&dialog, "label1021")->text(), QStringLiteral("Message"));
  dialog.reject();
  EXPECT_EQ(out.volume, 0x12345678u);
}

TEST_F(DialogsTest, PlaybackDialogWithoutSoundStaysOpenSilentUntilClosed) {
  FakePlaybackOutput out;
  out.openResult = false;  // no sound device, or a message file that is missing
  PlaybackDialog dialog(out, "/nowhere/gone.wav", "", 50);
  dialog.show();
  QTest::qWait(20);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(out.playing);
  // Nothing to pause or move; the position reads 0:00 / 0:00.
  EXPECT_FALSE(Child<QPushButton>(&dialog, "buttonPause")->isEnabled());
  EXPECT_FALSE(Child<QSlider>(&dialog, "sliderPosition")->isEnabled());
  EXPECT_EQ(dialog.positionText(), QStringLiteral("0:00 / 0:00"));
  dialog.reject();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(out.volume, 0x12345678u);
}

TEST_F(DialogsTest, RealOutputOpensAndClosesCleanlyWithOrWithoutADevice) {
  // Whatever this machine has (a sound device or none, a media back end or none), the
  // dialog opens, and closes on request, and the message volume is back afterwards.
  const test::WaveBytes wave = test::PcmWave(8000, 8, 1, test::WaveBytes(16000, 128));
  test::WriteFile(dir_.file("m.wav"), std::string(wave.begin(), wave.end()));
  for (const std::string& file : {dir_.file("m.wav"), dir_.file("missing.wav")}) {
    QtPlaybackOutput out;
    const std::uint32_t before = out.Volume();
    {
      PlaybackDialog dialog(out, file, "caller", 25);
      dialog.show();
      EXPECT_EQ(out.Volume(), PlaybackVolume(25));
      QTest::qWait(50);
      dialog.reject();
      EXPECT_FALSE(dialog.isVisible());
    }
    EXPECT_EQ(out.Volume(), before);
  }
}

TEST_F(DialogsTest, AnnouncementDialogIsDrivenByTheLogicAndReportsCancel) {
  QWidget owner;
  owner.show();
  int cancelled = 0;
  std::unique_ptr<AnnouncementView> view = OpenAnnouncementView(&owner, [&] { ++cancelled; });
  auto* dialog = owner.findChild<AnnouncementDialog*>(QStringLiteral("dialog2100"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  view->SetTitle("Playing announcement");
  view->SetLabels("File:", "Sent (bytes):");
  view->SetFile(dir_.file("ansage.wav"));
  view->SetBytes("80000");
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Playing announcement"));
  EXPECT_EQ(Child<QLabel>(dialog, "label1803")->text(), QStringLiteral("File:"));
  EXPECT_EQ(Child<QLabel>(dialog, "label1804")->text(), QStringLiteral("Sent (bytes):"));
  EXPECT_EQ(dialog->fileText(), QString::fromStdString(dir_.file("ansage.wav")));
  EXPECT_EQ(dialog->bytesText(), QStringLiteral("80000"));

  // Cancel only asks the logic; the logic closes the dialog by letting go of it.
  Child<QPushButton>(dialog, "button2")->click();
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_EQ(cancelled, 2);
  EXPECT_TRUE(dialog->isVisible());
  view.reset();
  EXPECT_EQ(owner.findChild<AnnouncementDialog*>(QStringLiteral("dialog2100")), nullptr);
}

TEST_F(DialogsTest, AnnouncementHandleOutlivingItsOwnerIsHarmless) {
  auto owner = std::make_unique<QWidget>();
  std::unique_ptr<AnnouncementView> view = OpenAnnouncementView(owner.get(), [] {});
  owner.reset();  // the main window goes first at the end of the program
  view->SetBytes("2048");
  view.reset();
}

}  // namespace
}  // namespace kalvo
