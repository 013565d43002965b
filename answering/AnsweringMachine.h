// The answering machine: takes the calls the incoming-call processing leaves to it after a
// delay, sends announcements over the B channel, records the caller's message into a WAV
// file beside the program, clears the call, and lists and journals it.
//
// One call is answered at a time, as one long run inside its answer timer. While it runs
// the program's events keep flowing (Services().desktop->ProcessEvents): the CAPI pump,
// other answer timers (deferred until the run has ended) and the window.
// See docs/answering.md for the timers, the choices made and the file names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "calls/CallData.h"
#include "names/NamesDatabase.h"

namespace kalvo {

// Window timers. A call's answer timer is kAnswerTimerBase + slot (32776..32785); a call
// taken over from a DDE server (slot -1) has an id of its own, as base - 1 is the main
// window's blink timer.
inline constexpr unsigned kAnnouncementTimerId = 32774;
inline constexpr unsigned kAnswerTimerBase = 32776;
inline constexpr unsigned kDdeAnswerTimerId = 32786;
// An answer timer that expires while another call is being answered fires again after this.
inline constexpr unsigned kDeferredAnswerMs = 50;
// The longest wait for a call to reach the data phase before it is given up.
inline constexpr int kDataPhaseTimeoutMs = 30000;

// Line audio: 8000 bytes a second, so one block is 256 ms. COMMON-ISDN-API 2.0
// registration allows 7 outstanding blocks of 2048 bytes per connection.
inline constexpr unsigned kSpeechBlockSize = 2048;
inline constexpr unsigned kSpeechBlockCount = 8;
inline constexpr unsigned kMaxQueuedBlocks = 7;

struct PendingAnswer {
  int MsnIndex = 0;   // index into gMsnList of the called MSN
  int Position = -1;  // ActiveCalls position the record belongs to
  int Slot = -1;      // connection slot of the call
  CallData Call{};    // the call as IncomingCall filled it
  NameEntry Caller{}; // the caller's treatment (CallerTreatment) at arming
};
// Indexed by position; written at arming, never cleared (read after the caller hung up).
extern PendingAnswer PendingAnswers[2];

struct SpeechBlock {
  std::uint8_t Data[kSpeechBlockSize];  // handed to CAPI by address until its DATA_B3_CONF
  std::uint16_t Length;
  std::uint32_t Sent;  // 1 while handed to CAPI and not yet confirmed
};

struct SpeechTransferState {
  SpeechBlock Blocks[kSpeechBlockCount];
  // WriteIndex: next block to fill; ReadIndex: oldest unconfirmed; Queued never exceeds 7,
  // so ReadIndex == WriteIndex only when the ring is empty.
  std::uint32_t WriteIndex;
  std::uint32_t ReadIndex;
  std::uint32_t Queued;
  char AnnouncementFile[260];
  int RecordFile = -1;  // descriptor of the message file being written, -1 when none
  std::uint32_t BytesRead;  // line bytes of the current announcement so far
  int CurrentPosition;
  int Playing;    // 1 while the announcement dialog is open
  int Recording;  // 1 while a message is recorded
  std::uint32_t RecordedBytes;
};
extern SpeechTransferState SpeechTransfer;

// ---- Window side, filled by the shell with answering/ui; without it the logic runs alone.

// The announcement dialog (resource 2100) as the logic drives it.
class AnnouncementView {
 public:
  virtual ~AnnouncementView() = default;
  virtual void SetTitle(std::string_view text) = 0;
  virtual void SetLabels(std::string_view fileLabel, std::string_view bytesLabel) = 0;  // 1803, 1804
  virtual void SetFile(std::string_view path) = 0;    // field 2101
  virtual void SetBytes(std::string_view text) = 0;   // field 2102
};

struct AnsweringHooks {
  // Shows the announcement dialog modal to the main window; `onClose` is to be called when
  // the user cancels or closes it. The dialog goes away when the view is destroyed.
  std::function<std::unique_ptr<AnnouncementView>(std::function<void()> onClose)>
      OpenAnnouncementDialog;
  // Runs the playback dialog (resource 122) modally; returns when it has closed.
  std::function<void(const std::string& file, const std::string& callerText)> RunPlaybackDialog;
};
extern AnsweringHooks gAnsweringHooks;

// ---- Entries

// From IncomingCall: arm the answer timer of a call the answering machine may take; the
// delay is TimeToAnswer seconds when AnsweringMachine is 1 or more, else 1 ms.
void ArmAnswer(int msnIndex, int slot, const CallData& call);
// From IncomingCall: a call without number to an MSN with a no-number announcement; 1 ms.
void ArmNoNumberAnswer(int msnIndex, int slot, const CallData& call);
// Timer procedures (the timer id names the slot).
void AnswerTimerExpired(unsigned timerId);
void NoNumberTimerExpired(unsigned timerId);

// From the dispatch (gDispatchHooks): every DATA_B3_IND with data, every DATA_B3_CONF.
void OnReceiveData(int slot, const std::uint8_t* data, unsigned length, unsigned handle,
                   int* keepResponse);
void OnTransmitConfirm(int slot, unsigned handle, unsigned info);

// ---- Steps of an answering run

// 0 the announcement dialog ran (whatever its outcome), 1 no call at the position,
// 2 the call did not reach the data phase.
int PlayAnnouncement(int position, const char* file);
// 0 recorded, 1 no call at the position, 2 not in the data phase, 3 file not created.
int RecordMessage(int position, const char* file);
// ProgramDirectory + local time "%d%m%y%H%M%S" + ".wav".
void MakeMessageFileName(char (&out)[260]);
void SendQueuedBlocks(int position);
void ResetBlockRing();
// Lists the call (InsertCall, SortByDate, SelectRow of gCallHooks) and journals it.
void FinishAnsweredCall(PendingAnswer& answer);

// True while a call is being answered.
bool AnsweringInProgress();
// Forgets every armed answer and the transfer state (tests, restart).
void ResetAnsweringMachine();

// The timer id of a slot (-1 included) and back.
unsigned AnswerTimerId(int slot);
int SlotOfAnswerTimer(unsigned timerId);

}  // namespace kalvo
