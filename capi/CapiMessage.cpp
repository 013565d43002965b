// Table-driven encode and decode of COMMON-ISDN-API 2.0 messages.
#include "capi/CapiMessage.h"

#include <algorithm>
#include <cstring>

#include "capi/Driver.h"

namespace kalvo {

namespace {

// Indices into ParameterDescription, as the parameter lists use them.
enum : std::uint8_t {
  // Each value must equal the position of its entry in ParameterDescription, or a list would
  // encode or decode the wrong field; entries 0 to 2 there are all end markers.
  pEnd = 1,
  pAddress = 3,
  pAdditionalInfo = 4,
  pB1Configuration = 5,
  pB1Protocol = 6,
  pB2Configuration = 7,
  pB2Protocol = 8,
  pB3Configuration = 9,
  pB3Protocol = 10,
  pBC = 11,
  pBChannelInformation = 12,
  pBProtocol = 13,
  pCalledPartyNumber = 14,
  pCalledPartySubaddress = 15,
  pCallingPartyNumber = 16,
  pCallingPartySubaddress = 17,
  pCIPMask = 18,
  pCIPMask2 = 19,
  pCIPValue = 20,
  pClass = 21,
  pConnectedNumber = 22,
  pConnectedSubaddress = 23,
  pData = 24,
  pDataHandle = 25,
  pDataLength = 26,
  pFacilityConfirmationParameter = 27,
  pFacilityDataArray = 28,
  pFacilityIndicationParameter = 29,
  pFacilityRequestParameter = 30,
  pFacilitySelector = 31,
  pFlags = 32,
  pFunction = 33,
  pHLC = 34,
  pInfo = 35,
  pInfoElement = 36,
  pInfoMask = 37,
  pInfoNumber = 38,
  pKeypadFacility = 39,
  pLLC = 40,
  pManuData = 41,
  pManuID = 42,
  pNCPI = 43,
  pReason = 44,
  pReasonB3 = 45,
  pReject = 46,
  pUserUserData = 47,
};

// Pairs a kind with the byte offset of its CAPI_CMSG field; FieldValue and SetField then reach the
// field through that offset.
#define KALVO_PARAM(kind, field)                                 \
  CapiParameterDescription {                                     \
    kind, static_cast<std::uint16_t>(offsetof(CAPI_CMSG, field)) \
  }

// Composite member runs, spliced into the lists below.
#define ADDITIONAL_INFO \
  pAdditionalInfo, pBChannelInformation, pKeypadFacility, pUserUserData, pFacilityDataArray, pEnd
// A composite run is the composite entry, its members, then a pEnd that closes it; the list's own
// pEnd comes after that. For example, kAlertReq expands to Address, AdditionalInfo, four members,
// the inner pEnd and then the list's pEnd.
#define B_PROTOCOL                                                                       \
  pBProtocol, pB1Protocol, pB2Protocol, pB3Protocol, pB1Configuration, pB2Configuration, \
      pB3Configuration, pEnd

// Parameter lists (COMMON-ISDN-API 2.0 part 1, chapter 5), each closed by pEnd.
const std::uint8_t kAlertReq[] = {pAddress, ADDITIONAL_INFO, pEnd};
// Shared by every confirmation that carries only Info after the address.
const std::uint8_t kInfoOnly[] = {pAddress, pInfo, pEnd};
// Shared by the responses that acknowledge with the address alone.
const std::uint8_t kAddressOnly[] = {pAddress, pEnd};
const std::uint8_t kConnectReq[] = {pAddress,
                                    pCIPValue,
                                    pCalledPartyNumber,
                                    pCallingPartyNumber,
                                    pCalledPartySubaddress,
                                    pCallingPartySubaddress,
                                    B_PROTOCOL,
                                    pBC,
                                    pLLC,
                                    pHLC,
                                    ADDITIONAL_INFO,
                                    pEnd};
// Same as kConnectReq but without the B protocol composite.
const std::uint8_t kConnectInd[] = {pAddress,
                                    pCIPValue,
                                    pCalledPartyNumber,
                                    pCallingPartyNumber,
                                    pCalledPartySubaddress,
                                    pCallingPartySubaddress,
                                    pBC,
                                    pLLC,
                                    pHLC,
                                    ADDITIONAL_INFO,
                                    pEnd};
const std::uint8_t kConnectResp[] = {
    pAddress, pReject,         B_PROTOCOL, pConnectedNumber, pConnectedSubaddress,
    pLLC,     ADDITIONAL_INFO, pEnd};
const std::uint8_t kConnectActiveInd[] = {pAddress, pConnectedNumber, pConnectedSubaddress, pLLC,
                                          pEnd};
const std::uint8_t kDisconnectInd[] = {pAddress, pReason, pEnd};
const std::uint8_t kListenReq[] = {
    pAddress, pInfoMask, pCIPMask, pCIPMask2, pCallingPartyNumber, pCallingPartySubaddress, pEnd};
const std::uint8_t kInfoReq[] = {pAddress, pCalledPartyNumber, ADDITIONAL_INFO, pEnd};
const std::uint8_t kInfoInd[] = {pAddress, pInfoNumber, pInfoElement, pEnd};
const std::uint8_t kFacilityReq[] = {pAddress, pFacilitySelector, pFacilityRequestParameter, pEnd};
const std::uint8_t kFacilityConf[] = {pAddress, pInfo, pFacilitySelector,
                                      pFacilityConfirmationParameter, pEnd};
const std::uint8_t kFacilityInd[] = {pAddress, pFacilitySelector, pFacilityIndicationParameter,
                                     pEnd};
const std::uint8_t kFacilityResp[] = {pAddress, pFacilitySelector, pEnd};
const std::uint8_t kSelectBProtocolReq[] = {pAddress, B_PROTOCOL, pEnd};
const std::uint8_t kNcpiOnly[] = {pAddress, pNCPI, pEnd};
const std::uint8_t kConnectB3Resp[] = {pAddress, pReject, pNCPI, pEnd};
const std::uint8_t kDisconnectB3Ind[] = {pAddress, pReasonB3, pNCPI, pEnd};
// Shared by DATA_B3_REQ and DATA_B3_IND; the block itself travels behind the message, outside this
// list.
const std::uint8_t kDataB3[] = {pAddress, pData, pDataLength, pDataHandle, pFlags, pEnd};
const std::uint8_t kDataB3Conf[] = {pAddress, pDataHandle, pInfo, pEnd};
const std::uint8_t kDataB3Resp[] = {pAddress, pDataHandle, pEnd};
const std::uint8_t kManufacturer[] = {pAddress, pManuID, pClass, pFunction, pManuData, pEnd};

#undef ADDITIONAL_INFO
#undef B_PROTOCOL

// The commands that have parameter lists; ParameterListOf checks this before CommandIndex can fold
// an unknown command onto a known slot.
constexpr bool IsDefinedCommand(std::uint8_t command) {
  switch (command) {
    case CAPI_ALERT:
    case CAPI_CONNECT:
    case CAPI_CONNECT_ACTIVE:
    case CAPI_DISCONNECT:
    case CAPI_LISTEN:
    case CAPI_INFO:
    case CAPI_FACILITY:
    case CAPI_SELECT_B_PROTOCOL:
    case CAPI_CONNECT_B3:
    case CAPI_CONNECT_B3_ACTIVE:
    case CAPI_DISCONNECT_B3:
    case CAPI_DATA_B3:
    case CAPI_RESET_B3:
    case CAPI_CONNECT_B3_T90_ACTIVE:
    case CAPI_MANUFACTURER:
      return true;
    default:
      return false;
  }
}

// Little-endian, as every CAPI word and dword is on the wire.
std::uint16_t GetWord(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t GetDword(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutWord(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutDword(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Record fields are reached by offset; memcpy keeps that free of aliasing trouble.
template <typename T>
T FieldValue(const CAPI_CMSG* cmsg, std::uint16_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const char*>(cmsg) + offset, sizeof value);
  return value;
}
template <typename T>
void SetField(CAPI_CMSG* cmsg, std::uint16_t offset, T value) {
  std::memcpy(reinterpret_cast<char*>(cmsg) + offset, &value, sizeof value);
}

// The description of the list entry under ListIndex; the list must reach a pEnd before it runs
// out.
const CapiParameterDescription& DescriptionAt(const CAPI_CMSG* cmsg) {
  return ParameterDescription[cmsg->List[cmsg->ListIndex]];
}

// Moves ListIndex from a composite's entry to the end entry closing its members.
void SkipMembers(CAPI_CMSG* cmsg) {
  // depth counts nested composites, so only the end entry matching this composite stops the walk;
  // the caller's loop increment then steps past it.
  int depth = 0;
  for (;;) {
    ++cmsg->ListIndex;
    std::uint8_t kind = DescriptionAt(cmsg).kind;
    if (kind == kCapiComposite) {
      ++depth;
    } else if (kind == kCapiEnd) {
      if (depth == 0) return;
      --depth;
    }
  }
}

// Encodes list entries from ListIndex up to the end entry of this level, writing below
// `limit`; leaves ListIndex on that end entry.
CapiCodecStatus EncodeLevel(CAPI_CMSG* cmsg, std::size_t limit) {
  // Position is an offset into Message and never passes limit, because every case checks room
  // before it writes.
  std::uint8_t* out = cmsg->Message;
  for (;; ++cmsg->ListIndex) {
    const CapiParameterDescription& d = DescriptionAt(cmsg);
    std::size_t room = limit - cmsg->Position;
    std::uint8_t* at = out + cmsg->Position;
    switch (d.kind) {
      case kCapiEnd:
        return CapiCodecStatus::Ok;
      case kCapiByte:
        if (room < 1) return CapiCodecStatus::TooLong;
        *at = FieldValue<std::uint8_t>(cmsg, d.offset);
        cmsg->Position += 1;
        break;
      case kCapiWord:
        if (room < 2) return CapiCodecStatus::TooLong;
        PutWord(at, FieldValue<std::uint16_t>(cmsg, d.offset));
        cmsg->Position += 2;
        break;
      case kCapiDword:
        if (room < 4) return CapiCodecStatus::TooLong;
        PutDword(at, FieldValue<std::uint32_t>(cmsg, d.offset));
        cmsg->Position += 4;
        break;
      case kCapiStruct: {
        CapiStruct s = FieldValue<CapiStruct>(cmsg, d.offset);
        std::size_t n = 1;
        // Example: {3,'1','2','3'} takes 1 + 3 = 4 bytes; an escaped struct FF 2C 01 ... takes 3 +
        // 300.
        if (s != nullptr) n = s[0] == 0xFF ? 3 + GetWord(s + 1) : 1 + s[0];
        if (room < n) return CapiCodecStatus::TooLong;
        if (s == nullptr) {
          *at = 0;
        } else {
          std::memmove(at, s, n);
        }
        cmsg->Position += static_cast<std::uint32_t>(n);
        break;
      }
      case kCapiComposite: {
        if (room < 1) return CapiCodecStatus::TooLong;
        // A field value of 1 marks the composite as absent: one zero length byte, members skipped.
        // CAPI_CMSG_HEADER leaves it at 0, so builders always send the members.
        if (FieldValue<std::uint32_t>(cmsg, d.offset) == 1) {
          *at = 0;
          cmsg->Position += 1;
          SkipMembers(cmsg);
          break;
        }
        // lengthAt is the reserved length byte, filled in once the members' size is known.
        std::uint32_t lengthAt = cmsg->Position;
        cmsg->Position += 1;
        ++cmsg->ListIndex;
        CapiCodecStatus status = EncodeLevel(cmsg, limit);
        if (status != CapiCodecStatus::Ok) return status;
        std::size_t n = cmsg->Position - lengthAt - 1;
        // 255 cannot use the short form, since 0xFF introduces the escaped form: 254 bytes give
        // FE, while 255 bytes give FF FF 00.
        if (n < 255) {
          out[lengthAt] = static_cast<std::uint8_t>(n);
        } else {
          // Long form: the members move two bytes up to make room for the 16-bit length.
          if (limit - cmsg->Position < 2) return CapiCodecStatus::TooLong;
          // Source and destination overlap, which memmove allows.
          std::memmove(out + lengthAt + 3, out + lengthAt + 1, n);
          out[lengthAt] = 0xFF;
          PutWord(out + lengthAt + 1, static_cast<std::uint16_t>(n));
          cmsg->Position += 2;
        }
        break;
      }
    }
  }
}

// Decodes list entries from ListIndex up to the end entry of this level, reading only
// below `limit`; leaves ListIndex on that end entry.
CapiCodecStatus DecodeLevel(CAPI_CMSG* cmsg, const std::uint8_t* in, std::size_t limit) {
  // Decoded structs point into `in`; they are not copied, so they stay valid only while the
  // message buffer does.
  for (;; ++cmsg->ListIndex) {
    const CapiParameterDescription& d = DescriptionAt(cmsg);
    std::size_t room = limit - cmsg->Position;
    const std::uint8_t* at = in + cmsg->Position;
    switch (d.kind) {
      case kCapiEnd:
        return CapiCodecStatus::Ok;
      case kCapiByte:
        if (room < 1) return CapiCodecStatus::Truncated;
        SetField<std::uint8_t>(cmsg, d.offset, *at);
        cmsg->Position += 1;
        break;
      case kCapiWord:
        if (room < 2) return CapiCodecStatus::Truncated;
        SetField<std::uint16_t>(cmsg, d.offset, GetWord(at));
        cmsg->Position += 2;
        break;
      case kCapiDword:
        if (room < 4) return CapiCodecStatus::Truncated;
        SetField<std::uint32_t>(cmsg, d.offset, GetDword(at));
        cmsg->Position += 4;
        break;
      case kCapiStruct: {
        if (room < 1) return CapiCodecStatus::Truncated;
        // A plain struct takes its length byte plus that many bytes, or three header bytes plus
        // the 16-bit length in the escaped form.
        std::size_t n = 1 + at[0];
        if (at[0] == 0xFF) {
          if (room < 3) return CapiCodecStatus::Truncated;
          n = 3 + GetWord(at + 1);
        }
        if (room < n) return CapiCodecStatus::Truncated;
        SetField<CapiStruct>(cmsg, d.offset, at);
        cmsg->Position += static_cast<std::uint32_t>(n);
        break;
      }
      case kCapiComposite: {
        if (room < 1) return CapiCodecStatus::Truncated;
        // An empty composite decodes as absent (field 1), and its members keep the null values
        // left by CAPI_MESSAGE2CMSG's reset.
        if (at[0] == 0) {
          SetField<std::uint32_t>(cmsg, d.offset, 1);
          cmsg->Position += 1;
          SkipMembers(cmsg);
          break;
        }
        std::size_t header = 1;
        std::size_t content = at[0];
        if (at[0] == 0xFF) {
          if (room < 3) return CapiCodecStatus::Truncated;
          header = 3;
          content = GetWord(at + 1);
        }
        // Example: a length byte of 10 with only 6 bytes left gives Truncated.
        if (room < header + content) return CapiCodecStatus::Truncated;
        // A field value of 0 marks the composite as present.
        SetField<std::uint32_t>(cmsg, d.offset, 0);
        std::size_t end = cmsg->Position + header + content;
        cmsg->Position += static_cast<std::uint32_t>(header);
        ++cmsg->ListIndex;
        // The members must lie inside the composite. Bytes after the last member (members
        // of later editions of the standard) are passed over.
        CapiCodecStatus status = DecodeLevel(cmsg, in, end);
        if (status != CapiCodecStatus::Ok) return status;
        // Jumps to the composite's end even when the members used fewer bytes than its length
        // announced.
        cmsg->Position = static_cast<std::uint32_t>(end);
        break;
      }
    }
  }
}

}  // namespace

// Order must match the p constants above. DataPointer has no entry here, so the block never passes
// through the table.
const CapiParameterDescription ParameterDescription[kCapiParameterCount] = {
    {kCapiEnd, 0},
    {kCapiEnd, 0},
    {kCapiEnd, 0},
    KALVO_PARAM(kCapiDword, Address),
    KALVO_PARAM(kCapiComposite, AdditionalInfo),
    KALVO_PARAM(kCapiStruct, B1Configuration),
    KALVO_PARAM(kCapiWord, B1Protocol),
    KALVO_PARAM(kCapiStruct, B2Configuration),
    KALVO_PARAM(kCapiWord, B2Protocol),
    KALVO_PARAM(kCapiStruct, B3Configuration),
    KALVO_PARAM(kCapiWord, B3Protocol),
    KALVO_PARAM(kCapiStruct, BC),
    KALVO_PARAM(kCapiStruct, BChannelInformation),
    KALVO_PARAM(kCapiComposite, BProtocol),
    KALVO_PARAM(kCapiStruct, CalledPartyNumber),
    KALVO_PARAM(kCapiStruct, CalledPartySubaddress),
    KALVO_PARAM(kCapiStruct, CallingPartyNumber),
    KALVO_PARAM(kCapiStruct, CallingPartySubaddress),
    KALVO_PARAM(kCapiDword, CIPMask),
    KALVO_PARAM(kCapiDword, CIPMask2),
    KALVO_PARAM(kCapiWord, CIPValue),
    KALVO_PARAM(kCapiDword, Class),
    KALVO_PARAM(kCapiStruct, ConnectedNumber),
    KALVO_PARAM(kCapiStruct, ConnectedSubaddress),
    KALVO_PARAM(kCapiDword, Data),
    KALVO_PARAM(kCapiWord, DataHandle),
    KALVO_PARAM(kCapiWord, DataLength),
    KALVO_PARAM(kCapiStruct, FacilityConfirmationParameter),
    KALVO_PARAM(kCapiStruct, FacilityDataArray),
    KALVO_PARAM(kCapiStruct, FacilityIndicationParameter),
    KALVO_PARAM(kCapiStruct, FacilityRequestParameter),
    KALVO_PARAM(kCapiWord, FacilitySelector),
    KALVO_PARAM(kCapiWord, Flags),
    KALVO_PARAM(kCapiDword, Function),
    KALVO_PARAM(kCapiStruct, HLC),
    KALVO_PARAM(kCapiWord, Info),
    KALVO_PARAM(kCapiStruct, InfoElement),
    KALVO_PARAM(kCapiDword, InfoMask),
    KALVO_PARAM(kCapiWord, InfoNumber),
    KALVO_PARAM(kCapiStruct, KeypadFacility),
    KALVO_PARAM(kCapiStruct, LLC),
    KALVO_PARAM(kCapiStruct, ManuData),
    KALVO_PARAM(kCapiDword, ManuID),
    KALVO_PARAM(kCapiStruct, NCPI),
    KALVO_PARAM(kCapiWord, Reason),
    KALVO_PARAM(kCapiWord, ReasonB3),
    KALVO_PARAM(kCapiWord, Reject),
    KALVO_PARAM(kCapiStruct, UserUserData),
};

#undef KALVO_PARAM

// Positions: REQ 1..17, CONF 19..35, IND 37..53, RESP 55..71; MANUFACTURER at 24, 42, 60, 78.
const std::uint8_t* const ParameterList[kCapiParameterListCount] = {
    // 0..17: REQ
    nullptr,
    kAlertReq,
    kConnectReq,
    nullptr,
    kAlertReq /* DISCONNECT_REQ */,
    kListenReq,
    nullptr,
    nullptr,
    kInfoReq,
    kFacilityReq,
    kSelectBProtocolReq,
    kNcpiOnly /* CONNECT_B3 */,
    nullptr,
    kNcpiOnly /* DISCONNECT_B3 */,
    nullptr,
    kDataB3,
    kNcpiOnly /* RESET_B3 */,
    nullptr,
    // 18..35: CONF
    nullptr,
    kInfoOnly,
    kInfoOnly,
    nullptr,
    kInfoOnly,
    kInfoOnly,
    kManufacturer,
    nullptr,
    kInfoOnly,
    kFacilityConf,
    kInfoOnly,
    kInfoOnly,
    nullptr,
    kInfoOnly,
    nullptr,
    kDataB3Conf,
    kInfoOnly,
    nullptr,
    // 36..53: IND
    nullptr,
    nullptr,
    kConnectInd,
    kConnectActiveInd,
    kDisconnectInd,
    nullptr,
    kManufacturer,
    nullptr,
    kInfoInd,
    kFacilityInd,
    nullptr,
    kNcpiOnly /* CONNECT_B3 */,
    kNcpiOnly /* CONNECT_B3_ACTIVE */,
    kDisconnectB3Ind,
    nullptr,
    kDataB3,
    kNcpiOnly /* RESET_B3 */,
    kNcpiOnly /* CONNECT_B3_T90_ACTIVE */,
    // 54..71: RESP
    nullptr,
    nullptr,
    kConnectResp,
    kAddressOnly,
    kAddressOnly,
    nullptr,
    kManufacturer,
    nullptr,
    kAddressOnly /* INFO */,
    kFacilityResp,
    nullptr,
    kConnectB3Resp,
    kAddressOnly,
    kAddressOnly,
    nullptr,
    kDataB3Resp,
    kAddressOnly /* RESET_B3 */,
    kAddressOnly /* T90_ACTIVE */,
    // 72..78
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    kManufacturer,
};

// Maps a command and subcommand to its ParameterList slot. Example: CONNECT_B3 (0x82) gives 2 + 9
// = 11; as an indication, with 2 in the subcommand's low bits, that becomes 2 * 18 + 11 = 47,
// which holds kNcpiOnly.
unsigned CommandIndex(std::uint8_t command, std::uint8_t subcommand) {
  unsigned index;
  // Commands 0x01 to 0x0F take their own value as the slot.
  if (command >= 0x01 && command <= 0x0F) {
    index = command;
  } else if (command == CAPI_SELECT_B_PROTOCOL) {
    // SELECT_B_PROTOCOL gets slot 10 of each block.
    index = 10;
  } else if (command & 0x80) {
    // Commands with the high bit set fold their low nibble onto 9 and up: 0x80 gives 9 and 0xFF
    // gives 24.
    index = (command & 0x0Fu) + 9;
  } else {
    // An index at kCapiParameterListCount tells callers there is no list.
    return kCapiParameterListCount;
  }
  // Each subcommand owns a block of 18 slots; MANUFACTURER's 24 spills into the next block, giving
  // 24, 42, 60 and 78.
  return (subcommand & 3u) * 18 + index;
}

const std::uint8_t* ParameterListOf(std::uint8_t command, std::uint8_t subcommand) {
  // The index formula folds unknown commands onto known ones (0x8F onto MANUFACTURER, 0xC2
  // onto CONNECT_B3) and unknown subcommands onto the four known ones, so both are
  // checked first.
  if (!IsDefinedCommand(command) || subcommand < CAPI_REQ || subcommand > CAPI_RESP) {
    return nullptr;
  }
  unsigned position = CommandIndex(command, subcommand);
  return position < kCapiParameterListCount ? ParameterList[position] : nullptr;
}

// Value-initialises the record first: struct pointers are null, composites are 0 (present) and
// Message is null; callers set their fields after this call.
void CAPI_CMSG_HEADER(CAPI_CMSG* cmsg, std::uint16_t applId, std::uint8_t command,
                      std::uint8_t subcommand, std::uint16_t messageNumber, std::uint32_t address) {
  *cmsg = CAPI_CMSG{};
  cmsg->ApplID = applId;
  cmsg->Command = command;
  cmsg->Subcommand = subcommand;
  cmsg->MessageNumber = messageNumber;
  cmsg->Address = address;
}

// Encodes into `buffer`. The header is written last, because the total length is only known once
// every parameter is in place.
CapiCodecStatus CAPI_CMSG2MESSAGE(CAPI_CMSG* cmsg, std::uint8_t* buffer, std::size_t size) {
  cmsg->Message = buffer;
  cmsg->Position = kCapiHeaderLength;
  cmsg->ListIndex = 0;
  cmsg->List = ParameterListOf(cmsg->Command, cmsg->Subcommand);
  if (cmsg->List == nullptr) return CapiCodecStatus::UndefinedMessage;
  // The total length is a 16-bit word.
  std::size_t limit = std::min<std::size_t>(size, 0xFFFF);
  if (limit < kCapiHeaderLength) return CapiCodecStatus::TooLong;
  // Encodes from ListIndex 0 to the list's closing pEnd; any TooLong leaves the header unwritten.
  CapiCodecStatus status = EncodeLevel(cmsg, limit);
  if (status != CapiCodecStatus::Ok) return status;
  // The total length covers the header and the parameters only, never a data block.
  PutWord(buffer, static_cast<std::uint16_t>(cmsg->Position));
  PutWord(buffer + 2, cmsg->ApplID);
  buffer[4] = cmsg->Command;
  buffer[5] = cmsg->Subcommand;
  PutWord(buffer + 6, cmsg->MessageNumber);
  return CapiCodecStatus::Ok;
}

// Decodes at most `available` bytes. The header fields are read before the length check, so a
// BadTotalLength result still reports ApplID, command, subcommand and message number.
CapiCodecStatus CAPI_MESSAGE2CMSG(CAPI_CMSG* cmsg, const std::uint8_t* message,
                                  std::size_t available) {
  *cmsg = CAPI_CMSG{};
  if (available < kCapiHeaderLength) return CapiCodecStatus::BadTotalLength;
  std::size_t total = GetWord(message);
  cmsg->ApplID = GetWord(message + 2);
  cmsg->Command = message[4];
  cmsg->Subcommand = message[5];
  cmsg->MessageNumber = GetWord(message + 6);
  // A message claiming more bytes than were handed in is refused rather than read past its end.
  if (total < kCapiHeaderLength || total > available) return CapiCodecStatus::BadTotalLength;
  cmsg->List = ParameterListOf(cmsg->Command, cmsg->Subcommand);
  if (cmsg->List == nullptr) return CapiCodecStatus::UndefinedMessage;
  cmsg->Position = kCapiHeaderLength;
  cmsg->ListIndex = 0;
  CapiCodecStatus status = DecodeLevel(cmsg, message, total);
  // On failure, struct pointers decoded so far are cleared and Address is set to 0; only the
  // header fields survive.
  if (status != CapiCodecStatus::Ok) {
    // Leave no pointers into a message that was not understood; keep the header.
    CAPI_CMSG header = *cmsg;
    CAPI_CMSG_HEADER(cmsg, header.ApplID, header.Command, header.Subcommand, header.MessageNumber,
                     0);
    return status;
  }
  if (cmsg->Command == CAPI_DATA_B3 && cmsg->Subcommand == CAPI_IND) {
    // The driver puts the block right behind the message; Data (and libcapi20's 64-bit
    // pointer after it) are not trusted as addresses.
    cmsg->DataPointer = message + total;
  }
  return CapiCodecStatus::Ok;
}

// Without a size, the message's own total length word is taken as the number of readable bytes.
CapiCodecStatus CAPI_MESSAGE2CMSG(CAPI_CMSG* cmsg, const std::uint8_t* message) {
  if (message == nullptr) {
    *cmsg = CAPI_CMSG{};
    return CapiCodecStatus::BadTotalLength;
  }
  // A message from the driver is as long as its first word says; read that much at most.
  std::size_t total = GetWord(message);
  if (total < kCapiHeaderLength) {
    *cmsg = CAPI_CMSG{};
    return CapiCodecStatus::BadTotalLength;
  }
  return CAPI_MESSAGE2CMSG(cmsg, message, total);
}

// Returns the driver's nonzero result unchanged; a message that fails to decode becomes
// kCapiIllegalMessage, and the codec status is not kept.
unsigned CAPI_GET_CMSG(CapiDriver* driver, CAPI_CMSG* cmsg, unsigned applId) {
  std::uint8_t* message = nullptr;
  // Decoded structs in cmsg point into this driver-owned message.
  unsigned result = CAPI_GET_MESSAGE(driver, applId, &message);
  if (result != 0) return result;
  if (CAPI_MESSAGE2CMSG(cmsg, message) != CapiCodecStatus::Ok) return kCapiIllegalMessage;
  return 0;
}

unsigned CAPI_PUT_CMSG(CapiDriver* driver, CAPI_CMSG* cmsg) {
  // The driver reads kCapiSendBufferSize bytes whatever the message's length.
  std::uint8_t buffer[kCapiSendBufferSize] = {};
  // Encoding stops at kCapiMaxPutLength; the rest of the buffer stays zero.
  CapiCodecStatus status = CAPI_CMSG2MESSAGE(cmsg, buffer, kCapiMaxPutLength);
  // No parameter list for this command and subcommand.
  if (status == CapiCodecStatus::UndefinedMessage) return kCapiIllegalMessage;
  // Any other codec failure here is TooLong.
  if (status != CapiCodecStatus::Ok) return kCapiIllegalParameterCoding;
  // The block goes right behind the encoded message in the same buffer, at the offset given by its
  // total length word.
  if (cmsg->Command == CAPI_DATA_B3 && cmsg->Subcommand == CAPI_REQ && cmsg->DataLength > 0) {
    std::size_t length = GetWord(buffer);
    // The combined size must fit below kCapiMaxPutLength; a null pointer with a length above zero
    // is refused the same way.
    if (cmsg->DataPointer == nullptr || length + cmsg->DataLength > kCapiMaxPutLength) {
      return kCapiIllegalParameterCoding;
    }
    std::memmove(buffer + length, cmsg->DataPointer, cmsg->DataLength);
  }
  return CAPI_PUT_MESSAGE(driver, cmsg->ApplID, buffer);
}

}  // namespace kalvo
