// Framing of the DDE conversation protocol, without sockets.
#include "dde/DdeProtocol.h"

#include <gtest/gtest.h>

namespace kalvo {
namespace {

// Builds a 41-byte value from a stride of 37 modulo 256, so its bytes spread over the whole range.
// It then forces a line end, a blank and a NUL into places 5 to 7. A round trip with it shows that
// a length-prefixed value may carry the very bytes the framing uses as separators.
std::string Binary41() {
  std::string v(41, '\0');
  for (int i = 0; i < 41; ++i) v[i] = static_cast<char>(i * 37 + 10);  // LF, blanks, 0xFF...
  v[5] = '\n';
  v[6] = ' ';
  v[7] = '\0';
  return v;
}

// One frame for each verb and variant: CONNECT with and without a proof, the largest 32-bit id, a
// format other than the default 13, a name holding a blank and an LF, and binary values with NULs.
// The round-trip, prefix and stream tests all walk this list, so a new verb is only covered once
// it is added here.
std::vector<DdeFrame> EveryVerb() {
  return {
      MakeDdeConnect("Kalvo32.exe", "CallData"),
      MakeDdeConnect("\\\\host\\NDDE$", "ISDNKalvo$"),
      MakeDdeConnect("\\\\host\\NDDE$", "ISDNKalvo$", std::string(64, 'f')),
      MakeDdeChallenge(std::string(64, '0')),
      MakeDdeReply(DdeVerb::Connected),
      MakeDdeReply(DdeVerb::Refused),
      MakeDdeTransaction(DdeVerb::AdvStart, 1, "TimeDate"),
      MakeDdeTransaction(DdeVerb::AdvStop, 4294967295u, "CallerName", 13),
      MakeDdeTransaction(DdeVerb::Request, 0, "item with blank\nand LF"),
      MakeDdeReply(DdeVerb::Ack, 7),
      MakeDdeReply(DdeVerb::Nack, 8),
      MakeDdeData(DdeVerb::Data, 9, "StatusInfo", std::string("\x03\0\0\0", 4)),
      MakeDdeData(DdeVerb::AdvData, 0, "CallerNumber", Binary41(), 1),
      MakeDdeReply(DdeVerb::Disconnect),
      MakeDdeExecute(5, std::string("R;0301234\0\0\0", 12)),
  };
}

// Checks all six fields separately, so a failure names the field that differs instead of only
// reporting two unequal frames.
void ExpectSame(const DdeFrame& a, const DdeFrame& b) {
  EXPECT_EQ(a.verb, b.verb);
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.name1, b.name1);
  EXPECT_EQ(a.name2, b.name2);
  EXPECT_EQ(a.format, b.format);
  EXPECT_EQ(a.value, b.value);
}

TEST(DdeProtocol, EveryVerbRoundTripsByteExact) {
  for (const DdeFrame& f : EveryVerb()) {
    SCOPED_TRACE(DdeVerbName(f.verb));
    // frameSize must equal the encoded length. That shows the parser neither stops before the
    // final LF nor counts bytes past it.
    std::string bytes = EncodeDdeFrame(f);
    DdeParseResult r = ParseDdeFrame(bytes);
    ASSERT_EQ(r.status, DdeParseStatus::OK) << r.message;
    EXPECT_EQ(r.frameSize, bytes.size());
    ExpectSame(r.frame, f);
  }
}

TEST(DdeProtocol, WireFormIsTheDocumentedOne) {
  // Text fields go out as decimal length, colon and raw bytes, for example 11:Kalvo32.exe for the
  // 11-byte name. Ids and formats are plain decimals, fields are split by one blank, and each
  // frame ends in LF.
  EXPECT_EQ(EncodeDdeFrame(MakeDdeConnect("Kalvo32.exe", "CallData")),
            "CONNECT 11:Kalvo32.exe 8:CallData\n");
  EXPECT_EQ(EncodeDdeFrame(MakeDdeTransaction(DdeVerb::AdvStart, 3, "CalledNumber")),
            "ADVSTART 3 12:CalledNumber 1\n");
  // The AdvData wire form has no id field, so the 0 passed here does not show in the bytes.
  EXPECT_EQ(EncodeDdeFrame(MakeDdeData(DdeVerb::AdvData, 0, "Type", "ab")),
            "ADVDATA 4:Type 1 2:ab\n");
  EXPECT_EQ(EncodeDdeFrame(MakeDdeReply(DdeVerb::Nack, 12)), "NACK 12\n");
  EXPECT_EQ(EncodeDdeFrame(MakeDdeChallenge("c0ffee")), "CHALLENGE 6:c0ffee\n");
  EXPECT_EQ(EncodeDdeFrame(MakeDdeExecute(2, "R;0301")), "EXECUTE 2 6:R;0301\n");
  EXPECT_EQ(EncodeDdeFrame(MakeDdeConnect("NDDE$", "ISDNKalvo$", "ab12")),
            "CONNECT 5:NDDE$ 10:ISDNKalvo$ 4:ab12\n");
}

// Every proper prefix is Incomplete, and any byte after a whole frame is left alone.
TEST(DdeProtocol, PrefixesAreIncompleteAndTrailingBytesAreNotRead) {
  for (const DdeFrame& f : EveryVerb()) {
    const std::string bytes = EncodeDdeFrame(f);
    // n runs from 0 to size-1, so the empty input and every cut just before the final LF are
    // checked too.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      // An exact-size copy, so a read past the end is caught by sanitizers.
      std::string prefix = bytes.substr(0, n);
      DdeParseResult r = ParseDdeFrame(prefix);
      EXPECT_EQ(r.status, DdeParseStatus::Incomplete) << DdeVerbName(f.verb) << " prefix " << n;
    }
    // All 256 byte values, LF and NUL among them, are appended one at a time. frameSize must not
    // change, so the parser ends at the frame's own LF and never peeks at what follows.
    for (int trailing = 0; trailing < 256; ++trailing) {
      std::string more = bytes + static_cast<char>(trailing);
      DdeParseResult r = ParseDdeFrame(more);
      ASSERT_EQ(r.status, DdeParseStatus::OK);
      EXPECT_EQ(r.frameSize, bytes.size());
    }
  }
}

