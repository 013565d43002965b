// One builder per request and response message: header, fields, CAPI_PUT_CMSG.
#include "capi/CapiMessage.h"

namespace kalvo {

// Sends ALERT_REQ. CAPI_CMSG_HEADER clears the whole record, so only the fields set here reach the
// wire, and CAPI_PUT_CMSG encodes them by the list for this command: the address, then the
// additional-info composite. AdditionalInfo stays 0, which marks the composite as present, so its
// four members are always encoded; a null CapiStruct among them goes out as one zero length byte.
// Returns what CAPI_PUT_MESSAGE returns, or kCapiIllegalParameterCoding when the encoded message
// does not fit below kCapiMaxPutLength.
unsigned ALERT_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                   std::uint16_t messageNumber, std::uint32_t address,
                   CapiStruct bChannelInformation, CapiStruct keypadFacility,
                   CapiStruct userUserData, CapiStruct facilityDataArray) {
  // Must come first: it resets the record, so a field set before it would be lost.
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_ALERT, CAPI_REQ, messageNumber, address);
  cmsg->BChannelInformation = bChannelInformation;
  cmsg->KeypadFacility = keypadFacility;
  cmsg->UserUserData = userUserData;
  cmsg->FacilityDataArray = facilityDataArray;
  // The structs are copied into the send buffer inside this call, so the caller's struct memory
  // only has to outlive it.
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Sends CONNECT_REQ. BProtocol is left at 0 by the header reset, so the B protocol composite is
// always sent with all six members (three protocol words, then three configurations; null ones
// become empty structs). It is followed by BC, LLC, HLC and the additional-info composite, which
// is present in the same way.
unsigned CONNECT_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                     std::uint16_t messageNumber, std::uint32_t address, std::uint16_t cipValue,
                     CapiStruct calledPartyNumber, CapiStruct callingPartyNumber,
                     CapiStruct calledPartySubaddress, CapiStruct callingPartySubaddress,
                     std::uint16_t b1Protocol, std::uint16_t b2Protocol, std::uint16_t b3Protocol,
                     CapiStruct b1Configuration, CapiStruct b2Configuration,
                     CapiStruct b3Configuration, CapiStruct bc, CapiStruct llc, CapiStruct hlc,
                     CapiStruct bChannelInformation, CapiStruct keypadFacility,
                     CapiStruct userUserData, CapiStruct facilityDataArray) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_CONNECT, CAPI_REQ, messageNumber, address);
  cmsg->CIPValue = cipValue;
  cmsg->CalledPartyNumber = calledPartyNumber;
  cmsg->CallingPartyNumber = callingPartyNumber;
  cmsg->CalledPartySubaddress = calledPartySubaddress;
  cmsg->CallingPartySubaddress = callingPartySubaddress;
  cmsg->B1Protocol = b1Protocol;
  cmsg->B2Protocol = b2Protocol;
  cmsg->B3Protocol = b3Protocol;
  cmsg->B1Configuration = b1Configuration;
  cmsg->B2Configuration = b2Configuration;
  cmsg->B3Configuration = b3Configuration;
  cmsg->BC = bc;
  cmsg->LLC = llc;
  cmsg->HLC = hlc;
  cmsg->BChannelInformation = bChannelInformation;
  cmsg->KeypadFacility = keypadFacility;
  cmsg->UserUserData = userUserData;
  cmsg->FacilityDataArray = facilityDataArray;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Sends CONNECT_RESP. `reject` goes out as the Reject word right after the address. The B protocol
// and additional-info composites are encoded with every member, exactly as in CONNECT_REQ.
// ConnectedNumber, ConnectedSubaddress and LLC follow as plain structs between them.
unsigned CONNECT_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                      std::uint16_t messageNumber, std::uint32_t address, std::uint16_t reject,
                      std::uint16_t b1Protocol, std::uint16_t b2Protocol, std::uint16_t b3Protocol,
                      CapiStruct b1Configuration, CapiStruct b2Configuration,
                      CapiStruct b3Configuration, CapiStruct connectedNumber,
                      CapiStruct connectedSubaddress, CapiStruct llc,
                      CapiStruct bChannelInformation, CapiStruct keypadFacility,
                      CapiStruct userUserData, CapiStruct facilityDataArray) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_CONNECT, CAPI_RESP, messageNumber, address);
  cmsg->Reject = reject;
  cmsg->B1Protocol = b1Protocol;
  cmsg->B2Protocol = b2Protocol;
  cmsg->B3Protocol = b3Protocol;
  cmsg->B1Configuration = b1Configuration;
  cmsg->B2Configuration = b2Configuration;
  cmsg->B3Configuration = b3Configuration;
  cmsg->ConnectedNumber = connectedNumber;
  cmsg->ConnectedSubaddress = connectedSubaddress;
  cmsg->LLC = llc;
  cmsg->BChannelInformation = bChannelInformation;
  cmsg->KeypadFacility = keypadFacility;
  cmsg->UserUserData = userUserData;
  cmsg->FacilityDataArray = facilityDataArray;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// The response list for CONNECT_ACTIVE holds only the address, so nothing else of the record is
