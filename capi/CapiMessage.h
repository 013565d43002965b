// COMMON-ISDN-API 2.0 messages: the byte form <-> one flat decoded record, CAPI_CMSG.
//
// Table driven: ParameterDescription describes every parameter (kind and record field),
// ParameterList gives each message's ordered parameter indices, found by CommandIndex.
// Byte form (COMMON-ISDN-API 2.0 part 1): bytes 0-1 total length, 2-3 application id,
// 4 command, 5 subcommand, 6-7 message number, parameters from byte 8; little-endian.
// Error values and buffer sizes: docs/capi-codec.md.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CapiDriver.h"

namespace kalvo {

// Commands (COMMON-ISDN-API 2.0).
inline constexpr std::uint8_t CAPI_ALERT = 0x01;
inline constexpr std::uint8_t CAPI_CONNECT = 0x02;
inline constexpr std::uint8_t CAPI_CONNECT_ACTIVE = 0x03;
inline constexpr std::uint8_t CAPI_DISCONNECT = 0x04;
inline constexpr std::uint8_t CAPI_LISTEN = 0x05;
inline constexpr std::uint8_t CAPI_INFO = 0x08;
inline constexpr std::uint8_t CAPI_FACILITY = 0x80;
inline constexpr std::uint8_t CAPI_SELECT_B_PROTOCOL = 0x41;
inline constexpr std::uint8_t CAPI_CONNECT_B3 = 0x82;
inline constexpr std::uint8_t CAPI_CONNECT_B3_ACTIVE = 0x83;
inline constexpr std::uint8_t CAPI_DISCONNECT_B3 = 0x84;
inline constexpr std::uint8_t CAPI_DATA_B3 = 0x86;
inline constexpr std::uint8_t CAPI_RESET_B3 = 0x87;
inline constexpr std::uint8_t CAPI_CONNECT_B3_T90_ACTIVE = 0x88;
inline constexpr std::uint8_t CAPI_MANUFACTURER = 0xFF;

// Subcommands.
inline constexpr std::uint8_t CAPI_REQ = 0x80;
inline constexpr std::uint8_t CAPI_CONF = 0x81;
inline constexpr std::uint8_t CAPI_IND = 0x82;
inline constexpr std::uint8_t CAPI_RESP = 0x83;

// Info values the codec itself returns (COMMON-ISDN-API 2.0 class 0x11xx / 0x20xx).
// CAPI_GET_CMSG: the driver handed out a message that cannot be decoded (total length
// below 8, a parameter running past the total length, or no parameter list for its
// command/subcommand). CAPI_PUT_CMSG: the record names a message without a parameter list.
inline constexpr unsigned kCapiIllegalMessage = 0x1102;
// CAPI_PUT_CMSG: the message (plus a DATA_B3_REQ's data block) would not fit the send
// buffer, or a DATA_B3_REQ has DataLength > 0 and no DataPointer.
inline constexpr unsigned kCapiIllegalParameterCoding = 0x2007;
// Driver result for an empty receive queue.
inline constexpr unsigned kCapiReceiveQueueEmpty = 0x1104;

inline constexpr std::size_t kCapiHeaderLength = 8;

// Parameter kinds of the description table.
enum CapiParameterKind : std::uint8_t {
  kCapiByte = 1,
  kCapiWord = 2,
  kCapiDword = 3,
  kCapiStruct = 4,
  kCapiComposite = 5,  // record field: 32-bit selector, 1 = absent, other = present
  kCapiEnd = 6,
};

// A struct parameter: pointer to its first (length) byte; null = empty struct. A length
// byte 0xFF is followed by a 16-bit length (structs of 255 bytes or more).
using CapiStruct = const std::uint8_t*;

struct CAPI_CMSG {
  // Header.
  std::uint16_t ApplID;
  std::uint8_t Command;
  std::uint8_t Subcommand;
  std::uint16_t MessageNumber;
  // Controller, PLCI or NCCI.
  std::uint32_t Address;

  // Parameters, one field each.
  std::uint32_t AdditionalInfo;  // composite selector
  CapiStruct B1Configuration;
  std::uint16_t B1Protocol;
  CapiStruct B2Configuration;
  std::uint16_t B2Protocol;
  CapiStruct B3Configuration;
  std::uint16_t B3Protocol;
  CapiStruct BC;
  CapiStruct BChannelInformation;
  std::uint32_t BProtocol;  // composite selector
  CapiStruct CalledPartyNumber;
  CapiStruct CalledPartySubaddress;
  CapiStruct CallingPartyNumber;
  CapiStruct CallingPartySubaddress;
  std::uint32_t CIPMask;
  std::uint32_t CIPMask2;
  std::uint16_t CIPValue;
  std::uint32_t Class;
  CapiStruct ConnectedNumber;
  CapiStruct ConnectedSubaddress;
  std::uint32_t Data;  // the 32-bit wire field; see DataPointer
  std::uint16_t DataHandle;
  std::uint16_t DataLength;
  CapiStruct FacilityConfirmationParameter;
  CapiStruct FacilityDataArray;
  CapiStruct FacilityIndicationParameter;
  CapiStruct FacilityRequestParameter;
  CapiStruct FacilityResponseParameter;
  std::uint16_t FacilitySelector;
  std::uint16_t Flags;
  std::uint32_t Function;
  CapiStruct HLC;
  std::uint16_t Info;
  CapiStruct InfoElement;
  std::uint32_t InfoMask;
  std::uint16_t InfoNumber;
  CapiStruct KeypadFacility;
  CapiStruct LLC;
  CapiStruct ManuData;
  std::uint32_t ManuID;
  CapiStruct NCPI;
  std::uint16_t Reason;
  std::uint16_t ReasonB3;
  std::uint16_t Reject;
  CapiStruct UserUserData;

