#include "answering/AnsweringMachine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "answering/MessageProgram.h"
#include "answering/Wave.h"
#include "base/ErrorLog.h"
#include "base/Language.h"
#include "capi/CapiMessage.h"
#include "capi/Line.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

namespace {

enum class RunKind { Answer, NoNumber };

// The states of a run. Each stage (an announcement or the recording) first waits for the
// data phase; an announcement then runs its dialog (Announcing, then the pause after the
// last block), the recording runs until the call leaves Connected or MaxAnswerTime ends.
enum class RunState { Idle, DataPhase, Announcing, Recording, Between };

struct Stage {
  bool record = false;
  std::string file;  // the announcement; empty for the recording
};

// The run in progress. A position whose call has ended can be taken by a new call (even on
// the same slot) while the run still finishes; the PLCI tells them apart, so a run never
// plays to, records or hangs up someone else's call.
struct RunData {
  RunState state = RunState::Idle;
  PendingAnswer answer;  // a copy: a new call may be armed at the position meanwhile
  int position = -1;
  int slot = -1;
  std::uint32_t plci = kNoIdentifier;
  std::vector<Stage> stages;
  std::size_t next = 0;            // the stage to start next
  bool recordFailed = false;       // a write of the message file failed; logged once
  bool messageWritten = false;     // a message file was closed with its header
  std::uint32_t messageBytes = 0;  // ... holding this many bytes of speech
};

// The announcement dialog of the run.
struct DialogState {
  bool open = false;
  std::unique_ptr<AnnouncementView> view;
};

// The record and the call each slot's running answer timer belongs to. A slot freed by a
// hang-up can be taken by a new call before the old call's timer has run; the PLCI tells
// the two apart, and the position says which record holds the old call.
struct ArmedAnswer {
  int position = -1;
  std::uint32_t plci = kNoIdentifier;
};

const MsnEntry* MsnOf(const SettingsRecord& settings, const PendingAnswer& p) {
  const std::vector<MsnEntry>& msnList = settings.msnList;
  if (p.MsnIndex < 0 || std::size_t(p.MsnIndex) >= msnList.size()) return nullptr;
  return &msnList[std::size_t(p.MsnIndex)];
}

void Fill(PendingAnswer& p, int msnIndex, int position, int slot, const CallData& call,
          const NameEntry& caller) {
  p.MsnIndex = msnIndex;
  p.Position = position;
  p.Slot = slot;
  p.Call = call;
  p.Caller = caller;
}

void KillRunTimers() {
  Timers& timers = *Services().timers;
  for (unsigned id : {kAnnouncementTimerId, kRunTickTimerId, kRunLimitTimerId, kRunStepTimerId})
    timers.KillTimer(id);
}

// The stages of the answer by AnsweringMachine; none when the call is to be ignored.
std::vector<Stage> StagesOf(const SettingsRecord& settings, const PendingAnswer& p, RunKind kind) {
  const MsnEntry* msn = MsnOf(settings, p);
  if (kind == RunKind::NoNumber) return {Stage{false, msn ? msn->NoNumAnsageWave : ""}};
  const int mode = settings.values.AnsweringMachine;
  const char* announcement = "";
  if (mode == 1) {
    announcement = p.Caller.Announcement[0] ? p.Caller.Announcement : msn ? msn->AnsageWave : "";
  } else if (mode == 2) {
    announcement = p.Caller.RecordAnnouncement[0] ? p.Caller.RecordAnnouncement
                   : msn                          ? msn->AnswerWave
                                                  : "";
  }
  if ((mode != 1 && mode != 2) || announcement[0] == '\0') return {};
  // Copies: the settings may change while the run goes on.
  if (mode == 1) return {Stage{false, announcement}};
  return {Stage{false, announcement}, Stage{false, settings.values.Beep}, Stage{true, ""},
          Stage{false, settings.values.Absage}};
}

}  // namespace

unsigned AnswerTimerId(int slot) {
  return slot == -1 ? kDdeAnswerTimerId : kAnswerTimerBase + static_cast<unsigned>(slot);
}

int SlotOfAnswerTimer(unsigned timerId) {
  if (timerId == kDdeAnswerTimerId) return -1;
  return static_cast<int>(timerId) - static_cast<int>(kAnswerTimerBase);
}

void MakeMessageFileName(char (&out)[260]) {
  const std::time_t now = Services().clock->Now();
  std::string path;
  for (int second = 0; second <= kMessageNameSeconds; ++second) {
    const std::tm tm = LocalTime(now + second);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d%m%y%H%M%S", &tm);
    path = Paths().ProgramDirectory + stamp + ".wav";
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) break;
  }
  CopyText(out, path);
}

