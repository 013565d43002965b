/*
 * Implements the Line's table of connection slots: AllocConnection takes the first free slot, the
 * Set* methods fill in its PLCI, NCCI, numbers and state, and FindSlotByPLCI and FindSlotByNCCI
 * look up only slots in use. Setting a slot to Disconnected also frees its ActiveCalls position.
 * Separately, bounded lists of cleared NCCIs and cleared PLCIs (low 16 bits) let later messages
 * for a cleared connection be recognised; noting an identifier in use again takes it off these
 * lists. EmptyConnectionTable resets all of it at once.
 */
#include "capi/ConnectionTable.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "capi/CallingNumber.h"
#include "capi/Line.h"

namespace kalvo {

namespace {

bool IsValid(int slot) {
  return slot >= 0 && slot < kConnectionSlots;
}

// A CAPI struct is a length byte and the content, or 0xFF, a 16-bit length and the content.
struct StructView {
  const std::uint8_t* content = nullptr;
  std::size_t length = 0;
  std::size_t header = 1;
};

// The long form's length is little-endian: bytes FF 00 01 give header 3 and length 256. A null
// pointer gives content null and length 0.
StructView ViewStruct(const std::uint8_t* s) {
  StructView v;
  if (!s) return v;
  if (s[0] == 0xFF) {
    v.header = 3;
    v.length = static_cast<std::size_t>(s[1] | (s[2] << 8));
  } else {
    v.length = s[0];
  }
  v.content = s + v.header;
  return v;
}

std::vector<std::uint8_t> CopyStruct(const std::uint8_t* s) {
  // A null or zero-length struct becomes the one-byte empty struct, so the slot's data() stays a
  // valid struct.
  if (!s || s[0] == 0) return {0};
  StructView v = ViewStruct(s);
  // Copies the header and content and then appends one NUL: struct 03 61 62 63 becomes the five
  // bytes 03 61 62 63 00.
  std::vector<std::uint8_t> copy(s, s + v.header + v.length);
  copy.push_back(0);
  return copy;
}

// Digits of a number struct: the content after `skip` octets, up to a NUL byte.
std::string Digits(const std::vector<std::uint8_t>& number, std::size_t skip) {
  StructView v = ViewStruct(number.data());
  // Callers skip 1 octet for the called number and 2 for the calling number. For example, content
  // 01 81 31 32 with skip 2 gives "12".
  if (v.length < skip) return "";
  const char* digits = reinterpret_cast<const char*>(v.content + skip);
  std::size_t n = v.length - skip;
  // The digits end at the first NUL inside the content, but never past the struct's length.
  const void* nul = std::memchr(digits, 0, n);
  if (nul) n = static_cast<std::size_t>(static_cast<const char*>(nul) - digits);
  return std::string(digits, n);
}

// Far more than the connections a registration of two logical connections can clear
// between two reuses of an identifier.
constexpr std::size_t kClearedKept = 64;

// Duplicates are ignored. Past 64 entries the oldest is dropped, so a lookup scans at most 64
// identifiers.
void Remember(std::deque<std::uint32_t>& list, std::uint32_t id) {
  if (std::find(list.begin(), list.end(), id) != list.end()) return;
  list.push_back(id);
  if (list.size() > kClearedKept) list.pop_front();
}

}  // namespace

void Line::NoteNcciCleared(std::uint32_t ncci) {
  Remember(clearedNccis_, ncci);
}
void Line::NotePlciCleared(std::uint32_t plci) {
  // Only the low 16 bits are kept, so the entry compares directly with ncci & 0xFFFF in
  // IsNcciCleared.
  Remember(clearedPlcis_, plci & 0xFFFF);
}

void Line::NoteNcciInUse(std::uint32_t ncci) {
  std::erase(clearedNccis_, ncci);
}

// A reused PLCI also removes every cleared NCCI that has this PLCI as its low 16 bits, because
// those NCCIs belonged to its earlier call.
void Line::NotePlciInUse(std::uint32_t plci) {
  plci &= 0xFFFF;
  std::erase(clearedPlcis_, plci);
  std::erase_if(clearedNccis_, [plci](std::uint32_t ncci) { return (ncci & 0xFFFF) == plci; });
}

// An NCCI counts as cleared if it was listed itself, or if its PLCI was cleared; so one
// DISCONNECT_IND covers every NCCI of that call.
bool Line::IsNcciCleared(std::uint32_t ncci) const {
  return std::find(clearedNccis_.begin(), clearedNccis_.end(), ncci) != clearedNccis_.end() ||
         std::find(clearedPlcis_.begin(), clearedPlcis_.end(), ncci & 0xFFFF) !=
             clearedPlcis_.end();
}

const char* ConnectionStateName(int state) {
  static const char* const kNames[] = {
      "Disconnected", "D_ConnectPending",    "D_Connected",        "B_ConnectPending",
      "Connected",    "B_DisconnectPending", "D_DisconnectPending"};
  return state >= 0 && state <= D_DisconnectPending ? kNames[state] : "";
}

// The slot is reset to defaults before it is marked, so identifiers and state from its last use
// cannot leak in. Returns -1 when all 10 slots are taken.
int Line::AllocConnection() {
  for (int slot = 0; slot < kConnectionSlots; ++slot) {
    if (ConnectionTable[slot].InUse) continue;
    ConnectionTable[slot] = ConnectionSlot{};
    ConnectionTable[slot].InUse = 1;
    return slot;
  }
  return -1;
}

// Only InUse and the numbers are reset here. PLCI, NCCI and State stay until the next
// AllocConnection, but lookups skip slots that are not in use.
void Line::FreeConnection(int slot) {
  if (!(IsValid(slot) && ConnectionTable[slot].InUse)) return;
  ConnectionSlot& s = ConnectionTable[slot];
  s.InUse = 0;
  s.CalledPartyNumber = {0};
  s.CallingPartyNumber = {0};
}

void Line::EmptyConnectionTable() {
  for (ConnectionSlot& s : ConnectionTable) s = ConnectionSlot{};
  ActiveCalls.fill(-1);
  clearedNccis_.clear();
  clearedPlcis_.clear();
}

void Line::SetConnectionPLCI(int slot, std::uint32_t plci) {
  if (!IsValid(slot)) return;
  ConnectionTable[slot].PLCI = plci;
  // For example, PLCI 0x00000101 gives Controller 1.
  ConnectionTable[slot].Controller = plci & 0xFF;
}

void Line::SetConnectionNCCI(int slot, std::uint32_t ncci) {
  if (!IsValid(slot)) return;
  ConnectionTable[slot].NCCI = ncci;
}

void Line::SetConnectionNumbers(int slot, const std::uint8_t* calledPartyNumber,
                                const std::uint8_t* callingPartyNumber) {
  if (!IsValid(slot)) return;
  ConnectionTable[slot].CalledPartyNumber = CopyStruct(calledPartyNumber);
  ConnectionTable[slot].CallingPartyNumber = CopyStruct(callingPartyNumber);
}

int Line::FindSlotByPLCI(std::uint32_t plci) const {
  for (int slot = 0; slot < kConnectionSlots; ++slot) {
    if (ConnectionTable[slot].InUse && ConnectionTable[slot].PLCI == plci) return slot;
  }
  return -1;
}

int Line::FindSlotByNCCI(std::uint32_t ncci) const {
  for (int slot = 0; slot < kConnectionSlots; ++slot) {
    if (ConnectionTable[slot].InUse && ConnectionTable[slot].NCCI == ncci) return slot;
  }
  return -1;
}

// An index of -1 from a failed lookup, or a free slot, is ignored. Disconnected clears only the
// first ActiveCalls position that holds the slot.
void Line::SetState(int slot, int state) {
  if (!(IsValid(slot) && ConnectionTable[slot].InUse)) return;
  ConnectionTable[slot].State = static_cast<std::uint32_t>(state);
  if (state == Disconnected) {
    int position = FindActiveCall(slot);
    if (position >= 0) ActiveCalls[position] = -1;
  }
}

int Line::GetState(int slot) const {
  // Only the range is checked: a free slot still reports its last state.
  if (!IsValid(slot)) return -1;
  return static_cast<int>(ConnectionTable[slot].State);
}

// Called with -1, this finds a free position.
int Line::FindActiveCall(int slot) const {
  for (int position = 0; position < kActiveCallPositions; ++position) {
    if (ActiveCalls[position] == slot) return position;
  }
  return -1;
}

std::string Line::CalledDigits(int slot) const {
  if (!IsValid(slot)) return "";
  return Digits(ConnectionTable[slot].CalledPartyNumber, 1);
}

std::string Line::CallingDigits(int slot) const {
  if (!IsValid(slot)) return "";
  return Digits(ConnectionTable[slot].CallingPartyNumber, 2);
}

int Line::CallingNumberType(int slot) const {
  if (!IsValid(slot)) return kTypeOfNumberUnknown;
  return TypeOfNumberOf(ConnectionTable[slot].CallingPartyNumber.data());
}

}  // namespace kalvo
