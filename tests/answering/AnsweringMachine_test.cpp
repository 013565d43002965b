// The answering machine against a simulated exchange (LineSim over the fake CAPI driver)
// with fake timers and a manual clock: whole calls in every mode, callers hanging up at
// each stage, the time limit, the no-number answer, and one call answered at a time.
#include "answering/AnsweringMachine.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "answering/Wave.h"
#include "calls/Journal.h"
#include "capi/Binding.h"
#include "capi/CapiState.h"
#include "capi/ConnectionTable.h"
#include "capi/Dispatch.h"
#include "capi/Driver.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "tests/answering/LineSim.h"
#include "tests/answering/WaveTestSupport.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using test::LineSim;
using test::WaveBytes;

constexpr unsigned kPumpTimer = 32770;
constexpr std::uint32_t kPlci = 0x0101, kPlci2 = 0x0201;

struct Dialog {
  std::string file;
  std::vector<std::string> bytes;  // every text field 2102 showed
};

class FakeView final : public AnnouncementView {
 public:
  explicit FakeView(Dialog* d) : d_(d) {}
  void SetTitle(std::string_view) override {}
  void SetLabels(std::string_view, std::string_view) override {}
  void SetFile(std::string_view path) override { d_->file = path; }
  void SetBytes(std::string_view text) override { d_->bytes.emplace_back(text); }

 private:
  Dialog* d_;
};

// Line bytes of a whole 8000 Hz 8-bit file, as the caller must hear them.
std::vector<std::uint8_t> LineOf(const WaveBytes& samples) {
  std::vector<std::uint8_t> out(samples.size());
  out.resize(ConvertToLine(samples.data(), unsigned(samples.size()), 8000, 1, out.data()));
  return out;
}

WaveBytes Tone(std::size_t n, int seed) {
  WaveBytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t((i * 7 + seed) % 251);
  return b;
}

class AnsweringTest : public ::testing::Test, public AnsweringHost {
 protected:
  void SetUp() override {
    SetProgramDirectory(dir_.path());
    test::WriteFile(Paths().JournalPath, "");
    SetBoundDriver(&sim_);
    ApplID = 1;
    EmptyConnectionTable();
    machine_.emplace(settings_, this);

    announcement_ = Tone(80000, 1);  // 10 s
    beep_ = Tone(4000, 2);
    absage_ = Tone(8000, 3);
    info_ = Tone(6000, 4);
    noNumber_ = Tone(3000, 5);
    settings_.values = Settings{};
    settings_.values.AnsweringMachine = 2;
    settings_.values.TimeToAnswer = 4;
    settings_.values.MaxAnswerTime = 3;
    CopyText(settings_.values.Beep, Wave("beep.wav", beep_));
    CopyText(settings_.values.Absage, Wave("absage.wav", absage_));
    settings_.msnList.assign(1, MsnEntry{});
    settings_.msnList[0].Check = 1;
    settings_.msnList[0].Log = 1;
    CopyText(settings_.msnList[0].AnswerWave, Wave("answer.wav", announcement_));
    CopyText(settings_.msnList[0].AnsageWave, Wave("info.wav", info_));
    CopyText(settings_.msnList[0].NoNumAnsageWave, Wave("nonum.wav", noNumber_));

    std::memset(&caller_, 0, sizeof caller_);
    CopyText(caller_.LogFlag, "X");
    CopyText(caller_.RejectFlag, "-");

    gDispatchHooks.IncomingCall = [this](int slot, const char*, const char* calling, unsigned,
                                         int) {
      CallData call{};
      CopyText(call.Date, "05.06.2000");
      CopyText(call.Time, "20:38:29");
      CopyText(call.CallerNumber, calling);
      CopyText(call.CallerName, calling);
      CopyText(call.CalledNumber, "123");
      armedAtMs_.push_back(services_.clock.MonotonicMs());
      if (noNumber_call_)
        machine_->ArmNoNumberAnswer(0, slot, call, caller_);
      else
        machine_->ArmAnswer(0, slot, call, caller_);
    };
    gDispatchHooks.OnReceiveData = [this](int slot, const std::uint8_t* data, unsigned length,
                                          unsigned handle, int* keep) {
      machine_->OnReceiveData(slot, data, length, handle, keep);
    };
    gDispatchHooks.OnTransmitConfirm = [this](int slot, unsigned handle, unsigned info) {
      machine_->OnTransmitConfirm(slot, handle, info);
    };
    // The main window's CAPI pump.
    services_.timers.SetTimer(kPumpTimer, 50, [] { Handle_CAPI_Msg(); });
  }

