// Every timer of the program in one table. The timers are kept by number on the one
// program thread (platform/Services.h: setting an armed id re-arms it, killing it kills
// whoever armed it), so two subsystems that picked the same number would silently stop
// each other's waits. Add a timer here, never in the header of its subsystem.
#pragma once

#include <array>

namespace kalvo {

// The main window's timers.
inline constexpr unsigned kPumpTimerId = 32770;       // the CAPI safety-net round
inline constexpr unsigned kLineStateTimerId = 32771;  // the line-state request
inline constexpr unsigned kMinimizeTimerId =
    32772;  // minimize again after a call restored the window
inline constexpr unsigned kReconnectTimerId =
    32773;  // restart the DDE client after its server went away
inline constexpr unsigned kBlinkTimerId = 32775;  // the tray icon's blinking

// The answering machine. A call's answer timer is kAnswerTimerBase + slot (32776..32785);
// a call taken over from a DDE server (slot -1) has an id of its own.
inline constexpr unsigned kAnnouncementTimerId = 32774;
inline constexpr unsigned kAnswerTimerBase = 32776;
inline constexpr unsigned kAnswerTimerLast = 32785;
inline constexpr unsigned kDdeAnswerTimerId = 32786;
// The run's tick (10 ms while it waits for the data phase or records), the limit of the
// current wait (data phase or MaxAnswerTime) and the step to the next stage.
inline constexpr unsigned kRunTickTimerId = 32787;
inline constexpr unsigned kRunLimitTimerId = 32788;
inline constexpr unsigned kRunStepTimerId = 32789;

// The line.
inline constexpr unsigned kDisconnectAllTimerId = 32790;  // rounds while the calls are cleared
inline constexpr unsigned kLineRetryTimerId = 9020;       // the watchdog's next attempt
inline constexpr unsigned kCapiRoundTimerId = 9021;       // the next round when more is waiting

// The DDE service.
inline constexpr unsigned kDdeHandshakeTimerId =
    32791;  // close connections that never completed CONNECT
inline constexpr unsigned kDdeConnectTimerId = 32792;  // the client's next address

// The reverse lookup in a telephone directory.
inline constexpr unsigned kLookupStartTimerId = 32793;     // a lookup asked for by a call
inline constexpr unsigned kLookupDeadlineTimerId = 32794;  // the bound of the search's current step
inline constexpr unsigned kLookupStepTimerId = 32795;      // DDE: connect again; the 50 ms wait
inline constexpr unsigned kChildReapTimerId =
    32796;  // SIGKILL for a directory program that outlived SIGTERM

// Names kept for the places that know these timers by their use.
inline constexpr unsigned kReminimizeTimerId = kMinimizeTimerId;
inline constexpr unsigned kDdeReconnectTimerId = kReconnectTimerId;

namespace timer_ids_detail {
inline constexpr std::array kAll = {
    kPumpTimerId,           kLineStateTimerId,    kMinimizeTimerId,      kReconnectTimerId,
    kBlinkTimerId,          kAnnouncementTimerId, kDdeAnswerTimerId,     kRunTickTimerId,
    kRunLimitTimerId,       kRunStepTimerId,      kDisconnectAllTimerId, kLineRetryTimerId,
    kCapiRoundTimerId,      kDdeHandshakeTimerId, kDdeConnectTimerId,    kLookupStartTimerId,
    kLookupDeadlineTimerId, kLookupStepTimerId,   kChildReapTimerId,
};
constexpr bool AllDistinct() {
  for (std::size_t i = 0; i < kAll.size(); ++i) {
    if (kAll[i] >= kAnswerTimerBase && kAll[i] <= kAnswerTimerLast) return false;
    for (std::size_t j = i + 1; j < kAll.size(); ++j)
      if (kAll[i] == kAll[j]) return false;
  }
  return true;
}
}  // namespace timer_ids_detail
static_assert(timer_ids_detail::AllDistinct(), "two timers share an id");

}  // namespace kalvo