struct AnsweringMachine::Impl {
  Impl(Line& l, const SettingsRecord& s, AnsweringHost* h) : line(l), settings(s), host(h) {
    transfer.RecordFile = -1;
  }

  Line& line;
  const SettingsRecord& settings;
  AnsweringHost* host = nullptr;
  // Indexed by position; written at arming, never cleared (read after the caller hung up).
  PendingAnswer pendingAnswers[2];
  SpeechTransferState transfer{};
  RunData run;
  // A call reported by a DDE server has no position of its own; it is kept apart so that a
  // local call armed at a free position cannot overwrite it.
  PendingAnswer ddePending;
  bool ddeArmed = false;
  DialogState dialog;
  int recordingSlot = -1;
  ArmedAnswer armedAnswers[kConnectionSlots];
  // Set once the program closes: calls that still come in are left to others.
  bool closing = false;
  WaveReader announcement;  // the announcement being sent

  bool Running() { return run.state != RunState::Idle; }
  // The driver is gone (its connection closed, or it refuses every request as
  // unregistered): nothing can be sent or received any more, so the run ends now rather
  // than retrying.
  bool DriverGone() const { return line.CapiDriverIsGone(); }

  // The slot of the call at `position` if it is still the call being served, else -1.
  int ServedSlot(int position) {
    if (position < 0 || position >= kActiveCallPositions) return -1;
    const int slot = line.ActiveCalls[position];
    if (slot < 0 || slot >= kConnectionSlots) return -1;
    if (Running() && run.position == position &&
        (slot != run.slot || line.ConnectionTable[slot].PLCI != run.plci))
      return -1;
    return slot;
  }

  // Goes on with the next stage from a handler of its own, after the current one returned
  // (the dialog's Cancel, a tick, a confirmation all end stages).
  void PostNextStage() {
    run.state = RunState::Between;
    Services().timers->SetTimer(kRunStepTimerId, 0, [this] {
      Services().timers->KillTimer(kRunStepTimerId);
      dialog.view.reset();
      if (run.state == RunState::Between) NextStage();
    });
  }

  // ---- The announcement dialog

  // Closes the dialog's side of the transfer; the view goes away with the next step.
  void CloseDialog() {
    Services().timers->KillTimer(kAnnouncementTimerId);
    transfer.Playing = 0;
    announcement.Close();
    dialog.open = false;
  }

  void FinishDialog() {
    CloseDialog();
    if (run.state == RunState::Announcing) PostNextStage();
  }

  int DialogSlot() { return ServedSlot(transfer.CurrentPosition); }

  void AnnouncementTick() {
    Services().timers->KillTimer(kAnnouncementTimerId);
    if (!dialog.open) return;
    if (DriverGone()) return EndRun();
    SpeechTransferState& t = transfer;
    unsigned n = 0;
    if (line.GetState(DialogSlot()) != Connected) return FinishDialog();
    if (t.Queued < kMaxQueuedBlocks) {
      SpeechBlock& block = t.Blocks[t.WriteIndex];
      n = announcement.ReadBlock(block.Data, kSpeechBlockSize);
      if (n > 0) {
        t.BytesRead += n;
        if (dialog.view)
          dialog.view->SetBytes(Format("%lu", static_cast<unsigned long>(t.BytesRead)));
        block.Length = static_cast<std::uint16_t>(n);
        block.Sent = 0;
        t.WriteIndex = (t.WriteIndex + 1) % kSpeechBlockCount;
        ++t.Queued;
      } else {
        announcement.Close();  // the end of the file: further reads give 0
      }
    }
    if (line.GetState(DialogSlot()) != Connected) return FinishDialog();
    SendQueuedBlocks(t.CurrentPosition);
    if (DriverGone()) return EndRun();
    line.Handle_CAPI_Msg();  // delivers the DATA_B3_CONF messages that free blocks
    if (DriverGone()) return EndRun();
    if (!dialog.open) return;
    if (t.Queued == 0 && n == 0) {
      // Everything was confirmed: a short pause lets the last block be heard, then close.
      Services().timers->SetTimer(kAnnouncementTimerId, 100, [this] {
        Services().timers->KillTimer(kAnnouncementTimerId);
        if (dialog.open) FinishDialog();
      });
      return;
    }
    Services().timers->SetTimer(kAnnouncementTimerId, 10, [this] { AnnouncementTick(); });
  }

