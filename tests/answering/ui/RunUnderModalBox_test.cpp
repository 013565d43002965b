// The answering run on the program's real timers while a modal box runs its own loop (as
// the About box or a question of the window would): MaxAnswerTime still ends the
// recording, and the whole run ends, while the box is open.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <optional>

#include "answering/AnsweringMachine.h"
#include "answering/Wave.h"
#include "capi/Binding.h"
#include "capi/CapiState.h"
#include "capi/ConnectionTable.h"
#include "capi/Dispatch.h"
#include "capi/Driver.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "tests/answering/LineSim.h"
#include "tests/answering/WaveTestSupport.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using test::LineSim;

class RunUnderModalBox : public ::testing::Test, public AnsweringHost {
 protected:
  void SetUp() override {
    test::TestApplication();
    QtServiceSet& qt = InstallQtServices();
    // The program's timers; the line's time follows them through the manual clock.
    previous_ = InstallServices({&clock_, &qt.timers, &qt.desktop, &qt.sound, &qt.launcher});
    SetProgramDirectory(dir_.path());
    test::WriteFile(Paths().JournalPath, "");
    SetBoundDriver(&sim_);
    ApplID = 1;
    EmptyConnectionTable();
    machine_.emplace(settings_, this);

    settings_.values = Settings{};
    settings_.values.AnsweringMachine = 2;
    settings_.values.TimeToAnswer = 0;
    settings_.values.MaxAnswerTime = 2;
    CopyText(settings_.values.Beep, Wave("beep.wav", 800));
    CopyText(settings_.values.Absage, Wave("absage.wav", 800));
    settings_.msnList.assign(1, MsnEntry{});
    settings_.msnList[0].Check = 1;
    settings_.msnList[0].Log = 1;
    CopyText(settings_.msnList[0].AnswerWave, Wave("answer.wav", 2048));
    CopyText(caller_.LogFlag, "X");

    gDispatchHooks.IncomingCall = [this](int slot, const char*, const char* calling, unsigned,
                                         int) {
      CallData call{};
      CopyText(call.CallerNumber, calling);
      machine_->ArmAnswer(0, slot, call, caller_);
    };
    gDispatchHooks.OnReceiveData = [this](int slot, const std::uint8_t* data, unsigned length,
                                          unsigned handle, int* keep) {
      machine_->OnReceiveData(slot, data, length, handle, keep);
    };
    gDispatchHooks.OnTransmitConfirm = [this](int slot, unsigned handle, unsigned info) {
      machine_->OnTransmitConfirm(slot, handle, info);
    };
    // The main window's pump, and the line's clock running with the real one.
    pump_.callOnTimeout([] { Handle_CAPI_Msg(); });
    pump_.start(50);
    lineClock_.callOnTimeout([this] { clock_.AdvanceMs(5); });
    lineClock_.start(5);
  }

  void TearDown() override {
    pump_.stop();
    lineClock_.stop();
    machine_.reset();
    gDispatchHooks = DispatchHooks{};
    SetBoundDriver(nullptr);
    EmptyConnectionTable();
    InstallServices(previous_);
  }

  void RecordCall(const CallData& call, bool) override { listed_.push_back(call); }
  std::unique_ptr<AnnouncementView> OpenAnnouncementDialog(std::function<void()>) override {
    return nullptr;
  }

  std::string Wave(const std::string& name, std::size_t samples) {
    const test::WaveBytes file = test::PcmWave(8000, 8, 1, test::WaveBytes(samples, 0x90));
    test::WriteFile(dir_.file(name), std::string(file.begin(), file.end()));
    return dir_.file(name);
  }

  test::ManualClock clock_;
  test::TempDir dir_;
  WaveReader wave_;  // reads the message file back
  LineSim sim_{clock_};
  ServiceSet previous_;
  QTimer pump_, lineClock_;
  std::vector<CallData> listed_;
  NameEntry caller_{};
  SettingsRecord settings_;  // a fresh record for every case
  std::optional<AnsweringMachine> machine_;
};

TEST_F(RunUnderModalBox, MaxAnswerTimeEndsTheRecordingWhileABoxIsOpen) {
  LineSim::Call& call = sim_.Ring(0x0101);
  call.speech.assign(8000 * 30, 0x2A);  // a caller who would speak for 30 s
  call.speakWhen = [this] { return machine_->Transfer().Recording == 1; };
  ASSERT_TRUE(QTest::qWaitFor([this] { return machine_->Transfer().Recording == 1; }, 20000));

  // A modal box opens now and stays open until the call has been listed (or 20 s).
  bool listedWhileOpen = false;
  QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Clear?"),
                  QMessageBox::Yes | QMessageBox::No);
  QTimer watch;
  int waitedMs = 0;
  watch.callOnTimeout([&] {
    waitedMs += 10;
    if (!listed_.empty()) listedWhileOpen = true;
    if (!listed_.empty() || waitedMs > 20000) box.done(QMessageBox::No);
  });
  watch.start(10);
  box.exec();
  watch.stop();

  EXPECT_TRUE(listedWhileOpen);
  ASSERT_EQ(listed_.size(), 1u);
  EXPECT_FALSE(machine_->InProgress());
  // The clearing requested at the end of the run completes on the pump.
  EXPECT_TRUE(QTest::qWaitFor([&] { return call.cleared; }, 5000));
  // About two seconds of speech, with the header of what was written.
  ASSERT_EQ(wave_.Open(dir_.file(listed_[0].MessageFile)), 1);
  EXPECT_GE(wave_.DataSize(), 8000u * 1);
  EXPECT_LE(wave_.DataSize(), 8000u * 3 + 2048);
  wave_.Close();
}

}  // namespace
}  // namespace kalvo
