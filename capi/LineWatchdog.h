// Keeps the line alive without the user: a registration that is lost (the driver host
// failed, the exchange closed or stopped answering, fetches keep failing) is shown as
// "line lost, retrying" and registered and listened again with growing pauses; a call
// position whose call has made no progress for a long time is released. docs/capi-driver.md
// gives the bounds.
#pragma once

namespace kalvo {

struct LineWatchdogTiming {
  int firstRetryMs = 1000;  // first pause before registering again; doubles
  int maxRetryMs = 30000;   // up to this
  int silenceMs = 60000;    // nothing heard for this long: a harmless LISTEN_REQ
  int answerMs = 10000;     // ... which must be answered within this
  int stallMs = 180000;     // a call with no message for this long releases its position
};
// The timing from KALVO_LINE_TIMING ("retry=100,max=400,silence=2000,answer=1000,
// stall=3000", milliseconds), which shortens it for tests; the defaults without it. The
// watchdog itself is part of the Line (capi/Line.h), which reads this at every StartCAPI.
LineWatchdogTiming WatchdogTimingFromEnvironment();

}  // namespace kalvo