  void TearDown() override {
    machine_.reset();
    gDispatchHooks = DispatchHooks{};
    UnbindCAPI(0);  // also forgets a driver that went away
    CapiInactive = 0;
    SetBoundDriver(nullptr);
    EmptyConnectionTable();
  }

  // The call flow's RecordCall, without the windows: listed here, journalled as told.
  void RecordCall(const CallData& call, bool journal) override {
    listed_.push_back(call);
    if (journal) AppendEntry(call);
  }
  std::unique_ptr<AnnouncementView> OpenAnnouncementDialog(std::function<void()>) override {
    dialogs_.emplace_back();
    return std::unique_ptr<AnnouncementView>(new FakeView(&dialogs_.back()));
  }

  std::string Wave(const std::string& name, const WaveBytes& samples) {
    const WaveBytes file = test::PcmWave(8000, 8, 1, samples);
    test::WriteFile(dir_.file(name), std::string(file.begin(), file.end()));
    return dir_.file(name);
  }
  std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  std::string Journal() const { return test::ReadFile(Paths().JournalPath); }
  std::string ErrorLog() const { return test::ReadFile(Paths().ErrorLogPath); }
  std::size_t Sent(std::uint8_t command, std::uint8_t subcommand) const {
    return sim_.fake.SentOf(command, subcommand).size();
  }
  std::vector<std::string> MessageFiles() const {
    std::vector<std::string> found;
    for (int s = 0; s < 120; ++s) {
      char name[32];
      const std::tm tm = LocalTime(960237509 + s);
      std::strftime(name, sizeof name, "%d%m%y%H%M%S.wav", &tm);
      if (!test::ReadFile(dir_.file(name)).empty()) found.push_back(name);
    }
    return found;
  }

  test::FakeServices services_;
  test::TempDir dir_;
  WaveReader wave_;  // reads the message files back
  LineSim sim_{services_.clock};
  WaveBytes announcement_, beep_, absage_, info_, noNumber_;
  std::vector<CallData> listed_;
  std::vector<Dialog> dialogs_;
  std::vector<std::int64_t> armedAtMs_;
  bool noNumber_call_ = false;
  NameEntry caller_{};       // the caller's treatment every call is armed with
  SettingsRecord settings_;  // a fresh record for every case
  std::optional<AnsweringMachine> machine_;
};

TEST_F(AnsweringTest, Mode2PlaysRecordsAndJournalsTheMessageFile) {
  LineSim::Call& call = sim_.Ring(kPlci);
  for (std::size_t i = 0; i < 3 * 2048; ++i) call.speech.push_back(std::uint8_t(i * 13));
  call.speakWhen = [this] { return machine_->Transfer().Recording == 1; };
  services_.timers.Advance(30000);

  // Accepted after TimeToAnswer as 64 kbit/s bit-transparent speech.
  const auto resp = sim_.fake.SentOf(test::fakecapi::kConnect, test::fakecapi::kResp);
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(test::fakecapi::Word(resp[0], 12), 0);  // Reject 0
  EXPECT_EQ(test::fakecapi::Word(resp[0], 15), 1);  // B1 bit-transparent
  EXPECT_EQ(test::fakecapi::Word(resp[0], 17), 1);  // B2 transparent
  EXPECT_EQ(test::fakecapi::Word(resp[0], 19), 0);  // B3 transparent
  ASSERT_EQ(armedAtMs_.size(), 1u);
  EXPECT_EQ(call.acceptedAtMs - armedAtMs_[0], 4000);

  // Announcement, beep, then the closing announcement after MaxAnswerTime, gap-free.
  EXPECT_EQ(call.heard, Concat({LineOf(announcement_), LineOf(beep_), LineOf(absage_)}));
  EXPECT_LE(call.maxUnconfirmed, 7u);
  EXPECT_EQ(call.maxUnconfirmed, 7u);
  ASSERT_GE(call.handles.size(), 40u);
  for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(call.handles[i], i % 8) << i;
  ASSERT_EQ(dialogs_.size(), 3u);
  EXPECT_EQ(dialogs_[0].file, settings_.msnList[0].AnswerWave);
  EXPECT_EQ(dialogs_[0].bytes.size(), 40u);  // 39 blocks of 2048 and one of 128
  EXPECT_EQ(dialogs_[0].bytes.back(), "80000");

  // Cleared by the program, listed and journalled with the message file.
  EXPECT_EQ(Sent(test::fakecapi::kDisconnectB3, test::fakecapi::kReq), 1u);
  ASSERT_EQ(listed_.size(), 1u);
  const std::string name = listed_[0].MessageFile;
  EXPECT_TRUE(std::regex_match(name, std::regex("0506002038[0-9]{2}\\.wav"))) << name;
  EXPECT_NE(Journal().find(name), std::string::npos);
  EXPECT_EQ(MessageFiles(), std::vector<std::string>{name});

  // The message holds the A-law round trip of what the caller said.
  const std::string file = test::ReadFile(dir_.file(name));
  ASSERT_EQ(file.size(), 44u + call.speech.size());
  for (std::size_t i = 0; i < call.speech.size(); ++i)
    ASSERT_EQ(std::uint8_t(file[44 + i]), DecodeALaw(ReverseBits(call.speech[i]))) << i;
  EXPECT_EQ(ErrorLog(), "");
  EXPECT_FALSE(machine_->InProgress());
}

