// The CAPI message codec: byte layouts of COMMON-ISDN-API 2.0 messages, the long forms,
// builders round-tripping through the decoder, and malformed messages from the driver.
#include "capi/CapiMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "capi/Driver.h"

namespace kalvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Just enough of a driver for GET and PUT: queued incoming messages, recorded sends.
class MiniDriver final : public CapiDriver {
 public:
  unsigned Installed() override { return 0; }
  // Always hands out application id 1, the id the tests then put into their headers.
  unsigned Register(unsigned, unsigned, unsigned, unsigned, unsigned* applId) override {
    *applId = 1;
    return 0;
  }
  unsigned Release(unsigned) override { return 0; }
  // Copies kCapiMaxPutLength bytes whatever the message length, so LastSent must cut the copy by
  // the header's total length; the application id of each call is recorded in step.
  unsigned PutMessage(unsigned applId, const std::uint8_t* message) override {
    // libcapi20 reads this much from every message, whatever its length.
    sent.emplace_back(message, message + kCapiMaxPutLength);
    sentApplIds.push_back(applId);
    return putResult;
  }
  // getResult wins over everything, then an empty queue gives the empty code; otherwise the front
  // message moves into current, which must outlive the decode because decoded structs point into
  // it.
  unsigned GetMessage(unsigned, std::uint8_t** message) override {
    if (getResult != 0) return getResult;
    if (queue.empty()) return kCapiReceiveQueueEmpty;
    current = queue.front();
    queue.pop_front();
    *message = current.data();
    return 0;
  }
  unsigned WaitForSignal(unsigned) override { return 0; }
  void GetManufacturer(char* buffer64) override { buffer64[0] = 0; }
  unsigned GetVersion(unsigned*, unsigned*, unsigned*, unsigned*) override { return 0; }
  void GetSerialNumber(char* buffer64) override { buffer64[0] = 0; }
  unsigned GetProfile(std::uint8_t*, unsigned) override { return 0; }

  // Messages GetMessage will hand out, oldest first.
  std::deque<Bytes> queue;
  // Owns the message last handed out; decoded pointers refer into this buffer.
  Bytes current;
  // One full-size copy per PutMessage; sentApplIds grows in step with it.
  std::vector<Bytes> sent;
  std::vector<unsigned> sentApplIds;
  // Returned by PutMessage and GetMessage to simulate driver errors; zero means success.
  unsigned putResult = 0;
  unsigned getResult = 0;
};

class CapiMessageTest : public ::testing::Test {
 protected:
  // The message last sent, cut to its total length.
  Bytes LastSent() const {
    const Bytes& b = driver.sent.back();
    // The total length is the little-endian word in the first two bytes: 32, 0 keeps 32 bytes.
    return Bytes(b.begin(), b.begin() + (b[0] | (b[1] << 8)));
  }

  MiniDriver driver;
  // Value-initialised, so fields a builder does not set read as zero or null.
  CAPI_CMSG cmsg{};
};