  // Working fields of the codec.
  std::uint32_t Position;    // current byte position in Message
  std::uint32_t ListIndex;   // current index in List
  const std::uint8_t* List;  // parameter list in use
  std::uint8_t* Message;     // buffer being encoded (null while decoding)

  // Not on the wire: a pointer does not fit the 32-bit Data field on 64-bit. For
  // DATA_B3_REQ the DataLength bytes sent; for a decoded DATA_B3_IND the data block, which
  // the driver places right behind the message (message + total length). Valid as long
  // as the message it points into.
  const std::uint8_t* DataPointer;
};

struct CapiParameterDescription {
  std::uint8_t kind;     // CapiParameterKind
  std::uint16_t offset;  // of the record field
};

inline constexpr int kCapiParameterCount = 48;
inline constexpr int kCapiParameterListCount = 79;
extern const CapiParameterDescription ParameterDescription[kCapiParameterCount];
// Each entry is a list of indices into ParameterDescription closed by an end index, or
// null for a message the standard does not define.
extern const std::uint8_t* const ParameterList[kCapiParameterListCount];

// Position in ParameterList of a command/subcommand pair: (subcommand & 3) * 18 + the
// command index (0x01..0x0F as they are, 0x41 -> 10, commands with bit 0x80 -> (c & 0x0F) + 9).
unsigned CommandIndex(std::uint8_t command, std::uint8_t subcommand);
// The parameter list of a message, or null when the pair has none.
const std::uint8_t* ParameterListOf(std::uint8_t command, std::uint8_t subcommand);

enum class CapiCodecStatus {
  Ok,
  UndefinedMessage,  // no parameter list for command/subcommand
  BadTotalLength,    // total length below 8, or beyond the bytes available
  Truncated,         // a parameter runs past the end of the message or its composite
  TooLong,           // encoding would overrun the buffer (or the 16-bit total length)
};

// Clears the record to zero and sets the header fields and Address.
void CAPI_CMSG_HEADER(CAPI_CMSG* cmsg, std::uint16_t applId, std::uint8_t command,
                      std::uint8_t subcommand, std::uint16_t messageNumber, std::uint32_t address);

// Encodes the record into `buffer` of `size` bytes. Composite selector 1 writes an empty
// composite and ignores its members. Nothing past `size` is written.
[[nodiscard]] CapiCodecStatus CAPI_CMSG2MESSAGE(CAPI_CMSG* cmsg, std::uint8_t* buffer,
                                                std::size_t size);

// Decodes `message` into the record (cleared first). Never reads past the message's total
// length (bytes 0-1), nor past `available` bytes; the overload without `available` trusts
// the total length, as for a message handed out by the driver. Decoded struct fields point
// into the message. Bytes after the last parameter (newer standard editions, libcapi20's
// 64-bit data pointer) are ignored, as are extra members at the end of a composite. The
// header fields are set whenever the message has 8 bytes, even for an undefined message.
[[nodiscard]] CapiCodecStatus CAPI_MESSAGE2CMSG(CAPI_CMSG* cmsg, const std::uint8_t* message);
[[nodiscard]] CapiCodecStatus CAPI_MESSAGE2CMSG(CAPI_CMSG* cmsg, const std::uint8_t* message,
                                                std::size_t available);

// The driver calls take the bound driver (capi/Driver.h; null: not bound, the not-bound
// results of capi/Driver.h).
// Fetches the next message of `applId` from the driver and decodes it. Returns the driver's
// result (0 decoded, 0x1104 queue empty, other driver errors) or kCapiIllegalMessage when
// the message handed out cannot be decoded (the record then holds what the header gave).
unsigned CAPI_GET_CMSG(CapiDriver* driver, CAPI_CMSG* cmsg, unsigned applId);

// Encodes into a send buffer of kCapiSendBufferSize bytes and passes it to CAPI_PUT_MESSAGE
// with cmsg->ApplID.
// A DATA_B3_REQ is sent in the 22-byte form with DataLength bytes from DataPointer copied
// right behind it. Returns the driver's result, or kCapiIllegalMessage /
// kCapiIllegalParameterCoding without calling the driver.
unsigned CAPI_PUT_CMSG(CapiDriver* driver, CAPI_CMSG* cmsg);

// Builders: header, fields, composite selectors 0 (present), then CAPI_PUT_CMSG. Struct
// arguments are encoded structs or null for an empty struct.
unsigned ALERT_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                   std::uint16_t messageNumber, std::uint32_t address,
                   CapiStruct bChannelInformation, CapiStruct keypadFacility,
                   CapiStruct userUserData, CapiStruct facilityDataArray);