TEST_F(AnsweringTest, AfterMessageProgramStartsOnlyForARecordedMessage) {
  CopyText(settings_.values.MessagePrgExe, "/usr/bin/mailer");
  CopyText(settings_.values.MessagePrgPar, "$MessageFile $MessageSeconds $CallerNumber");
  // 1.5 s of speech, then the caller hangs up: a message of two seconds (rounded).
  LineSim::Call& call = sim_.Ring(kPlci);
  for (std::size_t i = 0; i < 12000; ++i) call.speech.push_back(std::uint8_t(i * 7));
  call.speakWhen = [this] { return machine_->Transfer().Recording == 1; };
  call.hangUpWhen = [&call] { return call.spokenBytes >= 12000; };
  services_.timers.Advance(30000);
  ASSERT_EQ(listed_.size(), 1u);
  const std::string name = listed_[0].MessageFile;
  ASSERT_FALSE(name.empty());
  ASSERT_EQ(services_.launcher.started.size(), 1u);
  EXPECT_EQ(services_.launcher.started[0],
            (std::vector<std::string>{"/usr/bin/mailer", dir_.file(name), "2", "0301234"}));

  // No message (the caller hung up during the announcement): nothing is started.
  LineSim::Call& early = sim_.Ring(kPlci + 0x100, "0301235");
  early.hangUpWhen = [&early] { return early.heard.size() >= 4096; };
  services_.timers.Advance(30000);
  ASSERT_EQ(listed_.size(), 2u);
  EXPECT_EQ(services_.launcher.started.size(), 1u);

  // A program that cannot be started is logged with the reason.
  services_.launcher.result = false;
  LineSim::Call& third = sim_.Ring(kPlci + 0x200, "0301236");
  for (std::size_t i = 0; i < 4000; ++i) third.speech.push_back(std::uint8_t(i));
  third.speakWhen = [this] { return machine_->Transfer().Recording == 1; };
  third.hangUpWhen = [&third] { return third.spokenBytes >= 4000; };
  services_.timers.Advance(30000);
  ASSERT_EQ(listed_.size(), 3u);
  EXPECT_NE(ErrorLog().find("Message program /usr/bin/mailer not started"), std::string::npos)
      << ErrorLog();
}

