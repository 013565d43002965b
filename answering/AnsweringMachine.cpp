#include "answering/AnsweringMachine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "answering/Wave.h"
#include "calls/ErrorLog.h"
#include "calls/IncomingCall.h"
#include "calls/Journal.h"
#include "capi/CapiMessage.h"
#include "capi/CapiState.h"
#include "capi/ConnectionTable.h"
#include "capi/Dispatch.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "shell/Language.h"

namespace kalvo {

PendingAnswer PendingAnswers[2];
SpeechTransferState SpeechTransfer{};  // RecordFile starts at -1
AnsweringHooks gAnsweringHooks;

namespace {

// How long one wait for CAPI messages blocks at most; the events of the program flow
// meanwhile.
constexpr int kPollMs = 5;

// The call a run serves: its position, slot and PLCI. A position whose call has ended can
// be taken by a new call (even on the same slot) while the run still finishes; the PLCI
// tells them apart, so a run never plays to, records or hangs up someone else's call.
struct ServedCall {
  bool active = false;
  int position = -1;
  int slot = -1;
  std::uint32_t plci = kNoIdentifier;
};
ServedCall gServed;
bool gBusy = false;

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

// The slot of the call at `position` if it is still the call being served, else -1.
int ServedSlot(int position) {
  if (position < 0 || position >= kActiveCallPositions) return -1;
  const int slot = ActiveCalls[position];
  if (slot < 0 || slot >= kConnectionSlots) return -1;
  if (gServed.active && gServed.position == position &&
      (slot != gServed.slot || ConnectionTable[slot].PLCI != gServed.plci))
    return -1;
  return slot;
}

// One short wait for CAPI messages; the program's own events run meanwhile.
void WaitBriefly() { Services().desktop->ProcessEvents(kPollMs); }

// Handles CAPI messages until the served call is Connected or Disconnected.
// Returns 1 when the position has no call (any more), else the state reached (Connected,
// or anything else when the data phase was not reached in time).
int WaitForDataPhase(int position) {
  const std::int64_t deadline = Services().clock->MonotonicMs() + kDataPhaseTimeoutMs;
  for (;;) {
    if (ServedSlot(position) < 0) return -1;
    Handle_CAPI_Msg();
    const int slot = ServedSlot(position);
    if (slot < 0) continue;
    const int state = GetState(slot);
    if (state == Connected || state == Disconnected) return state;
    if (Services().clock->MonotonicMs() >= deadline) return state;
    WaitBriefly();
  }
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

// ---- The announcement dialog

void FinishDialog() {
  Services().timers->KillTimer(kAnnouncementTimerId);
  SpeechTransfer.Playing = 0;
  CloseWave();
  gDialog.open = false;
}

int DialogSlot() { return ServedSlot(SpeechTransfer.CurrentPosition); }

void AnnouncementTick() {
  Services().timers->KillTimer(kAnnouncementTimerId);
  if (!gDialog.open) return;
  SpeechTransferState& t = SpeechTransfer;
  unsigned n = 0;
  if (GetState(DialogSlot()) != Connected) return FinishDialog();
  if (t.Queued < kMaxQueuedBlocks) {
    SpeechBlock& block = t.Blocks[t.WriteIndex];
    n = ReadWaveBlock(block.Data, kSpeechBlockSize);
    if (n > 0) {
      t.BytesRead += n;
      if (gDialog.view) gDialog.view->SetBytes(Format("%lu", static_cast<unsigned long>(t.BytesRead)));
      block.Length = static_cast<std::uint16_t>(n);
      block.Sent = 0;
      t.WriteIndex = (t.WriteIndex + 1) % kSpeechBlockCount;
      ++t.Queued;
    } else {
      CloseWave();  // the end of the file: further reads give 0
    }
  }
  if (GetState(DialogSlot()) != Connected) return FinishDialog();
  SendQueuedBlocks(t.CurrentPosition);
  Handle_CAPI_Msg();  // delivers the DATA_B3_CONF messages that free blocks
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

void RunAnnouncementDialog() {
  gDialog.open = true;
  if (gAnsweringHooks.OpenAnnouncementDialog) {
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
  } else {
    if (gDialog.view) gDialog.view->SetFile(SpeechTransfer.AnnouncementFile);
    SpeechTransfer.BytesRead = 0;
    ResetBlockRing();
    SpeechTransfer.Playing = 1;
    Services().timers->SetTimer(kAnnouncementTimerId, 0, AnnouncementTick);
    while (gDialog.open) Services().desktop->ProcessEvents(10);
  }
  gDialog.view.reset();
}

// ---- The answering run

// Clears the served call if it is still up.
void HangUp(int position) {
  const int slot = ServedSlot(position);
  if (slot < 0) return;
  const int state = GetState(slot);
  if (state != Disconnected && state != D_DisconnectPending) Disconnect(slot);
}

// The position of a call whose timer ran out after the caller hung up: the record that
// holds the slot, the second one when both do; -1 when none.
int PositionOfEndedCall(int slot) {
  int found = -1;
  for (int p = 0; p < 2; ++p)
    if (PendingAnswers[p].Slot == slot) found = p;
  return found;
}

enum class RunKind { Answer, NoNumber };

void AnswerWithAnnouncement(PendingAnswer& p, int position, int slot) {
  const MsnEntry* msn = MsnOf(p);
  const int mode = gSettings.AnsweringMachine;
  const char* announcement = "";
  if (mode == 1) {
    announcement = p.Caller.Announcement[0] ? p.Caller.Announcement : msn ? msn->AnsageWave : "";
  } else if (mode == 2) {
    announcement = p.Caller.RecordAnnouncement[0] ? p.Caller.RecordAnnouncement
                   : msn                          ? msn->AnswerWave
                                                  : "";
  }
  if ((mode != 1 && mode != 2) || announcement[0] == '\0') {
    RefuseCall(slot, 1);  // ignored: left to other devices on the line
    return;
  }
  // Copies: the settings may change while the run lets the program's events flow.
  const std::string first = announcement;
  AnswerCall(slot, 0, 1, 1, 0, nullptr);  // 64 kbit/s bit-transparent speech
  int r = PlayAnnouncement(position, first.c_str());
  if (mode == 2) {
    if (r == 0) r = PlayAnnouncement(position, std::string(gSettings.Beep).c_str());
    if (r == 0) {
      MakeMessageFileName(p.Call.MessageFile);
      r = RecordMessage(position, p.Call.MessageFile);
    }
    if (r == 0) PlayAnnouncement(position, std::string(gSettings.Absage).c_str());
  }
  HangUp(position);
}

void Run(unsigned timerId, RunKind kind) {
  if (gBusy) {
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
  int position = FindActiveCall(slot);
  if (position < 0) {
    // The caller hung up while the timer ran: nothing is answered. The record is the one
    // armed for this slot (a stale record of an earlier call may hold the slot as well).
    position = armedPosition >= 0 ? armedPosition : PositionOfEndedCall(slot);
    if (position < 0) return;
    PendingAnswer ended = PendingAnswers[position];
    FinishAnsweredCall(ended);
    return;
  }

  // The record is copied: once the call has ended a new call may be armed at its position
  // while this run still finishes.
  PendingAnswer p = PendingAnswers[position];
  gBusy = true;
  gServed = {true, position, slot, ConnectionTable[slot].PLCI};
  if (kind == RunKind::Answer) {
    AnswerWithAnnouncement(p, position, slot);
  } else {
    const MsnEntry* msn = MsnOf(p);
    const std::string file = msn ? msn->NoNumAnsageWave : "";
    AnswerCall(slot, 0, 1, 1, 0, nullptr);
    PlayAnnouncement(position, file.c_str());
    HangUp(position);
  }
  gServed = ServedCall{};
  gBusy = false;
  FinishAnsweredCall(p);
}

void ArmTimer(int slot, unsigned ms, RunKind kind) {
  const unsigned id = AnswerTimerId(slot);
  Services().timers->SetTimer(id, ms, [id, kind] { Run(id, kind); });
}

void Arm(int msnIndex, int slot, const CallData& call, unsigned ms, RunKind kind) {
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
  const int position = FindActiveCall(slot);
  if (position < 0) return;
  const unsigned id = AnswerTimerId(slot);
  ArmedAnswer& armed = gArmed[slot];
  if (armed.position >= 0 && Services().timers->IsArmed(id) &&
      armed.plci != ConnectionTable[slot].PLCI) {
    // The call armed earlier on this slot has ended and its slot was taken again before its
    // timer ran: list and journal it now, as its timer would have, so that re-arming the
    // timer does not lose it.
    Services().timers->KillTimer(id);
    PendingAnswer ended = PendingAnswers[armed.position];
    armed = ArmedAnswer{};
    FinishAnsweredCall(ended);
  }
  Fill(PendingAnswers[position], msnIndex, position, slot, call);
  armed = ArmedAnswer{position, ConnectionTable[slot].PLCI};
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

bool AnsweringInProgress() { return gBusy; }

void ArmAnswer(int msnIndex, int slot, const CallData& call) {
  const unsigned ms = gSettings.AnsweringMachine >= 1
                          ? static_cast<unsigned>(std::clamp(gSettings.TimeToAnswer, 0, 45)) * 1000
                          : 1;
  Arm(msnIndex, slot, call, ms, RunKind::Answer);
}

void ArmNoNumberAnswer(int msnIndex, int slot, const CallData& call) {
  Arm(msnIndex, slot, call, 1, RunKind::NoNumber);
}

void AnswerTimerExpired(unsigned timerId) { Run(timerId, RunKind::Answer); }
void NoNumberTimerExpired(unsigned timerId) { Run(timerId, RunKind::NoNumber); }

int PlayAnnouncement(int position, const char* file) {
  SpeechTransfer.CurrentPosition = position;
  const int state = WaitForDataPhase(position);
  if (state < 0) return 1;
  if (state != Connected) return 2;
  CopyText(SpeechTransfer.AnnouncementFile, file ? file : "");
  RunAnnouncementDialog();
  return 0;
}

void SendQueuedBlocks(int position) {
  SpeechTransferState& t = SpeechTransfer;
  if (t.Queued == 0) return;
  const int slot = ServedSlot(position);
  if (slot < 0) return;
  const std::uint32_t ncci = ConnectionTable[slot].NCCI;
  for (std::uint32_t i = t.ReadIndex; i != t.WriteIndex; i = (i + 1) % kSpeechBlockCount) {
    SpeechBlock& block = t.Blocks[i];
    if (block.Sent) continue;
    CAPI_CMSG message;
    const unsigned r = DATA_B3_REQ(&message, static_cast<std::uint16_t>(ApplID), 0, ncci,
                                   block.Data, block.Length, static_cast<std::uint16_t>(i), 0);
    if (r != 0) {
      WriteErrorLog("Error transfering data: 0x%04X !!!", r);
      return;  // tried again on the next tick
    }
    block.Sent = 1;
  }
}

void OnTransmitConfirm(int slot, unsigned handle, unsigned info) {
  SpeechTransferState& t = SpeechTransfer;
  if (info != 0) {
    WriteErrorLog("SPEECHDATA: datablock slot %d ID %d handle %d NOT sent , error: 0x%04X",
                  FindActiveCall(slot), slot, static_cast<int>(handle), info);
    return;
  }
  if (t.Playing != 1 || t.Queued == 0) return;
  // Confirmations come in the order the blocks were queued.
  t.Blocks[t.ReadIndex].Sent = 0;
  t.ReadIndex = (t.ReadIndex + 1) % kSpeechBlockCount;
  --t.Queued;
}

int RecordMessage(int position, const char* file) {
  SpeechTransferState& t = SpeechTransfer;
  if (ServedSlot(position) < 0) {
    WriteErrorLog("SPEECHDATA: ConnectionID is invalid");
    return 1;
  }
  const int state = WaitForDataPhase(position);
  if (state != Connected) return 2;
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    WriteErrorLog("SPEECHDATA: can't create file %s", file);
    return 3;
  }
  // A new message is not yet heard, even when it replaces an older file of the same name
  // (the owner-execute bit marks a heard message).
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & S_IXUSR)) ::fchmod(fd, st.st_mode & 07666);
  t.RecordFile = fd;
  t.RecordedBytes = 0;
  bool written = WriteWavePlaceholder(fd) == 0;
  ResetBlockRing();
  RecordingSlot = ServedSlot(position);
  t.Recording = 1;
  const std::time_t start = Services().clock->Now();
  const int limit = gSettings.MaxAnswerTime;
  for (;;) {
    const int s = GetState(ServedSlot(position));
    Handle_CAPI_Msg();  // received blocks arrive through OnReceiveData
    if (s != Connected) break;
    if (static_cast<long long>(Services().clock->Now() - start) >= limit) break;
    WaitBriefly();
  }
  written = WriteWaveHeader(fd, t.RecordedBytes) == 0 && written;
  // A full disk must not pass for a recorded message: the call is still listed with the
  // file's name, but the log says the file is damaged.
  if (!written) WriteErrorLog("WRITEWAVE: can't write file %s", file);
  t.Recording = 0;
  RecordingSlot = -1;
  ::close(fd);
  t.RecordFile = -1;
  return 0;
}

void OnReceiveData(int slot, const std::uint8_t* data, unsigned length, unsigned handle,
                   int* keepResponse) {
  SpeechTransferState& t = SpeechTransfer;
  if (slot == -1) return;
  // Only the recorded connection's speech belongs into the message.
  if (t.Recording == 1 && t.RecordFile >= 0 && slot == RecordingSlot && data)
    t.RecordedBytes = WriteWaveData(t.RecordFile, data, length);
  if (keepResponse) *keepResponse = 1;
}

void ResetBlockRing() {
  for (SpeechBlock& b : SpeechTransfer.Blocks) b.Sent = 0;
  SpeechTransfer.WriteIndex = 0;
  SpeechTransfer.ReadIndex = 0;
  SpeechTransfer.Queued = 0;
}

void MakeMessageFileName(char (&out)[260]) {
  const std::tm tm = LocalTime(Services().clock->Now());
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d%m%y%H%M%S", &tm);
  CopyText(out, Paths().ProgramDirectory + stamp + ".wav");
}

void FinishAnsweredCall(PendingAnswer& p) {
  const std::string name(FileNamePart(p.Call.MessageFile));
  CopyText(p.Call.MessageFile, name);
  int row = -1;
  if (gCallHooks.InsertCall) row = gCallHooks.InsertCall(p.Call);
  if (gCallHooks.SortByDate) gCallHooks.SortByDate();
  const MsnEntry* msn = MsnOf(p);
  if (msn && msn->Log != 0 && std::strcmp(p.Caller.LogFlag, "X") == 0) AppendEntry(p.Call);
  if (row >= 0 && gCallHooks.SelectRow) gCallHooks.SelectRow(row);
}

void ResetAnsweringMachine() {
  if (gDialog.open) FinishDialog();
  gDialog.view.reset();
  CloseWave();
  if (SpeechTransfer.RecordFile >= 0) ::close(SpeechTransfer.RecordFile);
  SpeechTransfer = SpeechTransferState{};
  SpeechTransfer.RecordFile = -1;
  for (auto& p : PendingAnswers) p = PendingAnswer{};
  gDdePending = PendingAnswer{};
  gDdeArmed = false;
  gServed = ServedCall{};
  gBusy = false;
  RecordingSlot = -1;
  for (ArmedAnswer& a : gArmed) a = ArmedAnswer{};
}

}  // namespace kalvo
