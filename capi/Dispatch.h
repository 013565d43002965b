// The only place where CAPI messages from the driver are acted on: fetching and routing
// them, the protocol answers COMMON-ISDN-API 2.0 requires, the connection state machine,
// and the call-control operations the incoming-call logic and the answering machine use.
// Also the controller state shown elsewhere: the manufacturer line state and the supported
// supplementary services. The operations and the state are the Line's (capi/Line.h); here
// are the dispatch's constants.
#pragma once

#include <cstdint>

#include "base/TimerIds.h"
#include "capi/CapiMessage.h"

namespace kalvo {

// Manufacturer line state 0..5 and the 20 bytes of manufacturer data it came from.
inline constexpr int kLineStateDataSize = 20;
// CIP mask for listening: bit 0 (any match) and CIP values 1..9 and 16..28.
inline constexpr std::uint32_t kListenAllServices = 0x1FFF03FF;
// How long DisconnectAll waits for the driver to clear the calls (its rounds run on
// kDisconnectAllTimerId meanwhile).
inline constexpr int kDisconnectAllTimeoutMs = 5000;

// Line state 0..5 from the 20 stored bytes of manufacturer data (b[0] = struct length).
unsigned LineStateFromManuData(const std::uint8_t* b);

}  // namespace kalvo
