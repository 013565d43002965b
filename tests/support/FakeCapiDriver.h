// An in-process COMMON-ISDN-API 2.0 driver for tests: it hands out queued messages, records
// every message it is given, and answers every other operation from a script.
//
// It depends on nothing but the driver interface, so every test can use it, and builds its
// messages as raw bytes (namespace fakecapi below) rather than through the program's codec.
//
//   FakeCapiDriver driver;
//   line.SetBoundDriver(&driver);
//   driver.Queue(fakecapi::ConnectInd(0x0101, fakecapi::CalledNumber("123"),
//                                     fakecapi::CallingNumber("0301234"), 1));
//   line.Handle_CAPI_Msg();
//   EXPECT_THAT(driver.SentNames(), ElementsAre("ALERT_REQ"));
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/CapiDriver.h"

namespace kalvo::test {

using Bytes = std::vector<std::uint8_t>;

class FakeCapiDriver final : public CapiDriver {
 public:
  FakeCapiDriver();

  // --- Scripted results. A queue is taken front first; when it is empty the plain value
  // below it answers.
  unsigned installedResult = 0;
  std::deque<unsigned> registerResults;
  unsigned registerResult = 0;
  unsigned nextApplId = 1;  // id handed out by a successful Register, then incremented
  std::deque<unsigned> releaseResults;
  unsigned releaseResult = 0;
  std::deque<unsigned> putResults;
  unsigned putResult = 0;
  // Results GetMessage returns instead of a message (e.g. 0x1101), taken before the queue;
  // a 0 entry means "hand out the next message normally".
  std::deque<unsigned> getResults;
  unsigned waitResult = 0;
  std::string manufacturer = "AVM Berlin";
  std::string serialNumber = "0004711";
  unsigned capiMajor = 2, capiMinor = 0, manufacturerMajor = 0, manufacturerMinor = 5;
  unsigned versionResult = 0;
  // Profile of each controller; a controller without an entry answers profileMissingResult.
  std::map<unsigned, std::array<std::uint8_t, 64>> profiles;
  std::deque<unsigned> profileResults;
  unsigned profileMissingResult = 0x2002;  // illegal controller (COMMON-ISDN-API 2.0)

  // Sets controller `controller`'s profile: number of controllers and of B channels,
  // the rest zero.
  void SetProfile(unsigned controller, unsigned numberOfControllers, unsigned bChannels);
  // Gives `count` controllers a profile each (count controllers, 2 B channels).
  void SetControllers(unsigned count);

  // --- Incoming messages. Each entry is one message, with its data block right behind it
  // for a DATA_B3_IND. GetMessage answers 0x1104 when the queue is empty.
  std::deque<Bytes> queue;
  void Queue(Bytes message) { queue.push_back(std::move(message)); }

  // --- What the program did.
  // Every message handed to PutMessage (accepted or not), its encoded bytes as long as its
  // length word says, with the data block behind a DATA_B3_REQ appended.
  std::vector<Bytes> sent;
  std::vector<unsigned> sentResults;  // the result PutMessage gave for each entry of `sent`
  std::vector<unsigned> putApplIds;
  std::vector<unsigned> getApplIds;
  std::vector<unsigned> released;
  std::vector<unsigned> profileRequests;
  int installedCalls = 0, registerCalls = 0, waitCalls = 0, manufacturerCalls = 0, versionCalls = 0,
      serialCalls = 0;
  struct Registration {
    unsigned messageBufferSize, maxLogicalConnections, maxB3Blocks, maxB3BlockLength;
  };
  std::vector<Registration> registrations;

  // Names of the sent messages in order ("ALERT_REQ", "CONNECT_RESP", ...).
  std::vector<std::string> SentNames() const;
  // Sent messages with this command and subcommand, in order.
  std::vector<Bytes> SentOf(std::uint8_t command, std::uint8_t subcommand) const;
  void ClearSent() {
    sent.clear();
    sentResults.clear();
  }

  unsigned Installed() override;
  unsigned Register(unsigned messageBufferSize, unsigned maxLogicalConnections,
                    unsigned maxB3Blocks, unsigned maxB3BlockLength, unsigned* applId) override;
  unsigned Release(unsigned applId) override;
  unsigned PutMessage(unsigned applId, const std::uint8_t* message) override;
  unsigned GetMessage(unsigned applId, std::uint8_t** message) override;
  unsigned WaitForSignal(unsigned applId) override;
  void GetManufacturer(char* buffer64) override;
  unsigned GetVersion(unsigned* capiMajorOut, unsigned* capiMinorOut,
                      unsigned* manufacturerMajorOut, unsigned* manufacturerMinorOut) override;
  void GetSerialNumber(char* buffer64) override;
  unsigned GetProfile(std::uint8_t* buffer64, unsigned controller) override;

