// Turning one announced call into its CallData record and everything that follows from
// it: duplicates, MSN treatment, caller name and treatment, display, ring sound, answer
// or refusal, call list, journal, DDE, window, programs and the CD lookup.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "calls/CallData.h"
#include "names/NamesDatabase.h"

namespace kalvo {

// Timers of the main window that a call starts.
inline constexpr unsigned kMinimizeTimerId = 32772;
inline constexpr unsigned kCallSignalTimerId = 32775;
// Fields of the main window.
inline constexpr int kFieldTimeDate = 205;
inline constexpr int kFieldCalled = 206;
inline constexpr int kFieldCallerName = 207;
inline constexpr int kFieldService = 208;

// Calls from the call handling up into the answering machine, the call list, DDE, the main
// window and the CD lookup. The shell fills them at start; an empty hook does nothing.
struct CallHooks {
  // Refuses or ignores the call of a connection slot (CONNECT_RESP Reject 1 for reject
  // 1; taken and cleared at once otherwise). Points at RefuseCall of the dispatch.
  std::function<void(int slot, int reject)> RefuseCall;
  // Answering machine: arm the answer timer for a call it may take, or for a call
  // without number to an MSN with a no-number announcement.
  std::function<void(int msnIndex, int slot, const CallData& call)> ArmAnswer;
  std::function<void(int msnIndex, int slot, const CallData& call)> ArmNoNumberAnswer;
  // Call list: insert at the top (row >= 0, negative on failure), sort newest first,
  // select a row, empty the list.
  std::function<int(const CallData& call)> InsertCall;
  std::function<void()> SortByDate;
  std::function<void(int row)> SelectRow;
  std::function<void()> ClearCallList;
  // DDE: advise the call to the clients.
  std::function<void(const CallData& call)> PublishCall;
  // Main window: a text for field 205..208; the tray icon's tip.
  std::function<void(int field, std::string_view text)> SetField;
  std::function<void(std::string_view tip)> SetTrayTip;
  // Main window: start the call signal (timer 32775, 500 ms); start the re-minimize timer
  // (32772) with `ms`; whether the window is minimized; restore it (show, then normal).
  std::function<void()> StartCallSignal;
  std::function<void(unsigned ms)> StartMinimizeTimer;
  std::function<bool()> IsMinimized;
  std::function<void()> RestoreWindow;
  // CD directory lookup of an unknown caller's number.
  std::function<void(const std::string& number)> StartCdLookup;
};
extern CallHooks gCallHooks;

// Processes one call: slot of the connection table, or -1 for a call reported over DDE;
// called and caller digits; CIP value.
void IncomingCall(int slot, std::string_view calledDigits, std::string_view callerDigits,
                  unsigned cip);

// Records a call that is done with, the same for a call taken directly and one the
// answering machine answered: its MessageFile cut to the file's name, listed at the top of
// the call list (sorted newest first), journalled when `journal` is set (the MSN's Log and
// the caller's LogFlag), and its row selected.
void RecordCall(CallData& call, bool journal);

// Module state, read by the answering machine and the main window.
extern char LastCaller[100];
extern std::time_t LastCallTime;
extern NameEntry CallerTreatment;     // treatment of the caller being processed
extern char PendingMsnSound[260];     // the MSN's ring sound while it is still to be played
extern CallData CurrentCall;          // the record of the call processed last
extern char CurrentTimeDateText[64];  // its TimeDateText

// The main window's retry of pending ring sounds on its timer ticks: the MSN's sound,
// else the caller's RingWave; a name is cleared when it started or its file is missing.
void RetryPendingSounds();

// Forgets the duplicate reference and the pending sounds (tests, restart).
void ResetIncomingCallState();

}  // namespace kalvo
