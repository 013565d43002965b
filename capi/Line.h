// The ISDN line: the binding of the COMMON-ISDN-API 2.0 driver and the program's
// registration, the controllers, the connection table, the dispatch of the driver's
// messages, the line state and the watchdog that keeps the registration alive. All of it is
// one object: the shell creates it once (shell/Program.h), tests create a fresh one per case.
//
// One thread, no locks. CurrentMessage is shared: no operation here may be entered while
// another is building a message (a listener may call back in only after the dispatch handed
// it its data). The destructor leaves no timer armed and no descriptor watched; it ends the
// driver without a release (StopCAPI releases).
//
// The operations are defined by job: ConnectionTable.cpp (the slots and positions),
// Dispatch.cpp (the messages and the call-control operations), Binding.cpp (binding,
// registration, start and stop), LineWatchdog.cpp (lost registrations and stalled calls),
// ControllerInfo.cpp (the controller sheet's request). docs/capi-dispatch.md and
// docs/capi-driver.md describe them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "capi/Binding.h"
#include "capi/CapiMessage.h"
#include "capi/CapiState.h"
#include "capi/ConnectionTable.h"
#include "capi/Dispatch.h"
#include "capi/LineEvents.h"
#include "capi/LineObserver.h"
#include "capi/LineWatchdog.h"
#include "platform/CapiDriver.h"
#include "settings/Settings.h"

namespace kalvo {

class CapiHostDriver;

class Line {
 public:
  // `settings`: the record the line reads (the language of its texts, where calls come
  // from, the window's controller information command); it outlives the line. Null: the
  // values of a program that has loaded nothing.
  explicit Line(const SettingsRecord* settings = nullptr) : settings_(settings) {}
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // The door upward (capi/LineEvents.h) and the observer (capi/LineObserver.h); null, the
  // default, tells nobody. The shell sets them at start.
  void SetEvents(LineEvents* events) { events_ = events; }
  LineEvents* Events() const { return events_; }
  void SetObserver(LineObserver* observer) { observer_ = observer; }

  // ---- Registration (Binding.cpp)

  // Application id from CAPI_REGISTER; 0 while not registered.
  unsigned ApplID = 0;
  // Number of installed controllers (first word of controller 1's profile).
  unsigned ControllerCount = 0;
  // The 64-byte profile of the controller read last.
  std::uint8_t ControllerProfile[64] = {};
  // The driver answers the manufacturer-specific line-state request.
  int ManufacturerExtension = 0;
  // While set, the 50 ms pump does not call Handle_CAPI_Msg.
  int CapiInactive = 0;