// encoded.
unsigned CONNECT_ACTIVE_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                             std::uint16_t messageNumber, std::uint32_t address) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_CONNECT_ACTIVE, CAPI_RESP, messageNumber, address);
  return CAPI_PUT_CMSG(driver, cmsg);
}

// DISCONNECT_REQ shares ALERT_REQ's parameter list in ParameterList, so it encodes the same
// fields: the address, then the additional-info composite with its four members.
unsigned DISCONNECT_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                        std::uint16_t messageNumber, std::uint32_t address,
                        CapiStruct bChannelInformation, CapiStruct keypadFacility,
                        CapiStruct userUserData, CapiStruct facilityDataArray) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_DISCONNECT, CAPI_REQ, messageNumber, address);
  cmsg->BChannelInformation = bChannelInformation;
  cmsg->KeypadFacility = keypadFacility;
  cmsg->UserUserData = userUserData;
  cmsg->FacilityDataArray = facilityDataArray;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Address-only list, like the other plain acknowledgements.
unsigned DISCONNECT_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                         std::uint16_t messageNumber, std::uint32_t address) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_DISCONNECT, CAPI_RESP, messageNumber, address);
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Sends LISTEN_REQ: infoMask, cipMask and cipMask2 go out as three little-endian dwords in that
// order, then the two structs; this list has no composite.
unsigned LISTEN_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                    std::uint16_t messageNumber, std::uint32_t address, std::uint32_t infoMask,
                    std::uint32_t cipMask, std::uint32_t cipMask2, CapiStruct callingPartyNumber,
                    CapiStruct callingPartySubaddress) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_LISTEN, CAPI_REQ, messageNumber, address);
  cmsg->InfoMask = infoMask;
  cmsg->CIPMask = cipMask;
  cmsg->CIPMask2 = cipMask2;
  cmsg->CallingPartyNumber = callingPartyNumber;
  cmsg->CallingPartySubaddress = callingPartySubaddress;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Sends INFO_REQ: the called party number goes out as a plain struct, then the additional-info
// composite with all four members.
unsigned INFO_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                  std::uint16_t messageNumber, std::uint32_t address, CapiStruct calledPartyNumber,
                  CapiStruct bChannelInformation, CapiStruct keypadFacility,
                  CapiStruct userUserData, CapiStruct facilityDataArray) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_INFO, CAPI_REQ, messageNumber, address);
  cmsg->CalledPartyNumber = calledPartyNumber;
  cmsg->BChannelInformation = bChannelInformation;
  cmsg->KeypadFacility = keypadFacility;
  cmsg->UserUserData = userUserData;
  cmsg->FacilityDataArray = facilityDataArray;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// INFO_RESP encodes only the address.
unsigned INFO_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                   std::uint16_t messageNumber, std::uint32_t address) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_INFO, CAPI_RESP, messageNumber, address);
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Sends FACILITY_REQ: the selector word, then the request parameter struct; a null parameter is
// sent as a single zero byte.
unsigned FACILITY_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                      std::uint16_t messageNumber, std::uint32_t address,
                      std::uint16_t facilitySelector, CapiStruct facilityRequestParameter) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_FACILITY, CAPI_REQ, messageNumber, address);
  cmsg->FacilitySelector = facilitySelector;
  cmsg->FacilityRequestParameter = facilityRequestParameter;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// The FACILITY response list holds the address and the selector only, so no response parameter is
// sent.
unsigned FACILITY_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                       std::uint16_t messageNumber, std::uint32_t address,
                       std::uint16_t facilitySelector) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_FACILITY, CAPI_RESP, messageNumber, address);
  cmsg->FacilitySelector = facilitySelector;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Sends SELECT_B_PROTOCOL_REQ: the address, then the B protocol composite with its three words and
// three configuration structs, always present.
unsigned SELECT_B_PROTOCOL_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                               std::uint16_t messageNumber, std::uint32_t address,
                               std::uint16_t b1Protocol, std::uint16_t b2Protocol,
                               std::uint16_t b3Protocol, CapiStruct b1Configuration,
                               CapiStruct b2Configuration, CapiStruct b3Configuration) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_SELECT_B_PROTOCOL, CAPI_REQ, messageNumber, address);
  cmsg->B1Protocol = b1Protocol;
  cmsg->B2Protocol = b2Protocol;
  cmsg->B3Protocol = b3Protocol;
  cmsg->B1Configuration = b1Configuration;
  cmsg->B2Configuration = b2Configuration;
  cmsg->B3Configuration = b3Configuration;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Sends CONNECT_B3_REQ; the list holds the address and NCPI only, shared with DISCONNECT_B3_REQ
