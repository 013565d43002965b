/*
 * Frames, decodes and builds CAPI messages. TakeFrames cuts the incoming stream into bodies.
 * ClassifyControl, ParseRegister and ProfileController read the libcapi20 control frames, which
 * are answered with the fixed-layout RegisterAnswer and ProfileAnswer. Decode walks a body through
 * the parameter list of its kLayouts entry into a Message, and Describe renders that as one trace
 * line. Builder writes messages in the same wire order, with Frame adding the transport header.
 */
#include "tools/kalvo-line/Wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kalvo::line {
namespace {

unsigned Word(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}
// p[3] is widened before the shift so that a top byte of 0x80 or more cannot shift into the sign
// bit of an int.
std::uint32_t Dword(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Parameters after the address, in the order of COMMON-ISDN-API 2.0 part I. Each entry is
// kind and name; composites are read as the structs they are on the wire.
struct Layout {
  std::uint8_t command, subcommand;
  const char* name;
  // Each entry is a kind letter, a colon and a name, separated by blanks. Decode reads the name
  // from the third character, so the kind must be exactly one letter.
  const char* params;  // "w:Name s:Name d:Name ..."
};

constexpr const char* kConnectIndParams =
    "w:CIPValue s:CalledPartyNumber s:CallingPartyNumber s:CalledPartySubaddress "
    "s:CallingPartySubaddress s:BC s:LLC s:HLC s:AdditionalInfo";
// Data is the dword carried inside the message. Decode takes the block itself from the bytes that
// follow the message.
constexpr const char* kDataB3Params = "d:Data w:DataLength w:DataHandle w:Flags";
constexpr const char* kManufacturerParams = "d:ManuID d:Class d:Function s:ManuData";

// FindLayout searches this table linearly and returns the first match, so each command and
// subcommand pair should appear once. A pair not listed decodes with known false and no
// parameters.
const Layout kLayouts[] = {
    {kAlert, kReq, "ALERT_REQ", "s:AdditionalInfo"},
    {kAlert, kConf, "ALERT_CONF", "w:Info"},
    {kConnect, kReq, "CONNECT_REQ",
     "w:CIPValue s:CalledPartyNumber s:CallingPartyNumber s:CalledPartySubaddress "
     "s:CallingPartySubaddress s:BProtocol s:BC s:LLC s:HLC s:AdditionalInfo"},
    {kConnect, kConf, "CONNECT_CONF", "w:Info"},
    {kConnect, kInd, "CONNECT_IND", kConnectIndParams},
    {kConnect, kResp, "CONNECT_RESP",
     "w:Reject s:BProtocol s:ConnectedNumber s:ConnectedSubaddress s:LLC s:AdditionalInfo"},
    {kConnectActive, kInd, "CONNECT_ACTIVE_IND", "s:ConnectedNumber s:ConnectedSubaddress s:LLC"},
    {kConnectActive, kResp, "CONNECT_ACTIVE_RESP", ""},
    {kDisconnect, kReq, "DISCONNECT_REQ", "s:AdditionalInfo"},
    {kDisconnect, kConf, "DISCONNECT_CONF", "w:Info"},
    {kDisconnect, kInd, "DISCONNECT_IND", "w:Reason"},
    {kDisconnect, kResp, "DISCONNECT_RESP", ""},
    {kListen, kReq, "LISTEN_REQ",
     "d:InfoMask d:CIPMask d:CIPMask2 s:CallingPartyNumber s:CallingPartySubaddress"},
    {kListen, kConf, "LISTEN_CONF", "w:Info"},
    {kInfo, kReq, "INFO_REQ", "s:CalledPartyNumber s:AdditionalInfo"},
    {kInfo, kConf, "INFO_CONF", "w:Info"},
    {kInfo, kInd, "INFO_IND", "w:InfoNumber s:InfoElement"},
    {kInfo, kResp, "INFO_RESP", ""},
    {kFacility, kReq, "FACILITY_REQ", "w:FacilitySelector s:FacilityRequestParameter"},
    {kFacility, kConf, "FACILITY_CONF",
     "w:Info w:FacilitySelector s:FacilityConfirmationParameter"},
    {kFacility, kInd, "FACILITY_IND", "w:FacilitySelector s:FacilityIndicationParameter"},
    {kFacility, kResp, "FACILITY_RESP", "w:FacilitySelector"},
    {kSelectBProtocol, kReq, "SELECT_B_PROTOCOL_REQ", "s:BProtocol"},
    {kSelectBProtocol, kConf, "SELECT_B_PROTOCOL_CONF", "w:Info"},
    {kConnectB3, kReq, "CONNECT_B3_REQ", "s:NCPI"},
    {kConnectB3, kConf, "CONNECT_B3_CONF", "w:Info"},
    {kConnectB3, kInd, "CONNECT_B3_IND", "s:NCPI"},
    {kConnectB3, kResp, "CONNECT_B3_RESP", "w:Reject s:NCPI"},
    {kConnectB3Active, kInd, "CONNECT_B3_ACTIVE_IND", "s:NCPI"},
    {kConnectB3Active, kResp, "CONNECT_B3_ACTIVE_RESP", ""},
    {kDisconnectB3, kReq, "DISCONNECT_B3_REQ", "s:NCPI"},
    {kDisconnectB3, kConf, "DISCONNECT_B3_CONF", "w:Info"},
    {kDisconnectB3, kInd, "DISCONNECT_B3_IND", "w:ReasonB3 s:NCPI"},
    {kDisconnectB3, kResp, "DISCONNECT_B3_RESP", ""},
    {kDataB3, kReq, "DATA_B3_REQ", kDataB3Params},
    {kDataB3, kConf, "DATA_B3_CONF", "w:DataHandle w:Info"},
    {kDataB3, kInd, "DATA_B3_IND", kDataB3Params},
    {kDataB3, kResp, "DATA_B3_RESP", "w:DataHandle"},
    {kResetB3, kReq, "RESET_B3_REQ", "s:NCPI"},
    {kResetB3, kConf, "RESET_B3_CONF", "w:Info"},
    {kResetB3, kInd, "RESET_B3_IND", "s:NCPI"},
    {kResetB3, kResp, "RESET_B3_RESP", ""},
    {kConnectB3T90Active, kInd, "CONNECT_B3_T90_ACTIVE_IND", "s:NCPI"},
    {kConnectB3T90Active, kResp, "CONNECT_B3_T90_ACTIVE_RESP", ""},
    {kManufacturer, kReq, "MANUFACTURER_REQ", kManufacturerParams},
    {kManufacturer, kConf, "MANUFACTURER_CONF", kManufacturerParams},
    {kManufacturer, kInd, "MANUFACTURER_IND", kManufacturerParams},
    {kManufacturer, kResp, "MANUFACTURER_RESP", kManufacturerParams},
};

const Layout* FindLayout(std::uint8_t command, std::uint8_t subcommand) {
  for (const Layout& l : kLayouts)
    if (l.command == command && l.subcommand == subcommand) return &l;
  return nullptr;
}

std::string Hex(const Bytes& b) {
  std::string s;
  char tmp[4];
  for (std::size_t i = 0; i < b.size(); ++i) {
    // The first byte gets no leading blank, and tmp holds a blank, two digits and the terminator,
    // so the bytes 0x01 0xab become 01 ab.
    std::snprintf(tmp, sizeof tmp, i ? " %02x" : "%02x", b[i]);
    s += tmp;
  }
  return s;
}

}  // namespace

// Takes frames from the front while both the 3-byte header and the whole body are present, and
// leaves a partial frame for the next call. For example, 3+10+2 bytes give one 10-byte body and
// leave 2 bytes behind. On a false return the buffer is not erased, so it still holds any frames
// already appended to bodies in this call.
bool TakeFrames(Bytes& buffer, std::vector<Bytes>& bodies) {
  std::size_t pos = 0;
  while (buffer.size() - pos >= kFrameHeader) {
    std::size_t length = Word(&buffer[pos + 1]);
    if (length > kMaxFrameBody) return false;
    if (buffer.size() - pos < kFrameHeader + length) break;
    bodies.emplace_back(buffer.begin() + pos + kFrameHeader,
                        buffer.begin() + pos + kFrameHeader + length);
    pos += kFrameHeader + length;
  }
  buffer.erase(buffer.begin(), buffer.begin() + pos);
  return true;
}

ControlKind ClassifyControl(const Bytes& body) {
  // Bytes 4 and 5 are the command and subcommand, and byte 10 selects the kind. The minimum sizes
  // cover the offsets that ParseRegister and ProfileController read.
  if (body.size() < 11 || body[4] != kControl || body[5] != kReq) return ControlKind::None;
  switch (body[10]) {
    case 0x09:
      return body.size() >= 20 ? ControlKind::Register : ControlKind::None;
    case 0x05:
      return body.size() >= 16 ? ControlKind::Profile : ControlKind::None;
    case 0x03:
      return ControlKind::Release;
    default:
      return ControlKind::None;
  }
}

// Three little-endian words at body offsets 14, 16 and 18. A shorter body gives all zeros.
RegisterRequest ParseRegister(const Bytes& body) {
  RegisterRequest r;
  if (body.size() >= 20) {
    r.maxLogicalConnections = Word(&body[14]);
    r.maxB3Blocks = Word(&body[16]);
    r.maxB3BlockLength = Word(&body[18]);
  }
  return r;
}

unsigned ProfileController(const Bytes& body) {
  return body.size() >= 16 ? Word(&body[14]) : 0;
}

// Builds a 20-byte frame: 0x80, the one-byte length 18, then an 18-byte body whose own length word
// is also 18. The body holds the application id, CONTROL CONF and message number 1, with the error
// word in its last two bytes.
Bytes RegisterAnswer(unsigned applId, unsigned errorWord) {
  Bytes f = {0x80,
             18,
             18,
             0,
             static_cast<std::uint8_t>(applId),
             static_cast<std::uint8_t>(applId >> 8),
             kControl,
             kConf,
             1,
             0};
  f.resize(2 + 18, 0);
  f[2 + 16] = static_cast<std::uint8_t>(errorWord);
  f[2 + 17] = static_cast<std::uint8_t>(errorWord >> 8);
  return f;
}

// Has the same shape as RegisterAnswer, but with application id 0 and the 64 profile bytes after
// the 18-byte body. Both the one-byte length and the length word are therefore 18 + 64 = 82, and
// the frame is 84 bytes.
Bytes ProfileAnswer(const std::uint8_t profile[64]) {
  Bytes f = {0x80, 82, 82, 0, 0, 0, kControl, kConf, 1, 0};
  f.resize(2 + 18, 0);
  f.insert(f.end(), profile, profile + 64);
  return f;
}

// Returns the first present parameter of that name, whatever its kind, so a struct found this way
// yields 0 rather than fallback. An absent or missing name gives fallback.
std::uint32_t Message::Get(const char* name, std::uint32_t fallback) const {
  for (const Param& p : params)
    if (p.present && p.name == name) return p.value;
  return fallback;
}

const Bytes* Message::Struct(const char* name) const {
  for (const Param& p : params)
    if (p.present && p.kind == 's' && p.name == name) return &p.bytes;
  return nullptr;
}

Message Decode(const Bytes& body) {
  Message m;
  // A body too short for the 8-byte header returns a Message with all fields zero, marked
  // truncated.
  if (body.size() < kCapiHeader) {
    m.truncated = true;
    return m;
  }
  std::size_t length = Word(&body[0]);
  // The length word may claim more bytes than arrived. It is clipped to the body so no later read
  // passes the body's end.
  if (length > body.size()) length = body.size(), m.truncated = true;
  m.applId = Word(&body[2]);
  m.command = body[4];
  m.subcommand = body[5];
  m.number = Word(&body[6]);
  std::size_t pos = kCapiHeader;
  if (length >= 12) {
    m.address = Dword(&body[8]);
    pos = 12;
  } else {
    m.truncated = true;
  }
  const Layout* layout = FindLayout(m.command, m.subcommand);
  if (!layout) return m;
  m.known = true;
  // Walk the layout text: "k:Name k:Name".
  const char* p = layout->params;
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    char kind = p[0];
    const char* start = p + 2;
    const char* end = start;
    while (*end && *end != ' ') ++end;
    std::string name(start, end);
    p = end;
    Param param;
    param.kind = kind;
    param.name = name;
    std::size_t need = kind == 'w' ? 2 : kind == 'd' ? 4 : 1;
    if (pos + need > length) {
      param.present = false;
      m.truncated = true;
      m.params.push_back(std::move(param));
      continue;
    }
    if (kind == 'w') {
      param.value = Word(&body[pos]);
      pos += 2;
    } else if (kind == 'd') {
      param.value = Dword(&body[pos]);
      pos += 4;
    } else {
      std::size_t n = body[pos];
      std::size_t skip = 1;
      // 0xFF escapes to a 16-bit length in the next two bytes: FF 2C 01 means 300 content bytes
      // after a 3-byte prefix.
      if (n == 0xFF) {
        if (pos + 3 > length) {
          param.present = false;
          m.truncated = true;
          m.params.push_back(std::move(param));
          // Once a struct's length runs past the message, the parameters after it cannot be
          // located, so pos jumps to the end and every remaining parameter is reported missing.
          pos = length;
          continue;
        }
        n = Word(&body[pos + 1]);
        skip = 3;
      }
      if (pos + skip + n > length) {
        param.present = false;
        m.truncated = true;
        m.params.push_back(std::move(param));
        pos = length;
        continue;
      }
      param.bytes.assign(body.begin() + pos + skip, body.begin() + pos + skip + n);
      pos += skip + n;
    }
    m.params.push_back(std::move(param));
  }
  // The block starts at the message's own length word, not at the clipped length, and is cut to
  // what the body holds. For example, a 22-byte message with DataLength 160 in a 182-byte body
  // gives 160 data bytes.
  if (m.command == kDataB3 && (m.subcommand == kReq || m.subcommand == kInd)) {
    std::size_t dataLength = m.Get("DataLength");
    std::size_t at = Word(&body[0]);
    if (at <= body.size()) {
      std::size_t n = std::min(dataLength, body.size() - at);
      m.data.assign(body.begin() + at, body.begin() + at + n);
    }
  }
  return m;
}

