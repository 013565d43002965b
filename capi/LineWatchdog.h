// Keeps the line alive without the user: a registration that is lost (the driver host
// failed, the exchange closed or stopped answering, fetches keep failing) is shown as
// "line lost, retrying" and registered and listened again with growing pauses; a call
// position whose call has made no progress for a long time is released. docs/capi-driver.md
// gives the bounds.
#pragma once

#include <cstdint>

#include "base/TimerIds.h"

namespace kalvo {

struct LineWatchdogTiming {
  int firstRetryMs = 1000;  // first pause before registering again; doubles
  int maxRetryMs = 30000;   // up to this
  int silenceMs = 60000;    // nothing heard for this long: a harmless LISTEN_REQ
  int answerMs = 10000;     // ... which must be answered within this
  int stallMs = 180000;     // a call with no message for this long releases its position
};
// The timing in force. KALVO_LINE_TIMING ("retry=100,max=400,silence=2000,answer=1000,
// stall=3000", milliseconds) shortens it for tests; read at every StartCAPI.
LineWatchdogTiming& WatchdogTiming();
void ReadWatchdogTiming();

// The ISDN side was started (registered and listening): the watchdog keeps it so.
void LineUp();
// Stop: no more retries (StopCAPI).
void LineDown();
// Whether the watchdog keeps the line (between LineUp and LineDown).
bool LineWatched();
// Whether the registration is lost and being retried.
bool LineIsLost();
// The registration is gone for `why`: once, until it is back, monitoring stops, status part
// 1 and the tray tip say "line lost, retrying", the calls in progress end, and a retry is
// armed. Safe to call from inside the driver: nothing is unbound here.
void LineLost(const char* why);
// A message was fetched: the exchange is alive.
void LineHeard();
// Called after every dispatch round: the silence probe and the stalled call positions.
void LineWatchdogTick();
// A message for the connection with this address arrived (PLCI in the low 16 bits).
void NoteCallProgress(std::uint32_t address);

}  // namespace kalvo
