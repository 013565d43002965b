// The private protocol between the program and its CAPI driver host (kalvo-capi-host), the
// small process that alone loads libcapi20. One stream socket pair, frames both ways:
//
//   frame   = length:u32le kind:u8 payload     length counts kind and payload, 1..kMaxFrame
//
// The program sends one request and waits for its answer (same kind, bit 0x80 set); the host
// may send a kReady notice at any time (no payload), meaning "a whole CAPI message waits".
// Payloads are fixed fields (u32le) and, for messages, the message bytes. Every length is
// checked on both sides; a frame that breaks the grammar ends the conversation.
// Grammar of every kind: docs/capi-driver.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kalvo::capihost {

enum Kind : std::uint8_t {
  kInstalled = 1,     // -                         → rc
  kRegister = 2,      // buffer conns blocks len  → rc applId
  kRelease = 3,       // applId                   → rc
  kPut = 4,           // applId message[+block]   → rc
  kGet = 5,           // applId                   → rc [message[+block]]
  kWait = 6,          // applId                   → rc
  kManufacturer = 7,  // -                         → text64
  kVersion = 8,       // -                         → rc capiMajor capiMinor manMajor manMinor
  kSerial = 9,        // -                         → text64
  kProfile = 10,      // controller               → rc profile64
  kReady = 0x40,      // host → program only, no payload
  kAnswer = 0x80,     // bit set on every answer
};

// A DATA_B3_IND message (30 bytes) with a block of at most 65535 bytes, with room to spare.
inline constexpr std::size_t kMaxMessage = 30 + 65535;
inline constexpr std::size_t kMaxFrame = 1 + 4 + kMaxMessage;
inline constexpr std::size_t kLengthSize = 4;

struct Frame {
  std::uint8_t kind = 0;
  std::vector<std::uint8_t> payload;
};

enum class ParseStatus { Ok, Incomplete, Bad };
struct ParseResult {
  ParseStatus status = ParseStatus::Incomplete;
  Frame frame;
  std::size_t frameSize = 0;  // bytes taken from the input (Ok only)
  std::string error;          // Bad only
};

// Parses the first frame of `data`. Bad for a length of 0 or above kMaxFrame, or a kind
// unknown in that direction (`fromHost`: answers and kReady; else requests).
[[nodiscard]] ParseResult ParseFrame(const std::uint8_t* data, std::size_t size, bool fromHost);
std::vector<std::uint8_t> EncodeFrame(std::uint8_t kind, const std::vector<std::uint8_t>& payload);

// Whether a payload has the size its kind requires (messages: checked further by
// CheckMessage). Answers are checked with their kind including kAnswer.
[[nodiscard]] bool PayloadSizeValid(std::uint8_t kind, std::size_t size);

// A CAPI message as carried in kPut and kGet: its own 16-bit length L (12..2173 for kPut,
// 12..kMaxMessage for kGet) and for DATA_B3 REQ (22-byte form) and IND (30-byte form) the
// block of DataLength bytes right behind, so size == L, or L + DataLength for data.
// *messageLength is L.
[[nodiscard]] bool CheckMessage(const std::uint8_t* m, std::size_t size, bool put,
                                std::size_t* messageLength);

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v);
std::uint32_t GetU32(const std::uint8_t* p);

// Reads frames from a stream incrementally.
class FrameReader {
 public:
  explicit FrameReader(bool fromHost) : fromHost_(fromHost) {}
  void Append(const std::uint8_t* data, std::size_t size) {
    buffer_.insert(buffer_.end(), data, data + size);
  }
  // Ok with the next frame, Incomplete, or Bad (the stream is then useless).
  [[nodiscard]] ParseResult Next();
  std::size_t Buffered() const { return buffer_.size(); }
  void Clear() { buffer_.clear(); }

 private:
  bool fromHost_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace kalvo::capihost