TEST_F(AnsweringTest, NewMessageNeverReplacesAnOldOneButTakesTheNextFreeSecond) {
  // Old messages of every second of that minute, all marked heard (owner-execute bit).
  for (int second = 0; second < 60; ++second) {
    char name[32];
    std::snprintf(name, sizeof name, "0506002038%02d.wav", second);
    test::WriteFile(dir_.file(name), "old");
    ASSERT_EQ(::chmod(dir_.file(name).c_str(), 0744), 0);
  }
  LineSim::Call& call = sim_.Ring(kPlci);
  call.speech.assign(2048, 0x55);
  call.speakWhen = [this] { return machine_->Transfer().Recording == 1; };
  services_.timers.Advance(30000);
  ASSERT_EQ(listed_.size(), 1u);
  EXPECT_STREQ(listed_[0].MessageFile, "050600203900.wav");
  struct stat st {};
  ASSERT_EQ(::stat(dir_.file(listed_[0].MessageFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IXUSR, 0u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(44 + call.speech.size()));
  for (int second = 0; second < 60; ++second) {
    char name[32];
    std::snprintf(name, sizeof name, "0506002038%02d.wav", second);
    EXPECT_EQ(test::ReadFile(dir_.file(name)), "old") << name;
  }
}

TEST_F(AnsweringTest, Mode1PlaysTheInfoAnnouncementOnly) {
  settings_.values.AnsweringMachine = 1;
  LineSim::Call& call = sim_.Ring(kPlci);
  services_.timers.Advance(20000);
  EXPECT_EQ(call.heard, LineOf(info_));
  EXPECT_EQ(Sent(test::fakecapi::kDisconnectB3, test::fakecapi::kReq), 1u);
  ASSERT_EQ(listed_.size(), 1u);
  EXPECT_STREQ(listed_[0].MessageFile, "");
  EXPECT_TRUE(MessageFiles().empty());
  EXPECT_NE(Journal().find("0301234"), std::string::npos);
}

TEST_F(AnsweringTest, CallersOwnAnnouncementWinsInMode1) {
  settings_.values.AnsweringMachine = 1;
  CopyText(caller_.Announcement, settings_.msnList[0].NoNumAnsageWave);
  settings_.msnList[0].AnsageWave[0] = '\0';
  LineSim::Call& call = sim_.Ring(kPlci);
  services_.timers.Advance(20000);
  EXPECT_EQ(call.heard, LineOf(noNumber_));
}

struct IgnoreCase {
  const char* what;
  int mode;
  bool emptyAnnouncements;
};

TEST_F(AnsweringTest, IgnoredCallsAreListedAndJournalled) {
  const IgnoreCase cases[] = {
      {"mode 0, after 1 ms", 0, false},
      {"mode 1 without any announcement", 1, true},
      {"mode 2 without any announcement", 2, true},
      {"unknown mode 7", 7, false},
  };
  std::uint32_t plci = 0x0101;
  for (const auto& c : cases) {
    settings_.values.AnsweringMachine = c.mode;
    if (c.emptyAnnouncements)
      settings_.msnList[0].AnsageWave[0] = settings_.msnList[0].AnswerWave[0] = '\0';
    listed_.clear();
    sim_.fake.ClearSent();
    LineSim::Call& call = sim_.Ring(plci);
    services_.timers.Advance(c.mode == 0 ? 52 : 4100);
    EXPECT_TRUE(call.ignored) << c.what;
    EXPECT_FALSE(call.accepted) << c.what;
    ASSERT_EQ(listed_.size(), 1u) << c.what;
    EXPECT_STREQ(listed_[0].MessageFile, "") << c.what;
    sim_.HangUpBeforeAnswer(plci);
    services_.timers.Advance(200);
    plci += 0x100;
  }
  // Four journal lines, one per call.
  std::string journal = Journal();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 4);
}

struct HangUpCase {
  const char* what;
  std::function<bool(const LineSim::Call&)> when;
  bool namesFile;   // MessageFile set in the row and the journal
  bool fileExists;  // and the file was written
};

TEST_F(AnsweringTest, CallerHangingUpAtEachStage) {
  const HangUpCase cases[] = {
      {"during the announcement", [](const LineSim::Call& c) { return c.heard.size() >= 4096; },
       false, false},
      {"during the beep", [](const LineSim::Call& c) { return c.heard.size() >= 80000 + 2048; },
       true, false},
      {"during the recording", [](const LineSim::Call& c) { return c.spokenBytes >= 4096; }, true,
       true},
  };
  std::uint32_t plci = 0x0101;
  for (const auto& c : cases) {
    listed_.clear();
    for (const std::string& f : MessageFiles()) std::remove(dir_.file(f).c_str());
    LineSim::Call& call = sim_.Ring(plci);
    for (std::size_t i = 0; i < 5 * 2048; ++i) call.speech.push_back(std::uint8_t(i));
    call.speakWhen = [this] { return machine_->Transfer().Recording == 1; };
    call.hangUpWhen = [&call, &c] { return c.when(call); };
    services_.timers.Advance(30000);
    ASSERT_EQ(listed_.size(), 1u) << c.what;
    const std::string name = listed_[0].MessageFile;
    EXPECT_EQ(!name.empty(), c.namesFile) << c.what;
    EXPECT_EQ(Journal().find(name.empty() ? "\x01" : name) != std::string::npos, c.namesFile)
        << c.what;
    EXPECT_EQ(MessageFiles().size(), c.fileExists ? 1u : 0u) << c.what;
    if (c.fileExists) {
      // A valid WAV file whose data size is what was received.
      ASSERT_EQ(wave_.Open(dir_.file(name)), 1) << c.what;
      EXPECT_EQ(wave_.DataSize(), call.spokenBytes) << c.what;
      wave_.Close();
    }
    // The closing announcement is not played to a caller who has gone.
    EXPECT_LT(call.heard.size(), 80000u + 4000u + 1u) << c.what;
    EXPECT_FALSE(machine_->InProgress());
    plci += 0x100;
  }
}

TEST_F(AnsweringTest, CallerHangingUpBeforeTheDelayIsListedFromItsRecord) {
  sim_.Ring(kPlci);
  services_.timers.Advance(1000);
  sim_.HangUpBeforeAnswer(kPlci);
  services_.timers.Advance(5000);
  EXPECT_EQ(Sent(test::fakecapi::kConnect, test::fakecapi::kResp), 0u);
  ASSERT_EQ(listed_.size(), 1u);
  EXPECT_STREQ(listed_[0].CallerNumber, "0301234");
  EXPECT_STREQ(listed_[0].MessageFile, "");
  EXPECT_NE(Journal().find("0301234"), std::string::npos);
}

TEST_F(AnsweringTest, CallerWhoHungUpIsNotLostWhenANewCallTakesTheSlotFirst) {
  // The first caller hangs up while the answer delay runs; the second call gets the freed
  // slot (and the same timer id) before the first one's timer has run.
  settings_.values.AnsweringMachine = 1;
  sim_.Ring(kPlci, "0301111");
  services_.timers.Advance(1000);
  sim_.HangUpBeforeAnswer(kPlci);
  services_.timers.Advance(1000);
  LineSim::Call& second = sim_.Ring(kPlci2, "0302222");
  services_.timers.Advance(100);
  ASSERT_EQ(FindSlotByPLCI(kPlci2), 0);  // the same slot, so the same timer id
  services_.timers.Advance(20000);
  ASSERT_EQ(listed_.size(), 2u);
  EXPECT_STREQ(listed_[0].CallerNumber, "0301111");
  EXPECT_STREQ(listed_[1].CallerNumber, "0302222");
  EXPECT_EQ(second.heard, LineOf(info_));  // the second call is still answered
  const std::string journal = Journal();
  EXPECT_NE(journal.find("0301111"), std::string::npos);
  EXPECT_NE(journal.find("0302222"), std::string::npos);
}

TEST_F(AnsweringTest, HungUpCallIsListedFromItsOwnRecordNotAStaleOne) {
  // Position 1 still holds an old, finished call on slot 0; the new call on slot 0 is armed
  // at position 0 and hangs up before its timer runs.
  machine_->Pending(1).Slot = 0;
  machine_->Pending(1).Position = 1;
  CopyText(machine_->Pending(1).Call.CallerNumber, "0309999");
  sim_.Ring(kPlci, "0301111");
  services_.timers.Advance(500);
  sim_.HangUpBeforeAnswer(kPlci);
  services_.timers.Advance(5000);
  ASSERT_EQ(listed_.size(), 1u);
  EXPECT_STREQ(listed_[0].CallerNumber, "0301111");
}

TEST_F(AnsweringTest, RecordingTakesOnlyTheBlocksOfTheRecordedConnection) {
  // Another connection of the program, with a B channel of its own, sends a block while
  // the message is recorded: it is answered, but it is not part of the message.
  const int other = AllocConnection();
  SetConnectionPLCI(other, 0x0301);
  SetConnectionNCCI(other, 0x10301);
  SetState(other, Connected);
  LineSim::Call& call = sim_.Ring(kPlci);
  for (std::size_t i = 0; i < 2 * 2048; ++i) call.speech.push_back(std::uint8_t(i * 5));
  bool injected = false;
  call.speakWhen = [this, &injected] {
    if (machine_->Transfer().Recording == 1 && !injected) {
      injected = true;
      sim_.fake.Queue(test::fakecapi::DataB3Ind(0x10301, 3, test::Bytes(500, 0x00)));
    }
    return machine_->Transfer().Recording == 1;
  };
  services_.timers.Advance(30000);
  ASSERT_TRUE(injected);
  ASSERT_EQ(listed_.size(), 1u);
  const std::string file = test::ReadFile(dir_.file(listed_[0].MessageFile));
  EXPECT_EQ(file.size(), 44u + call.speech.size());
  bool answered = false;
  for (const auto& m : sim_.fake.SentOf(test::fakecapi::kDataB3, test::fakecapi::kResp))
    answered |= test::fakecapi::Address(m) == 0x10301;
  EXPECT_TRUE(answered);
}

TEST_F(AnsweringTest, NoNumberAnnouncementPlaysEvenWithTheMachineOff) {
  settings_.values.AnsweringMachine = 0;
  noNumber_call_ = true;
  LineSim::Call& call = sim_.Ring(kPlci, "");
  services_.timers.Advance(10000);
  EXPECT_EQ(call.acceptedAtMs - armedAtMs_[0], 1);
  EXPECT_EQ(call.heard, LineOf(noNumber_));
  ASSERT_EQ(listed_.size(), 1u);
  EXPECT_STREQ(listed_[0].MessageFile, "");
  EXPECT_TRUE(MessageFiles().empty());
}

TEST_F(AnsweringTest, SecondCallWaitsUntilTheFirstHasBeenAnswered) {
  settings_.values.AnsweringMachine = 1;
  info_ = Tone(80000, 9);  // 10 s: the second call's timer runs out meanwhile
  CopyText(settings_.msnList[0].AnsageWave, Wave("info.wav", info_));
  LineSim::Call& first = sim_.Ring(kPlci);
  services_.timers.SetTimer(999, 1000, [this] {
    services_.timers.KillTimer(999);
    sim_.Ring(kPlci2, "0401234");
  });
  services_.timers.Advance(40000);
  LineSim::Call& second = sim_.calls[kPlci2];
  EXPECT_EQ(first.heard, LineOf(info_));
  EXPECT_EQ(second.heard, LineOf(info_));
  ASSERT_TRUE(first.cleared);
  // Accepted only after the first call's last block had been heard.
  EXPECT_GT(second.acceptedAtMs, first.lineBusyUntilMs);
  ASSERT_EQ(listed_.size(), 2u);
  EXPECT_STREQ(listed_[0].CallerNumber, "0301234");
  EXPECT_STREQ(listed_[1].CallerNumber, "0401234");
}

TEST_F(AnsweringTest, CallsFromTheDdeServerAreListedWithoutCapiMessages) {
  CallData a{}, b{};
  CopyText(a.CallerNumber, "111");
  CopyText(b.CallerNumber, "222");
  machine_->ArmAnswer(0, -1, a, caller_);
  EXPECT_TRUE(services_.timers.IsArmed(kDdeAnswerTimerId));
  machine_->ArmAnswer(0, -1, b, caller_);  // before the first one's timer ran: neither may be lost
  services_.timers.Advance(5000);
  ASSERT_EQ(listed_.size(), 2u);
  EXPECT_STREQ(listed_[0].CallerNumber, "111");
  EXPECT_STREQ(listed_[1].CallerNumber, "222");
  EXPECT_TRUE(sim_.fake.sent.empty());
}

TEST_F(AnsweringTest, MissingAnnouncementIsLoggedAndTheSequenceGoesOn) {
  CopyText(settings_.msnList[0].AnswerWave, dir_.file("gone.wav"));
  LineSim::Call& call = sim_.Ring(kPlci);
  services_.timers.Advance(30000);
  EXPECT_NE(ErrorLog().find("READWAVE: can't open file " + dir_.file("gone.wav")),
            std::string::npos);
  EXPECT_EQ(call.heard, Concat({LineOf(beep_), LineOf(absage_)}));
  ASSERT_EQ(listed_.size(), 1u);
  EXPECT_EQ(MessageFiles().size(), 1u);  // a silent caller leaves an empty message
}

TEST_F(AnsweringTest, RefusedConfirmationIsLoggedAndHoldsItsBlock) {
  machine_->Transfer().Playing = 1;
  machine_->Transfer().Queued = 3;
  machine_->OnTransmitConfirm(4, 2, 0x3008);
  EXPECT_EQ(machine_->Transfer().Queued, 3u);
  EXPECT_NE(ErrorLog().find("SPEECHDATA: datablock slot -1 ID 4 handle 2 NOT sent , error: 0x3008"),
            std::string::npos);
  machine_->OnTransmitConfirm(4, 0, 0);
  EXPECT_EQ(machine_->Transfer().Queued, 2u);
  EXPECT_EQ(machine_->Transfer().ReadIndex, 1u);
}

// The file size limit of the process plays the full disk: writes past it fail (EFBIG).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
  bool ok_ = false;
};