std::string MessageName(std::uint8_t command, std::uint8_t subcommand) {
  if (const Layout* l = FindLayout(command, subcommand)) return l->name;
  char buf[32];
  std::snprintf(buf, sizeof buf, "??_%02X:%02X", command, subcommand);
  return buf;
}

std::string Describe(const Message& m) {
  char head[128];
  std::snprintf(head, sizeof head, "%s appl=%u num=%u addr=0x%08x",
                MessageName(m.command, m.subcommand).c_str(), m.applId, m.number, m.address);
  std::string s = head;
  for (const Param& p : m.params) {
    s += ' ';
    s += p.name;
    s += '=';
    if (!p.present) {
      s += "(missing)";
      continue;
    }
    char v[16];
    if (p.kind == 'w') {
      std::snprintf(v, sizeof v, "0x%04x", p.value);
      s += v;
    } else if (p.kind == 'd') {
      std::snprintf(v, sizeof v, "0x%08x", p.value);
      s += v;
    } else {
      s += '[' + Hex(p.bytes) + ']';
    }
  }
  if (!m.data.empty()) s += " data=" + std::to_string(m.data.size()) + " bytes";
  if (m.truncated) s += " (truncated)";
  return s;
}

Builder::Builder(std::uint8_t command, std::uint8_t subcommand, unsigned applId, unsigned number,
                 std::uint32_t address) {
  // The first two bytes hold the place of the length word, which Body fills in. The address dword
  // completes the 12-byte header.
  message_ = {0,
              0,
              static_cast<std::uint8_t>(applId),
              static_cast<std::uint8_t>(applId >> 8),
              command,
              subcommand,
              static_cast<std::uint8_t>(number),
              static_cast<std::uint8_t>(number >> 8)};
  D(address);
}

