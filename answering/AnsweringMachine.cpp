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
#include "calls/IncomingCall.h"
#include "capi/CapiMessage.h"
#include "capi/Line.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

PendingAnswer PendingAnswers[2];
SpeechTransferState SpeechTransfer{};  // RecordFile starts at -1
AnsweringHooks gAnsweringHooks;

namespace {

// The program's line, installed by the shell; until then an idle line without a driver.
Line* gLine = nullptr;
Line& TheLine() {
  static Line* idle = new Line;
  return gLine ? *gLine : *idle;
}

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
RunData gRun;

// A call reported by a DDE server has no position of its own; it is kept apart so that a
// local call armed at a free position cannot overwrite it.
PendingAnswer gDdePending;
bool gDdeArmed = false;

// The announcement dialog of the run.
struct DialogState {
  bool open = false;
  std::unique_ptr<AnnouncementView> view;
};
DialogState gDialog;

int RecordingSlot = -1;

// The record and the call each slot's running answer timer belongs to. A slot freed by a
// hang-up can be taken by a new call before the old call's timer has run; the PLCI tells
// the two apart, and the position says which record holds the old call.
struct ArmedAnswer {
  int position = -1;
  std::uint32_t plci = kNoIdentifier;
};
ArmedAnswer gArmed[kConnectionSlots];

// Set once the program closes: calls that still come in are left to others.
bool gClosing = false;

bool Running() {
  return gRun.state != RunState::Idle;
}

// The slot of the call at `position` if it is still the call being served, else -1.
int ServedSlot(int position) {
  if (position < 0 || position >= kActiveCallPositions) return -1;
  const int slot = TheLine().ActiveCalls[position];
  if (slot < 0 || slot >= kConnectionSlots) return -1;
  if (Running() && gRun.position == position &&
      (slot != gRun.slot || TheLine().ConnectionTable[slot].PLCI != gRun.plci))
    return -1;
  return slot;
}

const MsnEntry* MsnOf(const PendingAnswer& p) {
  if (p.MsnIndex < 0 || std::size_t(p.MsnIndex) >= gMsnList.size()) return nullptr;
  return &gMsnList[std::size_t(p.MsnIndex)];
}

void Fill(PendingAnswer& p, int msnIndex, int position, int slot, const CallData& call) {
  p.MsnIndex = msnIndex;
  p.Position = position;
  p.Slot = slot;
  p.Call = call;
  p.Caller = CallerTreatment;
}

void KillRunTimers() {
  Timers& timers = *Services().timers;
  for (unsigned id : {kAnnouncementTimerId, kRunTickTimerId, kRunLimitTimerId, kRunStepTimerId})
    timers.KillTimer(id);
}

void NextStage();
void EndRun(bool hangUp = true);

// Goes on with the next stage from a handler of its own, after the current one returned
// (the dialog's Cancel, a tick, a confirmation all end stages).
void PostNextStage() {
  gRun.state = RunState::Between;
  Services().timers->SetTimer(kRunStepTimerId, 0, [] {
    Services().timers->KillTimer(kRunStepTimerId);
    gDialog.view.reset();
    if (gRun.state == RunState::Between) NextStage();
  });
}

// The driver is gone (its connection closed, or it refuses every request as unregistered):
// nothing can be sent or received any more, so the run ends now rather than retrying.
bool DriverGone() {
  return TheLine().CapiDriverIsGone();
}

// ---- The announcement dialog

// Closes the dialog's side of the transfer; the view goes away with the next step.
void CloseDialog() {
  Services().timers->KillTimer(kAnnouncementTimerId);
  SpeechTransfer.Playing = 0;
  CloseWave();
  gDialog.open = false;
}

void FinishDialog() {
  CloseDialog();
  if (gRun.state == RunState::Announcing) PostNextStage();
}

int DialogSlot() {
  return ServedSlot(SpeechTransfer.CurrentPosition);
}

void AnnouncementTick() {
  Services().timers->KillTimer(kAnnouncementTimerId);
  if (!gDialog.open) return;
  if (DriverGone()) return EndRun();
  SpeechTransferState& t = SpeechTransfer;
  unsigned n = 0;
  if (TheLine().GetState(DialogSlot()) != Connected) return FinishDialog();
  if (t.Queued < kMaxQueuedBlocks) {
    SpeechBlock& block = t.Blocks[t.WriteIndex];
    n = ReadWaveBlock(block.Data, kSpeechBlockSize);
    if (n > 0) {
      t.BytesRead += n;
      if (gDialog.view)
        gDialog.view->SetBytes(Format("%lu", static_cast<unsigned long>(t.BytesRead)));
      block.Length = static_cast<std::uint16_t>(n);
      block.Sent = 0;
      t.WriteIndex = (t.WriteIndex + 1) % kSpeechBlockCount;
      ++t.Queued;
    } else {
      CloseWave();  // the end of the file: further reads give 0
    }
  }
  if (TheLine().GetState(DialogSlot()) != Connected) return FinishDialog();
  SendQueuedBlocks(t.CurrentPosition);
  if (DriverGone()) return EndRun();
  TheLine().Handle_CAPI_Msg();  // delivers the DATA_B3_CONF messages that free blocks
  if (DriverGone()) return EndRun();
  if (!gDialog.open) return;
  if (t.Queued == 0 && n == 0) {
    // Everything was confirmed: a short pause lets the last block be heard, then close.
    Services().timers->SetTimer(kAnnouncementTimerId, 100, [] {
      Services().timers->KillTimer(kAnnouncementTimerId);
      if (gDialog.open) FinishDialog();
    });
    return;
  }
  Services().timers->SetTimer(kAnnouncementTimerId, 10, AnnouncementTick);
}

void StartAnnouncement(const std::string& file) {
  gRun.state = RunState::Announcing;
  CopyText(SpeechTransfer.AnnouncementFile, file);
  gDialog.open = true;
  if (gAnsweringHooks.OpenAnnouncementDialog) {
    // Cancel or closing the window is an event of the run like any other.
    gDialog.view = gAnsweringHooks.OpenAnnouncementDialog([] {
      if (gDialog.open) FinishDialog();
    });
  }
  if (gDialog.view) {
    char title[128], fileLabel[128], bytesLabel[128];
    LoadString(4034, title, sizeof title);
    LoadString(4035, fileLabel, sizeof fileLabel);
    LoadString(4036, bytesLabel, sizeof bytesLabel);
    gDialog.view->SetTitle(title);
    gDialog.view->SetLabels(fileLabel, bytesLabel);
  }
  if (!OpenWave(SpeechTransfer.AnnouncementFile)) {
    WriteErrorLog("%s", TextWithArgument(4001, SpeechTransfer.AnnouncementFile).c_str());
    gDialog.open = false;
    PostNextStage();  // a missing announcement does not end the sequence
    return;
  }
  if (gDialog.view) gDialog.view->SetFile(SpeechTransfer.AnnouncementFile);
  SpeechTransfer.BytesRead = 0;
  ResetBlockRing();
  SpeechTransfer.Playing = 1;
  Services().timers->SetTimer(kAnnouncementTimerId, 0, AnnouncementTick);
}

// ---- The recording

void LogRecordFailure() {
  if (gRun.recordFailed) return;
  gRun.recordFailed = true;
  // A full disk must not pass for a recorded message: the call is still listed with the
  // file's name, but the log says the file is cut short or damaged.
  WriteErrorLog("WRITEWAVE: can't write file %s", gRun.answer.Call.MessageFile);
}

// Ends the recording with the header of what was written. false when nothing was open.
bool CloseRecording() {
  SpeechTransferState& t = SpeechTransfer;
  if (t.RecordFile < 0) return false;
  Services().timers->KillTimer(kRunTickTimerId);
  Services().timers->KillTimer(kRunLimitTimerId);
  if (WriteWaveHeader(t.RecordFile, t.RecordedBytes) != 0) LogRecordFailure();
  gRun.messageWritten = true;
  gRun.messageBytes = t.RecordedBytes;
  t.Recording = 0;
  RecordingSlot = -1;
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
  char(&name)[260] = gRun.answer.Call.MessageFile;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
    MakeMessageFileName(name);
  }
  return -1;
}