// and RESET_B3_REQ.
unsigned CONNECT_B3_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                        std::uint16_t messageNumber, std::uint32_t address, CapiStruct ncpi) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_CONNECT_B3, CAPI_REQ, messageNumber, address);
  cmsg->NCPI = ncpi;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Sends CONNECT_B3_RESP: the Reject word, then NCPI; a null NCPI goes out as one zero byte.
unsigned CONNECT_B3_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                         std::uint16_t messageNumber, std::uint32_t address, std::uint16_t reject,
                         CapiStruct ncpi) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_CONNECT_B3, CAPI_RESP, messageNumber, address);
  cmsg->Reject = reject;
  cmsg->NCPI = ncpi;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Address only.
unsigned CONNECT_B3_ACTIVE_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                                std::uint16_t messageNumber, std::uint32_t address) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_CONNECT_B3_ACTIVE, CAPI_RESP, messageNumber, address);
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Sends DISCONNECT_B3_REQ with the same address-and-NCPI list as CONNECT_B3_REQ.
unsigned DISCONNECT_B3_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                           std::uint16_t messageNumber, std::uint32_t address, CapiStruct ncpi) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_DISCONNECT_B3, CAPI_REQ, messageNumber, address);
  cmsg->NCPI = ncpi;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Address only.
unsigned DISCONNECT_B3_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                            std::uint16_t messageNumber, std::uint32_t address) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_DISCONNECT_B3, CAPI_RESP, messageNumber, address);
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Sends DATA_B3_REQ. The block is kept in DataPointer, not in the Data field, so the Data dword on
// the wire stays zero. CAPI_PUT_CMSG copies dataLength bytes from `data` right behind the encoded
// message in the same buffer. It refuses with kCapiIllegalParameterCoding when dataLength is above
// 0 and data is null, or when message plus block exceed kCapiMaxPutLength. With a dataLength of 0
// no block is copied and `data` is not read.
unsigned DATA_B3_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                     std::uint16_t messageNumber, std::uint32_t address, const std::uint8_t* data,
                     std::uint16_t dataLength, std::uint16_t dataHandle, std::uint16_t flags) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_DATA_B3, CAPI_REQ, messageNumber, address);
  cmsg->DataPointer = data;
  cmsg->DataLength = dataLength;
  cmsg->DataHandle = dataHandle;
  cmsg->Flags = flags;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Sends DATA_B3_RESP; besides the address, the data handle is its only field.
unsigned DATA_B3_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                      std::uint16_t messageNumber, std::uint32_t address,
                      std::uint16_t dataHandle) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_DATA_B3, CAPI_RESP, messageNumber, address);
  cmsg->DataHandle = dataHandle;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Sends RESET_B3_REQ with the address-and-NCPI list.
unsigned RESET_B3_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                      std::uint16_t messageNumber, std::uint32_t address, CapiStruct ncpi) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_RESET_B3, CAPI_REQ, messageNumber, address);
  cmsg->NCPI = ncpi;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Address only.
unsigned RESET_B3_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                       std::uint16_t messageNumber, std::uint32_t address) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_RESET_B3, CAPI_RESP, messageNumber, address);
  return CAPI_PUT_CMSG(driver, cmsg);
}

// The CONNECT_B3_T90_ACTIVE response also uses the address-only list.
unsigned CONNECT_B3_T90_ACTIVE_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                                    std::uint16_t messageNumber, std::uint32_t address) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_CONNECT_B3_T90_ACTIVE, CAPI_RESP, messageNumber, address);
  return CAPI_PUT_CMSG(driver, cmsg);
}

// Sends MANUFACTURER_REQ: manuId, classValue and function as three dwords, then ManuData as a
// struct. CommandIndex places MANUFACTURER at slot 24, inside the confirmation block of
// ParameterList, in a slot that no other command reaches.
unsigned MANUFACTURER_REQ(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                          std::uint16_t messageNumber, std::uint32_t address, std::uint32_t manuId,
                          std::uint32_t classValue, std::uint32_t function, CapiStruct manuData) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_MANUFACTURER, CAPI_REQ, messageNumber, address);
  cmsg->ManuID = manuId;
  cmsg->Class = classValue;
  cmsg->Function = function;
  cmsg->ManuData = manuData;
  return CAPI_PUT_CMSG(driver, cmsg);
}

// MANUFACTURER_RESP uses the same list as the request, at slot 78 of ParameterList.
unsigned MANUFACTURER_RESP(CapiDriver* driver, CAPI_CMSG* cmsg, std::uint16_t applId,
                           std::uint16_t messageNumber, std::uint32_t address, std::uint32_t manuId,
                           std::uint32_t classValue, std::uint32_t function, CapiStruct manuData) {
  CAPI_CMSG_HEADER(cmsg, applId, CAPI_MANUFACTURER, CAPI_RESP, messageNumber, address);
  cmsg->ManuID = manuId;
  cmsg->Class = classValue;
  cmsg->Function = function;
  cmsg->ManuData = manuData;
  return CAPI_PUT_CMSG(driver, cmsg);
}

}  // namespace kalvo
