// The answering machine: takes the calls the incoming-call processing leaves to it after a
// delay, sends announcements over the B channel, records the caller's message into a WAV
// file beside the program, clears the call, and lists and journals it.
//
// One call is answered at a time. A run (announcement, beep, recording, closing
// announcement) is a state machine driven by timers and by what the dispatch hands on
// (received blocks, confirmations, the connection states it keeps): every handler returns
// at once, so the window, the CAPI pump and other answer timers (deferred until the run has
// ended) go on meanwhile, and nothing ever waits inside a handler.
// See docs/answering.md for the states, the timers, the choices made and the file names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/TimerIds.h"
#include "calls/CallData.h"
#include "names/NamesDatabase.h"
#include "settings/Settings.h"

namespace kalvo {

class Line;

// The run's timers are in base/TimerIds.h. Its 10 ms tick reads the CAPI messages and the
// connection state while it waits for the data phase or records.
inline constexpr unsigned kRunTickMs = 10;
// An answer timer that expires while another call is being answered fires again after this.
inline constexpr unsigned kDeferredAnswerMs = 50;
// The longest wait for a call to reach the data phase before it is given up.
inline constexpr int kDataPhaseTimeoutMs = 30000;
// How many seconds after the current one a new message file's name may move on to when the
// names before it are taken.
inline constexpr int kMessageNameSeconds = 3600;

// Line audio: 8000 bytes a second, so one block is 256 ms. COMMON-ISDN-API 2.0
// registration allows 7 outstanding blocks of 2048 bytes per connection.
inline constexpr unsigned kSpeechBlockSize = 2048;
inline constexpr unsigned kSpeechBlockCount = 8;
inline constexpr unsigned kMaxQueuedBlocks = 7;

struct PendingAnswer {
  int MsnIndex = 0;    // index into the MSN list of the called MSN
  int Position = -1;   // ActiveCalls position the record belongs to
  int Slot = -1;       // connection slot of the call
  CallData Call{};     // the call as IncomingCall filled it
  NameEntry Caller{};  // the caller's treatment (CallerTreatment) at arming
};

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
  int RecordFile = -1;      // descriptor of the message file being written, -1 when none
  std::uint32_t BytesRead;  // line bytes of the current announcement so far
  int CurrentPosition;
  int Playing;    // 1 while the announcement dialog is open
  int Recording;  // 1 while a message is recorded
  std::uint32_t RecordedBytes;
};

// ---- Window side, filled by the shell with answering/ui; without it the logic runs alone.

// The announcement dialog (resource 2100) as the logic drives it.
class AnnouncementView {
 public:
  virtual ~AnnouncementView() = default;
  virtual void SetTitle(std::string_view text) = 0;
  virtual void SetLabels(std::string_view fileLabel,
                         std::string_view bytesLabel) = 0;  // 1803, 1804
  virtual void SetFile(std::string_view path) = 0;          // field 2101
  virtual void SetBytes(std::string_view text) = 0;         // field 2102
};

// What the answering machine asks of the program above it. The shell implements it with
// the announcement dialog on the main window and its call flow; tests record the calls.
class AnsweringHost {
 public:
  virtual ~AnsweringHost() = default;
  // Shows the announcement dialog modal to the main window; `onClose` is to be called when
  // the user cancels or closes it. The dialog goes away when the view is destroyed. Null:
  // the announcement is sent without a dialog.
  virtual std::unique_ptr<AnnouncementView> OpenAnnouncementDialog(
      std::function<void()> onClose) = 0;
  // An answered call is done with: the call flow lists it, journals it when `journal` is
  // set and selects its row (RecordCall, shell/CallFlow.h).
  virtual void RecordCall(const CallData& call, bool journal) = 0;
};

// ---- The answering machine: one object for the program, owned by the shell; tests make a
// fresh one for every case. Its destructor ends a run in progress without listing it and
// stops its timers.
class AnsweringMachine {
 public:
  // `line` is the line it answers on. `settings` is the program's record (modes,
  // announcements, limits), read whenever the machine acts. `host` may be null (nothing is
  // shown, answered calls are not listed). All three outlive the machine.
  AnsweringMachine(Line& line, const SettingsRecord& settings, AnsweringHost* host = nullptr);
  ~AnsweringMachine();
  AnsweringMachine(const AnsweringMachine&) = delete;
  AnsweringMachine& operator=(const AnsweringMachine&) = delete;

  void SetHost(AnsweringHost* host);

  // From the call flow: arm the answer timer of a call the answering machine may take;
  // the delay is TimeToAnswer seconds when AnsweringMachine is 1 or more, else 1 ms.
  // `caller` is the caller's treatment (its announcements and its journal flag).
  void ArmAnswer(int msnIndex, int slot, const CallData& call, const NameEntry& caller);
  // From the call flow: a call without number to an MSN with a no-number announcement; 1 ms.
  void ArmNoNumberAnswer(int msnIndex, int slot, const CallData& call, const NameEntry& caller);

  // From the line's door (capi/LineEvents.h): every DATA_B3_IND with data, every
  // DATA_B3_CONF.
  void OnReceiveData(int slot, const std::uint8_t* data, unsigned length, unsigned handle,
                     int* keepResponse);
  void OnTransmitConfirm(int slot, unsigned handle, unsigned info);

  // True while a call is being answered.
  bool InProgress() const;
  // The program is closing: a run in progress ends now. The announcement is closed, a
  // recording is finished with the header of what was received, the call is listed and
  // journalled; clearing it is left to DisconnectAll, which the closing runs next. Armed
  // answer timers are stopped, and calls that come in later are not armed.
  void EndAnswering();

  // What the run sends and records (read by tests and diagnostics).
  const SpeechTransferState& Transfer() const;
  SpeechTransferState& Transfer();
  // The answer armed at an ActiveCalls position (0 or 1); written at arming, never cleared
  // (read after the caller hung up).
  PendingAnswer& Pending(int position);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- Parts of an answering run

// ProgramDirectory + local time "%d%m%y%H%M%S" + ".wav", of the first second from now on
// whose file does not exist yet (a message never replaces another one).
void MakeMessageFileName(char (&out)[260]);

// The timer id of a slot (-1 included) and back.
unsigned AnswerTimerId(int slot);
int SlotOfAnswerTimer(unsigned timerId);

}  // namespace kalvo