void StartRecording() {
  SpeechTransferState& t = SpeechTransfer;
  const int fd = CreateMessageFile();
  if (fd < 0) {
    WriteErrorLog("SPEECHDATA: can't create file %s", gRun.answer.Call.MessageFile);
    return EndRun();
  }
  gRun.state = RunState::Recording;
  gRun.recordFailed = false;
  t.RecordFile = fd;
  t.RecordedBytes = 0;
  if (WriteWavePlaceholder(fd) != 0) LogRecordFailure();
  ResetBlockRing();
  RecordingSlot = ServedSlot(gRun.position);
  t.Recording = 1;
  const int limit = std::max(0, gSettings.MaxAnswerTime);
  Timers& timers = *Services().timers;
  timers.SetTimer(kRunLimitTimerId, static_cast<unsigned>(limit) * 1000, [] {
    if (gRun.state == RunState::Recording) FinishRecording();
  });
  timers.SetTimer(kRunTickTimerId, kRunTickMs, [] {
    if (gRun.state != RunState::Recording) return;
    if (DriverGone()) return EndRun();
    // Received blocks arrive through OnReceiveData; the caller hanging up moves the slot
    // out of Connected (DISCONNECT_B3_IND).
    if (TheLine().GetState(ServedSlot(gRun.position)) != Connected || gRun.recordFailed)
      return FinishRecording();
    TheLine().Handle_CAPI_Msg();
    if (DriverGone()) return EndRun();
    if (TheLine().GetState(ServedSlot(gRun.position)) != Connected || gRun.recordFailed)
      return FinishRecording();
  });
}