 private:
  Bytes current_;  // the message handed out last; valid until the next GetMessage
};

// Raw COMMON-ISDN-API 2.0 messages, built byte by byte.
namespace fakecapi {

// Commands and subcommands of the standard.
inline constexpr std::uint8_t kAlert = 0x01, kConnect = 0x02, kConnectActive = 0x03,
                              kDisconnect = 0x04, kListen = 0x05, kInfo = 0x08, kFacility = 0x80,
                              kSelectBProtocol = 0x41, kConnectB3 = 0x82, kConnectB3Active = 0x83,
                              kDisconnectB3 = 0x84, kDataB3 = 0x86, kResetB3 = 0x87,
                              kConnectB3T90Active = 0x88, kManufacturer = 0xFF;
inline constexpr std::uint8_t kReq = 0x80, kConf = 0x81, kInd = 0x82, kResp = 0x83;

inline constexpr unsigned kApplId = 1;

// A struct: length byte (or 0xFF and a 16-bit length from 255 on) and the content.
Bytes Struct(const Bytes& content);
// Called party number struct: type octet (0x81: unknown type, ISDN plan) and the digits.
Bytes CalledNumber(const std::string& digits, std::uint8_t type = 0x81);
// Calling party number struct: type octet, presentation/screening octet and the digits.
Bytes CallingNumber(const std::string& digits, std::uint8_t type = 0x21,
                    std::uint8_t presentation = 0x81);

// A whole message: header (length, application id, command, subcommand, message number),
// address, then `parameters` as given.
Bytes Message(std::uint8_t command, std::uint8_t subcommand, std::uint16_t messageNumber,
              std::uint32_t address, const Bytes& parameters, unsigned applId = kApplId);

// Indications. Empty struct arguments are encoded as single 0 bytes.
Bytes ConnectInd(std::uint32_t plci, const Bytes& called, const Bytes& calling, std::uint16_t cip,
                 std::uint16_t messageNumber = 1);
Bytes ConnectActiveInd(std::uint32_t plci, std::uint16_t messageNumber = 2);
Bytes ConnectB3Ind(std::uint32_t ncci, std::uint16_t messageNumber = 3);
Bytes ConnectB3ActiveInd(std::uint32_t ncci, std::uint16_t messageNumber = 4);
// As libcapi20 delivers it on 64-bit systems: a 30-byte message (Data 0, the 64-bit data
// pointer at bytes 22..29, filled in by the fake when it hands the message out) with the data
// block right behind it. With `longForm` false: the 22-byte message and the block behind it.
Bytes DataB3Ind(std::uint32_t ncci, std::uint16_t dataHandle, const Bytes& data,
                std::uint16_t messageNumber = 5, std::uint16_t flags = 0, bool longForm = true);
Bytes DisconnectB3Ind(std::uint32_t ncci, std::uint16_t reasonB3 = 0,
                      std::uint16_t messageNumber = 6);
Bytes DisconnectInd(std::uint32_t plci, std::uint16_t reason = 0x3490,
                    std::uint16_t messageNumber = 7);
Bytes InfoInd(std::uint32_t plci, std::uint16_t infoNumber, const Bytes& infoElement,
              std::uint16_t messageNumber = 8);

// Confirmations that carry only an Info (ALERT, CONNECT, DISCONNECT, LISTEN, INFO,
// SELECT_B_PROTOCOL, CONNECT_B3, DISCONNECT_B3, RESET_B3).
Bytes Conf(std::uint8_t command, std::uint32_t address, std::uint16_t info,
           std::uint16_t messageNumber = 0);
Bytes DataB3Conf(std::uint32_t ncci, std::uint16_t dataHandle, std::uint16_t info,
                 std::uint16_t messageNumber = 0);
// FACILITY_CONF with the Facility confirmation parameter given as a whole struct.
Bytes FacilityConf(std::uint32_t controller, std::uint16_t info, std::uint16_t selector,
                   const Bytes& confirmationParameter, std::uint16_t messageNumber = 0);
// The supplementary-services confirmation parameter: function, then a struct of the
// supplementary-service Info and the supported-services word.
Bytes SupplementaryServicesParameter(std::uint16_t function, std::uint16_t serviceInfo,
                                     std::uint32_t supportedServices);
// MANUFACTURER_CONF: ManuID, Class, Function and the manufacturer data struct (it has no
// Info parameter).
Bytes ManufacturerConf(std::uint32_t controller, const Bytes& manuData,
                       std::uint32_t manuId = 0x214D5641, std::uint32_t manuClass = 0,
                       std::uint32_t function = 4, std::uint16_t messageNumber = 0);

// "CONNECT_RESP", "DATA_B3_IND", ...; "?" for a command the standard does not define.
std::string Name(const Bytes& m);

// Reading a message (sent or queued). Out-of-range reads give 0.
std::uint16_t Word(const Bytes& m, std::size_t offset);
std::uint32_t Dword(const Bytes& m, std::size_t offset);
inline std::uint16_t Length(const Bytes& m) {
  return Word(m, 0);
}
inline std::uint8_t Command(const Bytes& m) {
  return m.size() > 4 ? m[4] : 0;
}
inline std::uint8_t Subcommand(const Bytes& m) {
  return m.size() > 5 ? m[5] : 0;
}
inline std::uint16_t MessageNumber(const Bytes& m) {
  return Word(m, 6);
}
inline std::uint32_t Address(const Bytes& m) {
  return Dword(m, 8);
}
// The message's parameter bytes (from byte 12 up to its length word).
Bytes Parameters(const Bytes& m);

}  // namespace fakecapi
}  // namespace kalvo::test
