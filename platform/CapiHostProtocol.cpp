/*
 * Validates and builds the length-prefixed frames exchanged with the CAPI driver host. ParseFrame
 * checks, in order, the 4-byte little-endian length, the kind against the direction, the payload
 * size for that kind, and for kPut requests and message-carrying kGet answers the embedded CAPI
 * message past its leading 4-byte field. Whenever the next check needs bytes not yet present it
 * returns Incomplete, so a caller can append more and try again. FrameReader keeps one growing
 * buffer and removes exactly frameSize bytes per Ok frame. EncodeFrame writes the reverse layout,
 * with the length equal to 1 plus the payload size.
 */
#include "platform/CapiHostProtocol.h"

namespace kalvo::capihost {
namespace {

// COMMON-ISDN-API 2.0 message layout: total length 2, application id 2, command 1,
// subcommand 1, message number 2, address 4; DATA_B3 then Data 4 and DataLength 2.
constexpr std::size_t kMinMessage = 12;
constexpr std::size_t kMaxPut = 2173;  // what libcapi20 reads from every message it is given
// DataLength follows the 12-byte header and the 4-byte Data field.
constexpr std::size_t kDataLengthOffset = 16;
constexpr std::uint8_t kDataB3 = 0x86;
constexpr std::uint8_t kReq = 0x80;
constexpr std::uint8_t kInd = 0x82;

// Little-endian: bytes 0x16 0x00 give 22.
unsigned Word(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}

// Request kinds are numbered contiguously, so one range test covers them; kReady and any kind with
// kAnswer set fall outside it.
bool KnownRequest(std::uint8_t kind) {
  return kind >= kInstalled && kind <= kProfile;
}

}  // namespace

// Least significant byte first: 0x12345678 is written as 78 56 34 12.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t GetU32(const std::uint8_t* p) {
  // The cast on p[3] keeps the 24-bit shift in unsigned arithmetic; an int shift would overflow
  // for bytes of 0x80 and above.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Fixed sizes count u32 fields: kRegister carries four (16), an rc-plus-applId answer two (8), the
// version answer five (20), and the profile answer rc plus 64 bytes (68).
bool PayloadSizeValid(std::uint8_t kind, std::size_t size) {
  switch (kind) {
    case kInstalled:
    case kManufacturer:
    case kVersion:
    case kSerial:
    case kReady:
      return size == 0;
    case kRegister:
      return size == 16;
    case kRelease:
    case kGet:
    case kWait:
    case kProfile:
      return size == 4;
    case kPut:
      // The applId field plus a message of 12 to kMaxPut bytes.
      return size >= 4 + kMinMessage && size <= 4 + kMaxPut;
    case kInstalled | kAnswer:
    case kRelease | kAnswer:
    case kPut | kAnswer:
    case kWait | kAnswer:
      return size == 4;
    case kRegister | kAnswer:
      return size == 8;
    case kGet | kAnswer:
      // Either a bare rc (no message waiting) or an rc followed by a message.
      return size == 4 || (size >= 4 + kMinMessage && size <= 4 + kMaxMessage);
    case kManufacturer | kAnswer:
    case kSerial | kAnswer:
      return size == 64;
    case kVersion | kAnswer:
      return size == 20;
    case kProfile | kAnswer:
      return size == 68;
    default:
      return false;
  }
}

bool CheckMessage(const std::uint8_t* m, std::size_t size, bool put, std::size_t* messageLength) {
  if (size < kMinMessage) return false;
  const std::size_t length = Word(m);
  // The declared length must fit inside the given bytes and under the direction's cap.
  if (length < kMinMessage || length > size || length > (put ? kMaxPut : kMaxMessage)) return false;
  std::size_t expected = length;
  // For DATA_B3 REQ (put) or IND (get), the block sits behind the message. For example, L 22 with
  // DataLength 100 needs a size of exactly 122.
  if (m[4] == kDataB3 && m[5] == (put ? kReq : kInd) && length >= kDataLengthOffset + 2)
    expected += Word(m + kDataLengthOffset);
  if (size != expected) return false;
  // The cap also applies to message and block together. For example, L 22 with DataLength 2160
  // passes the length test but is refused here at 2182.
  if (put && size > kMaxPut) return false;
  if (messageLength) *messageLength = length;
  return true;
}

ParseResult ParseFrame(const std::uint8_t* data, std::size_t size, bool fromHost) {
  ParseResult r;
  if (size < kLengthSize) return r;
  const std::uint32_t length = GetU32(data);
  // Checked before the kind so an oversized frame is refused with only 4 bytes buffered.
  if (length == 0 || length > kMaxFrame) {
    r.status = ParseStatus::Bad;
    r.error = "frame length " + std::to_string(length) + " out of range";
    return r;
  }
  if (size < kLengthSize + 1) return r;
  const std::uint8_t kind = data[kLengthSize];
  // kReady | kAnswer (0xC0) is refused: its low seven bits are 0x40, which is not a request.
  const bool known = fromHost ? (kind == kReady || ((kind & kAnswer) && KnownRequest(kind & 0x7F)))
                              : KnownRequest(kind);
  if (!known) {
    r.status = ParseStatus::Bad;
    r.error = "unknown frame kind " + std::to_string(kind);
    return r;
  }
  if (size < kLengthSize + length) return r;
  // length is at least 1 here, so this cannot underflow.
  const std::size_t payloadSize = length - 1;
  if (!PayloadSizeValid(kind, payloadSize)) {
    r.status = ParseStatus::Bad;
    r.error =
        "payload of " + std::to_string(payloadSize) + " bytes for kind " + std::to_string(kind);
    return r;
  }
  const std::uint8_t* payload = data + kLengthSize + 1;
  // PayloadSizeValid guarantees at least 16 bytes, so payload + 4 holds a full message header.
  if (kind == kPut && !CheckMessage(payload + 4, payloadSize - 4, true, nullptr)) {
    r.status = ParseStatus::Bad;
    r.error = "malformed message to put";
    return r;
  }
  // A payload of exactly 4 is an rc-only answer with no message to check.
  if (kind == (kGet | kAnswer) && payloadSize > 4 &&
      !CheckMessage(payload + 4, payloadSize - 4, false, nullptr)) {
    r.status = ParseStatus::Bad;
    r.error = "malformed message fetched";
    return r;
  }
  r.status = ParseStatus::Ok;
  r.frame.kind = kind;
  r.frame.payload.assign(payload, payload + payloadSize);
  // For example, a 4-byte payload has a length of 5 and consumes 9 bytes.
  r.frameSize = kLengthSize + length;
  return r;
}

std::vector<std::uint8_t> EncodeFrame(std::uint8_t kind, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> out;
  out.reserve(kLengthSize + 1 + payload.size());
  PutU32(out, static_cast<std::uint32_t>(1 + payload.size()));
  out.push_back(kind);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

ParseResult FrameReader::Next() {
  ParseResult r = ParseFrame(buffer_.data(), buffer_.size(), fromHost_);
  if (r.status == ParseStatus::Ok)
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(r.frameSize));
  return r;
}

}  // namespace kalvo::capihost