// ---- The run

// Clears the served call if it is still up.
void HangUp(int position) {
  if (DriverGone()) return;
  const int slot = ServedSlot(position);
  if (slot < 0) return;
  const int state = TheLine().GetState(slot);
  if (state != Disconnected && state != D_DisconnectPending) TheLine().Disconnect(slot);
}

// The data phase was reached (or not) for the stage just started.
void DataPhaseTick() {
  if (gRun.state != RunState::DataPhase) return;
  if (DriverGone()) return EndRun();
  if (ServedSlot(gRun.position) < 0) return EndRun();
  TheLine().Handle_CAPI_Msg();
  if (DriverGone()) return EndRun();
  const int slot = ServedSlot(gRun.position);
  if (slot < 0) return EndRun();
  const int state = TheLine().GetState(slot);
  if (state == Disconnected) return EndRun();
  if (state != Connected) return;
  Services().timers->KillTimer(kRunTickTimerId);
  Services().timers->KillTimer(kRunLimitTimerId);
  const Stage& stage = gRun.stages[gRun.next - 1];
  if (stage.record) {
    StartRecording();
  } else {
    StartAnnouncement(stage.file);
  }
}

void NextStage() {
  if (gRun.next >= gRun.stages.size()) return EndRun();
  const Stage& stage = gRun.stages[gRun.next++];
  if (stage.record) {
    MakeMessageFileName(gRun.answer.Call.MessageFile);
    if (ServedSlot(gRun.position) < 0) {
      WriteErrorLog("SPEECHDATA: ConnectionID is invalid");
      return EndRun();
    }
  } else {
    SpeechTransfer.CurrentPosition = gRun.position;
    if (ServedSlot(gRun.position) < 0) return EndRun();
  }
  gRun.state = RunState::DataPhase;
  Timers& timers = *Services().timers;
  timers.SetTimer(kRunLimitTimerId, kDataPhaseTimeoutMs, [] {
    // Not Connected in time: the rest of the sequence is skipped.
    if (gRun.state == RunState::DataPhase) EndRun();
  });
  timers.SetTimer(kRunTickTimerId, kRunTickMs, DataPhaseTick);
  // The first round now: the call may be Connected already (every stage after the first).
  DataPhaseTick();
}

// Ends the run in whatever state it is: the dialog closed, a recording finished with its
// header, the call cleared (unless the caller clears every call next), listed and
// journalled. Armed answer timers deferred meanwhile run at their next expiry.
void EndRun(bool hangUp) {
  if (!Running()) return;
  KillRunTimers();
  if (gDialog.open) CloseDialog();
  gDialog.view.reset();
  CloseRecording();
  if (hangUp) HangUp(gRun.position);
  PendingAnswer answer = gRun.answer;
  // A message cut short by a failed write is not handed on as if it were whole.
  const bool message = gRun.messageWritten && !gRun.recordFailed;
  const std::uint32_t messageBytes = gRun.messageBytes;
  gRun = RunData{};
  if (message) StartMessageProgram(answer.Call, answer.Call.MessageFile, messageBytes);
  FinishAnsweredCall(answer);
}

// The stages of the answer by AnsweringMachine; none when the call is to be ignored.
std::vector<Stage> StagesOf(const PendingAnswer& p, RunKind kind) {
  const MsnEntry* msn = MsnOf(p);
  if (kind == RunKind::NoNumber) return {Stage{false, msn ? msn->NoNumAnsageWave : ""}};
  const int mode = gSettings.AnsweringMachine;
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
  return {Stage{false, announcement}, Stage{false, gSettings.Beep}, Stage{true, ""},
          Stage{false, gSettings.Absage}};
}

