// The logical ISDN connections the program knows of: ten connection slots with their
// COMMON-ISDN-API 2.0 identifiers (PLCI, NCCI) and state, and the two ActiveCalls positions
// of the calls being handled. A slot index of -1 means "no slot" everywhere.
//
// Everything here runs on the one program thread; there are no locks.
#pragma once

#include <array>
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

extern std::array<ConnectionSlot, kConnectionSlots> ConnectionTable;
// Slot of each call being handled, from its CONNECT_IND until it is Disconnected; -1 = free.
// The position (0 or 1) is the key of the answering machine's per-call data.
extern std::array<int, kActiveCallPositions> ActiveCalls;

// First free slot in index order, initialised (identifiers none, state Disconnected, empty
// numbers); -1 when all ten are in use.
int AllocConnection();
// Releases the slot and its number copies; nothing for a slot not in use or out of range.
void FreeConnection(int slot);
// Frees every slot and both ActiveCalls positions and forgets the cleared connections (start
// of the ISDN side, with a new registration).
void EmptyConnectionTable();

void SetConnectionPLCI(int slot, std::uint32_t plci);
void SetConnectionNCCI(int slot, std::uint32_t ncci);
// Copies the two CAPI structs (null = empty struct) into the slot, replacing older copies.
// A struct in the escaped form (0xFF and a 16-bit length) is copied whole.
void SetConnectionNumbers(int slot, const std::uint8_t* calledPartyNumber,
                          const std::uint8_t* callingPartyNumber);

// First in-use slot with that PLCI (NCCI), or -1.
int FindSlotByPLCI(std::uint32_t plci);
int FindSlotByNCCI(std::uint32_t ncci);

// Writes the state of an in-use slot; Disconnected also frees the slot's ActiveCalls entry.
void SetState(int slot, int state);
// State of the slot; -1 for slot -1 (or any index outside the table).
int GetState(int slot);
// The ActiveCalls position (0 or 1) that holds `slot`, or -1. For slot -1 this is the first
// free position, as free positions hold -1.
int FindActiveCall(int slot);

// The called number's digits (after the type octet), up to a NUL byte; "" when the struct's
// length is below 2.
std::string CalledDigits(int slot);
// The calling number's digits (after the type and presentation/screening octets), up to a
// NUL byte; "" when the struct's length is below 3.
std::string CallingDigits(int slot);
// The calling number's type of number (capi/CallingNumber.h); unknown (0) for a slot
// without a calling number.
int CallingNumberType(int slot);

// Connections the driver has cleared. libcapi20 holds a receive buffer for every
// DATA_B3_IND until it is answered, and aborts the process when one is answered after the
// DISCONNECT_B3_IND or DISCONNECT_IND of its connection was answered; so the dispatch must
// tell a block of an unknown connection (answer it) from one of a cleared connection (never
// answer it), also after the slot is gone. An identifier counts as cleared until the driver
// hands it out again (a new CONNECT_IND for the PLCI, CONNECT_B3 for the NCCI). The most
// recent entries are kept; the table is emptied with EmptyConnectionTable.
void NoteNcciCleared(std::uint32_t ncci);
void NotePlciCleared(std::uint32_t plci);
void NoteNcciInUse(std::uint32_t ncci);
// Also forgets the cleared NCCIs of that PLCI.
void NotePlciInUse(std::uint32_t plci);
// True when the NCCI itself or its PLCI (the low 16 bits) was cleared.
bool IsNcciCleared(std::uint32_t ncci);

}  // namespace kalvo
