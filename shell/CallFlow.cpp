/*
 * Carries out one incoming call once IncomingCalls::DecideCall has chosen its outcome.
 * RunIncomingCall drives a CallView for the windows and a CallActions for the line, answering
 * machine, publishing and lookup, in a fixed order. ProgramCallActions is the real CallActions:
 * each method forwards to the program's answering machine or to a free function of the line, DDE
 * or lookup code. RecordCall is the common end of a call, reached here only for a call nobody
 * answers.
 */
#include "shell/CallFlow.h"

#include "answering/AnsweringMachine.h"
#include "calls/IncomingCall.h"
#include "calls/Journal.h"
#include "calls/Launch.h"
#include "capi/Dispatch.h"
#include "dde/Dde.h"
#include "integrations/CallEvents.h"
#include "lookup/Lookup.h"
#include "shell/Program.h"

namespace kalvo {

void ProgramCallActions::Refuse(int slot, int reject) {
  RefuseCall(slot, static_cast<unsigned>(reject));
}
void ProgramCallActions::ArmAnswer(int msnIndex, int slot, const CallData& call,
                                   const NameEntry& caller) {
  program_.answering.ArmAnswer(msnIndex, slot, call, caller);
}
void ProgramCallActions::ArmNoNumberAnswer(int msnIndex, int slot, const CallData& call,
                                           const NameEntry& caller) {
  program_.answering.ArmNoNumberAnswer(msnIndex, slot, call, caller);
}
void ProgramCallActions::Publish(const CallData& call) {
  PublishCall(call);
}
void ProgramCallActions::StartCdLookup(const std::string& number) {
  LookUpLater(number);
}

// The row comes first so that it can be selected; the journal entry is written even when listing
// failed (row negative), and the message is announced in every case.
void RecordCall(CallView& view, const CallData& call, bool journal) {
  const int row = view.ListCall(call);
  if (journal) AppendEntry(call);
  if (row >= 0) view.SelectCall(row);
  AnnounceMessage(call);
}

void RunIncomingCall(IncomingCalls& calls, CallView& view, CallActions& actions, int slot,
                     std::string_view called, std::string_view caller, unsigned cip,
                     int callingType) {
  CallDecision d = calls.DecideCall(slot, called, caller, cip, callingType);
  // A duplicate is refused before the call signal starts, so it leaves no trace in the windows; a
  // call that is not monitored still starts the signal but goes no further.
  if (d.outcome == CallDecision::Outcome::Duplicate) {
    actions.Refuse(slot, 1);
    return;
  }
  view.StartCallSignal();
  if (d.outcome == CallDecision::Outcome::NotMonitored) {
    actions.Refuse(slot, 1);
    return;
  }
  if (d.restartMinimizeMs != 0) view.StartMinimizeTimer(d.restartMinimizeMs);
  view.ShowCall(d.timeDateText, d.call, d.trayTip);
  AnnounceCall(d.call);
  calls.PlayRingSound();

  switch (d.answer) {
    case CallDecision::Answer::NoNumber:
      actions.ArmNoNumberAnswer(d.msnIndex, slot, d.call, d.caller);
      break;
    case CallDecision::Answer::Announcement:
      // The answering machine records the call when it is done with it.
      actions.ArmAnswer(d.msnIndex, slot, d.call, d.caller);
      break;
    case CallDecision::Answer::None:
      // A refuseCode of 0 sends no CONNECT_RESP before the call is recorded.
      if (d.refuseCode != 0) actions.Refuse(slot, d.refuseCode);
      RecordCall(view, d.call, d.journal);
      break;
  }

  if (d.publish) actions.Publish(d.call);

  // The re-minimize timer is restarted only when a nonzero time is given, and before the window is
  // restored.
  if (d.restoreWhenMinimized && view.IsMinimized()) {
    if (d.restoreMinimizeMs != 0) view.StartMinimizeTimer(d.restoreMinimizeMs);
    view.Restore();
  }

  // Programs start only after the call is shown and handed to the answering machine or recorded,
  // each getting the same time-and-date text the main window shows.
  for (const CallDecision::Program& program : d.programs) {
    calls.programs().Launch(program.exe, program.parameters, d.timeDateText, d.call);
  }
  if (!d.cdLookupNumber.empty()) actions.StartCdLookup(d.cdLookupNumber);
}

}  // namespace kalvo