void StartRun(const PendingAnswer& p, int position, int slot, RunKind kind) {
  std::vector<Stage> stages = StagesOf(p, kind);
  if (stages.empty()) {
    TheLine().RefuseCall(slot, 1);  // ignored: left to other devices on the line
    PendingAnswer listed = p;
    FinishAnsweredCall(listed);
    return;
  }
  gRun = RunData{};
  gRun.answer = p;
  gRun.position = position;
  gRun.slot = slot;
  gRun.plci = TheLine().ConnectionTable[slot].PLCI;
  gRun.stages = std::move(stages);
  gRun.state = RunState::Between;
  TheLine().AnswerCall(slot, 0, 1, 1, 0, nullptr);  // 64 kbit/s bit-transparent speech
  NextStage();
}

// The position of a call whose timer ran out after the caller hung up: the record that
// holds the slot, the second one when both do; -1 when none.
int PositionOfEndedCall(int slot) {
  int found = -1;
  for (int p = 0; p < 2; ++p)
    if (PendingAnswers[p].Slot == slot) found = p;
  return found;
}

void Run(unsigned timerId, RunKind kind) {
  if (Running()) {
    // One call at a time: the ring and the recording exist once. Try again shortly.
    Services().timers->SetTimer(timerId, kDeferredAnswerMs,
                                [timerId, kind] { Run(timerId, kind); });
    return;
  }
  Services().timers->KillTimer(timerId);
  const int slot = SlotOfAnswerTimer(timerId);
  if (slot == -1) {
    // A call of the DDE server: nothing to answer here, only to list and journal.
    if (!gDdeArmed) return;
    gDdeArmed = false;
    FinishAnsweredCall(gDdePending);
    return;
  }
  if (slot < -1 || slot >= kConnectionSlots) return;

  const int armedPosition = gArmed[slot].position;
  gArmed[slot] = ArmedAnswer{};
  int position = TheLine().FindActiveCall(slot);
  if (position < 0 || DriverGone()) {
    // The caller hung up while the timer ran, or the driver is gone and nothing can be
    // answered: the call is only listed. The record is the one armed for this slot (a stale
    // record of an earlier call may hold the slot as well).
    if (position < 0) position = armedPosition >= 0 ? armedPosition : PositionOfEndedCall(slot);
    if (position < 0) return;
    PendingAnswer ended = PendingAnswers[position];
    FinishAnsweredCall(ended);
    return;
  }
  StartRun(PendingAnswers[position], position, slot, kind);
}

void ArmTimer(int slot, unsigned ms, RunKind kind) {
  const unsigned id = AnswerTimerId(slot);
  Services().timers->SetTimer(id, ms, [id, kind] { Run(id, kind); });
}

void Arm(int msnIndex, int slot, const CallData& call, unsigned ms, RunKind kind) {
  if (gClosing) return;
  if (slot == -1) {
    // A second DDE call before the first one's timer ran: list the first one now, so
    // neither is lost (they share the one timer id).
    if (gDdeArmed) {
      Services().timers->KillTimer(kDdeAnswerTimerId);
      gDdeArmed = false;
      FinishAnsweredCall(gDdePending);
    }
    Fill(gDdePending, msnIndex, -1, -1, call);
    gDdeArmed = true;
    ArmTimer(slot, ms, kind);
    return;
  }
  const int position = TheLine().FindActiveCall(slot);
  if (position < 0) return;
  const unsigned id = AnswerTimerId(slot);
  ArmedAnswer& armed = gArmed[slot];
  if (armed.position >= 0 && Services().timers->IsArmed(id) &&
      armed.plci != TheLine().ConnectionTable[slot].PLCI) {
    // The call armed earlier on this slot has ended and its slot was taken again before its
    // timer ran: list and journal it now, as its timer would have, so that re-arming the
    // timer does not lose it.
    Services().timers->KillTimer(id);
    PendingAnswer ended = PendingAnswers[armed.position];
    armed = ArmedAnswer{};
    FinishAnsweredCall(ended);
  }
  Fill(PendingAnswers[position], msnIndex, position, slot, call);
  armed = ArmedAnswer{position, TheLine().ConnectionTable[slot].PLCI};
  ArmTimer(slot, ms, kind);
}

}  // namespace

unsigned AnswerTimerId(int slot) {
  return slot == -1 ? kDdeAnswerTimerId : kAnswerTimerBase + static_cast<unsigned>(slot);
}

int SlotOfAnswerTimer(unsigned timerId) {
  if (timerId == kDdeAnswerTimerId) return -1;
  return static_cast<int>(timerId) - static_cast<int>(kAnswerTimerBase);
}

bool AnsweringInProgress() {
  return Running();
}

void EndAnswering() {
  gClosing = true;
  for (int slot = -1; slot < kConnectionSlots; ++slot)
    Services().timers->KillTimer(AnswerTimerId(slot));
  for (ArmedAnswer& a : gArmed) a = ArmedAnswer{};
  gDdeArmed = false;
  // DisconnectAll clears the call next; a request of our own before it would make it ask
  // twice.
  EndRun(/*hangUp=*/false);
}

