// The call flow: what happens to one announced call, from the line's (or the DDE client's)
// event to the windows, the answering machine, DDE, the journal and the programs. The
// incoming-call logic decides (DecideCall, calls/IncomingCall.h); this acts on the decision
// in one place.
#pragma once

#include <string>
#include <string_view>

#include "calls/CallData.h"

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
// SubsystemCallActions; tests record the calls.
class CallActions {
 public:
  virtual ~CallActions() = default;
  // CONNECT_RESP with `reject` for the call of `slot` (no slot: a call reported over DDE).
  virtual void Refuse(int slot, int reject) = 0;
  virtual void ArmAnswer(int msnIndex, int slot, const CallData& call) = 0;
  virtual void ArmNoNumberAnswer(int msnIndex, int slot, const CallData& call) = 0;
  virtual void Publish(const CallData& call) = 0;
  virtual void StartCdLookup(const std::string& number) = 0;
};

class DdeService;

// The line, the answering machine and the DDE server of this program.
class SubsystemCallActions final : public CallActions {
 public:
  explicit SubsystemCallActions(DdeService& dde) : dde_(dde) {}
  void Refuse(int slot, int reject) override;
  void ArmAnswer(int msnIndex, int slot, const CallData& call) override;
  void ArmNoNumberAnswer(int msnIndex, int slot, const CallData& call) override;
  void Publish(const CallData& call) override;
  // From the event loop, once this call's handling has run to its end.
  void StartCdLookup(const std::string& number) override;

 private:
  DdeService& dde_;
};

// Processes one call: slot of the connection table, or -1 for a call reported over DDE;
// called and caller digits; CIP value; the caller number's type of number.
void RunIncomingCall(CallView& view, CallActions& actions, int slot, std::string_view called,
                     std::string_view caller, unsigned cip, int callingType = 0);

// Records a call that is done with, the same for a call taken directly and one the
// answering machine answered (its MessageFile then holds the message's file name): listed,
// journalled when `journal` is set (the MSN's Log and the caller's LogFlag), and its row
// selected.
void RecordCall(CallView& view, const CallData& call, bool journal);

}  // namespace kalvo