  // The driver the CAPI calls go to (capi/Driver.h), null while none is bound. BindCAPI
  // sets it to the driver it loaded; tests may set a driver of their own instead.
  void SetBoundDriver(CapiDriver* driver) { bound_ = driver; }
  CapiDriver* BoundDriver() const { return bound_; }
  // How BindCAPI obtains a driver (capi/Binding.h); an empty loader, the default, starts
  // the driver host.
  void SetCapiDriverLoader(CapiDriverLoader loader);
  // Whether a driver is bound.
  bool CapiBound() const;
  // Interval of the main window's CAPI pump: with the driver host, whose socket tells when a
  // message waits, only a safety net (2000 ms); 50 ms for a driver that must be polled.
  int CapiPumpIntervalMs() const;
  // Watches the bound driver host's socket, so a dispatch round runs as soon as a whole
  // message waits (nothing for a driver without one).
  void WatchBoundDriver();
  // After a dispatch round: when the driver host said more messages wait (its notice may
  // have been read while waiting for an answer, so the socket shows nothing), the next round
  // runs in the next turn of the event loop, on the window timer kCapiRoundTimerId.
  void ContinueCapiRounds();
  // Loads the driver and binds its ten operations. 0 when bound and CAPI_INSTALLED reports
  // an installed driver; -1 when already bound or the library (or one of its operations) is
  // missing; otherwise CAPI_INSTALLED's result, and the driver is unbound again.
  int BindCAPI();
  // CAPI_RELEASE of `applId` (none for 0), then unbinds. The release result.
  unsigned UnbindCAPI(unsigned applId);
  // Monitoring ends for the current registration: CapiInactive set (the 50 ms pump stops),
  // "no CAPI found" / "Keine CAPI gefunden" in status part 1, and StopCAPI will only
  // release. Only the first call acts; the next StartCAPI registers afresh.
  // With the ISDN side started, the line watchdog takes over instead: "line lost, retrying"
  // and registration again by itself. `why` goes into the error log.
  void CapiDriverGone(const char* why = "the driver's connection is gone");
  bool CapiDriverIsGone() const { return driverLost_; }
  // Reads controller 1's profile into ControllerProfile and returns its number of
  // controllers; 0 after logging "CAPI_20_GET_PROFILE returns: %04X".
  unsigned NumberOfControllers();
  // Number of B channels of `controller` (second word of its profile), 0 when it cannot be
  // read. ControllerProfile is left as it was.
  unsigned NumberOfBChannels(unsigned controller);
  // Whether the bound driver answers the manufacturer line-state request: "AVM..." with a
  // manufacturer version of at least 48 (major) and 103 (minor), each compared on its own.
  int DetectManufacturerExtension();
  // Binds, counts the controllers and registers (ApplID). The number of controllers, or 0
  // (with its box, and the driver unbound again) on failure.
  unsigned RegisterCAPI();
  // Releases ApplID and unbinds; a failed release is logged.
  void ReleaseCAPI();
  // Starts the ISDN side on the local driver: binds and registers, then listens on every
  // controller. 1 when registered, 0 when there is no driver or no registration (reported).
  // Whether calls come from the driver or from a DDE server is the shell's choice
  // (StartLine, shell/Line.h).
  int StartCAPI();
  // Listening off, calls cleared, application released; then the observer's LineStopped,
  // and `done` called. Clearing the calls is a wait with a deadline (DisconnectAll): with
  // calls up, StopCAPI returns before the release and the rest happens on a timer; without,
  // all of it has happened when StopCAPI returns.
  void StopCAPI(std::function<void()> done = {});
  // Sends FACILITY_REQ (message number 0, selector 3, "Get Supported Services") to
  // `controller`. The FACILITY_CONF is handled by the dispatch like any other message and
  // sets SupportedServices when it comes; nothing waits for it here. 0 when the request was
  // sent, -1 when it could not be.
  int RequestSupportedServices(unsigned controller);

  // ---- Connection table (ConnectionTable.cpp; capi/ConnectionTable.h has the slot)

  std::array<ConnectionSlot, kConnectionSlots> ConnectionTable;
  // Slot of each call being handled, from its CONNECT_IND until it is Disconnected; -1 =
  // free. The position (0 or 1) is the key of the answering machine's per-call data.
  std::array<int, kActiveCallPositions> ActiveCalls = {-1, -1};

  // First free slot in index order, initialised (identifiers none, state Disconnected,
  // empty numbers); -1 when all ten are in use.
  int AllocConnection();
  // Releases the slot and its number copies; nothing for a slot not in use or out of range.
  void FreeConnection(int slot);
  // Frees every slot and both ActiveCalls positions and forgets the cleared connections
  // (start of the ISDN side, with a new registration).
  void EmptyConnectionTable();
  void SetConnectionPLCI(int slot, std::uint32_t plci);
  void SetConnectionNCCI(int slot, std::uint32_t ncci);
  // Copies the two CAPI structs (null = empty struct) into the slot, replacing older
  // copies. A struct in the escaped form (0xFF and a 16-bit length) is copied whole.
  void SetConnectionNumbers(int slot, const std::uint8_t* calledPartyNumber,
                            const std::uint8_t* callingPartyNumber);
  // First in-use slot with that PLCI (NCCI), or -1.
  int FindSlotByPLCI(std::uint32_t plci) const;
  int FindSlotByNCCI(std::uint32_t ncci) const;
  // Writes the state of an in-use slot; Disconnected also frees the slot's ActiveCalls
  // entry.
  void SetState(int slot, int state);
  // State of the slot; -1 for slot -1 (or any index outside the table).
  int GetState(int slot) const;
  // The ActiveCalls position (0 or 1) that holds `slot`, or -1. For slot -1 this is the
  // first free position, as free positions hold -1.
  int FindActiveCall(int slot) const;
  // The called number's digits (after the type octet), up to a NUL byte; "" when the
  // struct's length is below 2.
  std::string CalledDigits(int slot) const;
  // The calling number's digits (after the type and presentation/screening octets), up to
  // a NUL byte; "" when the struct's length is below 3.
  std::string CallingDigits(int slot) const;
  // The calling number's type of number (capi/CallingNumber.h); unknown (0) for a slot
  // without a calling number.
  int CallingNumberType(int slot) const;