void ArmAnswer(int msnIndex, int slot, const CallData& call) {
  const unsigned ms = gSettings.AnsweringMachine >= 1
                          ? static_cast<unsigned>(std::clamp(gSettings.TimeToAnswer, 0, 45)) * 1000
                          : 1;
  Arm(msnIndex, slot, call, ms, RunKind::Answer);
}

void ArmNoNumberAnswer(int msnIndex, int slot, const CallData& call) {
  Arm(msnIndex, slot, call, 1, RunKind::NoNumber);
}

void AnswerTimerExpired(unsigned timerId) {
  Run(timerId, RunKind::Answer);
}
void NoNumberTimerExpired(unsigned timerId) {
  Run(timerId, RunKind::NoNumber);
}

void SendQueuedBlocks(int position) {
  SpeechTransferState& t = SpeechTransfer;
  if (t.Queued == 0) return;
  const int slot = ServedSlot(position);
  if (slot < 0) return;
  const std::uint32_t ncci = TheLine().ConnectionTable[slot].NCCI;
  for (std::uint32_t i = t.ReadIndex; i != t.WriteIndex; i = (i + 1) % kSpeechBlockCount) {
    SpeechBlock& block = t.Blocks[i];
    if (block.Sent) continue;
    CAPI_CMSG message;
    const unsigned r =
        DATA_B3_REQ(TheLine().BoundDriver(), &message, static_cast<std::uint16_t>(TheLine().ApplID),
                    0, ncci, block.Data, block.Length, static_cast<std::uint16_t>(i), 0);
    if (r != 0) {
      WriteErrorLog("Error transfering data: 0x%04X !!!", r);
      // A registration that is gone refuses every later block the same way: the run ends
      // instead of logging this every 10 ms.
      if (CapiRegistrationGone(r)) TheLine().CapiDriverGone();
      return;  // tried again on the next tick
    }
    block.Sent = 1;
  }
}

void OnTransmitConfirm(int slot, unsigned handle, unsigned info) {
  SpeechTransferState& t = SpeechTransfer;
  if (info != 0) {
    WriteErrorLog("SPEECHDATA: datablock slot %d ID %d handle %d NOT sent , error: 0x%04X",
                  TheLine().FindActiveCall(slot), slot, static_cast<int>(handle), info);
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
  SpeechTransferState& t = SpeechTransfer;
  if (slot == -1) return;
  // Only the recorded connection's speech belongs into the message. After a failed write
  // (a full disk) nothing more is written: the header then covers what the file holds.
  if (t.Recording == 1 && t.RecordFile >= 0 && slot == RecordingSlot && data &&
      !gRun.recordFailed) {
    const std::uint32_t before = t.RecordedBytes;
    const std::uint32_t after = WriteWaveData(t.RecordFile, data, length);
    if (after >= before) t.RecordedBytes = after;
    if (after != before + length) LogRecordFailure();  // the tick ends the recording
  }
  if (keepResponse) *keepResponse = 1;
}

void ResetBlockRing() {
  for (SpeechBlock& b : SpeechTransfer.Blocks) b.Sent = 0;
  SpeechTransfer.WriteIndex = 0;
  SpeechTransfer.ReadIndex = 0;
  SpeechTransfer.Queued = 0;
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

void FinishAnsweredCall(PendingAnswer& p) {
  // The list and the journal hold the message's file name, without its directory.
  CopyText(p.Call.MessageFile, std::string(FileNamePart(p.Call.MessageFile)));
  const MsnEntry* msn = MsnOf(p);
  const bool journal = msn && msn->Log != 0 && std::strcmp(p.Caller.LogFlag, "X") == 0;
  if (gAnsweringHooks.RecordCall) gAnsweringHooks.RecordCall(p.Call, journal);
}

void ResetAnsweringMachine() {
  KillRunTimers();
  if (gDialog.open) CloseDialog();
  gDialog.view.reset();
  CloseWave();
  if (SpeechTransfer.RecordFile >= 0) ::close(SpeechTransfer.RecordFile);
  SpeechTransfer = SpeechTransferState{};
  SpeechTransfer.RecordFile = -1;
  for (auto& p : PendingAnswers) p = PendingAnswer{};
  gDdePending = PendingAnswer{};
  gDdeArmed = false;
  gRun = RunData{};
  gClosing = false;
  RecordingSlot = -1;
  for (ArmedAnswer& a : gArmed) a = ArmedAnswer{};
}

void SetAnsweringLine(Line* line) {
  gLine = line;
}

}  // namespace kalvo
