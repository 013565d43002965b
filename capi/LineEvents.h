// The door from the line up into the program: what the dispatch (and the DDE client, for
// the calls of its server) reports. The shell implements it with its call flow and the
// answering machine; tests record the events. Nothing below the shell knows who listens.
#pragma once

#include <cstdint>

namespace kalvo {

class LineEvents {
 public:
  virtual ~LineEvents() = default;
  // A new call on `slot` (D_ConnectPending, ALERT_REQ sent; -1 for a call reported by a
  // DDE server). The digits are at most 100 characters; `callingType` is the calling
  // number's type of number (capi/CallingNumber.h, 0 unknown). The listener decides:
  // RefuseCall, AnswerCall later, or leave it ringing.
  virtual void IncomingCall(int slot, const char* calledDigits, const char* callingDigits,
                            unsigned cip, int callingType) = 0;
  // A received data block (length > 0) of the connection on `slot`. *keepResponse is 1 on
  // entry: left at 1, the dispatch answers the block with DATA_B3_RESP as soon as this
  // returns; set to 0, the listener has taken over answering it (exactly once).
  virtual void OnReceiveData(int slot, const std::uint8_t* data, unsigned length,
                             unsigned dataHandle, int* keepResponse) = 0;
  // DATA_B3_CONF for a block sent on `slot` (-1 when the NCCI is unknown); info 0 = sent.
  virtual void OnTransmitConfirm(int slot, unsigned dataHandle, unsigned info) = 0;
};

}  // namespace kalvo
