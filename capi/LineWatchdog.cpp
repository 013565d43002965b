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
#include "platform/Services.h"
#include "settings/Settings.h"

namespace kalvo {
namespace {

LineWatchdogTiming gTiming;
bool gUp = false;    // started by StartCAPI and not stopped
bool gLost = false;  // lost, retries armed
int gRetryMs = 0;
std::int64_t gLostAtMs = 0;
std::int64_t gLastHeardMs = 0;
std::int64_t gProbeSentMs = -1;  // -1: no probe outstanding

std::int64_t Now() {
  return Services().clock->MonotonicMs();
}

std::string LostText() {
  return gSettings.Language == 0 ? "Leitung verloren, neuer Versuch" : "line lost, retrying";
}

void ShowLost(bool lost) {
  Services().desktop->SetStatusText(1, lost ? LostText() : std::string());
  if (gBindingHooks.LineLost) gBindingHooks.LineLost(lost, lost ? LostText() : std::string());
}

// Ends the calls the lost registration held, as their DISCONNECT_IND would have.
void EndCallsInProgress() {
  for (int slot = 0; slot < kConnectionSlots; ++slot) {
    if (!ConnectionTable[slot].InUse) continue;
    SetState(slot, Disconnected);
    FreeConnection(slot);
  }
}

void ArmRetry();

void Retry() {
  Services().timers->KillTimer(kLineRetryTimerId);
  if (!gUp || !gLost) return;
  // The old driver (and its host process) goes first; a new host is started for the attempt.
  UnbindCAPI(0);
  ApplID = 0;
  if (BindCAPI() != 0) return ArmRetry();
  std::uint8_t profile[64] = {};
  if (CAPI_GET_PROFILE(profile, 1) != 0) {
    UnbindCAPI(0);
    return ArmRetry();
  }
  const unsigned controllers = profile[0] | (profile[1] << 8);
  unsigned error = 0;
  const unsigned id = CAPI_REGISTER(kMessageBufferSize, kMaxLogicalConnections, kMaxB3Blocks,
                                    kMaxB3BlockLength, &error);
  if (controllers == 0 || id == 0) {
    UnbindCAPI(0);
    return ArmRetry();
  }
  std::memcpy(ControllerProfile, profile, sizeof profile);
  ApplID = id;
  gNumberOfControllers = controllers;
  ManufacturerExtension = DetectManufacturerExtension();
  EmptyConnectionTable();
  if (Listen(kListenAllServices) != 0) {
    UnbindCAPI(0);
    ApplID = 0;
    return ArmRetry();
  }
  gLost = false;
  CapiInactive = 0;
  gLastHeardMs = Now();
  gProbeSentMs = -1;
  ShowLost(false);
  WriteErrorLog("line back after %d s: registered and listening again",
                static_cast<int>((Now() - gLostAtMs + 500) / 1000));
  WatchBoundDriver();
}

void ArmRetry() {
  const int pause = gRetryMs;
  gRetryMs = gRetryMs * 2 > gTiming.maxRetryMs ? gTiming.maxRetryMs : gRetryMs * 2;
  Services().timers->SetTimer(kLineRetryTimerId, static_cast<unsigned>(pause), [] { Retry(); });
}

int Field(const char* text, const char* name, int fallback) {
  const char* at = std::strstr(text, name);
  if (!at || at[std::strlen(name)] != '=') return fallback;
  long v = std::strtol(at + std::strlen(name) + 1, nullptr, 10);
  return v > 0 && v < 24L * 3600 * 1000 ? static_cast<int>(v) : fallback;
}

}  // namespace

LineWatchdogTiming& WatchdogTiming() {
  return gTiming;
}

void ReadWatchdogTiming() {
  gTiming = LineWatchdogTiming();
  const char* env = std::getenv("KALVO_LINE_TIMING");
  if (!env) return;
  gTiming.firstRetryMs = Field(env, "retry", gTiming.firstRetryMs);
  gTiming.maxRetryMs = Field(env, "max", gTiming.maxRetryMs);
  gTiming.silenceMs = Field(env, "silence", gTiming.silenceMs);
  gTiming.answerMs = Field(env, "answer", gTiming.answerMs);
  gTiming.stallMs = Field(env, "stall", gTiming.stallMs);
}

void LineUp() {
  gUp = true;
  gLost = false;
  gLastHeardMs = Now();
  gProbeSentMs = -1;
}

void LineDown() {
  gUp = false;
  gLost = false;
  Services().timers->KillTimer(kLineRetryTimerId);
}

bool LineIsLost() {
  return gLost;
}
bool LineWatched() {
  return gUp;
}

void LineLost(const char* why) {
  if (!gUp || gLost) return;
  gLost = true;
  gLostAtMs = Now();
  gRetryMs = gTiming.firstRetryMs;
  CapiInactive = 1;
  WriteErrorLog("line lost (%s), retrying", why);
  EndCallsInProgress();
  ShowLost(true);
  ArmRetry();
}

void LineHeard() {
  gLastHeardMs = Now();
  gProbeSentMs = -1;
}

void NoteCallProgress(std::uint32_t address) {
  const int slot = FindSlotByPLCI(address & 0xFFFF);
  if (slot >= 0) ConnectionTable[slot].LastProgressMs = Now();
}

void LineWatchdogTick() {
  if (!gUp || gLost || ApplID == 0) return;
  const std::int64_t now = Now();
  if (gProbeSentMs >= 0 && now - gProbeSentMs > gTiming.answerMs) {
    CapiDriverGone("the exchange stopped answering");
    return;
  }
  if (gProbeSentMs < 0 && now - gLastHeardMs > gTiming.silenceMs) {
    // Listening again with the mask in force changes nothing at the exchange, but it must
    // confirm it.
    gProbeSentMs = now;
    if (Listen(kListenAllServices) != 0) return;
  }
  for (int position = 0; position < kActiveCallPositions; ++position) {
    const int slot = ActiveCalls[position];
    if (slot < 0 || slot >= kConnectionSlots || !ConnectionTable[slot].InUse) continue;
    ConnectionSlot& s = ConnectionTable[slot];
    if (now - s.LastProgressMs <= gTiming.stallMs) continue;
    WriteErrorLog("call on PLCI %08X: nothing heard for %d s, its position is released", s.PLCI,
                  gTiming.stallMs / 1000);
    Disconnect(slot);
    SetState(slot, Disconnected);
    FreeConnection(slot);
  }
}

}  // namespace kalvo