TEST_F(AnsweringTest, MessageCutShortByAFullDiskKeepsAValidHeaderAndIsLoggedOnce) {
  CopyText(settings_.values.MessagePrgExe, "/usr/bin/mailer");
  LineSim::Call& call = sim_.Ring(kPlci);
  for (std::size_t i = 0; i < 5 * 2048; ++i) call.speech.push_back(std::uint8_t(i * 3));
  call.speakWhen = [this] { return machine_->Transfer().Recording == 1; };
  {
    FileSizeLimit disk(44 + 3000);
    ASSERT_TRUE(disk.ok());
    services_.timers.Advance(30000);
  }
  ASSERT_EQ(listed_.size(), 1u);
  const std::string name = listed_[0].MessageFile;
  ASSERT_EQ(wave_.Open(dir_.file(name)), 1);
  EXPECT_EQ(wave_.DataSize(), 3000u);
  wave_.Close();
  EXPECT_EQ(test::ReadFile(dir_.file(name)).size(), 44u + 3000u);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("WRITEWAVE: can't write file " + dir_.file(name)), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // The recording ended there: the closing announcement follows, the call is cleared.
  EXPECT_EQ(call.heard, Concat({LineOf(announcement_), LineOf(beep_), LineOf(absage_)}));
  EXPECT_TRUE(call.cleared);
  EXPECT_FALSE(machine_->InProgress());
  // A damaged message is not handed to the after-message program as if it were whole.
  EXPECT_TRUE(services_.launcher.started.empty());
}

