// Turning one announced call into its CallData record and the decision of what follows
// from it: duplicates, MSN treatment, caller name and treatment, display texts, ring sound,
// answer or refusal, journal, DDE, window, programs and the CD lookup. The shell's call
// flow acts on the decision.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/TimerIds.h"
#include "calls/CallData.h"
#include "calls/Launch.h"
#include "names/NamesDatabase.h"
#include "settings/Settings.h"

namespace kalvo {

// What the call flow (shell/CallFlow.h) does with one announced call, in its order.
struct CallDecision {
  enum class Outcome {
    Duplicate,     // a repeat within the Doublette window: refused (1), leaves no trace
    NotMonitored,  // no monitored MSN: the call signal starts, then refused (1)
    Taken,         // shown, rung, then answered, or refused when so treated and recorded
  };
  enum class Answer {
    None,          // not answered: refused with `refuseCode` when it is set, then recorded
    Announcement,  // the answering machine arms its answer timer
    NoNumber,      // the answering machine arms the no-number announcement
  };
  struct Program {
    std::string exe;
    std::string parameters;
  };

  Outcome outcome = Outcome::Taken;
  int slot = -1;      // of the connection table; -1 for a call reported over DDE
  int msnIndex = -1;  // the treating entry of the MSN list
  CallData call;      // the record (also IncomingCalls::CurrentCall)
  NameEntry caller;   // the caller's treatment, as the names database gave it
  std::string timeDateText;
  std::string trayTip;
  // The re-minimize timer runs: restart it with this many ms before showing (0: leave it).
  unsigned restartMinimizeMs = 0;
  Answer answer = Answer::None;
  int refuseCode = 0;    // CONNECT_RESP Reject for Answer::None; 0 sends none
  bool journal = false;  // Answer::None: the recorded call goes into the journal
  bool publish = false;  // advise the call to the DDE clients
  // A minimized window is restored (after restarting the re-minimize timer with
  // `restoreMinimizeMs` when that is not 0).
  bool restoreWhenMinimized = false;
  unsigned restoreMinimizeMs = 0;
  std::vector<Program> programs;  // started in this order; failures are not reported
  std::string cdLookupNumber;     // not empty: look the unknown caller up in the CD directory
};

// The incoming calls: each announced call turned into its decision, with what that keeps
// from call to call (the duplicate memory, the pending ring sounds, the programs started on
// calls). One object for the program, owned by the shell; tests make a fresh one.
class IncomingCalls {
 public:
  // `settings` is the program's record, read on every call; it outlives this object.
  explicit IncomingCalls(const SettingsRecord& settings) : settings_(&settings) {}

  // Turns one call into its decision: slot of the connection table, or -1 for a call
  // reported over DDE; called and caller digits; CIP value; the caller number's type of
  // number (capi/CallingNumber.h; unknown for a call reported over DDE). Keeps the
  // duplicate memory, the caller's treatment and the pending ring sounds; reads the names
  // database.
  [[nodiscard]] CallDecision DecideCall(int slot, std::string_view calledDigits,
                                        std::string_view callerDigits, unsigned cip,
                                        int callingType = 0);

  // Plays the ring of the call decided last: the MSN's sound, else the caller's; one that
  // cannot start now stays pending for RetryPendingSounds.
  void PlayRingSound();
  // The main window's retry of pending ring sounds on its timer ticks: the MSN's sound,
  // else the caller's RingWave; a name is cleared when it started or its file is missing.
  void RetryPendingSounds();

  // The programs started on calls.
  CallPrograms& programs() { return programs_; }

  // The record of the call decided last, and its caller's treatment.
  const CallData& CurrentCall() const { return currentCall_; }
  const NameEntry& CallerTreatment() const { return callerTreatment_; }
  // The MSN's ring sound while it is still to be played ("" once it started).
  const char* PendingMsnSound() const { return pendingMsnSound_; }
  // When the last caller that counts for duplicates called (0: none yet).
  std::time_t LastCallTime() const { return lastCallTime_; }

 private:
  const SettingsRecord* settings_;
  char lastCaller_[100] = {};
  std::time_t lastCallTime_ = 0;
  NameEntry callerTreatment_ = {};
  char pendingMsnSound_[260] = {};
  CallData currentCall_ = {};
  char currentTimeDateText_[64] = {};
  CallPrograms programs_;
};

}  // namespace kalvo
