/*
 * A fake CAPI driver for tests. Each call is counted or recorded in public members, and its result
 * comes from a per-call queue of scripted results that falls back to a default once empty. Sent
 * messages are kept as byte copies, with the data block appended for DATA_B3 requests. Incoming
 * messages are served one at a time from `queue` through `current_`. The `fakecapi` helpers build
 * little-endian CAPI messages and read fields back out of them.
 */
#include "tests/support/FakeCapiDriver.h"

#include <algorithm>
#include <cstring>

namespace kalvo::test {

namespace {

// Scripts only the first few calls. For example, with {5} queued and a default of 0, the first
// call returns 5 and every later call returns 0.
unsigned Take(std::deque<unsigned>& results, unsigned otherwise) {
  if (results.empty()) return otherwise;
  unsigned r = results.front();
  results.pop_front();
  return r;
}

// At most 63 characters are copied, plus the terminator, so the 64-byte buffer never overflows;
// longer texts are cut.
void CopyText64(char* buffer64, const std::string& text) {
  std::size_t n = std::min<std::size_t>(text.size(), 63);
  std::memcpy(buffer64, text.data(), n);
  buffer64[n] = 0;
}

// Little-endian: the bytes 0x34 0x12 read as 0x1234.
std::uint16_t ReadWord(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Byte offsets in a DATA_B3 message (COMMON-ISDN-API 2.0): header 8, address 4, Data 4,
// DataLength 2, DataHandle 2, Flags 2 = 22 bytes; the 64-bit Data64 pointer follows.
constexpr std::size_t kDataLengthOffset = 16;
constexpr std::size_t kShortDataMessage = 22;
// The short form plus the 8-byte Data64 field.
constexpr std::size_t kLongDataMessage = 30;
// Frames of CAPI over TCP stay within 4096 bytes; nothing the program sends is longer.
constexpr std::size_t kLargestMessage = 4096;

}  // namespace

// One controller is set up from the start, so GetProfile for controller 1 succeeds without any
// setup in the test.
FakeCapiDriver::FakeCapiDriver() {
  SetControllers(1);
}

// The 64-byte profile is zero apart from two little-endian words: bytes 0–1 hold the controller
// count and bytes 2–3 the B channels. For 2 controllers with 2 channels it begins 02 00 02 00. An
// earlier profile for the same controller is replaced.
void FakeCapiDriver::SetProfile(unsigned controller, unsigned numberOfControllers,
                                unsigned bChannels) {
  std::array<std::uint8_t, 64> p{};
  p[0] = static_cast<std::uint8_t>(numberOfControllers);
  p[1] = static_cast<std::uint8_t>(numberOfControllers >> 8);
  p[2] = static_cast<std::uint8_t>(bChannels);
  p[3] = static_cast<std::uint8_t>(bChannels >> 8);
  profiles[controller] = p;
}

// The profiles are cleared first, so controllers above the new count disappear. With a count of 0
// none remain, and GetProfile returns `profileMissingResult`.
void FakeCapiDriver::SetControllers(unsigned count) {
  profiles.clear();
  for (unsigned c = 1; c <= count; ++c) SetProfile(c, count, 2);
}

// The sent copies are filtered by their command and subcommand bytes, in the order they were sent.
std::vector<Bytes> FakeCapiDriver::SentOf(std::uint8_t command, std::uint8_t subcommand) const {
  std::vector<Bytes> out;
  for (const Bytes& m : sent) {
    if (fakecapi::Command(m) == command && fakecapi::Subcommand(m) == subcommand) out.push_back(m);
  }
  return out;
}

// Unknown commands appear as "?" followed by the subcommand suffix.
std::vector<std::string> FakeCapiDriver::SentNames() const {
  std::vector<std::string> names;
  for (const Bytes& m : sent) names.push_back(fakecapi::Name(m));
  return names;
}

unsigned FakeCapiDriver::Installed() {
  ++installedCalls;
  return installedResult;
}

// An application id is handed out only when the call succeeds, counting up from `nextApplId`. A
// failed registration gets 0 and uses up no number.
unsigned FakeCapiDriver::Register(unsigned messageBufferSize, unsigned maxLogicalConnections,
                                  unsigned maxB3Blocks, unsigned maxB3BlockLength,
                                  unsigned* applId) {
  ++registerCalls;
  registrations.push_back(
      {messageBufferSize, maxLogicalConnections, maxB3Blocks, maxB3BlockLength});
  unsigned r = Take(registerResults, registerResult);
  if (applId) *applId = r == 0 ? nextApplId++ : 0;
  return r;
}

// The id is recorded even when a failure is scripted.
unsigned FakeCapiDriver::Release(unsigned applId) {
  released.push_back(applId);
  return Take(releaseResults, releaseResult);
}

// The copy length comes from the message's own length word, clamped to 8..4096; a length word of 3
// still copies the 8-byte header. A DATA_B3 request of at least 22 bytes also gets its payload
// appended. The payload is taken through the Data64 pointer when the message is long enough to
// carry one and that pointer is not zero; otherwise it is read from right behind the message. A
// null message is kept as an empty copy. `sentResults` grows in step with `sent`, so equal indexes
// belong together.
unsigned FakeCapiDriver::PutMessage(unsigned applId, const std::uint8_t* message) {
  putApplIds.push_back(applId);
  Bytes copy;
  if (message) {
    std::size_t length = std::clamp<std::size_t>(ReadWord(message), 8, kLargestMessage);
    copy.assign(message, message + length);
    if (copy[4] == fakecapi::kDataB3 && copy[5] == fakecapi::kReq && length >= kShortDataMessage) {
      std::size_t dataLength = ReadWord(message + kDataLengthOffset);
      const std::uint8_t* data = message + length;
      if (length >= kLongDataMessage) {
        std::uint64_t pointer = 0;
        std::memcpy(&pointer, message + kShortDataMessage, sizeof pointer);
        if (pointer) data = reinterpret_cast<const std::uint8_t*>(pointer);
      }
      copy.insert(copy.end(), data, data + dataLength);
    }
  }
  sent.push_back(std::move(copy));
  unsigned r = Take(putResults, putResult);
  sentResults.push_back(r);
  return r;
}

// A scripted error is returned without taking anything from `queue`. An empty queue returns
// 0x1104. The handed-out pointer refers to `current_`, so it stays valid only until the next call.
unsigned FakeCapiDriver::GetMessage(unsigned applId, std::uint8_t** message) {
  getApplIds.push_back(applId);
  unsigned r = Take(getResults, 0);
  if (r != 0) return r;
  if (queue.empty()) return 0x1104;
  current_ = std::move(queue.front());
  queue.pop_front();
  // Only long-form indications are patched, recognised by a header length of 30. Their Data64 is
  // set after the move, so it points at the block stored right behind the message inside
  // `current_` itself.
  if (current_.size() >= kLongDataMessage && current_[4] == fakecapi::kDataB3 &&
      current_[5] == fakecapi::kInd && fakecapi::Length(current_) == kLongDataMessage) {
    // libcapi20 points Data64 at the block it placed right behind the message.
    std::uint64_t pointer = reinterpret_cast<std::uintptr_t>(current_.data() + kLongDataMessage);
    std::memcpy(current_.data() + kShortDataMessage, &pointer, sizeof pointer);
  }
  if (message) *message = current_.data();
  return 0;
}

// Never blocks: the call is counted and the preset result is returned.
unsigned FakeCapiDriver::WaitForSignal(unsigned) {
  ++waitCalls;
  return waitResult;
}

void FakeCapiDriver::GetManufacturer(char* buffer64) {
  ++manufacturerCalls;
  CopyText64(buffer64, manufacturer);
}

// Outputs passed as null are skipped.
unsigned FakeCapiDriver::GetVersion(unsigned* capiMajorOut, unsigned* capiMinorOut,
                                    unsigned* manufacturerMajorOut,
                                    unsigned* manufacturerMinorOut) {
  ++versionCalls;
  if (capiMajorOut) *capiMajorOut = capiMajor;
  if (capiMinorOut) *capiMinorOut = capiMinor;
  if (manufacturerMajorOut) *manufacturerMajorOut = manufacturerMajor;
  if (manufacturerMinorOut) *manufacturerMinorOut = manufacturerMinor;
  return versionResult;
}

void FakeCapiDriver::GetSerialNumber(char* buffer64) {
  ++serialCalls;
  CopyText64(buffer64, serialNumber);
}

// Every request is recorded before any scripted error, and a controller without a profile returns
// `profileMissingResult`.
unsigned FakeCapiDriver::GetProfile(std::uint8_t* buffer64, unsigned controller) {
  profileRequests.push_back(controller);
  unsigned r = Take(profileResults, 0);
  if (r != 0) return r;
  auto it = profiles.find(controller);
  if (it == profiles.end()) return profileMissingResult;
  std::memcpy(buffer64, it->second.data(), 64);
  return 0;
}

namespace fakecapi {

namespace {

void PutWord(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutDword(Bytes& b, std::uint32_t v) {
  PutWord(b, static_cast<std::uint16_t>(v));
  PutWord(b, static_cast<std::uint16_t>(v >> 16));
}

void Append(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
}

// An empty argument stands for the empty struct.
void PutStruct(Bytes& b, const Bytes& s) {
  if (s.empty()) {
    b.push_back(0);
  } else {
    Append(b, s);
  }
}

}  // namespace

// Contents shorter than 255 bytes get a single length byte. Longer ones get 0xFF followed by a
// 16-bit length, so 300 bytes start FF 2C 01. Empty content gives the single byte 00.
Bytes Struct(const Bytes& content) {
  Bytes s;
  if (content.size() < 255) {
    s.push_back(static_cast<std::uint8_t>(content.size()));
  } else {
    s.push_back(0xFF);
    PutWord(s, static_cast<std::uint16_t>(content.size()));
  }
  Append(s, content);
  return s;
}

// The type byte precedes the ASCII digits. For example, "12" with type 0x81 gives 03 81 31 32.
Bytes CalledNumber(const std::string& digits, std::uint8_t type) {
  Bytes content{type};
  content.insert(content.end(), digits.begin(), digits.end());
  return Struct(content);
}

Bytes CallingNumber(const std::string& digits, std::uint8_t type, std::uint8_t presentation) {
  Bytes content{type, presentation};
  content.insert(content.end(), digits.begin(), digits.end());
  return Struct(content);
}

// The 12-byte header holds the total length, application id, command, subcommand, message number
// and a 32-bit address. The length counts the header and parameters only, so data appended later
// by DataB3Ind is not included.
Bytes Message(std::uint8_t command, std::uint8_t subcommand, std::uint16_t messageNumber,
              std::uint32_t address, const Bytes& parameters, unsigned applId) {
  Bytes m;
  PutWord(m, static_cast<std::uint16_t>(12 + parameters.size()));
  PutWord(m, static_cast<std::uint16_t>(applId));
  m.push_back(command);
  m.push_back(subcommand);
  PutWord(m, messageNumber);
  PutDword(m, address);
  Append(m, parameters);
  return m;
}

// `called` and `calling` must already be built structs, for example by CalledNumber; an empty one
// becomes the single byte 0.
Bytes ConnectInd(std::uint32_t plci, const Bytes& called, const Bytes& calling, std::uint16_t cip,
                 std::uint16_t messageNumber) {
  Bytes p;
  PutWord(p, cip);
  PutStruct(p, called);
  PutStruct(p, calling);
  p.push_back(0);  // called party subaddress
  p.push_back(0);  // calling party subaddress
  p.push_back(0);  // BC
  p.push_back(0);  // LLC
  p.push_back(0);  // HLC
  p.push_back(0);  // additional info (composite, absent)
  return Message(kConnect, kInd, messageNumber, plci, p);
}

// The parameters are three empty structs.
Bytes ConnectActiveInd(std::uint32_t plci, std::uint16_t messageNumber) {
  return Message(kConnectActive, kInd, messageNumber, plci, Bytes{0, 0, 0});
}

// The parameters are a single empty struct.
Bytes ConnectB3Ind(std::uint32_t ncci, std::uint16_t messageNumber) {
  return Message(kConnectB3, kInd, messageNumber, ncci, Bytes{0});
}

Bytes ConnectB3ActiveInd(std::uint32_t ncci, std::uint16_t messageNumber) {
  return Message(kConnectB3Active, kInd, messageNumber, ncci, Bytes{0});
}

// The header length ends up as 22 for the short form and 30 for the long one. GetMessage relies on
// exactly 30 to recognise a long form whose Data64 it must fill. The data bytes go after the
// message, outside that length.
Bytes DataB3Ind(std::uint32_t ncci, std::uint16_t dataHandle, const Bytes& data,
                std::uint16_t messageNumber, std::uint16_t flags, bool longForm) {
  Bytes p;
  PutDword(p, 0);  // Data: a 32-bit address cannot hold a pointer here
  PutWord(p, static_cast<std::uint16_t>(data.size()));
  PutWord(p, dataHandle);
  PutWord(p, flags);
  if (longForm) p.insert(p.end(), 8, 0);  // Data64, set when the message is handed out
  Bytes m = Message(kDataB3, kInd, messageNumber, ncci, p);
  Append(m, data);
  return m;
}

// The reason word is followed by an empty NCPI struct.
Bytes DisconnectB3Ind(std::uint32_t ncci, std::uint16_t reasonB3, std::uint16_t messageNumber) {
  Bytes p;
  PutWord(p, reasonB3);
  p.push_back(0);  // NCPI
  return Message(kDisconnectB3, kInd, messageNumber, ncci, p);
}

Bytes DisconnectInd(std::uint32_t plci, std::uint16_t reason, std::uint16_t messageNumber) {
  Bytes p;
  PutWord(p, reason);
  return Message(kDisconnect, kInd, messageNumber, plci, p);
}

Bytes InfoInd(std::uint32_t plci, std::uint16_t infoNumber, const Bytes& infoElement,
              std::uint16_t messageNumber) {
  Bytes p;
  PutWord(p, infoNumber);
  PutStruct(p, infoElement);
  return Message(kInfo, kInd, messageNumber, plci, p);
}

// A confirmation whose only parameter is the info word, for any command.
Bytes Conf(std::uint8_t command, std::uint32_t address, std::uint16_t info,
           std::uint16_t messageNumber) {
  Bytes p;
  PutWord(p, info);
  return Message(command, kConf, messageNumber, address, p);
}

// The data handle comes before the info word.
Bytes DataB3Conf(std::uint32_t ncci, std::uint16_t dataHandle, std::uint16_t info,
                 std::uint16_t messageNumber) {
  Bytes p;
  PutWord(p, dataHandle);
  PutWord(p, info);
  return Message(kDataB3, kConf, messageNumber, ncci, p);
}

// The confirmation parameter is appended as given, so it must already be a struct, such as the one
// SupplementaryServicesParameter builds.
Bytes FacilityConf(std::uint32_t controller, std::uint16_t info, std::uint16_t selector,
                   const Bytes& confirmationParameter, std::uint16_t messageNumber) {
  Bytes p;
  PutWord(p, info);
  PutWord(p, selector);
  PutStruct(p, confirmationParameter);
  return Message(kFacility, kConf, messageNumber, controller, p);
}

// Nested structs: the inner one is 6 bytes (service info and supported services), and the outer
// one is the function word plus that inner struct, 9 bytes. The whole result is 10 bytes, starting
// with 09.
Bytes SupplementaryServicesParameter(std::uint16_t function, std::uint16_t serviceInfo,
                                     std::uint32_t supportedServices) {
  Bytes inner;
  PutWord(inner, serviceInfo);
  PutDword(inner, supportedServices);
  Bytes content;
  PutWord(content, function);
  Append(content, Struct(inner));
  return Struct(content);
}

// The three dwords come before the manufacturer data struct.
Bytes ManufacturerConf(std::uint32_t controller, const Bytes& manuData, std::uint32_t manuId,
                       std::uint32_t manuClass, std::uint32_t function,
                       std::uint16_t messageNumber) {
  Bytes p;
  PutDword(p, manuId);
  PutDword(p, manuClass);
  PutDword(p, function);
  PutStruct(p, manuData);
  return Message(kManufacturer, kConf, messageNumber, controller, p);
}

// The whole table is scanned without stopping, so the last matching entry would win. The low two
// bits of the subcommand pick the suffix in the order REQ, CONF, IND, RESP.
std::string Name(const Bytes& m) {
  static const std::pair<std::uint8_t, const char*> kCommands[] = {
      {kAlert, "ALERT"},
      {kConnect, "CONNECT"},
      {kConnectActive, "CONNECT_ACTIVE"},
      {kDisconnect, "DISCONNECT"},
      {kListen, "LISTEN"},
      {kInfo, "INFO"},
      {kFacility, "FACILITY"},
      {kSelectBProtocol, "SELECT_B_PROTOCOL"},
      {kConnectB3, "CONNECT_B3"},
      {kConnectB3Active, "CONNECT_B3_ACTIVE"},
      {kDisconnectB3, "DISCONNECT_B3"},
      {kDataB3, "DATA_B3"},
      {kResetB3, "RESET_B3"},
      {kConnectB3T90Active, "CONNECT_B3_T90_ACTIVE"},
      {kManufacturer, "MANUFACTURER"}};
  static const char* const kSubcommands[] = {"_REQ", "_CONF", "_IND", "_RESP"};
  const char* name = "?";
  for (const auto& [command, text] : kCommands) {
    if (command == Command(m)) name = text;
  }
  return std::string(name) + kSubcommands[Subcommand(m) & 3];
}

// Returns 0 instead of reading past a short buffer.
std::uint16_t Word(const Bytes& m, std::size_t offset) {
  if (offset + 2 > m.size()) return 0;
  return static_cast<std::uint16_t>(m[offset] | (m[offset + 1] << 8));
}

// Built from two little-endian words, and also 0 when fewer than four bytes remain.
std::uint32_t Dword(const Bytes& m, std::size_t offset) {
  if (offset + 4 > m.size()) return 0;
  return static_cast<std::uint32_t>(Word(m, offset)) |
         (static_cast<std::uint32_t>(Word(m, offset + 2)) << 16);
}

// The bytes between the 12-byte header and the length given in that header, capped at the buffer
// size. The result is empty when there are no parameters, and data appended behind the message is
// left out.
Bytes Parameters(const Bytes& m) {
  std::size_t end = std::min<std::size_t>(Length(m), m.size());
  if (end <= 12) return {};
  return Bytes(m.begin() + 12, m.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace fakecapi
}  // namespace kalvo::test