  void StartAnnouncement(const std::string& file) {
    run.state = RunState::Announcing;
    CopyText(transfer.AnnouncementFile, file);
    dialog.open = true;
    if (host) {
      // Cancel or closing the window is an event of the run like any other.
      dialog.view = host->OpenAnnouncementDialog([this] {
        if (dialog.open) FinishDialog();
      });
    }
    if (dialog.view) {
      char title[128], fileLabel[128], bytesLabel[128];
      LoadString(4034, title, sizeof title);
      LoadString(4035, fileLabel, sizeof fileLabel);
      LoadString(4036, bytesLabel, sizeof bytesLabel);
      dialog.view->SetTitle(title);
      dialog.view->SetLabels(fileLabel, bytesLabel);
    }
    if (!announcement.Open(transfer.AnnouncementFile)) {
      WriteErrorLog("%s", TextWithArgument(4001, transfer.AnnouncementFile).c_str());
      dialog.open = false;
      PostNextStage();  // a missing announcement does not end the sequence
      return;
    }
    if (dialog.view) dialog.view->SetFile(transfer.AnnouncementFile);
    transfer.BytesRead = 0;
    ResetBlockRing();
    transfer.Playing = 1;
    Services().timers->SetTimer(kAnnouncementTimerId, 0, [this] { AnnouncementTick(); });
  }

  // ---- The recording

  void LogRecordFailure() {
    if (run.recordFailed) return;
    run.recordFailed = true;
    // A full disk must not pass for a recorded message: the call is still listed with the
    // file's name, but the log says the file is cut short or damaged.
    WriteErrorLog("WRITEWAVE: can't write file %s", run.answer.Call.MessageFile);
  }

  // Ends the recording with the header of what was written. false when nothing was open.
  bool CloseRecording() {
    SpeechTransferState& t = transfer;
    if (t.RecordFile < 0) return false;
    Services().timers->KillTimer(kRunTickTimerId);
    Services().timers->KillTimer(kRunLimitTimerId);
    if (WriteWaveHeader(t.RecordFile, t.RecordedBytes) != 0) LogRecordFailure();
    run.messageWritten = true;
    run.messageBytes = t.RecordedBytes;
    t.Recording = 0;
    recordingSlot = -1;
    ::close(t.RecordFile);
    t.RecordFile = -1;
    return true;
  }

  void FinishRecording() {
    CloseRecording();
    PostNextStage();
  }

