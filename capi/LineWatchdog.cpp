/*
 * Keeps a started ISDN line registered and its calls moving, on timers rather than loops. LineLost
 * marks the registration lost once, ends the calls it held, shows the lost text and arms a retry
 * whose pause doubles up to the maximum. Retry then binds, registers and listens afresh, arming
 * the next retry on any failure. LineHeard and NoteCallProgress stamp times that LineWatchdogTick,
 * run after each dispatch round, compares with the timing: a long silence sends a LISTEN_REQ
 * probe, and an unanswered probe or a stalled call position ends the registration or the call.
 * LineUp must come first; LineDown stops the retries.
 */
#include "capi/LineWatchdog.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ErrorLog.h"
#include "capi/Binding.h"
#include "capi/CapiState.h"
#include "capi/ConnectionTable.h"
#include "capi/Dispatch.h"
#include "capi/Driver.h"
#include "capi/Line.h"
#include "platform/Services.h"
#include "settings/Settings.h"

namespace kalvo {
namespace {

std::int64_t Now() {
  return Services().clock->MonotonicMs();
}

std::string LostText(const Settings& settings) {
  return settings.Language == 0 ? "Leitung verloren, neuer Versuch" : "line lost, retrying";
}

// The name must be followed directly by '=', and only values from 1 ms to under 24 hours count:
// "retry=100" gives 100, while "retry=0" or "retry=x" keep the fallback.
int Field(const char* text, const char* name, int fallback) {
  const char* at = std::strstr(text, name);
  if (!at || at[std::strlen(name)] != '=') return fallback;
  long v = std::strtol(at + std::strlen(name) + 1, nullptr, 10);
  return v > 0 && v < 24L * 3600 * 1000 ? static_cast<int>(v) : fallback;
}

}  // namespace

LineWatchdogTiming WatchdogTimingFromEnvironment() {
  LineWatchdogTiming timing;
  const char* env = std::getenv("KALVO_LINE_TIMING");
  if (!env) return timing;
  timing.firstRetryMs = Field(env, "retry", timing.firstRetryMs);
  timing.maxRetryMs = Field(env, "max", timing.maxRetryMs);
  timing.silenceMs = Field(env, "silence", timing.silenceMs);
  timing.answerMs = Field(env, "answer", timing.answerMs);
  timing.stallMs = Field(env, "stall", timing.stallMs);
  return timing;
}

void Line::ShowLost(bool lost) {
  Services().desktop->SetStatusText(1, lost ? LostText(Record().values) : std::string());
  if (observer_) observer_->ShowLineLost(lost, lost ? LostText(Record().values) : std::string());
}

// Ends the calls the lost registration held, as their DISCONNECT_IND would have.
void Line::EndCallsInProgress() {
  for (int slot = 0; slot < kConnectionSlots; ++slot) {
    if (!ConnectionTable[slot].InUse) continue;
    SetState(slot, Disconnected);
    FreeConnection(slot);
  }
}

void Line::Retry() {
  Services().timers->KillTimer(kLineRetryTimerId);
  // The timer is killed first, so each armed retry runs at most once; a LineDown or a line already
  // back makes a pending retry do nothing.
  if (!up_ || !lost_) return;
  // The old driver (and its host process) goes first; a new host is started for the attempt.
  UnbindCAPI(0);
  ApplID = 0;
  if (BindCAPI() != 0) return ArmRetry();
  std::uint8_t profile[64] = {};
  if (CAPI_GET_PROFILE(bound_, profile, 1) != 0) {
    UnbindCAPI(0);
    return ArmRetry();
  }
  // The controller count is the profile's first little-endian word: bytes 02 00 give 2.
  const unsigned controllers = profile[0] | (profile[1] << 8);
  unsigned error = 0;
  const unsigned id = CAPI_REGISTER(bound_, kMessageBufferSize, kMaxLogicalConnections,
                                    kMaxB3Blocks, kMaxB3BlockLength, &error);
  if (controllers == 0 || id == 0) {
    UnbindCAPI(0);
    return ArmRetry();
  }
  // The profile and ApplID are taken over only after a successful registration, so a failed
  // attempt leaves the previous values in place.
  std::memcpy(ControllerProfile, profile, sizeof profile);
  ApplID = id;
  ControllerCount = controllers;
  ManufacturerExtension = DetectManufacturerExtension();
  // A new registration hands out PLCIs and NCCIs afresh, so the cleared identifiers of the old one
  // are forgotten here.
  EmptyConnectionTable();
  if (Listen(kListenAllServices) != 0) {
    UnbindCAPI(0);
    ApplID = 0;
    return ArmRetry();
  }
  lost_ = false;
  CapiInactive = 0;
  lastHeardMs_ = Now();
  probeSentMs_ = -1;
  ShowLost(false);
  WriteErrorLog("line back after %d s: registered and listening again",
                static_cast<int>((Now() - lostAtMs_ + 500) / 1000));
  WatchBoundDriver();
}

void Line::ArmRetry() {
  const int pause = retryMs_;
  // The pause used now is the current value, and only the next one doubles. With the defaults the
  // pauses run 1, 2, 4, 8, 16, 30, 30 s.
  retryMs_ = retryMs_ * 2 > timing_.maxRetryMs ? timing_.maxRetryMs : retryMs_ * 2;
  Services().timers->SetTimer(kLineRetryTimerId, static_cast<unsigned>(pause), [this] { Retry(); });
}

void Line::LineUp() {
  up_ = true;
  lost_ = false;
  lastHeardMs_ = Now();
  probeSentMs_ = -1;
}

void Line::LineDown() {
  up_ = false;
  lost_ = false;
  Services().timers->KillTimer(kLineRetryTimerId);
}

void Line::LineLost(const char* why) {
  if (!up_ || lost_) return;
  lost_ = true;
  lostAtMs_ = Now();
  retryMs_ = timing_.firstRetryMs;
  // Stops the pump, so no messages are fetched from the lost registration until Retry succeeds.
  CapiInactive = 1;
  WriteErrorLog("line lost (%s), retrying", why);
  EndCallsInProgress();
  ShowLost(true);
  ArmRetry();
}

void Line::LineHeard() {
  lastHeardMs_ = Now();
  probeSentMs_ = -1;
}

void Line::NoteCallProgress(std::uint32_t address) {
  const int slot = FindSlotByPLCI(address & 0xFFFF);
  if (slot >= 0) ConnectionTable[slot].LastProgressMs = Now();
}

void Line::LineWatchdogTick() {
  if (!up_ || lost_ || ApplID == 0) return;
  const std::int64_t now = Now();
  // An outstanding probe is checked before a new one may be sent. With the defaults this means 60
  // s of silence, then 10 s for the answer.
  if (probeSentMs_ >= 0 && now - probeSentMs_ > timing_.answerMs) {
    CapiDriverGone("the exchange stopped answering");
    return;
  }
  if (probeSentMs_ < 0 && now - lastHeardMs_ > timing_.silenceMs) {
    // Listening again with the mask in force changes nothing at the exchange, but it must
    // confirm it.
    probeSentMs_ = now;
    // A failed send leaves probeSentMs_ set, so the answer deadline still ends the registration;
    // it also skips the stall check for this round.
    if (Listen(kListenAllServices) != 0) return;
  }
  for (int position = 0; position < kActiveCallPositions; ++position) {
    const int slot = ActiveCalls[position];
    if (slot < 0 || slot >= kConnectionSlots || !ConnectionTable[slot].InUse) continue;
    ConnectionSlot& s = ConnectionTable[slot];
    if (now - s.LastProgressMs <= timing_.stallMs) continue;
    WriteErrorLog("call on PLCI %08X: nothing heard for %d s, its position is released", s.PLCI,
                  timing_.stallMs / 1000);
    // The clearing request is sent, but the position and slot are freed at once without waiting
    // for the driver's answer.
    Disconnect(slot);
    SetState(slot, Disconnected);
    FreeConnection(slot);
  }
}

}  // namespace kalvo