  // Connections the driver has cleared. libcapi20 holds a receive buffer for every
  // DATA_B3_IND until it is answered, and aborts the process when one is answered after the
  // DISCONNECT_B3_IND or DISCONNECT_IND of its connection was answered; so the dispatch must
  // tell a block of an unknown connection (answer it) from one of a cleared connection
  // (never answer it), also after the slot is gone. An identifier counts as cleared until
  // the driver hands it out again (a new CONNECT_IND for the PLCI, CONNECT_B3 for the NCCI).
  // The most recent entries are kept; the table is emptied with EmptyConnectionTable.
  void NoteNcciCleared(std::uint32_t ncci);
  void NotePlciCleared(std::uint32_t plci);
  void NoteNcciInUse(std::uint32_t ncci);
  // Also forgets the cleared NCCIs of that PLCI.
  void NotePlciInUse(std::uint32_t plci);
  // True when the NCCI itself or its PLCI (the low 16 bits) was cleared.
  bool IsNcciCleared(std::uint32_t ncci) const;

  // ---- Dispatch (Dispatch.cpp)

  // The decoded message being handled, and the record every answer and request is built in.
  CAPI_CMSG CurrentMessage;
  // Manufacturer line state 0..5 and the 20 bytes of manufacturer data it came from.
  unsigned LineState = 0;
  std::uint8_t LineStateData[kLineStateDataSize] = {};
  // Supported-services word of the last successful supplementary-services FACILITY_CONF.
  std::uint32_t SupportedServices = 0;

  // LISTEN_REQ to every controller 1..ControllerCount (0 switches listening off). The first
  // failed send ends it with that result; 0 when every send was accepted.
  unsigned Listen(std::uint32_t cipMask);
  // reject 1: CONNECT_RESP Reject 1 (ignore). Other values: the call is taken (CONNECT_RESP
  // Reject 0) and cleared at once (DISCONNECT_REQ). Nothing for slot -1 or a free slot.
  // Returns the first failed send's result, else 0.
  unsigned RefuseCall(int slot, unsigned reject);
  // CONNECT_RESP with the given Reject and B protocols; B1/B2 configuration empty. Returns
  // the send result; 0 without sending for slot -1 or a free slot.
  unsigned AnswerCall(int slot, unsigned reject, unsigned b1Protocol, unsigned b2Protocol,
                      unsigned b3Protocol, CapiStruct b3Configuration);
  // Clears the connection as its state allows: DISCONNECT_REQ in D_ConnectPending,
  // D_Connected and B_DisconnectPending, DISCONNECT_B3_REQ in B_ConnectPending and
  // Connected, otherwise nothing (0). Returns the send result.
  unsigned Disconnect(int slot);
  // Clears every active call. This is a wait with a deadline, not a loop: it sends the
  // clearing requests and returns; a timer (kDisconnectAllTimerId) then handles messages
  // every 10 ms until both ActiveCalls positions are free, and `done` is called once with
  // 0, or with -1 (after one error-log line) when kDisconnectAllTimeoutMs passed or the
  // driver went away first. With no call to clear, `done` runs before DisconnectAll returns.
  void DisconnectAll(std::function<void(int)> done);
  // True between DisconnectAll and its `done`.
  bool DisconnectAllInProgress() const { return disconnectAll_.active; }
  // MANUFACTURER_REQ for the line state of controller 1, when ManufacturerExtension is set.
  // Returns the send result (0 when nothing was sent).
  unsigned RequestLineState();
  // Fetches and handles up to 6 messages; stops at an empty queue or after a fetch error.
  void Handle_CAPI_Msg();
  // Act on the indication / confirmation in CurrentMessage.
  void Handle_Indication();
  void Handle_Confirmation();