// Byte builders for hand-made messages.
void Word(Bytes& b, std::uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void Dword(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
// Contents under 255 bytes get a one-byte length; 255 or more get 0xFF and a word length, so 300
// bytes start FF 2C 01.
Bytes Struct(const Bytes& content) {
  Bytes b;
  if (content.size() < 255) {
    b.push_back(static_cast<std::uint8_t>(content.size()));
  } else {
    b.push_back(0xFF);
    Word(b, static_cast<std::uint16_t>(content.size()));
  }
  b.insert(b.end(), content.begin(), content.end());
  return b;
}
// The total length counts the 8-byte header of applId word, command, subcommand and message number
// word; four parameter bytes give a total of 12.
Bytes Message(std::uint8_t command, std::uint8_t subcommand, const Bytes& params,
              std::uint16_t applId = 1, std::uint16_t number = 0x0102) {
  Bytes b;
  // The cast wraps totals over 65535, which no test here builds.
  Word(b, static_cast<std::uint16_t>(8 + params.size()));
  Word(b, applId);
  b.push_back(command);
  b.push_back(subcommand);
  Word(b, number);
  b.insert(b.end(), params.begin(), params.end());
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
Bytes W(std::uint16_t v) {
  Bytes b;
  Word(b, v);
  return b;
}
Bytes D(std::uint32_t v) {
  Bytes b;
  Dword(b, v);
  return b;
}
// An empty struct is its single zero length byte.
const Bytes kEmpty = {0};
// Additional Info present with all four member structs empty: 4, 0, 0, 0, 0.
const Bytes kEmptyAdditionalInfo = Struct({0, 0, 0, 0});

// A CONNECT_IND as a driver delivers it: 0x81 "4711" called, 0x21 0x83 "0301234567" calling.
Bytes ConnectInd(const Bytes& additionalInfo) {
  Bytes called = Struct({0x81, '4', '7', '1', '1'});
  Bytes calling = Struct({0x21, 0x83, '0', '3', '0', '1', '2', '3', '4', '5', '6', '7'});
  // Parameters in CONNECT_IND order: PLCI 0x101, CIP value 16, called and calling numbers, two
  // empty subaddresses, BC, empty LLC and HLC, then the given Additional Info.
  return Message(CAPI_CONNECT, CAPI_IND,
                 Cat({D(0x101), W(16), called, calling, kEmpty, kEmpty,
                      Struct({0x04, 0x03, 0x80, 0x90, 0xA3}), kEmpty, kEmpty, additionalInfo}));
}

// With every struct argument null, each absent struct becomes one zero byte and B protocol is
// written from its three words with empty configs: 8 + 4 + 2 + 10 + 3 + 5 = 32.
TEST_F(CapiMessageTest, ConnectRespWithEmptyStructsIs32Bytes) {
  ASSERT_EQ(0u, CONNECT_RESP(&driver, &cmsg, 1, 0x55, 0x101, 0, 1, 1, 0, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  const Bytes expected = {32,   0,    1, 0, 0x02, 0x83, 0x55, 0,        // header
                          0x01, 0x01, 0, 0,                             // PLCI
                          0,    0,                                      // Reject
                          9,    1,    0, 1, 0,    0,    0,    0, 0, 0,  // B protocol
                          0,    0,    0,         // connected number, subaddress, LLC
                          4,    0,    0, 0, 0};  // Additional Info
  EXPECT_EQ(expected, LastSent());
  EXPECT_EQ(1u, driver.sentApplIds.back());
}

// A response carrying only header and PLCI: 8 + 4 = 12 bytes.
TEST_F(CapiMessageTest, AddressOnlyResponseIs12Bytes) {
  ASSERT_EQ(0u, DISCONNECT_RESP(&driver, &cmsg, 7, 3, 0x201));
  EXPECT_EQ((Bytes{12, 0, 7, 0, 0x04, 0x83, 3, 0, 0x01, 0x02, 0, 0}), LastSent());
}

// AdditionalInfo set to 1 marks the composite absent, so ALERT_REQ gets one zero byte and the
// member pointers set here are never copied: 8 + 4 + 1 = 13.
TEST_F(CapiMessageTest, AbsentCompositeIsOneZeroByteAndIgnoresItsMembers) {
  const Bytes content = {0x01, 0x02};
  CAPI_CMSG_HEADER(&cmsg, 1, CAPI_ALERT, CAPI_REQ, 9, 0x101);
  Bytes member = Struct(content);
  cmsg.AdditionalInfo = 1;
  cmsg.BChannelInformation = member.data();
  cmsg.UserUserData = member.data();
  ASSERT_EQ(0u, CAPI_PUT_CMSG(&driver, &cmsg));
  EXPECT_EQ((Bytes{13, 0, 1, 0, 0x01, 0x80, 9, 0, 0x01, 0x01, 0, 0, 0}), LastSent());
}

// A 300-byte called number forces the long struct form; the message must carry it unchanged, and
// the decoder must step over all 303 bytes to find the calling number.
TEST_F(CapiMessageTest, StructOf300BytesUsesTheLongFormBothWays) {
  Bytes content(300);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i);
  Bytes longStruct = Struct(content);
  // 300 is 0x12C, so the escape byte is followed by 2C 01.
  ASSERT_EQ((Bytes{0xFF, 0x2C, 0x01}), Bytes(longStruct.begin(), longStruct.begin() + 3));
  Bytes calling = Struct({0x00, 0x80, '1'});

  ASSERT_EQ(0u, CONNECT_REQ(&driver, &cmsg, 1, 1, 1, 16, longStruct.data(), calling.data(), nullptr,
                            nullptr, 1, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr));
  Bytes sent = LastSent();
  // Address and CIP value come first; the struct is copied as 303 bytes.
  ASSERT_EQ(Bytes(sent.begin() + 14, sent.begin() + 14 + 303), longStruct);
  // 14 + 303 = 317: the calling number starts right after the long struct.
  EXPECT_EQ(calling, Bytes(sent.begin() + 317, sent.begin() + 317 + 4));

  CAPI_CMSG got;
  ASSERT_EQ(CapiCodecStatus::Ok, CAPI_MESSAGE2CMSG(&got, sent.data(), sent.size()));
  // Decoded struct pointers point into the given buffer itself.
  EXPECT_EQ(sent.data() + 14, got.CalledPartyNumber);
  EXPECT_EQ(sent.data() + 14 + 303, got.CallingPartyNumber);
  EXPECT_EQ(0, std::memcmp(got.CallingPartyNumber, calling.data(), calling.size()));
}

// A 263-byte B1 configuration pushes the B protocol composite past 254 bytes, so the composite
// also takes the 0xFF form.
TEST_F(CapiMessageTest, CompositeOf255BytesOrMoreUsesTheLongForm) {
  Bytes b1Config = Struct(Bytes(260, 0xAB));  // 263 bytes
  Bytes connected = Struct({0x01, 0x81, '4', '7', '1', '1'});
  ASSERT_EQ(0u,
            CONNECT_RESP(&driver, &cmsg, 1, 2, 0x101, 0, 1, 1, 0, b1Config.data(), nullptr, nullptr,
                         connected.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  Bytes sent = LastSent();
  const std::size_t bProtocolAt = 14;
  // 6 + 263 + 2 = 271, written as FF 0F 01.
  const std::uint16_t members = 6 + 263 + 2;  // three words, the long struct, two empty ones
  EXPECT_EQ((Bytes{0xFF, members & 0xFF, members >> 8}),
            Bytes(sent.begin() + bProtocolAt, sent.begin() + bProtocolAt + 3));
  // The B1, B2 and B3 protocol words from the call's 1, 1, 0.
  EXPECT_EQ((Bytes{1, 0, 1, 0, 0, 0}),
            Bytes(sent.begin() + bProtocolAt + 3, sent.begin() + bProtocolAt + 9));
  EXPECT_EQ(b1Config, Bytes(sent.begin() + bProtocolAt + 9, sent.begin() + bProtocolAt + 9 + 263));
  // 14 + 3 + 271 = 288, where the connected number begins.
  const std::size_t after = bProtocolAt + 3 + members;
  EXPECT_EQ(connected, Bytes(sent.begin() + after, sent.begin() + after + connected.size()));
  // After the connected number come two empty structs and the five-byte empty Additional Info.
  EXPECT_EQ(after + connected.size() + 2 + 5, sent.size());

  CAPI_CMSG got;
  ASSERT_EQ(CapiCodecStatus::Ok, CAPI_MESSAGE2CMSG(&got, sent.data(), sent.size()));
  // A composite's selector decodes as 0 when its members were read, and as 1 when it was empty, as
  // the next test shows.
  EXPECT_EQ(0u, got.BProtocol);
  EXPECT_EQ(sent.data() + bProtocolAt + 9, got.B1Configuration);
  EXPECT_EQ(sent.data() + after, got.ConnectedNumber);
  EXPECT_EQ(0u, got.AdditionalInfo);
}

// An empty Additional Info decodes with selector 1 and all four members null, while the plain
// parameters before it still decode.
TEST_F(CapiMessageTest, EmptyAdditionalInfoLeavesMembersNullAndSelectorOne) {
  Bytes m = ConnectInd(kEmpty);
  CAPI_CMSG got;
  ASSERT_EQ(CapiCodecStatus::Ok, CAPI_MESSAGE2CMSG(&got, m.data()));
  EXPECT_EQ(1u, got.AdditionalInfo);
  EXPECT_EQ(nullptr, got.BChannelInformation);
  EXPECT_EQ(nullptr, got.KeypadFacility);
  EXPECT_EQ(nullptr, got.UserUserData);
  EXPECT_EQ(nullptr, got.FacilityDataArray);
  EXPECT_EQ(16, got.CIPValue);
  EXPECT_EQ(0x101u, got.Address);
  EXPECT_EQ(0x0102, got.MessageNumber);
  ASSERT_NE(nullptr, got.CalledPartyNumber);
  // The literal is split so the \x81 escape does not take the following 4 as another hex digit.
  EXPECT_EQ(0, std::memcmp(got.CalledPartyNumber,
                           "\x05\x81"
                           "4711",
                           6));
  // BC points at its length byte, so index 1 is the first content byte.
  EXPECT_EQ(0x04, got.BC[1]);
}

// A member past the four known ones is skipped without error; the known members still decode,
// FacilityDataArray being an empty struct.
TEST_F(CapiMessageTest, ExtraCompositeMembersOfLaterEditionsArePassedOver) {
  // Additional Info with a fifth member (sending complete) the lists do not know.
  Bytes m = ConnectInd(Struct({0, 0, 0, 0, 2, 1, 0}));
  CAPI_CMSG got;
  ASSERT_EQ(CapiCodecStatus::Ok, CAPI_MESSAGE2CMSG(&got, m.data()));
  EXPECT_EQ(0u, got.AdditionalInfo);
  EXPECT_EQ(0, got.FacilityDataArray[0]);
}

// Every builder's message decodes back to the fields it was built from.
struct BuilderCase {
  // Used as the parameterised test's name.
  const char* name;
  // Sends one message through the given driver and leaves the fields it set in the given
  // CAPI_CMSG.
  std::function<unsigned(CapiDriver*, CAPI_CMSG*)> build;
};

// Distinct contents, so a member decoded into the wrong field shows as a mismatch.
const Bytes s1 = Struct({0x01, 0x81, '1'});
const Bytes s2 = Struct({0x02, 0x03});
const Bytes s3 = Struct({0x04});
const Bytes s4 = Struct({0x05, 0x06, 0x07, 0x08});
const Bytes s5 = Struct({0x09, 0x0A});
const Bytes s6 = Struct({0x0B, 0x0C, 0x0D});
const Bytes s7 = Struct({'U', 'U', 'I'});
// DATA_B3_REQ's block travels behind the message, not inside it.
const std::uint8_t kBlock[5] = {1, 2, 3, 4, 5};

// Builder calls to round-trip; some pass nullptr so absent structs are covered too.
const BuilderCase kBuilderCases[] = {
    {"ALERT_REQ",
     [](CapiDriver* d, CAPI_CMSG* c) {
       return ALERT_REQ(d, c, 1, 2, 0x101, s1.data(), s2.data(), s3.data(), s4.data());
     }},
    {"CONNECT_REQ",
     [](CapiDriver* d, CAPI_CMSG* c) {
       return CONNECT_REQ(d, c, 1, 2, 1, 16, s1.data(), s2.data(), s3.data(), nullptr, 1, 2, 3,
                          s4.data(), s5.data(), s6.data(), s7.data(), s1.data(), s2.data(),
                          s3.data(), s4.data(), s5.data(), s6.data());
     }},
    {"CONNECT_RESP",
     [](CapiDriver* d, CAPI_CMSG* c) {
       return CONNECT_RESP(d, c, 1, 2, 0x101, 3, 1, 1, 0, s1.data(), nullptr, s2.data(), s3.data(),
                           s4.data(), s5.data(), s6.data(), s7.data(), nullptr, s1.data());
     }},
    {"CONNECT_ACTIVE_RESP",
     [](CapiDriver* d, CAPI_CMSG* c) { return CONNECT_ACTIVE_RESP(d, c, 3, 4, 0x201); }},
    {"DISCONNECT_REQ",
     [](CapiDriver* d, CAPI_CMSG* c) {
       return DISCONNECT_REQ(d, c, 1, 2, 0x101, nullptr, s1.data(), nullptr, s2.data());
     }},
    {"DISCONNECT_RESP",
     [](CapiDriver* d, CAPI_CMSG* c) { return DISCONNECT_RESP(d, c, 1, 2, 0x101); }},
    {"LISTEN_REQ",
     [](CapiDriver* d, CAPI_CMSG* c) {
       return LISTEN_REQ(d, c, 1, 2, 1, 0x3FF, 0x1FFF03FF, 0x12345678, s1.data(), s2.data());
     }},
    {"INFO_REQ",
     [](CapiDriver* d, CAPI_CMSG* c) {
       return INFO_REQ(d, c, 1, 2, 0x101, s1.data(), s2.data(), s3.data(), s4.data(), s5.data());
     }},
    {"INFO_RESP", [](CapiDriver* d, CAPI_CMSG* c) { return INFO_RESP(d, c, 1, 2, 0x101); }},
    {"FACILITY_REQ",
     [](CapiDriver* d, CAPI_CMSG* c) { return FACILITY_REQ(d, c, 1, 0, 1, 3, s4.data()); }},
    {"FACILITY_RESP", [](CapiDriver* d, CAPI_CMSG* c) { return FACILITY_RESP(d, c, 1, 0, 1, 3); }},
    {"SELECT_B_PROTOCOL_REQ",
     [](CapiDriver* d, CAPI_CMSG* c) {
       return SELECT_B_PROTOCOL_REQ(d, c, 1, 2, 0x101, 1, 1, 0, nullptr, s2.data(), s3.data());
     }},
    {"CONNECT_B3_REQ",
     [](CapiDriver* d, CAPI_CMSG* c) { return CONNECT_B3_REQ(d, c, 1, 2, 0x101, s5.data()); }},
    {"CONNECT_B3_RESP",
     [](CapiDriver* d, CAPI_CMSG* c) {
       return CONNECT_B3_RESP(d, c, 1, 2, 0x10101, 0, s5.data());
     }},
    {"CONNECT_B3_ACTIVE_RESP",
     [](CapiDriver* d, CAPI_CMSG* c) { return CONNECT_B3_ACTIVE_RESP(d, c, 1, 2, 0x10101); }},
    {"DISCONNECT_B3_REQ",
     [](CapiDriver* d, CAPI_CMSG* c) { return DISCONNECT_B3_REQ(d, c, 1, 2, 0x10101, nullptr); }},
    {"DISCONNECT_B3_RESP",
     [](CapiDriver* d, CAPI_CMSG* c) { return DISCONNECT_B3_RESP(d, c, 1, 2, 0x10101); }},
    {"DATA_B3_REQ",
     [](CapiDriver* d, CAPI_CMSG* c) { return DATA_B3_REQ(d, c, 1, 2, 0x10101, kBlock, 5, 6, 4); }},
    {"DATA_B3_RESP",
     [](CapiDriver* d, CAPI_CMSG* c) { return DATA_B3_RESP(d, c, 1, 2, 0x10101, 6); }},
    {"RESET_B3_REQ",
     [](CapiDriver* d, CAPI_CMSG* c) { return RESET_B3_REQ(d, c, 1, 2, 0x10101, s6.data()); }},
    {"RESET_B3_RESP",
     [](CapiDriver* d, CAPI_CMSG* c) { return RESET_B3_RESP(d, c, 1, 2, 0x10101); }},
    {"CONNECT_B3_T90_ACTIVE_RESP",
     [](CapiDriver* d, CAPI_CMSG* c) { return CONNECT_B3_T90_ACTIVE_RESP(d, c, 1, 2, 0x10101); }},
    {"MANUFACTURER_REQ",
     [](CapiDriver* d, CAPI_CMSG* c) {
       return MANUFACTURER_REQ(d, c, 1, 2, 1, 0x214D5641, 1, 2, s4.data());
     }},
    {"MANUFACTURER_RESP",
     [](CapiDriver* d, CAPI_CMSG* c) {
       return MANUFACTURER_RESP(d, c, 1, 2, 1, 0x214D5641, 1, 2, s1.data());
     }},
};

// Structs compare by content; an empty struct may be null or a zero length byte.
std::string StructContent(CapiStruct s) {
  if (s == nullptr) return {};
  if (s[0] == 0xFF) return std::string(reinterpret_cast<const char*>(s + 3), s[1] | (s[2] << 8));
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

class BuilderRoundTrip : public CapiMessageTest,
                         public ::testing::WithParamInterface<BuilderCase> {};

// Sends with the builder, decodes the bytes actually sent, then compares the header and each
// parameter by its table kind.
TEST_P(BuilderRoundTrip, DecodesToTheFieldsItWasBuiltFrom) {
  CAPI_CMSG built;
  ASSERT_EQ(0u, GetParam().build(&driver, &built));
  Bytes sent = LastSent();
  CAPI_CMSG got;
  ASSERT_EQ(CapiCodecStatus::Ok, CAPI_MESSAGE2CMSG(&got, sent.data(), sent.size()));
  EXPECT_EQ(built.ApplID, got.ApplID);
  EXPECT_EQ(built.Command, got.Command);
  EXPECT_EQ(built.Subcommand, got.Subcommand);
  EXPECT_EQ(built.MessageNumber, got.MessageNumber);
  // From index 3 on, parameters are located through the table's offsets into CAPI_CMSG; words
  // compare by two bytes, dwords and composite selectors by four, and structs by content because
  // the two messages hold different pointers.
  for (int i = 3; i < kCapiParameterCount; ++i) {
    const CapiParameterDescription& d = ParameterDescription[i];
    const char* a = reinterpret_cast<const char*>(&built) + d.offset;
    const char* b = reinterpret_cast<const char*>(&got) + d.offset;
    switch (d.kind) {
      case kCapiWord:
        EXPECT_EQ(0, std::memcmp(a, b, 2)) << "parameter " << i;
        break;
      case kCapiDword:
      case kCapiComposite:
        EXPECT_EQ(0, std::memcmp(a, b, 4)) << "parameter " << i;
        break;
      case kCapiStruct: {
        CapiStruct sa, sb;
        std::memcpy(&sa, a, sizeof sa);
        std::memcpy(&sb, b, sizeof sb);
        EXPECT_EQ(StructContent(sa), StructContent(sb)) << "parameter " << i;
        break;
      }
    }
  }
}

// Each case is named after its message so failures say which builder broke.
INSTANTIATE_TEST_SUITE_P(AllBuilders, BuilderRoundTrip, ::testing::ValuesIn(kBuilderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The length word sits at 16, after the 8-byte header, NCCI 4 and the 4-byte data field; the block
// is copied to offset 22.
TEST_F(CapiMessageTest, DataB3ReqSendsThe22ByteFormWithTheBlockBehind) {
  ASSERT_EQ(0u, DATA_B3_REQ(&driver, &cmsg, 1, 7, 0x10101, kBlock, sizeof kBlock, 3, 0));
  const Bytes& raw = driver.sent.back();
  EXPECT_EQ(22, raw[0] | (raw[1] << 8));
  EXPECT_EQ(5, raw[16]);  // DataLength after Address and Data
  EXPECT_EQ(Bytes(kBlock, kBlock + 5), Bytes(raw.begin() + 22, raw.begin() + 27));
}

// The largest block that fits is kCapiMaxPutLength - 22; one byte more, or a null block with a
// nonzero length, returns kCapiIllegalParameterCoding before the driver, while a null block of
// length 0 is sent, so exactly two messages reach it.
TEST_F(CapiMessageTest, DataB3ReqThatWouldNotFitIsRefusedBeforeTheDriver) {
  static std::uint8_t block[2200];
  EXPECT_EQ(0u, DATA_B3_REQ(&driver, &cmsg, 1, 1, 0x10101, block, kCapiMaxPutLength - 22, 1, 0));
  EXPECT_EQ(kCapiIllegalParameterCoding,
            DATA_B3_REQ(&driver, &cmsg, 1, 1, 0x10101, block, kCapiMaxPutLength - 21, 1, 0));
  EXPECT_EQ(kCapiIllegalParameterCoding,
            DATA_B3_REQ(&driver, &cmsg, 1, 1, 0x10101, nullptr, 10, 1, 0));
  EXPECT_EQ(0u, DATA_B3_REQ(&driver, &cmsg, 1, 1, 0x10101, nullptr, 0, 1, 0));
  EXPECT_EQ(2u, driver.sent.size());
}

// Undefined pairs and messages over the put limit are refused before PutMessage, so nothing is
// sent.
TEST_F(CapiMessageTest, PutRefusesUndefinedAndOversizedMessages) {
  CAPI_CMSG_HEADER(&cmsg, 1, CAPI_ALERT, CAPI_RESP, 1, 0x101);
  EXPECT_EQ(kCapiIllegalMessage, CAPI_PUT_CMSG(&driver, &cmsg));
  CAPI_CMSG_HEADER(&cmsg, 1, 0x8F, CAPI_REQ, 1, 1);  // folds onto MANUFACTURER's position
  EXPECT_EQ(kCapiIllegalMessage, CAPI_PUT_CMSG(&driver, &cmsg));
  Bytes huge = Struct(Bytes(2200, 0x11));
  EXPECT_EQ(kCapiIllegalParameterCoding, FACILITY_REQ(&driver, &cmsg, 1, 0, 1, 3, huge.data()));
  EXPECT_TRUE(driver.sent.empty());

  // Filled with 0xEE so any write past the 15 given bytes would show.
  std::uint8_t small[20];
  std::memset(small, 0xEE, sizeof small);
  FACILITY_REQ(&driver, &cmsg, 1, 0, 1, 3, s4.data());
  // The FACILITY_REQ above is longer than 15 bytes, so encoding into this buffer must report
  // TooLong.
  EXPECT_EQ(CapiCodecStatus::TooLong, CAPI_CMSG2MESSAGE(&cmsg, small, 15));
  EXPECT_EQ(0xEE, small[15]);  // nothing written past the given size
}

TEST_F(CapiMessageTest, PutPassesTheDriverResultThrough) {
  driver.putResult = 0x1103;
  EXPECT_EQ(0x1103u, DISCONNECT_RESP(&driver, &cmsg, 1, 1, 0x101));
  // No driver bound.
  EXPECT_EQ(0xFFFFFFFFu, DISCONNECT_RESP(nullptr, &cmsg, 1, 1, 0x101));
}

// An empty queue gives the driver's empty code; a decoded CONNECT_IND points into the driver's
// buffer; a driver error on get is returned as it is.
TEST_F(CapiMessageTest, GetDecodesAndPassesDriverResultsThrough) {
  EXPECT_EQ(kCapiReceiveQueueEmpty, CAPI_GET_CMSG(&driver, &cmsg, 1));
  driver.queue.push_back(ConnectInd(kEmptyAdditionalInfo));
  ASSERT_EQ(0u, CAPI_GET_CMSG(&driver, &cmsg, 1));
  EXPECT_EQ(CAPI_CONNECT, cmsg.Command);
  EXPECT_EQ(CAPI_IND, cmsg.Subcommand);
  EXPECT_EQ(0u, cmsg.AdditionalInfo);
  // 8 + 4 + 2: past header, PLCI and CIP value.
  EXPECT_EQ(driver.current.data() + 8 + 4 + 2, cmsg.CalledPartyNumber);
  driver.getResult = 0x1101;
  EXPECT_EQ(0x1101u, CAPI_GET_CMSG(&driver, &cmsg, 1));
}

// Undecodable messages return kCapiIllegalMessage yet are consumed, so the third get reaches the
// valid DISCONNECT_IND sent with applId 5 and number 9.
TEST_F(CapiMessageTest, GetReportsAnUndecodableMessageAsIllegal) {
  driver.queue.push_back(Message(0x06, CAPI_IND, D(1)));
  driver.queue.push_back(Message(CAPI_DISCONNECT, CAPI_IND, D(0x101)));  // Reason missing
  driver.queue.push_back(Message(CAPI_DISCONNECT, CAPI_IND, Cat({D(0x101), W(0x3490)}), 5, 9));
  EXPECT_EQ(kCapiIllegalMessage, CAPI_GET_CMSG(&driver, &cmsg, 1));
  EXPECT_EQ(0x06, cmsg.Command);  // the header is kept for the log
  EXPECT_EQ(kCapiIllegalMessage, CAPI_GET_CMSG(&driver, &cmsg, 1));
  ASSERT_EQ(0u, CAPI_GET_CMSG(&driver, &cmsg, 1));
  EXPECT_EQ(0x3490, cmsg.Reason);
  EXPECT_EQ(5, cmsg.ApplID);
  EXPECT_EQ(9, cmsg.MessageNumber);
}

TEST_F(CapiMessageTest, DataB3IndPointsBehindThe30ByteMessage) {
  // libcapi20's form: 22-byte message, 64-bit data pointer, then the block.
  Bytes m = Message(CAPI_DATA_B3, CAPI_IND,
                    Cat({D(0x10101), D(0), W(4), W(17), W(0), D(0xDEADBEEF), D(0xDEADBEEF)}));
  Bytes withData = Cat({m, Bytes{0xD5, 0x55, 0xD5, 0x55}});
  driver.queue.push_back(withData);
  ASSERT_EQ(0u, CAPI_GET_CMSG(&driver, &cmsg, 1));
  // 22 bytes of message plus the 8-byte pointer make 30; DataPointer must be the bytes behind
  // them, whatever the pointer fields hold.
  EXPECT_EQ(driver.current.data() + 30, cmsg.DataPointer);
  EXPECT_EQ(4, cmsg.DataLength);
  EXPECT_EQ(17, cmsg.DataHandle);
  EXPECT_EQ(0xD5, cmsg.DataPointer[0]);
}

// Real messages for the malformed-input cases; each parameter list is fully used.
std::vector<Bytes> RealMessages() {
  // Each message's lengths are exact, so any cut falls inside a parameter.
  return {
      ConnectInd(kEmptyAdditionalInfo),
      ConnectInd(Struct(Cat({Struct({0, 0}), kEmpty, kEmpty, kEmpty}))),
      Message(CAPI_FACILITY, CAPI_CONF, Cat({D(1), W(0), W(3), Struct(Bytes(11, 0))})),
      Message(CAPI_DISCONNECT_B3, CAPI_IND, Cat({D(0x10101), W(0), kEmpty})),
      Message(CAPI_MANUFACTURER, CAPI_IND, Cat({D(1), D(0x214D5641), D(1), D(2), Struct({1, 2})})),
      Message(CAPI_CONNECT_ACTIVE, CAPI_IND,
              Cat({D(0x101), Struct({1, 0x81, '1'}), kEmpty, kEmpty})),
  };
}

// Every shorter prefix must fail, both when its size is given and, from two bytes on, when its
// total length word is rewritten to match.
TEST(CapiDecodeMalformed, EveryTruncationIsAnErrorAndStaysInside) {
  for (const Bytes& whole : RealMessages()) {
    CAPI_CMSG got;
    ASSERT_EQ(CapiCodecStatus::Ok, CAPI_MESSAGE2CMSG(&got, whole.data(), whole.size()));
    for (std::size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(n);
      // Exact-size heap copies, so a read past the end shows up under the sanitizers.
      Bytes lying(whole.begin(), whole.begin() + n);
      EXPECT_NE(CapiCodecStatus::Ok, CAPI_MESSAGE2CMSG(&got, lying.data(), lying.size()));
      if (n >= 2) {
        Bytes honest = lying;
        // With the total rewritten, only the parameter walk can notice the cut.
        honest[0] = n & 0xFF;
        honest[1] = n >> 8;
        EXPECT_NE(CapiCodecStatus::Ok, CAPI_MESSAGE2CMSG(&got, honest.data()));
        EXPECT_NE(CapiCodecStatus::Ok, CAPI_MESSAGE2CMSG(&got, honest.data(), honest.size()));
      }
    }
  }
}

// One extra byte of any value after a valid message must change no decoded field, whether it lies
// outside the stated total or inside it.
TEST(CapiDecodeMalformed, TrailingBytesAreIgnoredAndNeverRead) {
  for (const Bytes& whole : RealMessages()) {
    CAPI_CMSG reference;
    ASSERT_EQ(CapiCodecStatus::Ok, CAPI_MESSAGE2CMSG(&reference, whole.data(), whole.size()));
    for (int b = 0; b < 256; ++b) {
      Bytes longer = Cat({whole, Bytes{static_cast<std::uint8_t>(b)}});
      CAPI_CMSG got;
      ASSERT_EQ(CapiCodecStatus::Ok, CAPI_MESSAGE2CMSG(&got, longer.data(), longer.size()));
      EXPECT_EQ(reference.CIPValue, got.CIPValue);
      EXPECT_EQ(reference.Address, got.Address);
      EXPECT_EQ(StructContent(reference.NCPI), StructContent(got.NCPI));
      EXPECT_EQ(StructContent(reference.CallingPartyNumber), StructContent(got.CallingPartyNumber));
      // Counted in the total length, the extra byte is still passed over.
      longer[0] = static_cast<std::uint8_t>(longer.size());
      ASSERT_EQ(CapiCodecStatus::Ok, CAPI_MESSAGE2CMSG(&got, longer.data()));
      EXPECT_EQ(StructContent(reference.ManuData), StructContent(got.ManuData));
    }
  }
}

TEST(CapiDecodeMalformed, LyingLengthsAreErrors) {
  struct Case {
    const char* name;
    Bytes message;
    CapiCodecStatus expected;
  };
  // Worked case, member beyond its composite: the composite says 3 bytes, 0, 0, 5, so its third
  // member claims five bytes it does not have.
  const Case cases[] = {
      {"total below 8", {7, 0, 1, 0, 0x04, 0x83, 0, 0}, CapiCodecStatus::BadTotalLength},
      {"total beyond the bytes", Cat({{0xFF, 0xFF, 1, 0, 0x04, 0x83, 0, 0}, D(0x101)}),
       CapiCodecStatus::BadTotalLength},
      {"struct beyond the end", Message(CAPI_CONNECT_B3, CAPI_IND, Cat({D(1), {5, 1, 2}})),
       CapiCodecStatus::Truncated},
      {"long struct beyond the end",
       Message(CAPI_CONNECT_B3, CAPI_IND, Cat({D(1), {0xFF, 0x00, 0x01, 1, 2}})),
       CapiCodecStatus::Truncated},
      {"long struct without its length", Message(CAPI_CONNECT_B3, CAPI_IND, Cat({D(1), {0xFF, 0}})),
       CapiCodecStatus::Truncated},
      {"composite beyond the end", Message(CAPI_DISCONNECT, CAPI_REQ, Cat({D(1), {9, 0, 0, 0, 0}})),
       CapiCodecStatus::Truncated},
      {"member beyond its composite",
       Message(CAPI_DISCONNECT, CAPI_REQ, Cat({D(1), {3, 0, 0, 5, 1, 2, 3, 4, 5}})),
       CapiCodecStatus::Truncated},
      {"composite missing members", Message(CAPI_DISCONNECT, CAPI_REQ, Cat({D(1), {2, 0, 0}})),
       CapiCodecStatus::Truncated},
      {"long composite beyond the end",
       Message(CAPI_DISCONNECT, CAPI_REQ, Cat({D(1), {0xFF, 0xFF, 0xFF, 0, 0, 0, 0}})),
       CapiCodecStatus::Truncated},
      {"undefined command", Message(0x06, CAPI_IND, D(1)), CapiCodecStatus::UndefinedMessage},
      {"undefined pair", Message(CAPI_ALERT, CAPI_IND, D(1)), CapiCodecStatus::UndefinedMessage},
      {"subcommand outside 0x80..0x83", Message(CAPI_DISCONNECT, 0x02, Cat({D(1), W(0)})),
       CapiCodecStatus::UndefinedMessage},
      {"command folding onto CONNECT_B3", Message(0xC2, CAPI_IND, Cat({D(1), kEmpty})),
       CapiCodecStatus::UndefinedMessage},
  };
  // NCPI must be null after every failure.
  for (const Case& c : cases) {
    CAPI_CMSG got;
    EXPECT_EQ(c.expected, CAPI_MESSAGE2CMSG(&got, c.message.data(), c.message.size())) << c.name;
    EXPECT_EQ(nullptr, got.NCPI) << c.name;
  }
  CAPI_CMSG got;
  // A null message reads as a bad total length.
  EXPECT_EQ(CapiCodecStatus::BadTotalLength, CAPI_MESSAGE2CMSG(&got, nullptr));
}

// Command and subcommand fold into one table index: CONNECT is 38 as an indication and 56 as a
// response, so each subcommand step adds 18, as MANUFACTURER's 24, 42, 60, 78 show.
TEST(CapiParameterTables, CommandIndexPositions) {
  EXPECT_EQ(1u, CommandIndex(CAPI_ALERT, CAPI_REQ));
  EXPECT_EQ(9u, CommandIndex(CAPI_FACILITY, CAPI_REQ));
  EXPECT_EQ(10u, CommandIndex(CAPI_SELECT_B_PROTOCOL, CAPI_REQ));
  EXPECT_EQ(11u, CommandIndex(CAPI_CONNECT_B3, CAPI_REQ));
  EXPECT_EQ(17u, CommandIndex(CAPI_CONNECT_B3_T90_ACTIVE, CAPI_REQ));
  EXPECT_EQ(38u, CommandIndex(CAPI_CONNECT, CAPI_IND));
  EXPECT_EQ(56u, CommandIndex(CAPI_CONNECT, CAPI_RESP));
  const unsigned manufacturer[] = {24, 42, 60, 78};
  for (int s = 0; s < 4; ++s) {
    unsigned position = CommandIndex(CAPI_MANUFACTURER, CAPI_REQ + s);
    EXPECT_EQ(manufacturer[s], position);
    EXPECT_NE(nullptr, ParameterList[position]);
  }
  // Pairs CAPI does not define have a null list; ParameterListOf returns the same entry as
  // indexing the table.
  EXPECT_EQ(nullptr, ParameterList[CommandIndex(CAPI_CONNECT_ACTIVE, CAPI_REQ)]);
  EXPECT_EQ(nullptr, ParameterListOf(CAPI_ALERT, CAPI_RESP));
  EXPECT_EQ(ParameterList[CommandIndex(CAPI_DATA_B3, CAPI_CONF)],
            ParameterListOf(CAPI_DATA_B3, CAPI_CONF));
}

}  // namespace
}  // namespace kalvo