  // Creates the message file without ever replacing one: a name taken meanwhile moves on to
  // the next free second. -1 when it cannot be created.
  int CreateMessageFile() {
    char(&name)[260] = run.answer.Call.MessageFile;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0 || errno != EEXIST) return fd;
      MakeMessageFileName(name);
    }
    return -1;
  }

  void StartRecording() {
    SpeechTransferState& t = transfer;
    const int fd = CreateMessageFile();
    if (fd < 0) {
      WriteErrorLog("SPEECHDATA: can't create file %s", run.answer.Call.MessageFile);
      return EndRun();
    }
    run.state = RunState::Recording;
    run.recordFailed = false;
    t.RecordFile = fd;
    t.RecordedBytes = 0;
    if (WriteWavePlaceholder(fd) != 0) LogRecordFailure();
    ResetBlockRing();
    recordingSlot = ServedSlot(run.position);
    t.Recording = 1;
    const int limit = std::max(0, settings.values.MaxAnswerTime);
    Timers& timers = *Services().timers;
    timers.SetTimer(kRunLimitTimerId, static_cast<unsigned>(limit) * 1000, [this] {
      if (run.state == RunState::Recording) FinishRecording();
    });
    timers.SetTimer(kRunTickTimerId, kRunTickMs, [this] {
      if (run.state != RunState::Recording) return;
      if (DriverGone()) return EndRun();
      // Received blocks arrive through OnReceiveData; the caller hanging up moves the slot
      // out of Connected (DISCONNECT_B3_IND).
      if (line.GetState(ServedSlot(run.position)) != Connected || run.recordFailed)
        return FinishRecording();
      line.Handle_CAPI_Msg();
      if (DriverGone()) return EndRun();
      if (line.GetState(ServedSlot(run.position)) != Connected || run.recordFailed)
        return FinishRecording();
    });
  }

  // ---- The run

  // Clears the served call if it is still up.
  void HangUp(int position) {
    if (DriverGone()) return;
    const int slot = ServedSlot(position);
    if (slot < 0) return;
    const int state = line.GetState(slot);
    if (state != Disconnected && state != D_DisconnectPending) line.Disconnect(slot);
  }

  // The data phase was reached (or not) for the stage just started.
  void DataPhaseTick() {
    if (run.state != RunState::DataPhase) return;
    if (DriverGone()) return EndRun();
    if (ServedSlot(run.position) < 0) return EndRun();
    line.Handle_CAPI_Msg();
    if (DriverGone()) return EndRun();
    const int slot = ServedSlot(run.position);
    if (slot < 0) return EndRun();
    const int state = line.GetState(slot);
    if (state == Disconnected) return EndRun();
    if (state != Connected) return;
    Services().timers->KillTimer(kRunTickTimerId);
    Services().timers->KillTimer(kRunLimitTimerId);
    const Stage& stage = run.stages[run.next - 1];
    if (stage.record) {
      StartRecording();
    } else {
      StartAnnouncement(stage.file);
    }
  }

  void NextStage() {
    if (run.next >= run.stages.size()) return EndRun();
    const Stage& stage = run.stages[run.next++];
    if (stage.record) {
      MakeMessageFileName(run.answer.Call.MessageFile);
      if (ServedSlot(run.position) < 0) {
        WriteErrorLog("SPEECHDATA: ConnectionID is invalid");
        return EndRun();
      }
    } else {
      transfer.CurrentPosition = run.position;
      if (ServedSlot(run.position) < 0) return EndRun();
    }
    run.state = RunState::DataPhase;
    Timers& timers = *Services().timers;
    timers.SetTimer(kRunLimitTimerId, kDataPhaseTimeoutMs, [this] {
      // Not Connected in time: the rest of the sequence is skipped.
      if (run.state == RunState::DataPhase) EndRun();
    });
    timers.SetTimer(kRunTickTimerId, kRunTickMs, [this] { DataPhaseTick(); });
    // The first round now: the call may be Connected already (every stage after the first).
    DataPhaseTick();
  }

  // Ends the run in whatever state it is: the dialog closed, a recording finished with its
  // header, the call cleared (unless the caller clears every call next), listed and
  // journalled. Armed answer timers deferred meanwhile run at their next expiry.
  void EndRun(bool hangUp = true) {
    if (!Running()) return;
    KillRunTimers();
    if (dialog.open) CloseDialog();
    dialog.view.reset();
    CloseRecording();
    if (hangUp) HangUp(run.position);
    PendingAnswer answer = run.answer;
    // A message cut short by a failed write is not handed on as if it were whole.
    const bool message = run.messageWritten && !run.recordFailed;
    const std::uint32_t messageBytes = run.messageBytes;
    run = RunData{};
    if (message)
      StartMessageProgram(settings.values, answer.Call, answer.Call.MessageFile, messageBytes);
    FinishAnsweredCall(answer);
  }

  void StartRun(const PendingAnswer& p, int position, int slot, RunKind kind) {
    std::vector<Stage> stages = StagesOf(settings, p, kind);
    if (stages.empty()) {
      line.RefuseCall(slot, 1);  // ignored: left to other devices on the line
      PendingAnswer listed = p;
      FinishAnsweredCall(listed);
      return;
    }
    run = RunData{};
    run.answer = p;
    run.position = position;
    run.slot = slot;
    run.plci = line.ConnectionTable[slot].PLCI;
    run.stages = std::move(stages);
    run.state = RunState::Between;
    line.AnswerCall(slot, 0, 1, 1, 0, nullptr);  // 64 kbit/s bit-transparent speech
    NextStage();
  }

  // The position of a call whose timer ran out after the caller hung up: the record that
  // holds the slot, the second one when both do; -1 when none.
  int PositionOfEndedCall(int slot) {
    int found = -1;
    for (int p = 0; p < 2; ++p)
      if (pendingAnswers[p].Slot == slot) found = p;
    return found;
  }

  void Run(unsigned timerId, RunKind kind) {
    if (Running()) {
      // One call at a time: the ring and the recording exist once. Try again shortly.
      Services().timers->SetTimer(timerId, kDeferredAnswerMs,
                                  [this, timerId, kind] { Run(timerId, kind); });
      return;
    }
    Services().timers->KillTimer(timerId);
    const int slot = SlotOfAnswerTimer(timerId);
    if (slot == -1) {
      // A call of the DDE server: nothing to answer here, only to list and journal.
      if (!ddeArmed) return;
      ddeArmed = false;
      FinishAnsweredCall(ddePending);
      return;
    }
    if (slot < -1 || slot >= kConnectionSlots) return;

    const int armedPosition = armedAnswers[slot].position;
    armedAnswers[slot] = ArmedAnswer{};
    int position = line.FindActiveCall(slot);
    if (position < 0 || DriverGone()) {
      // The caller hung up while the timer ran, or the driver is gone and nothing can be
      // answered: the call is only listed. The record is the one armed for this slot (a stale
      // record of an earlier call may hold the slot as well).
      if (position < 0) position = armedPosition >= 0 ? armedPosition : PositionOfEndedCall(slot);
      if (position < 0) return;
      PendingAnswer ended = pendingAnswers[position];
      FinishAnsweredCall(ended);
      return;
    }
    StartRun(pendingAnswers[position], position, slot, kind);
  }

  void ArmTimer(int slot, unsigned ms, RunKind kind) {
    const unsigned id = AnswerTimerId(slot);
    Services().timers->SetTimer(id, ms, [this, id, kind] { Run(id, kind); });
  }

  void Arm(int msnIndex, int slot, const CallData& call, const NameEntry& caller, unsigned ms,
           RunKind kind) {
    if (closing) return;
    if (slot == -1) {
      // A second DDE call before the first one's timer ran: list the first one now, so
      // neither is lost (they share the one timer id).
      if (ddeArmed) {
        Services().timers->KillTimer(kDdeAnswerTimerId);
        ddeArmed = false;
        FinishAnsweredCall(ddePending);
      }
      Fill(ddePending, msnIndex, -1, -1, call, caller);
      ddeArmed = true;
      ArmTimer(slot, ms, kind);
      return;
    }
    const int position = line.FindActiveCall(slot);
    if (position < 0) return;
    const unsigned id = AnswerTimerId(slot);
    ArmedAnswer& armed = armedAnswers[slot];
    if (armed.position >= 0 && Services().timers->IsArmed(id) &&
        armed.plci != line.ConnectionTable[slot].PLCI) {
      // The call armed earlier on this slot has ended and its slot was taken again before its
      // timer ran: list and journal it now, as its timer would have, so that re-arming the
      // timer does not lose it.
      Services().timers->KillTimer(id);
      PendingAnswer ended = pendingAnswers[armed.position];
      armed = ArmedAnswer{};
      FinishAnsweredCall(ended);
    }
    Fill(pendingAnswers[position], msnIndex, position, slot, call, caller);
    armed = ArmedAnswer{position, line.ConnectionTable[slot].PLCI};
    ArmTimer(slot, ms, kind);
  }

  void EndAnswering() {
    closing = true;
    for (int slot = -1; slot < kConnectionSlots; ++slot)
      Services().timers->KillTimer(AnswerTimerId(slot));
    for (ArmedAnswer& a : armedAnswers) a = ArmedAnswer{};
    ddeArmed = false;
    // DisconnectAll clears the call next; a request of our own before it would make it ask
    // twice.
    EndRun(/*hangUp=*/false);
  }

  void ArmAnswer(int msnIndex, int slot, const CallData& call, const NameEntry& caller) {
    const unsigned ms =
        settings.values.AnsweringMachine >= 1
            ? static_cast<unsigned>(std::clamp(settings.values.TimeToAnswer, 0, 45)) * 1000
            : 1;
    Arm(msnIndex, slot, call, caller, ms, RunKind::Answer);
  }

  void ArmNoNumberAnswer(int msnIndex, int slot, const CallData& call, const NameEntry& caller) {
    Arm(msnIndex, slot, call, caller, 1, RunKind::NoNumber);
  }

  void SendQueuedBlocks(int position) {
    SpeechTransferState& t = transfer;
    if (t.Queued == 0) return;
    const int slot = ServedSlot(position);
    if (slot < 0) return;
    const std::uint32_t ncci = line.ConnectionTable[slot].NCCI;
    for (std::uint32_t i = t.ReadIndex; i != t.WriteIndex; i = (i + 1) % kSpeechBlockCount) {
      SpeechBlock& block = t.Blocks[i];
      if (block.Sent) continue;
      CAPI_CMSG message;
      const unsigned r =
          DATA_B3_REQ(line.BoundDriver(), &message, static_cast<std::uint16_t>(line.ApplID), 0,
                      ncci, block.Data, block.Length, static_cast<std::uint16_t>(i), 0);
      if (r != 0) {
        WriteErrorLog("Error transfering data: 0x%04X !!!", r);
        // A registration that is gone refuses every later block the same way: the run ends
        // instead of logging this every 10 ms.
        if (CapiRegistrationGone(r)) line.CapiDriverGone();
        return;  // tried again on the next tick
      }
      block.Sent = 1;
    }
  }

  void OnTransmitConfirm(int slot, unsigned handle, unsigned info) {
    SpeechTransferState& t = transfer;
    if (info != 0) {
      WriteErrorLog("SPEECHDATA: datablock slot %d ID %d handle %d NOT sent , error: 0x%04X",
                    line.FindActiveCall(slot), slot, static_cast<int>(handle), info);
      return;
    }
    if (t.Playing != 1 || t.Queued == 0) return;
    // Confirmations come in the order the blocks were queued.
    t.Blocks[t.ReadIndex].Sent = 0;
    t.ReadIndex = (t.ReadIndex + 1) % kSpeechBlockCount;
    --t.Queued;
  }

  void OnReceiveData(int slot, const std::uint8_t* data, unsigned length, unsigned handle,
                     int* keepResponse) {
    SpeechTransferState& t = transfer;
    if (slot == -1) return;
    // Only the recorded connection's speech belongs into the message. After a failed write
    // (a full disk) nothing more is written: the header then covers what the file holds.
    if (t.Recording == 1 && t.RecordFile >= 0 && slot == recordingSlot && data &&
        !run.recordFailed) {
      const std::uint32_t before = t.RecordedBytes;
      const std::uint32_t after = WriteWaveData(t.RecordFile, data, length, before);
      if (after >= before) t.RecordedBytes = after;
      if (after != before + length) LogRecordFailure();  // the tick ends the recording
    }
    if (keepResponse) *keepResponse = 1;
  }

  void ResetBlockRing() {
    for (SpeechBlock& b : transfer.Blocks) b.Sent = 0;
    transfer.WriteIndex = 0;
    transfer.ReadIndex = 0;
    transfer.Queued = 0;
  }

  void FinishAnsweredCall(PendingAnswer& p) {
    // The list and the journal hold the message's file name, without its directory.
    CopyText(p.Call.MessageFile, std::string(FileNamePart(p.Call.MessageFile)));
    const MsnEntry* msn = MsnOf(settings, p);
    const bool journal = msn && msn->Log != 0 && std::strcmp(p.Caller.LogFlag, "X") == 0;
    if (host) host->RecordCall(p.Call, journal);
  }
};

