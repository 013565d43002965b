// The call flow: what happens to one announced call, from the line's (or the DDE client's)
// event to the windows, the answering machine, DDE, the journal and the programs. The
// incoming-call logic decides (DecideCall, calls/IncomingCall.h); this acts on the decision
// in one place.
#pragma once

#include <string>
#include <string_view>

#include "calls/CallData.h"
#include "names/NamesDatabase.h"

namespace kalvo {

// What the call flow shows in the windows. The Qt side implements it on the main window
// and the call list; tests record the calls.
class CallView {
 public:
  virtual ~CallView() = default;
  // The call signal: the tray icon and the scroll-lock LED blink while it runs.
  virtual void StartCallSignal() = 0;
  // The main window's re-minimize timer, started again with `ms`.
  virtual void StartMinimizeTimer(unsigned ms) = 0;
  // The call in the main window's fields (time and date, called, caller, service) and in
  // the tray icon's tip.
  virtual void ShowCall(std::string_view timeDate, const CallData& call,
                        std::string_view trayTip) = 0;
  // Puts the call at the top of the call list, sorted newest first; its row, negative
  // when it could not be listed.
  virtual int ListCall(const CallData& call) = 0;
  virtual void SelectCall(int row) = 0;
  virtual bool IsMinimized() const = 0;
  // Shows a minimized main window again.
  virtual void Restore() = 0;
};

// What the call flow asks of the line, the answering machine and DDE. The real ones are
// ProgramCallActions (shell/Program.h); tests record the calls.
class CallActions {
 public:
  virtual ~CallActions() = default;
  // CONNECT_RESP with `reject` for the call of `slot` (no slot: a call reported over DDE).
  virtual void Refuse(int slot, int reject) = 0;
  // The answering machine takes the call later; `caller` is the caller's treatment.
  virtual void ArmAnswer(int msnIndex, int slot, const CallData& call, const NameEntry& caller) = 0;
  virtual void ArmNoNumberAnswer(int msnIndex, int slot, const CallData& call,
                                 const NameEntry& caller) = 0;
  virtual void Publish(const CallData& call) = 0;
  virtual void StartCdLookup(const std::string& number) = 0;
};

class IncomingCalls;

// Processes one call with the program's incoming calls: slot of the connection table, or -1
// for a call reported over DDE; called and caller digits; CIP value; the caller number's
// type of number.
void RunIncomingCall(IncomingCalls& calls, CallView& view, CallActions& actions, int slot,
                     std::string_view called, std::string_view caller, unsigned cip,
                     int callingType = 0);

// Records a call that is done with, the same for a call taken directly and one the
// answering machine answered (its MessageFile then holds the message's file name): listed,
// journalled when `journal` is set (the MSN's Log and the caller's LogFlag), and its row
// selected.
void RecordCall(CallView& view, const CallData& call, bool journal);

}  // namespace kalvo
