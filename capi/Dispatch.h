// The only place where CAPI messages from the driver are acted on: fetching and routing
// them, the protocol answers COMMON-ISDN-API 2.0 requires, the connection state machine,
// and the call-control operations the incoming-call logic and the answering machine use.
// Also the controller state shown elsewhere: the manufacturer line state and the supported
// supplementary services.
//
// One thread. CurrentMessage is shared: no operation here may be entered while another is
// building a message (a hook may call back in only after the dispatch handed it its data).
#pragma once

#include <cstdint>
#include <functional>

#include "base/TimerIds.h"
#include "capi/CapiMessage.h"

namespace kalvo {

// The door from the line up into the program: the shell's call flow and the answering
// machine. The DDE client reports the calls of its server through IncomingCall too. The
// shell fills them at start; an empty hook does nothing.
struct DispatchHooks {
  // A new call on `slot` (D_ConnectPending, ALERT_REQ sent). The digits are at most 100
  // characters; `callingType` is the calling number's type of number (capi/CallingNumber.h,
  // 0 unknown). The hook decides: RefuseCall, AnswerCall later, or leave it ringing.
  std::function<void(int slot, const char* calledDigits, const char* callingDigits, unsigned cip,
                     int callingType)>
      IncomingCall;
  // A received data block (length > 0) of the connection on `slot`. *keepResponse is 1 on
  // entry: left at 1, the dispatch answers the block with DATA_B3_RESP as soon as the hook
  // returns; set to 0, the hook has taken over answering it (exactly once).
  std::function<void(int slot, const std::uint8_t* data, unsigned length, unsigned dataHandle,
                     int* keepResponse)>
      OnReceiveData;
  // DATA_B3_CONF for a block sent on `slot` (-1 when the NCCI is unknown); info 0 = sent.
  std::function<void(int slot, unsigned dataHandle, unsigned info)> OnTransmitConfirm;
};
extern DispatchHooks gDispatchHooks;

// The decoded message being handled, and the record every answer and request is built in.
extern CAPI_CMSG CurrentMessage;

// Manufacturer line state 0..5 and the 20 bytes of manufacturer data it came from.
inline constexpr int kLineStateDataSize = 20;
extern unsigned LineState;
extern std::uint8_t LineStateData[kLineStateDataSize];
// Supported-services word of the last successful supplementary-services FACILITY_CONF.
extern std::uint32_t SupportedServices;

// CIP mask for listening: bit 0 (any match) and CIP values 1..9 and 16..28.
inline constexpr std::uint32_t kListenAllServices = 0x1FFF03FF;
// How long DisconnectAll waits for the driver to clear the calls (its rounds run on
// kDisconnectAllTimerId meanwhile).
inline constexpr int kDisconnectAllTimeoutMs = 5000;

// LISTEN_REQ to every controller 1..gNumberOfControllers (0 switches listening off). The
// first failed send ends it with that result; 0 when every send was accepted.
unsigned Listen(std::uint32_t cipMask);
// reject 1: CONNECT_RESP Reject 1 (ignore). Other values: the call is taken (CONNECT_RESP
// Reject 0) and cleared at once (DISCONNECT_REQ). Nothing for slot -1 or a free slot.
// Returns the first failed send's result, else 0.
unsigned RefuseCall(int slot, unsigned reject);
// CONNECT_RESP with the given Reject and B protocols; B1/B2 configuration empty. Returns the
// send result; 0 without sending for slot -1 or a free slot.
unsigned AnswerCall(int slot, unsigned reject, unsigned b1Protocol, unsigned b2Protocol,
                    unsigned b3Protocol, CapiStruct b3Configuration);
// Clears the connection as its state allows: DISCONNECT_REQ in D_ConnectPending,
// D_Connected and B_DisconnectPending, DISCONNECT_B3_REQ in B_ConnectPending and Connected,
// otherwise nothing (0). Returns the send result.
unsigned Disconnect(int slot);
// Clears every active call. This is a wait with a deadline, not a loop: it sends the
// clearing requests and returns; a timer then handles messages every 10 ms until both
// ActiveCalls positions are free, and `done` is called once with 0, or with -1 (after one
// error-log line) when kDisconnectAllTimeoutMs passed or the driver went away first. With
// no call to clear, `done` runs before DisconnectAll returns.
void DisconnectAll(std::function<void(int)> done);
// True between DisconnectAll and its `done`.
bool DisconnectAllInProgress();
// MANUFACTURER_REQ for the line state of controller 1, when ManufacturerExtension is set.
// Returns the send result (0 when nothing was sent).
unsigned RequestLineState();
// Line state 0..5 from the 20 stored bytes of manufacturer data (b[0] = struct length).
unsigned LineStateFromManuData(const std::uint8_t* b);

// Fetches and handles up to 6 messages; stops at an empty queue or after a fetch error.
void Handle_CAPI_Msg();
// Act on the indication / confirmation in CurrentMessage.
void Handle_Indication();
void Handle_Confirmation();

}  // namespace kalvo