  // ---- Watchdog (LineWatchdog.cpp)

  // The timing in force; read from KALVO_LINE_TIMING at every StartCAPI.
  LineWatchdogTiming& WatchdogTiming() { return timing_; }
  void ReadWatchdogTiming() { timing_ = WatchdogTimingFromEnvironment(); }
  // The ISDN side was started (registered and listening): the watchdog keeps it so.
  void LineUp();
  // Stop: no more retries (StopCAPI).
  void LineDown();
  // Whether the watchdog keeps the line (between LineUp and LineDown).
  bool LineWatched() const { return up_; }
  // Whether the registration is lost and being retried.
  bool LineIsLost() const { return lost_; }
  // The registration is gone for `why`: once, until it is back, monitoring stops, status
  // part 1 and the tray tip say "line lost, retrying", the calls in progress end, and a
  // retry is armed (kLineRetryTimerId). Safe to call from inside the driver: nothing is
  // unbound here.
  void LineLost(const char* why);
  // A message was fetched: the exchange is alive.
  void LineHeard();
  // Called after every dispatch round: the silence probe and the stalled call positions.
  void LineWatchdogTick();
  // A message for the connection with this address arrived (PLCI in the low 16 bits).
  void NoteCallProgress(std::uint32_t address);

 private:
  const SettingsRecord& Record() const {
    static const SettingsRecord kUnloaded;
    return settings_ ? *settings_ : kUnloaded;
  }
  const SettingsRecord* settings_;
  // Binding.cpp
  std::string ProgramTitle() const;
  void Unwatch();
  void OnHostReadable();
  void NextRound();
  std::unique_ptr<CapiDriver> LoadDriver(std::string* error);
  // Dispatch.cpp
  std::uint16_t Appl() const { return static_cast<std::uint16_t>(ApplID); }
  bool SlotInUse(int slot) const;
  unsigned SendDisconnectReq(std::uint32_t plci);
  void CallWithoutPosition(const std::string& called, const std::string& calling, unsigned cip,
                           int callingType);
  void HandleConnectInd();
  void HandleDataB3Ind();
  bool AllCallsFree() const;
  void EndDisconnectAll(int result);
  void DisconnectAllTick();
  void Round();
  // LineWatchdog.cpp
  void ShowLost(bool lost);
  void EndCallsInProgress();
  void Retry();
  void ArmRetry();

  LineEvents* events_ = nullptr;
  LineObserver* observer_ = nullptr;

  // The binding.
  CapiDriverLoader loader_;
  std::unique_ptr<CapiDriver> driver_;
  CapiDriver* bound_ = nullptr;
  // The bound driver when it is the driver host (the default), else null.
  CapiHostDriver* host_ = nullptr;
  int watchedFd_ = -1;
  bool inHostRound_ = false;
  // The registration can deliver nothing any more: the exchange or device went away under
  // it (LibCapi20Driver), or the driver no longer knows ApplID.
  bool driverLost_ = false;

  // Connections the driver cleared (see NoteNcciCleared).
  std::deque<std::uint32_t> clearedNccis_;
  std::deque<std::uint32_t> clearedPlcis_;

  // The dispatch.
  // Set from the first call without a slot or position until a call gets one again: the
  // error log gets one line per burst, not one per call.
  bool callsOverflowing_ = false;
  // Fetches in a row that failed with 0x1102 (illegal message).
  int fetchErrorsInARow_ = 0;
  std::uint16_t lineStateMessageNumber_ = 0;
  // The clearing in progress: its deadline and who is told when it has ended.
  struct DisconnectAllState {
    bool active = false;
    std::int64_t deadline = 0;
    std::function<void(int)> done;
  };
  DisconnectAllState disconnectAll_;

  // The watchdog.
  LineWatchdogTiming timing_;
  bool up_ = false;    // started by StartCAPI and not stopped
  bool lost_ = false;  // lost, retries armed
  int retryMs_ = 0;
  std::int64_t lostAtMs_ = 0;
  std::int64_t lastHeardMs_ = 0;
  std::int64_t probeSentMs_ = -1;  // -1: no probe outstanding
};

}  // namespace kalvo
