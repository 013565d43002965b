// Binding the COMMON-ISDN-API 2.0 driver, registering the program as a CAPI application,
// counting the controllers, and starting and stopping call monitoring.
//
// State lives in capi/CapiState.h (ApplID, gNumberOfControllers, ControllerProfile,
// ManufacturerExtension, CapiInactive). The driver is libcapi20 (platform/LibCapi20Driver.h)
// unless a test installs another loader. See docs/capi-driver.md.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/TimerIds.h"
#include "platform/CapiDriver.h"

namespace kalvo {

// Calls from the binding up into DDE and the main window; the shell fills them at start.
// An empty hook does nothing (ProgramTitle empty: the internal name).
struct BindingHooks {
  // Ends the DDE conversation or the server's registration.
  std::function<void()> StopDde;
  // Caption of the "no CAPI found" box: the program's title text.
  std::function<std::string()> ProgramTitle;
  // The line was lost (`lost`, with the text for the tray tip) or is back (the tip returns
  // to normal).
  std::function<void(bool lost, const std::string& text)> LineLost;
};
extern BindingHooks gBindingHooks;

// How BindCAPI obtains a driver: null with a reason when there is none. Tests install one
// that hands out a fake; an empty loader (the default) loads libcapi20.
using CapiDriverLoader = std::function<std::unique_ptr<CapiDriver>(std::string* error)>;
void SetCapiDriverLoader(CapiDriverLoader loader);

// Whether a driver is bound.
bool CapiBound();

// Interval of the main window's CAPI pump: with the driver host, whose socket tells when a
// message waits, only a safety net (2000 ms); 50 ms for a driver that must be polled.
int CapiPumpIntervalMs();
// Watches the bound driver host's socket, so a dispatch round runs as soon as a whole
// message waits (nothing for a driver without one).
void WatchBoundDriver();
// After a dispatch round: when the driver host said more messages wait (its notice may have
// been read while waiting for an answer, so the socket shows nothing), the next round runs
// in the next turn of the event loop.
void ContinueCapiRounds();
// Its window timer (0 ms) is kCapiRoundTimerId.

// Loads the driver and binds its ten operations. 0 when bound and CAPI_INSTALLED reports an
// installed driver; -1 when already bound or the library (or one of its operations) is
// missing; otherwise CAPI_INSTALLED's result, and the driver is unbound again.
int BindCAPI();
// CAPI_RELEASE of `applId` (none for 0), then unbinds. The release result.
unsigned UnbindCAPI(unsigned applId);
// Whether `info`, a CAPI_GET_MESSAGE result, means that nothing can be fetched with ApplID
// any more: 0x1101 (the driver no longer knows the application id), 0x1108 (its connection
// or resources are gone), 0x1109 / 0x1009 (no driver installed) or the not-bound result.
bool CapiRegistrationGone(unsigned info);
// Monitoring ends for the current registration: CapiInactive set (the 50 ms pump stops),
// "no CAPI found" / "Keine CAPI gefunden" in status part 1, and StopCAPI will only release.
// Only the first call acts; the next StartCAPI registers afresh.
// With the ISDN side started, the line watchdog takes over instead (capi/LineWatchdog.h):
// "line lost, retrying" and registration again by itself. `why` goes into the error log.
void CapiDriverGone(const char* why = "the driver's connection is gone");
bool CapiDriverIsGone();
// Reads controller 1's profile into ControllerProfile and returns its number of
// controllers; 0 after logging "CAPI_20_GET_PROFILE returns: %04X".
unsigned NumberOfControllers();
// Number of B channels of `controller` (second word of its profile), 0 when it cannot be
// read. ControllerProfile is left as it was.
unsigned NumberOfBChannels(unsigned controller);
// Binds, counts the controllers and registers (ApplID). The number of controllers, or 0
// (with its box, and the driver unbound again) on failure.
unsigned RegisterCAPI();
// Releases ApplID and unbinds; a failed release is logged.
void ReleaseCAPI();
// Whether the bound driver answers the manufacturer line-state request: "AVM..." with a
// manufacturer version of at least 48 (major) and 103 (minor), each compared on its own.
int DetectManufacturerExtension();
// Starts the ISDN side on the local driver: binds and registers, then listens on every
// controller. 1 when registered, 0 when there is no driver or no registration (reported).
// Whether calls come from the driver or from a DDE server is the shell's choice
// (StartLine, shell/Line.h).
int StartCAPI();
// Listening off, calls cleared, application released; then DDE stopped, and `done`
// called. Clearing the calls is a wait with a deadline (DisconnectAll): with calls up,
// StopCAPI returns before the release and the rest happens on a timer; without, all of it
// has happened when StopCAPI returns.
void StopCAPI(std::function<void()> done = {});

}  // namespace kalvo