// ---- Orders of events that matter, and the run ended from outside

TEST_F(AnsweringTest, ConfirmationAfterTheHangUpDoesNotDisturbTheNextCall) {
  settings_.values.AnsweringMachine = 1;
  info_ = Tone(20000, 6);
  CopyText(settings_.msnList[0].AnsageWave, Wave("info.wav", info_));
  LineSim::Call& first = sim_.Ring(kPlci);
  first.hangUpWhen = [&first] { return first.heard.size() >= 3 * 2048; };
  services_.timers.Advance(10000);
  ASSERT_EQ(listed_.size(), 1u);
  ASSERT_FALSE(machine_->InProgress());
  // The driver confirms a block of the first call after it has gone.
  sim_.fake.Queue(test::fakecapi::DataB3Conf(first.ncci, 3, 0));
  services_.timers.Advance(200);
  LineSim::Call& second = sim_.Ring(kPlci2, "0402222");
  services_.timers.Advance(20000);
  EXPECT_EQ(second.heard, LineOf(info_));
  EXPECT_LE(second.maxUnconfirmed, 7u);
  ASSERT_FALSE(second.handles.empty());
  EXPECT_EQ(second.handles[0], 0);
  EXPECT_EQ(listed_.size(), 2u);
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(AnsweringTest, HangUpDuringThePauseAfterTheAnnouncementEndsTheRun) {
  LineSim::Call& call = sim_.Ring(kPlci);
  // Everything heard and confirmed: the 100 ms pause before the dialog closes.
  call.hangUpWhen = [this, &call] {
    return call.heard.size() == 80000 && call.confirmAt.empty() &&
           machine_->Transfer().Playing == 1;
  };
  services_.timers.Advance(30000);
  EXPECT_EQ(call.heard, LineOf(announcement_));  // no beep
  EXPECT_TRUE(call.cleared);
  ASSERT_EQ(listed_.size(), 1u);
  EXPECT_STREQ(listed_[0].MessageFile, "");
  EXPECT_TRUE(MessageFiles().empty());
  EXPECT_EQ(Sent(test::fakecapi::kDisconnectB3, test::fakecapi::kReq), 0u);
  EXPECT_FALSE(machine_->InProgress());
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(AnsweringTest, TwoAnswerTimersExpiringTogetherAreAnsweredOneAfterTheOther) {
  settings_.values.AnsweringMachine = 1;
  LineSim::Call& first = sim_.Ring(kPlci, "0301111");
  LineSim::Call& second = sim_.Ring(kPlci2, "0302222");
  services_.timers.Advance(60);  // both armed in the same pump round
  ASSERT_EQ(armedAtMs_.size(), 2u);
  ASSERT_EQ(armedAtMs_[0], armedAtMs_[1]);
  services_.timers.Advance(30000);
  EXPECT_EQ(first.heard, LineOf(info_));
  EXPECT_EQ(second.heard, LineOf(info_));
  EXPECT_GT(second.acceptedAtMs, first.lineBusyUntilMs);
  ASSERT_EQ(listed_.size(), 2u);
  EXPECT_STREQ(listed_[0].CallerNumber, "0301111");
  EXPECT_STREQ(listed_[1].CallerNumber, "0302222");
}

TEST_F(AnsweringTest, LostDriverEndsTheRunAtOnceWithOneLogLine) {
  settings_.values.AnsweringMachine = 1;
  info_ = Tone(80000, 7);
  CopyText(settings_.msnList[0].AnsageWave, Wave("info.wav", info_));
  LineSim::Call& call = sim_.Ring(kPlci);
  LineSim::Call& waiting = sim_.Ring(kPlci2, "0402222");
  // After three blocks the exchange is gone: every request and fetch fails.
  call.hangUpWhen = [this, &call] {
    if (call.heard.size() >= 3 * 2048) {
      sim_.fake.putResult = 0x1108;
      sim_.fake.getResults.assign(100000, 0x1108);
    }
    return false;
  };
  services_.timers.Advance(60000);
  EXPECT_FALSE(machine_->InProgress());
  ASSERT_EQ(listed_.size(), 2u);  // the waiting call is listed, not answered
  EXPECT_STREQ(listed_[0].MessageFile, "");
  EXPECT_FALSE(waiting.accepted);
  const std::string log = ErrorLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(Journal().find("0402222"), std::string::npos);
  sim_.fake.getResults.clear();
}

TEST_F(AnsweringTest, ClosingDuringTheRecordingFinishesTheMessageAndListsTheCall) {
  LineSim::Call& call = sim_.Ring(kPlci);
  for (std::size_t i = 0; i < 10 * 2048; ++i) call.speech.push_back(std::uint8_t(i * 11));
  call.speakWhen = [this] { return machine_->Transfer().Recording == 1; };
  settings_.values.MaxAnswerTime = 60;
  for (int i = 0; i < 3000 && call.spokenBytes < 3 * 2048; ++i) services_.timers.Advance(10);
  ASSERT_EQ(machine_->Transfer().Recording, 1);
  machine_->EndAnswering();
  EXPECT_FALSE(machine_->InProgress());
  // Clearing is DisconnectAll's, which the closing runs next: one request, not two.
  EXPECT_EQ(Sent(test::fakecapi::kDisconnectB3, test::fakecapi::kReq), 0u);
  DisconnectAll(nullptr);
  EXPECT_EQ(Sent(test::fakecapi::kDisconnectB3, test::fakecapi::kReq), 1u);
  ASSERT_EQ(listed_.size(), 1u);
  const std::string name = listed_[0].MessageFile;
  ASSERT_EQ(wave_.Open(dir_.file(name)), 1);
  // Every block that was handed on is in the file, and the header says so.
  EXPECT_EQ(test::ReadFile(dir_.file(name)).size(), 44u + wave_.DataSize());
  EXPECT_GE(wave_.DataSize(), 2u * 2048);
  wave_.Close();
  EXPECT_NE(Journal().find(name), std::string::npos);
  // No timer of the run is left, and a call that comes in now is not armed.
  for (unsigned id : {kAnnouncementTimerId, kRunTickTimerId, kRunLimitTimerId, kRunStepTimerId})
    EXPECT_FALSE(services_.timers.IsArmed(id)) << id;
  sim_.Ring(kPlci2);
  services_.timers.Advance(10000);
  EXPECT_EQ(listed_.size(), 1u);
}

TEST_F(AnsweringTest, MessageFileNameIsTheLocalTimeInTheProgramDirectory) {
  char name[260];
  MakeMessageFileName(name);  // 5 June 2000 20:38:29
  EXPECT_EQ(std::string(name), dir_.path() + "050600203829.wav");
}

}  // namespace
}  // namespace kalvo
