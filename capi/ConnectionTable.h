// The logical ISDN connections the program knows of: ten connection slots with their
// COMMON-ISDN-API 2.0 identifiers (PLCI, NCCI) and state, and the two ActiveCalls positions
// of the calls being handled. A slot index of -1 means "no slot" everywhere. The table and
// its operations belong to the Line (capi/Line.h); this is the slot and its states.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kalvo {

inline constexpr int kConnectionSlots = 10;
inline constexpr int kActiveCallPositions = 2;
// "None" for PLCI, NCCI, Controller and the ActiveCalls entries (0xFFFFFFFF).
inline constexpr std::uint32_t kNoIdentifier = 0xFFFFFFFFu;

// Connection states; the names are the program's own texts for them.
enum ConnectionState : int {
  Disconnected = 0,
  D_ConnectPending = 1,
  D_Connected = 2,
  B_ConnectPending = 3,
  Connected = 4,
  B_DisconnectPending = 5,
  D_DisconnectPending = 6,
};

// "Disconnected" .. "D_DisconnectPending"; "" for a value outside 0..6.
const char* ConnectionStateName(int state);

struct ConnectionSlot {
  std::uint32_t InUse = 0;
  std::uint32_t PLCI = kNoIdentifier;  // the whole address field of the CONNECT_IND
  std::uint32_t NCCI = kNoIdentifier;
  std::uint32_t Controller = kNoIdentifier;  // low 8 bits of the PLCI once it is set
  std::uint32_t State = Disconnected;
  // Owned copies of the CAPI structs Called/Calling party number of the CONNECT_IND (length
  // byte first) followed by one NUL byte. Absent numbers are the empty struct: a single 0
  // byte. Never empty vectors, so data() is always a valid struct.
  std::vector<std::uint8_t> CalledPartyNumber{0};
  std::vector<std::uint8_t> CallingPartyNumber{0};
  // Monotonic time of the last message of this connection (see capi/LineWatchdog.h).
  std::int64_t LastProgressMs = 0;
};

}  // namespace kalvo
