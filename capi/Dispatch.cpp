#include "capi/Dispatch.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "base/ErrorLog.h"
#include "capi/Binding.h"
#include "capi/CallingNumber.h"
#include "capi/CapiState.h"
#include "capi/ConnectionTable.h"
#include "capi/Line.h"
#include "capi/LineWatchdog.h"
#include "platform/Services.h"

namespace kalvo {

namespace {

// Up to this many messages per Handle_CAPI_Msg, so one burst cannot hold up the program.
constexpr int kMessagesPerRound = 6;
// Digits handed to IncomingCall are cut to this length.
constexpr std::size_t kMaxDigits = 100;
// Info values up to 0x00FF are successes (COMMON-ISDN-API 2.0 Info classes).
constexpr unsigned kLastSuccessInfo = 0x00FF;
constexpr unsigned kQueueEmpty = 0x1104;

// Reject values of CONNECT_RESP (COMMON-ISDN-API 2.0).
constexpr std::uint16_t kRejectAccept = 0;
constexpr std::uint16_t kRejectIgnore = 1;
constexpr std::uint16_t kRejectNormalClearing = 2;

// The manufacturer-specific line-state request: ManuID "AVM!" in message byte order,
// Class 0, Function 4, seven 0 bytes of data.
constexpr std::uint32_t kLineStateManuId = 0x214D5641;
constexpr std::uint32_t kLineStateClass = 0;
constexpr std::uint32_t kLineStateFunction = 4;
constexpr std::uint8_t kLineStateRequestData[8] = {7, 0, 0, 0, 0, 0, 0, 0};

// Rounds of CAPI messages while DisconnectAll waits.
constexpr unsigned kDisconnectAllPollMs = 10;

std::string Cut(std::string digits) {
  if (digits.size() > kMaxDigits) digits.resize(kMaxDigits);
  return digits;
}

// Content of a CAPI struct (after its length byte, or after 0xFF and a 16-bit length).
struct StructContent {
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
};

StructContent ContentOf(CapiStruct s) {
  if (!s) return {};
  if (s[0] == 0xFF) return {s + 3, static_cast<std::size_t>(s[1] | (s[2] << 8))};
  return {s + 1, s[0]};
}

std::size_t StructSize(CapiStruct s) {
  if (!s) return 1;
  return s[0] == 0xFF ? 3 + static_cast<std::size_t>(s[1] | (s[2] << 8)) : 1 + std::size_t{s[0]};
}

std::uint16_t Word(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Dword(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(Word(p)) | (static_cast<std::uint32_t>(Word(p + 2)) << 16);
}

// Digits of a number struct of the message (after `skip` octets, up to a NUL), for a call
// that has no slot to keep its numbers in.
std::string StructDigits(CapiStruct s, std::size_t skip) {
  StructContent c = ContentOf(s);
  if (c.length < skip) return "";
  const char* digits = reinterpret_cast<const char*>(c.bytes + skip);
  std::size_t n = c.length - skip;
  if (const void* nul = std::memchr(digits, 0, n))
    n = static_cast<std::size_t>(static_cast<const char*>(nul) - digits);
  return Cut(std::string(digits, n));
}

}  // namespace

bool Line::SlotInUse(int slot) const {
  return slot >= 0 && slot < kConnectionSlots && ConnectionTable[slot].InUse;
}

unsigned Line::SendDisconnectReq(std::uint32_t plci) {
  return DISCONNECT_REQ(bound_, &CurrentMessage, Appl(), 0, plci, nullptr, nullptr, nullptr,
                        nullptr);
}

// A call the program cannot take still reaches the call list and the journal (as a call
// without connection, slot -1: never answered).
void Line::CallWithoutPosition(const std::string& called, const std::string& calling, unsigned cip,
                               int callingType) {
  if (!callsOverflowing_) WriteErrorLog("no free slot available, ignoring call...");
  callsOverflowing_ = true;
  if (events_) events_->IncomingCall(-1, called.c_str(), calling.c_str(), cip, callingType);
}

void Line::HandleConnectInd() {
  const std::uint32_t plci = CurrentMessage.Address;
  const std::uint16_t messageNumber = CurrentMessage.MessageNumber;
  NotePlciInUse(plci);

  int slot = FindSlotByPLCI(plci);
  if (slot < 0) {
    slot = AllocConnection();
    if (slot < 0) {
      const std::string called = StructDigits(CurrentMessage.CalledPartyNumber, 1);
      const std::string calling = StructDigits(CurrentMessage.CallingPartyNumber, 2);
      const unsigned cip = CurrentMessage.CIPValue;
      const int callingType = TypeOfNumberOf(CurrentMessage.CallingPartyNumber);
      CONNECT_RESP(bound_, &CurrentMessage, Appl(), messageNumber, plci, kRejectNormalClearing, 0,
                   0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr);
      CallWithoutPosition(called, calling, cip, callingType);
      return;
    }
    SetConnectionPLCI(slot, plci);
    NoteCallProgress(plci);
  }
  SetConnectionNumbers(slot, CurrentMessage.CalledPartyNumber, CurrentMessage.CallingPartyNumber);
  const unsigned cip = CurrentMessage.CIPValue;
  const std::string called = Cut(CalledDigits(slot));
  const std::string calling = Cut(CallingDigits(slot));
  const int callingType = CallingNumberType(slot);

  // A repeated CONNECT_IND of a call being handled keeps its position: a second entry for
  // the slot would never be freed, as Disconnected frees only the first.
  int position = FindActiveCall(slot);
  if (position < 0) position = FindActiveCall(-1);
  if (position < 0) {
    // Left unanswered for other applications; DISCONNECT_IND of the PLCI frees the slot.
    CallWithoutPosition(called, calling, cip, callingType);
    return;
  }
  callsOverflowing_ = false;
  ActiveCalls[position] = slot;
  SetState(slot, D_ConnectPending);
  ALERT_REQ(bound_, &CurrentMessage, Appl(), 0, plci, nullptr, nullptr, nullptr, nullptr);
  if (events_) events_->IncomingCall(slot, called.c_str(), calling.c_str(), cip, callingType);
}

void Line::HandleDataB3Ind() {
  const std::uint32_t ncci = CurrentMessage.Address;
  const std::uint16_t messageNumber = CurrentMessage.MessageNumber;
  const std::uint16_t dataHandle = CurrentMessage.DataHandle;
  const std::uint16_t length = CurrentMessage.DataLength;
  const std::uint8_t* data = CurrentMessage.DataPointer;

  // Once DISCONNECT_B3_IND or DISCONNECT_IND of the connection was answered, libcapi20 has
  // dropped the block's buffer and aborts on a DATA_B3_RESP for it.
  if (IsNcciCleared(ncci)) {
    WriteErrorLog("Error: DATA_B3_IND for cleared NCCI %08X in function Handle_Indication", ncci);
    return;
  }
  // The driver keeps each block in a receive buffer of the block length registered with
  // it; a longer DataLength (a broken or hostile peer) would have the reader run past it.
  const bool oversized = length > kMaxB3BlockLength;
  if (oversized) {
    WriteErrorLog("Error: DATA_B3_IND with DataLength %u in function Handle_Indication",
                  static_cast<unsigned>(length));
  }
  int keepResponse = 1;
  const int slot = FindSlotByNCCI(ncci);
  // Blocks of an unknown connection, empty and oversized blocks are not handed on, but
  // still answered: the driver holds a receive buffer for each until its DATA_B3_RESP.
  if (slot >= 0 && length > 0 && !oversized && data && events_) {
    events_->OnReceiveData(slot, data, length, dataHandle, &keepResponse);
    // The listener may have handled messages itself; its connection may be gone by now.
    if (IsNcciCleared(ncci)) return;
  }
  if (keepResponse == 1)
    DATA_B3_RESP(bound_, &CurrentMessage, Appl(), messageNumber, ncci, dataHandle);
}

unsigned Line::Listen(std::uint32_t cipMask) {
  for (unsigned controller = 1; controller <= ControllerCount; ++controller) {
    unsigned r =
        LISTEN_REQ(bound_, &CurrentMessage, Appl(), 0, controller, 0, cipMask, 0, nullptr, nullptr);
    if (r != 0) return r;
  }
  return 0;
}

unsigned Line::RefuseCall(int slot, unsigned reject) {
  if (!SlotInUse(slot)) return 0;
  const std::uint32_t plci = ConnectionTable[slot].PLCI;
  if (reject == kRejectIgnore) {
    return CONNECT_RESP(bound_, &CurrentMessage, Appl(), 0, plci, kRejectIgnore, 0, 0, 0, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
  }
  // Taking the call before clearing it tells the caller the line was answered and hung up.
  unsigned r =
      CONNECT_RESP(bound_, &CurrentMessage, Appl(), 0, plci, kRejectAccept, 0, 0, 0, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  unsigned r2 = SendDisconnectReq(plci);
  return r != 0 ? r : r2;
}

unsigned Line::AnswerCall(int slot, unsigned reject, unsigned b1Protocol, unsigned b2Protocol,
                          unsigned b3Protocol, CapiStruct b3Configuration) {
  if (!SlotInUse(slot)) return 0;
  return CONNECT_RESP(bound_, &CurrentMessage, Appl(), 0, ConnectionTable[slot].PLCI,
                      static_cast<std::uint16_t>(reject), static_cast<std::uint16_t>(b1Protocol),
                      static_cast<std::uint16_t>(b2Protocol),
                      static_cast<std::uint16_t>(b3Protocol), nullptr, nullptr, b3Configuration,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

unsigned Line::Disconnect(int slot) {
  if (!SlotInUse(slot)) return 0;
  const ConnectionSlot& s = ConnectionTable[slot];
  switch (s.State) {
    case D_ConnectPending:
    case D_Connected:
    case B_DisconnectPending:
      return SendDisconnectReq(s.PLCI);
    case B_ConnectPending:
    case Connected:
      return DISCONNECT_B3_REQ(bound_, &CurrentMessage, Appl(), 0, s.NCCI, nullptr);
    default:
      return 0;
  }
}

bool Line::AllCallsFree() const {
  return ActiveCalls[0] == -1 && ActiveCalls[1] == -1;
}

void Line::EndDisconnectAll(int result) {
  Services().timers->KillTimer(kDisconnectAllTimerId);
  std::function<void(int)> done = std::move(disconnectAll_.done);
  disconnectAll_ = DisconnectAllState{};
  if (done) done(result);
}

void Line::DisconnectAllTick() {
  if (!disconnectAll_.active) return;
  // A driver that is gone answers nothing more: waiting for it would only use the time.
  if (!CapiDriverIsGone()) Handle_CAPI_Msg();
  if (AllCallsFree()) return EndDisconnectAll(0);
  if (CapiDriverIsGone() || Services().clock->MonotonicMs() >= disconnectAll_.deadline) {
    WriteErrorLog("Error: calls not cleared after %d ms in function DisconnectAll",
                  kDisconnectAllTimeoutMs);
    return EndDisconnectAll(-1);
  }
}

void Line::DisconnectAll(std::function<void(int)> done) {
  if (disconnectAll_.active) {
    // Already clearing: the earlier request is told as well.
    std::function<void(int)> earlier = std::move(disconnectAll_.done);
    disconnectAll_.done = [earlier, done](int r) {
      if (earlier) earlier(r);
      if (done) done(r);
    };
    return;
  }
  for (int slot : ActiveCalls) {
    if (slot < 0) continue;
    int state = GetState(slot);
    if (state != Disconnected && state != D_DisconnectPending) Disconnect(slot);
  }
  disconnectAll_.active = true;
  disconnectAll_.done = std::move(done);
  disconnectAll_.deadline = Services().clock->MonotonicMs() + kDisconnectAllTimeoutMs;
  if (AllCallsFree()) return EndDisconnectAll(0);
  Services().timers->SetTimer(kDisconnectAllTimerId, kDisconnectAllPollMs,
                              [this] { DisconnectAllTick(); });
}

unsigned Line::RequestLineState() {
  if (!ManufacturerExtension) return 0;
  unsigned r = MANUFACTURER_REQ(bound_, &CurrentMessage, Appl(), lineStateMessageNumber_, 1,
                                kLineStateManuId, kLineStateClass, kLineStateFunction,
                                kLineStateRequestData);
  ++lineStateMessageNumber_;
  return r;
}

unsigned LineStateFromManuData(const std::uint8_t* b) {
  unsigned v = b[4] == 1 ? 2 : b[3] == 1 ? 1 : 0;
  if (b[6] != 0 && b[7] == 0) return 3;
  if (b[6] == 0 && b[7] != 0) return 4;
  if (b[6] != 0 && b[7] != 0) return 5;
  return v;
}

namespace {

// Fetches in a row that fail with 0x1102 (illegal message): the driver's message stream is
// out of step (a frame shorter than its message shifts every later one).
constexpr unsigned kIllegalMessage = 0x1102;
constexpr int kDesyncErrors = 3;

}  // namespace

void Line::Round() {
  for (int i = 0; i < kMessagesPerRound; ++i) {
    unsigned r = CAPI_GET_CMSG(bound_, &CurrentMessage, Appl());
    if (r == kQueueEmpty) return;
    if (r != 0) {
      // A failed driver host has said why already.
      if (CapiDriverIsGone()) return;
      WriteErrorLog("Error: CAPI_GET_CMSG returns Info = %04X in function Handle_CAPI_Msg", r);
      // A registration that is gone fails the same way on every later fetch: stop here,
      // so the log gets this line once and not every 50 ms. Repeated other errors mean the
      // stream is out of step: a new registration is the only way back.
      if (CapiRegistrationGone(r)) {
        CapiDriverGone("the driver's connection is gone");
      } else if (r == kIllegalMessage && ++fetchErrorsInARow_ >= kDesyncErrors && LineWatched()) {
        fetchErrorsInARow_ = 0;
        CapiDriverGone("the driver's message stream is out of step");
      }
      return;
    }
    fetchErrorsInARow_ = 0;
    LineHeard();
    const std::uint32_t address = CurrentMessage.Address;
    switch (CurrentMessage.Subcommand) {
      case CAPI_CONF:
        Handle_Confirmation();
        break;
      case CAPI_IND:
        Handle_Indication();
        break;
      default:
        WriteErrorLog("Error: Unknown subcommand %02X in function Handle_CAPI_Msg",
                      CurrentMessage.Subcommand);
        return;
    }
    NoteCallProgress(address);
  }
}

void Line::Handle_CAPI_Msg() {
  if (CapiDriverIsGone()) return;
  Round();
  if (!CapiDriverIsGone()) LineWatchdogTick();
  ContinueCapiRounds();
}

void Line::Handle_Indication() {
  CAPI_CMSG& m = CurrentMessage;
  const std::uint32_t address = m.Address;
  const std::uint16_t messageNumber = m.MessageNumber;
  switch (m.Command) {
    case CAPI_CONNECT:
      HandleConnectInd();
      break;
    case CAPI_CONNECT_ACTIVE: {
      int slot = FindSlotByPLCI(address);
      CONNECT_ACTIVE_RESP(bound_, &m, Appl(), messageNumber, address);
      SetState(slot, D_Connected);
      break;
    }
    case CAPI_DISCONNECT: {
      // Answered first: once DISCONNECT_RESP is out, the driver forgets the PLCI.
      DISCONNECT_RESP(bound_, &m, Appl(), messageNumber, address);
      NotePlciCleared(address);
      int slot = FindSlotByPLCI(address);
      if (slot >= 0) {
        SetState(slot, Disconnected);
        FreeConnection(slot);
      }
      break;
    }
    case CAPI_INFO:
      INFO_RESP(bound_, &m, Appl(), messageNumber, address);
      break;
    case CAPI_CONNECT_B3: {
      int slot = FindSlotByPLCI(address & 0xFFFF);
      NoteNcciInUse(address);
      SetConnectionNCCI(slot, address);
      CONNECT_B3_RESP(bound_, &m, Appl(), messageNumber, address, kRejectAccept, nullptr);
      SetState(slot, B_ConnectPending);
      break;
    }
    case CAPI_CONNECT_B3_ACTIVE: {
      int slot = FindSlotByNCCI(address);
      CONNECT_B3_ACTIVE_RESP(bound_, &m, Appl(), messageNumber, address);
      SetState(slot, Connected);
      break;
    }
    case CAPI_DISCONNECT_B3: {
      int slot = FindSlotByNCCI(address);
      SetConnectionNCCI(slot, kNoIdentifier);
      DISCONNECT_B3_RESP(bound_, &m, Appl(), messageNumber, address);
      NoteNcciCleared(address);
      SetState(slot, D_Connected);
      if (slot >= 0) SendDisconnectReq(ConnectionTable[slot].PLCI);
      break;
    }
    case CAPI_DATA_B3:
      HandleDataB3Ind();
      break;
    default:
      WriteErrorLog("Handle_Indication error: Indication %02X:%02X not handled", m.Command,
                    m.Subcommand);
      break;
  }
}

void Line::Handle_Confirmation() {
  CAPI_CMSG& m = CurrentMessage;
  const std::uint32_t address = m.Address;
  const unsigned info = m.Info;
  if (info <= kLastSuccessInfo) {
    switch (m.Command) {
      case CAPI_DISCONNECT: {
        int slot = FindSlotByPLCI(address);
        if (slot >= 0) SetState(slot, D_DisconnectPending);
        break;
      }
      case CAPI_CONNECT_B3: {
        int slot = FindSlotByPLCI(address & 0xFFFF);
        NoteNcciInUse(address);
        SetConnectionNCCI(slot, address);
        SetState(slot, B_ConnectPending);
        break;
      }
      case CAPI_DISCONNECT_B3:
        SetState(FindSlotByNCCI(address), B_DisconnectPending);
        break;
      case CAPI_DATA_B3:
        if (events_) events_->OnTransmitConfirm(FindSlotByNCCI(address), m.DataHandle, info);
        break;
      case CAPI_FACILITY: {
        // Supplementary services (COMMON-ISDN-API 2.0): function word, then a struct of the
        // supplementary-service Info and the supported-services word.
        StructContent p = ContentOf(m.FacilityConfirmationParameter);
        if (p.length < 9 || p.bytes[2] < 6) break;
        if (Word(p.bytes) == 0 && Word(p.bytes + 3) == 0) SupportedServices = Dword(p.bytes + 5);
        break;
      }
      case CAPI_MANUFACTURER: {
        if (!ManufacturerExtension) break;
        // The struct may be shorter than 20 bytes; the rest counts as zero.
        std::uint8_t data[kLineStateDataSize] = {};
        if (m.ManuData) {
          std::memcpy(data, m.ManuData, std::min<std::size_t>(StructSize(m.ManuData), sizeof data));
        }
        if (std::memcmp(data, LineStateData, sizeof data) == 0) break;
        std::memcpy(LineStateData, data, sizeof data);
        unsigned state = LineStateFromManuData(LineStateData);
        if (state != LineState) LineState = state;
        break;
      }
      default:
        break;
    }
    return;
  }
  switch (m.Command) {
    case CAPI_ALERT:
      WriteErrorLog("Error: Info != 0 in ALERT_CONF in function Handle_Confirmation");
      break;
    case CAPI_LISTEN:
      WriteErrorLog("Error: Info != 0 in LISTEN_CONF in function Handle_Confirmation");
      break;
    case CAPI_INFO:
      WriteErrorLog("Error: Info != 0 in INFO_CONF in function Handle_Confirmation");
      break;
    case CAPI_FACILITY:
      WriteErrorLog("Handle_Confirmation error: FACILITY %04X", info);
      break;
    case CAPI_CONNECT_B3: {
      int slot = FindSlotByPLCI(address & 0xFFFF);
      if (slot >= 0) {
        SendDisconnectReq(ConnectionTable[slot].PLCI);
      } else {
        WriteErrorLog("Error: invalid PLCI in CONNECT_B3_CONF in function Handle_Confirmation");
      }
      break;
    }
    case CAPI_DISCONNECT_B3:
      if (FindSlotByNCCI(address) < 0)
        WriteErrorLog("Error: invalid NCCI in DISCONNECT_B3_CONF in function Handle_Confirmation");
      break;
    case CAPI_DATA_B3:
      if (events_) events_->OnTransmitConfirm(FindSlotByNCCI(address), m.DataHandle, info);
      break;
    case CAPI_MANUFACTURER:
      WriteErrorLog("Handle_Confirmation error: MANUFACTURER %04X", info);
      break;
    default:
      break;
  }
}

}  // namespace kalvo