TEST(DdeProtocol, MalformedFramesAreBad) {
  const std::string longName = "CONNECT 256:" + std::string(256, 'x') + " 8:CallData\n";
  const std::string longValue = "ADVDATA 4:Type 1 1025:" + std::string(1025, 'x') + "\n";
  struct Case {
    std::string input;
    const char* why;
  } cases[] = {
      {"POKE 1 4:Type 1 2:ab\n", "no verb changes the server's data"},
      {"EXECUTE\n", "execute without its id and command"},
      {"EXECUTE 1 4:Type 3:abc\n", "execute names no item"},
      {"connect 1:a 1:b\n", "lower case"},
      {std::string("\x00\xff\x13", 3), "binary junk"},
      {"XYZ", "no verb begins so"},
      {"ADVSTARTADVSTARTX", "verb too long"},
      {"\n", "empty line"},
      {" ACK 1\n", "leading blank"},
      {"ACK 01\n", "leading zero"},
      {"ACK 4294967296\n", "id out of range"},
      {"ACK 12345678901\n", "too many digits"},
      {"ACK\n", "field missing"},
      {"ACK 1 2\n", "field too many"},
      {"ACK  1\n", "two blanks"},
      {"ACK x\n", "no number"},
      {"CONNECT 3:abc 3;abc\n", "':' missing"},
      {"CONNECT 3:abcd 1:x\n", "length shorter than the text"},
      {"ADVSTART 1 4:Type 1\r\n", "CR before LF"},
      {longName, "name of 256 bytes"},
      {longValue, "value of 1025 bytes"},
      {"CONNECTED extra\n", "argument to a verb without"},
      {"CONNECT 1:a 1:b 0:\n", "empty proof: would encode as none"},
      {"CONNECT 1:a 1:b 1:c 1:d\n", "field after the proof"},
      {"CHALLENGE\n", "challenge without its nonce"},
      {"CHALLENGE 1:a 1:b\n", "challenge with two fields"},
      {"CHALLENGE 7\n", "nonce that is no name"},
  };
  // Some inputs have no LF, such as "XYZ" and the overlong verb, yet must still be Bad and not
  // Incomplete. A reader can therefore reject a stream before any line end arrives. The message
  // must not be empty in any case.
  for (const auto& c : cases) {
    DdeParseResult r = ParseDdeFrame(c.input);
    EXPECT_EQ(r.status, DdeParseStatus::Bad) << c.why;
    EXPECT_FALSE(r.message.empty()) << c.why;
  }
}

TEST(DdeProtocol, LimitsAreAcceptedExactly) {
  // A name of exactly kDdeMaxName bytes and a value of exactly kDdeMaxValue bytes must still fit
  // kDdeMaxFrame and parse OK, so both limits are inclusive.
  DdeFrame f = MakeDdeData(DdeVerb::AdvData, 0, std::string(kDdeMaxName, 'n'),
                           std::string(kDdeMaxValue, 'v'));
  std::string bytes = EncodeDdeFrame(f);
  EXPECT_LE(bytes.size(), kDdeMaxFrame);
  DdeParseResult r = ParseDdeFrame(bytes);
  ASSERT_EQ(r.status, DdeParseStatus::OK) << r.message;
  EXPECT_EQ(r.frame.value.size(), kDdeMaxValue);
}

TEST(DdeProtocol, ConsecutiveFramesParseOneAfterAnother) {
  std::string stream;
  for (const DdeFrame& f : EveryVerb()) stream += EncodeDdeFrame(f);
  std::size_t pos = 0, count = 0;
  // Parses one buffer from successive offsets, advancing by frameSize as a stream reader would.
  // The count must match the list's size, so no frame swallows the bytes of the next one.
  while (pos < stream.size()) {
    DdeParseResult r = ParseDdeFrame(std::string_view(stream).substr(pos));
    ASSERT_EQ(r.status, DdeParseStatus::OK);
    pos += r.frameSize;
    ++count;
  }
  EXPECT_EQ(count, EveryVerb().size());
}

}  // namespace
}  // namespace kalvo