Builder& Builder::W(unsigned v) {
  message_.push_back(static_cast<std::uint8_t>(v));
  message_.push_back(static_cast<std::uint8_t>(v >> 8));
  return *this;
}

Builder& Builder::D(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) message_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}

Builder& Builder::S(const Bytes& content) {
  // A content of exactly 255 bytes also takes the escaped form, because a bare 0xFF length byte
  // would be read as the escape.
  if (content.size() < 255) {
    message_.push_back(static_cast<std::uint8_t>(content.size()));
  } else {
    message_.push_back(0xFF);
    W(static_cast<unsigned>(content.size()));
  }
  message_.insert(message_.end(), content.begin(), content.end());
  return *this;
}

Builder& Builder::Data(const std::uint8_t* data, std::size_t length) {
  data_.assign(data, data + length);
  return *this;
}

Bytes Builder::Body() const {
  Bytes b = message_;
  // The length word counts only the message, so it marks where the data block begins, which is
  // where Decode looks for it.
  b[0] = static_cast<std::uint8_t>(message_.size());
  b[1] = static_cast<std::uint8_t>(message_.size() >> 8);
  b.insert(b.end(), data_.begin(), data_.end());
  return b;
}

// Wraps the body in the 3-byte transport header, with the body size little-endian in bytes 1 and
// 2.
Bytes Builder::Frame() const {
  Bytes body = Body();
  Bytes f(kFrameHeader + body.size());
  f[0] = 0x80;
  f[1] = static_cast<std::uint8_t>(body.size());
  f[2] = static_cast<std::uint8_t>(body.size() >> 8);
  std::copy(body.begin(), body.end(), f.begin() + kFrameHeader);
  return f;
}

}  // namespace kalvo::line
