// CAPI over TCP as libcapi20's remote module speaks it, and the COMMON-ISDN-API 2.0 messages
// the exchange reads and writes. The exchange keeps its own small table of message layouts
// so that it checks the program's encoding independently of the program's codec.
//
// Frame: 0x80, 16-bit little-endian body length L, L bytes (a CAPI message; for DATA_B3 the
// data block follows the message inside the body). Register and profile answers use a
// one-byte length instead (see docs/kalvo-line.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kalvo::line {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kFrameHeader = 3;      // 0x80, length (16-bit LE)
inline constexpr std::size_t kMaxFrameBody = 4096;  // larger bodies smash libcapi20's stack
inline constexpr std::size_t kCapiHeader = 8;       // length, appl id, command, subcommand, number

// Command and subcommand codes of COMMON-ISDN-API 2.0.
enum CommandCode : std::uint8_t {
  kAlert = 0x01,
  kConnect = 0x02,
  kConnectActive = 0x03,
  kDisconnect = 0x04,
  kListen = 0x05,
  kInfo = 0x08,
  kFacility = 0x80,
  kSelectBProtocol = 0x41,
  kConnectB3 = 0x82,
  kConnectB3Active = 0x83,
  kDisconnectB3 = 0x84,
  kDataB3 = 0x86,
  kResetB3 = 0x87,
  kConnectB3T90Active = 0x88,
  kManufacturer = 0xFF,
  kControl = 0x20,  // libcapi20's register, profile and release frames
};
enum Subcommand : std::uint8_t { kReq = 0x80, kConf = 0x81, kInd = 0x82, kResp = 0x83 };

// Kinds of the libcapi20 control frames (command 0x20 0x80), told apart by byte 10.
enum class ControlKind { None, Register, Profile, Release };

// Splits complete frames off the front of `buffer`. Returns false when the stream is broken
// (a body longer than kMaxFrameBody); complete bodies are appended to `bodies`.
[[nodiscard]] bool TakeFrames(Bytes& buffer, std::vector<Bytes>& bodies);

// Which control frame `body` is, if any.
ControlKind ClassifyControl(const Bytes& body);

struct RegisterRequest {
  unsigned maxLogicalConnections = 0, maxB3Blocks = 0, maxB3BlockLength = 0;
};
RegisterRequest ParseRegister(const Bytes& body);
unsigned ProfileController(const Bytes& body);

// The odd one-byte-length answers. Each must go out in one write.
Bytes RegisterAnswer(unsigned applId, unsigned errorWord);
Bytes ProfileAnswer(const std::uint8_t profile[64]);

// One decoded parameter of a message.
struct Param {
  char kind;  // 'w' word, 'd' double word, 's' struct (composites are kept as structs)
  std::string name;
  std::uint32_t value = 0;  // words and double words
  Bytes bytes;              // struct content, without its length
  bool present = true;      // false when the message ended before this parameter
};

struct Message {
  unsigned applId = 0;
  std::uint8_t command = 0, subcommand = 0;
  unsigned number = 0;
  std::uint32_t address = 0;
  std::vector<Param> params;
  Bytes data;          // DATA_B3 block that followed the message
  bool known = false;  // the exchange has a layout for this message
  bool truncated = false;

  std::uint32_t Get(const char* name, std::uint32_t fallback = 0) const;
  const Bytes* Struct(const char* name) const;
};

// Decodes a body. Never reads past it: a message shorter than its layout is marked truncated.
[[nodiscard]] Message Decode(const Bytes& body);
// "CONNECT_IND" and the like; "??_XX:YY" for an unknown pair.
std::string MessageName(std::uint8_t command, std::uint8_t subcommand);
// One line of the trace: name, header and every parameter.
std::string Describe(const Message& m);

// Builds a message parameter by parameter; Frame() adds the length and the frame header.
class Builder {
 public:
  Builder(std::uint8_t command, std::uint8_t subcommand, unsigned applId, unsigned number,
          std::uint32_t address);
  Builder& W(unsigned v);
  Builder& D(std::uint32_t v);
  Builder& S(const Bytes& content);  // a struct: length byte (or 0xFF + 16-bit) and content
  Builder& Empty() { return S({}); }
  // Data block appended after the message (DATA_B3_IND).
  Builder& Data(const std::uint8_t* data, std::size_t length);
  Bytes Body() const;
  Bytes Frame() const;

 private:
  Bytes message_;
  Bytes data_;
};

}  // namespace kalvo::line