AnsweringMachine::AnsweringMachine(Line& line, const SettingsRecord& settings, AnsweringHost* host)
    : impl_(std::make_unique<Impl>(line, settings, host)) {}

AnsweringMachine::~AnsweringMachine() {
  // Nothing of this machine may run once it is gone: its run's timers and every answer timer.
  Impl& m = *impl_;
  KillRunTimers();
  for (int slot = -1; slot < kConnectionSlots; ++slot)
    Services().timers->KillTimer(AnswerTimerId(slot));
  if (m.dialog.open) m.CloseDialog();
  m.dialog.view.reset();
  if (m.transfer.RecordFile >= 0) ::close(m.transfer.RecordFile);
}

void AnsweringMachine::SetHost(AnsweringHost* host) {
  impl_->host = host;
}

void AnsweringMachine::ArmAnswer(int msnIndex, int slot, const CallData& call,
                                 const NameEntry& caller) {
  impl_->ArmAnswer(msnIndex, slot, call, caller);
}

void AnsweringMachine::ArmNoNumberAnswer(int msnIndex, int slot, const CallData& call,
                                         const NameEntry& caller) {
  impl_->ArmNoNumberAnswer(msnIndex, slot, call, caller);
}

void AnsweringMachine::OnReceiveData(int slot, const std::uint8_t* data, unsigned length,
                                     unsigned handle, int* keepResponse) {
  impl_->OnReceiveData(slot, data, length, handle, keepResponse);
}

void AnsweringMachine::OnTransmitConfirm(int slot, unsigned handle, unsigned info) {
  impl_->OnTransmitConfirm(slot, handle, info);
}

bool AnsweringMachine::InProgress() const {
  return impl_->Running();
}

void AnsweringMachine::EndAnswering() {
  impl_->EndAnswering();
}

const SpeechTransferState& AnsweringMachine::Transfer() const {
  return impl_->transfer;
}
SpeechTransferState& AnsweringMachine::Transfer() {
  return impl_->transfer;
}

PendingAnswer& AnsweringMachine::Pending(int position) {
  return impl_->pendingAnswers[position == 1 ? 1 : 0];
}

}  // namespace kalvo