unsigned CONNECT_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                     std::uint16_t messageNumber, std::uint32_t address, std::uint16_t cipValue,
                     CapiStruct calledPartyNumber, CapiStruct callingPartyNumber,
                     CapiStruct calledPartySubaddress, CapiStruct callingPartySubaddress,
                     std::uint16_t b1Protocol, std::uint16_t b2Protocol, std::uint16_t b3Protocol,
                     CapiStruct b1Configuration, CapiStruct b2Configuration,
                     CapiStruct b3Configuration, CapiStruct bc, CapiStruct llc, CapiStruct hlc,
                     CapiStruct bChannelInformation, CapiStruct keypadFacility,
                     CapiStruct userUserData, CapiStruct facilityDataArray);
unsigned CONNECT_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                      std::uint16_t messageNumber, std::uint32_t address, std::uint16_t reject,
                      std::uint16_t b1Protocol, std::uint16_t b2Protocol, std::uint16_t b3Protocol,
                      CapiStruct b1Configuration, CapiStruct b2Configuration,
                      CapiStruct b3Configuration, CapiStruct connectedNumber,
                      CapiStruct connectedSubaddress, CapiStruct llc,
                      CapiStruct bChannelInformation, CapiStruct keypadFacility,
                      CapiStruct userUserData, CapiStruct facilityDataArray);
unsigned CONNECT_ACTIVE_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                             std::uint16_t messageNumber, std::uint32_t address);
unsigned DISCONNECT_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                        std::uint16_t messageNumber, std::uint32_t address,
                        CapiStruct bChannelInformation, CapiStruct keypadFacility,
                        CapiStruct userUserData, CapiStruct facilityDataArray);
unsigned DISCONNECT_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                         std::uint16_t messageNumber, std::uint32_t address);
unsigned LISTEN_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                    std::uint16_t messageNumber, std::uint32_t address, std::uint32_t infoMask,
                    std::uint32_t cipMask, std::uint32_t cipMask2, CapiStruct callingPartyNumber,
                    CapiStruct callingPartySubaddress);
unsigned INFO_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                  std::uint16_t messageNumber, std::uint32_t address, CapiStruct calledPartyNumber,
                  CapiStruct bChannelInformation, CapiStruct keypadFacility,
                  CapiStruct userUserData, CapiStruct facilityDataArray);
unsigned INFO_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                   std::uint16_t messageNumber, std::uint32_t address);
unsigned FACILITY_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                      std::uint16_t messageNumber, std::uint32_t address,
                      std::uint16_t facilitySelector, CapiStruct facilityRequestParameter);
unsigned FACILITY_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                       std::uint16_t messageNumber, std::uint32_t address,
                       std::uint16_t facilitySelector);
unsigned SELECT_B_PROTOCOL_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                               std::uint16_t messageNumber, std::uint32_t address,
                               std::uint16_t b1Protocol, std::uint16_t b2Protocol,
                               std::uint16_t b3Protocol, CapiStruct b1Configuration,
                               CapiStruct b2Configuration, CapiStruct b3Configuration);
unsigned CONNECT_B3_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                        std::uint16_t messageNumber, std::uint32_t address, CapiStruct ncpi);
unsigned CONNECT_B3_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                         std::uint16_t messageNumber, std::uint32_t address, std::uint16_t reject,
                         CapiStruct ncpi);
unsigned CONNECT_B3_ACTIVE_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                                std::uint16_t messageNumber, std::uint32_t address);
unsigned DISCONNECT_B3_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                           std::uint16_t messageNumber, std::uint32_t address, CapiStruct ncpi);
unsigned DISCONNECT_B3_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                            std::uint16_t messageNumber, std::uint32_t address);
// `data` goes to DataPointer (the 32-bit Data field stays 0): the block is copied right
// behind the message in the send buffer.
unsigned DATA_B3_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                     std::uint16_t messageNumber, std::uint32_t address, const std::uint8_t* data,
                     std::uint16_t dataLength, std::uint16_t dataHandle, std::uint16_t flags);
unsigned DATA_B3_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                      std::uint16_t messageNumber, std::uint32_t address, std::uint16_t dataHandle);
unsigned RESET_B3_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                      std::uint16_t messageNumber, std::uint32_t address, CapiStruct ncpi);
unsigned RESET_B3_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                       std::uint16_t messageNumber, std::uint32_t address);
unsigned CONNECT_B3_T90_ACTIVE_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                                    std::uint16_t messageNumber, std::uint32_t address);
unsigned MANUFACTURER_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                          std::uint16_t messageNumber, std::uint32_t address, std::uint32_t manuId,
                          std::uint32_t classValue, std::uint32_t function, CapiStruct manuData);
unsigned MANUFACTURER_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                           std::uint16_t messageNumber, std::uint32_t address, std::uint32_t manuId,
                           std::uint32_t classValue, std::uint32_t function, CapiStruct manuData);

}  // namespace kalvo
