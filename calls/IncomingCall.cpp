#include "calls/IncomingCall.h"

#include <sys/stat.h>

#include <cstring>

#include "base/Language.h"
#include "capi/CallingNumber.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

namespace {

bool IsX(const char* flag) {
  return std::strcmp(flag, "X") == 0;
}

bool FileExists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

// Plays `name` unless another sound still plays; the name is cleared once it started.
void PlayPending(char* name) {
  if (name[0] && Services().sound->PlayAsync(name)) name[0] = '\0';
}

// The retry of the main window's ticks: a missing file is given up as well.
void RetryPending(char* name) {
  if (!FileExists(name)) {
    name[0] = '\0';
    return;
  }
  PlayPending(name);
}

}  // namespace

void IncomingCalls::RetryPendingSounds() {
  if (pendingMsnSound_[0]) {
    RetryPending(pendingMsnSound_);
  } else if (callerTreatment_.RingWave[0]) {
    RetryPending(callerTreatment_.RingWave);
  }
}

void IncomingCalls::PlayRingSound() {
  if (pendingMsnSound_[0]) {
    PlayPending(pendingMsnSound_);
  } else {
    PlayPending(callerTreatment_.RingWave);
  }
}

CallDecision IncomingCalls::DecideCall(int slot, std::string_view rawCalled,
                                       std::string_view rawCaller, unsigned cip, int callingType) {
  // Both numbers come from outside (the line, or a DDE server in client mode): no control
  // character or separator of theirs reaches the journal, the window or a program.
  const std::string calledText = BlankControlCharacters(rawCalled);
  const std::string callerText = BlankControlCharacters(rawCaller);
  const std::string_view calledDigits = calledText;
  const std::string_view callerDigits = callerText;
  const Settings& settings = settings_->values;
  const std::vector<MsnEntry>& msnList = settings_->msnList;
  CallDecision d;
  d.slot = slot;
  int code = 1;
  int nameResult = -1;
  CallData& call = currentCall_;

  // The record, stamped with the local time of the call.
  ClearCallData(call);
  std::time_t now = Services().clock->Now();
  std::tm local = LocalTime(now);
  std::strftime(call.Time, sizeof call.Time, "%H:%M:%S", &local);
  std::strftime(call.Date, sizeof call.Date, "%d.%m.%Y", &local);
  CopyText(call.CalledNumber, calledDigits);
  CopyText(call.Called, calledDigits);
  CopyText(call.CallerNumber, callerDigits);
  CopyText(call.Type, ServiceText(cip));
  FormatInto(call.CIPValue, sizeof call.CIPValue, "%u", cip);

  // A repeated call from the same caller (two calls without number count as one caller)
  // within the Doublette window is ignored and leaves no trace.
  if (settings.Doublette != 0) {
    std::string_view caller = callerDigits.substr(0, sizeof lastCaller_ - 1);
    if (caller == std::string_view(lastCaller_) &&
        now < lastCallTime_ + static_cast<std::time_t>(settings.Doublette)) {
      d.outcome = CallDecision::Outcome::Duplicate;
      d.call = call;
      return d;
    }
    CopyText(lastCaller_, caller);
    lastCallTime_ = now;
  }

  // Treatment: the first MSN entry that is a leading part of the called number. A number
  // that no entry matches belongs to nobody here and is ignored like an unmonitored MSN.
  int msnIndex = -1;
  for (std::size_t i = 0; i < msnList.size(); ++i) {
    std::string_view number = msnList[i].Number;
    if (calledDigits.substr(0, number.size()) == number) {
      msnIndex = static_cast<int>(i);
      break;
    }
  }
  if (msnIndex < 0 || !msnList[msnIndex].Check) {
    d.outcome = CallDecision::Outcome::NotMonitored;
    d.call = call;
    return d;
  }
  d.msnIndex = msnIndex;
  const MsnEntry msn = msnList[msnIndex];
  bool callerSentNumber = !callerDigits.empty();
  // The no-number answer is decided here and armed once the record is complete, so the
  // answering machine lists and journals the call with its texts and this caller's
  // treatment (its timer runs only after this call has been processed).
  bool noNumberAnswer = false;
  if (msn.OnlyNumbers && !callerSentNumber) {
    if (msn.NoNumAnsageWave[0]) {
      noNumberAnswer = true;
    } else {
      code = 3;
    }
  }

  if (Services().timers->IsArmed(kMinimizeTimerId) && settings.Minimize > 0) {
    d.restartMinimizeMs = static_cast<unsigned>(settings.Minimize) * 1000u;
  }

  CopyText(currentTimeDateText_, TimeDateText(call));
  d.timeDateText = currentTimeDateText_;

  // Caller texts.
  if (callerSentNumber) {
    std::string digits(callerDigits);
    // The one place the number text is made: list, journal, DDE, programs and the names
    // lookup all take it from the record. A DDE server's numbers come already made.
    const bool leadingZero = settings.LeadingZero && settings.CallSource == 0;
    CopyText(call.CallerNumber,
             CallerNumberText(digits, callingType, leadingZero, settings.InternationalPlus != 0));
    FormatInto(call.CallerName, sizeof call.CallerName, "%s", digits.c_str());
  } else {
    std::string noNumber = String(4002);
    CopyText(call.CallerNumber, noNumber);
    CopyText(call.CallerName, noNumber);
  }

  // The caller's treatment, as the names database gives it.
  std::memset(&callerTreatment_, 0, sizeof callerTreatment_);
  CopyText(callerTreatment_.RingWave, Paths().ProgramDirectory + "Unknown.wav");
  CopyText(callerTreatment_.LogFlag, "X");
  pendingMsnSound_[0] = '\0';
  nameResult =
      LookupName(call.CallerNumber, settings.OwnCountryCode, call.CallerName, &callerTreatment_);
  if (nameResult == -1) {
    CopyText(callerTreatment_.LogFlag, "X");
  } else if (IsX(callerTreatment_.RejectFlag)) {
    code = 3;
  }

  // Display text and sound come from the MSN entry equal to the called number.
  for (const MsnEntry& entry : msnList) {
    if (calledDigits == std::string_view(entry.Number)) {
      if (entry.Text[0]) CopyText(call.Called, entry.Text);
      CopyText(pendingMsnSound_, entry.SoundFile);
      break;
    }
  }

  char tip[64] = {};
  std::string head = String(4027);
  FormatInto(tip, sizeof tip, "%s %s %s %s", head.c_str(), call.Date, call.Time, call.CallerName);
  d.trayTip = tip;

  if (noNumberAnswer) {
    d.answer = CallDecision::Answer::NoNumber;
  } else if (!IsX(callerTreatment_.RejectFlag) && !msn.OnlyNumbers) {
    // The answering machine lists and journals the call when it is done with it.
    d.answer = CallDecision::Answer::Announcement;
  } else {
    if (msn.OnlyNumbers || code == 3) d.refuseCode = code;
    d.journal = msn.Log && IsX(callerTreatment_.LogFlag);
  }
  d.publish = msn.Dde != 0;
  d.restoreWhenMinimized = IsX(callerTreatment_.LogFlag) && settings.Minimize >= 0;
  if (settings.Minimize > 0) {
    d.restoreMinimizeMs = static_cast<unsigned>(settings.Minimize) * 1000u;
  }

  // Programs: failures to start are not reported on a call.
  if (callerTreatment_.CallerProgram[0]) {
    d.programs.push_back({callerTreatment_.CallerProgram, callerTreatment_.CallerParameters});
  }
  if (settings.CallPrgExe[0]) d.programs.push_back({settings.CallPrgExe, settings.CallPrgPar});

  if (std::string_view(call.CallerNumber) != String(4002) && settings.SearchOnCall &&
      nameResult < 0) {
    d.cdLookupNumber = call.CallerNumber;
  }
  d.call = call;
  d.caller = callerTreatment_;
  return d;
}

}  // namespace kalvo
