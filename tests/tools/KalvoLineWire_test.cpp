// kalvo-line: the line coding of its audio and recordings, and CAPI over TCP framing as
// libcapi20's remote module speaks it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "answering/Wave.h"
#include "tests/support/TempDir.h"
#include "tools/kalvo-line/LineCoding.h"
#include "tools/kalvo-line/Wire.h"

namespace kalvo::line {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ---- line coding ----

TEST(KalvoLineCoding, ReverseBitsIsAnInvolution) {
  EXPECT_EQ(ReverseBits(0x01), 0x80);
  EXPECT_EQ(ReverseBits(0x55), 0xAA);
  EXPECT_EQ(ReverseBits(0x0F), 0xF0);
  for (int b = 0; b < 256; ++b)
    ASSERT_EQ(ReverseBits(ReverseBits(static_cast<std::uint8_t>(b))), b);
}

// The exchange must produce exactly the bytes the program's own coding produces, so that
// recordings can be compared byte for byte.
TEST(KalvoLineCoding, EncodesAsTheProgramDoes) {
  for (int v = -4200; v <= 4200; ++v) ASSERT_EQ(EncodeALaw(v), kalvo::EncodeALaw(v)) << v;
  for (int v : {-1, 0, 1, 100, -100, 4095, -4095}) {
    // Decoding and encoding again gives the same code: recordings survive a PCM detour.
    std::uint8_t code = EncodeALaw(v);
    EXPECT_EQ(EncodeALaw(DecodeALawLinear(code)), code) << v;
  }
  // Sign bit set for negative values, even bits inverted: 0 codes as 0x55.
  EXPECT_EQ(EncodeALaw(0), 0x55);
  EXPECT_EQ(EncodeALaw(-1) & 0x80, 0x80);
}

std::vector<std::uint8_t> Wav(unsigned format, unsigned channels, unsigned rate, unsigned bits,
                              const std::vector<std::uint8_t>& data, bool dataFirst = false) {
  std::vector<std::uint8_t> f;
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(t[i]));
  };
  auto w = [&](unsigned v) { f.push_back(v & 0xFF), f.push_back((v >> 8) & 0xFF); };
  auto d = [&](std::uint32_t v) { w(v & 0xFFFF), w(v >> 16); };
  tag("RIFF");
  d(static_cast<std::uint32_t>(36 + data.size()));
  tag("WAVE");
  auto fmt = [&] {
    tag("fmt ");
    d(16);
    w(format), w(channels), d(rate), d(rate * channels * bits / 8), w(channels * bits / 8), w(bits);
  };
  if (!dataFirst) fmt();
  tag("data");
  d(static_cast<std::uint32_t>(data.size()));
  f.insert(f.end(), data.begin(), data.end());
  if (dataFirst) fmt();
  return f;
}

void Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

TEST(KalvoLineCoding, LoadsWaveFilesAndRawLineBytes) {
  test::TempDir dir;
  std::vector<std::uint8_t> line;
  std::string error;

  // A-law WAV: its bytes bit-reversed onto the line.
  Write(dir.file("alaw.wav"), Wav(6, 1, 8000, 8, {0x01, 0x55, 0xF0}));
  ASSERT_TRUE(LoadLineAudio(dir.file("alaw.wav"), &line, &error)) << error;
  EXPECT_THAT(line, ElementsAre(0x80, 0xAA, 0x0F));

  // 16-bit PCM: each sample / 8 coded, then reversed.
  Write(dir.file("pcm16.wav"), Wav(1, 1, 8000, 16, {0x00, 0x00, 0x00, 0x80, 0xFF, 0x7F}));
  ASSERT_TRUE(LoadLineAudio(dir.file("pcm16.wav"), &line, &error)) << error;
  EXPECT_THAT(line, ElementsAre(ReverseBits(EncodeALaw(0)), ReverseBits(EncodeALaw(-4096)),
                                ReverseBits(EncodeALaw(4095))));

  // 8-bit PCM as the program converts it.
  Write(dir.file("pcm8.wav"), Wav(1, 1, 8000, 8, {0, 128, 255}));
  ASSERT_TRUE(LoadLineAudio(dir.file("pcm8.wav"), &line, &error)) << error;
  EXPECT_THAT(line,
              ElementsAre(ReverseBits(EncodeALaw(32 * -127 + 15)), ReverseBits(EncodeALaw(32 + 15)),
                          ReverseBits(EncodeALaw(32 * 128 + 15))));

  // Anything that is not RIFF WAVE is sent as it is.
  test::WriteFile(dir.file("raw.line"), "\x01\x02\x03");
  ASSERT_TRUE(LoadLineAudio(dir.file("raw.line"), &line, &error));
  EXPECT_THAT(line, ElementsAre(1, 2, 3));

  // A data chunk that claims more than the file holds gives what is there.
  std::vector<std::uint8_t> cut = Wav(6, 1, 8000, 8, {1, 2, 3, 4});
  cut.resize(cut.size() - 2);
  Write(dir.file("cut.wav"), cut);
  ASSERT_TRUE(LoadLineAudio(dir.file("cut.wav"), &line, &error));
  EXPECT_EQ(line.size(), 2u);
}

TEST(KalvoLineCoding, RefusesWaveFilesItCannotPlay) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* error;
  };
  const Case cases[] = {
      {"rate", Wav(1, 1, 11025, 8, {1}), "8000 Hz mono"},
      {"stereo", Wav(1, 2, 8000, 16, {1, 2, 3, 4}), "8000 Hz mono"},
      {"format", Wav(2, 1, 8000, 4, {1}), "PCM"},
      {"order", Wav(1, 1, 8000, 8, {1}, true), "before the fmt chunk"},
      {"nodata", std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
       "no usable"},
  };
  for (const Case& c : cases) {
    Write(dir.file(c.name), c.file);
    std::vector<std::uint8_t> line;
    std::string error;
    EXPECT_FALSE(LoadLineAudio(dir.file(c.name), &line, &error)) << c.name;
    EXPECT_THAT(error, HasSubstr(c.error)) << c.name;
  }
  std::vector<std::uint8_t> line;
  std::string error;
  EXPECT_FALSE(LoadLineAudio(dir.file("missing.wav"), &line, &error));
}

TEST(KalvoLineCoding, RecordingsReadBackToTheSameLineBytes) {
  test::TempDir dir;
  std::vector<std::uint8_t> sent;
  for (int i = 0; i < 256; ++i) sent.push_back(static_cast<std::uint8_t>(i));
  for (RecordFormat format : {RecordFormat::ALaw, RecordFormat::Pcm16}) {
    std::string error;
    ASSERT_TRUE(WriteRecording(dir.file("rec.wav"), sent, format, &error)) << error;
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(LoadLineAudio(dir.file("rec.wav"), &back, &error)) << error;
    EXPECT_EQ(back, sent);
  }
  std::string error;
  EXPECT_FALSE(WriteRecording(dir.file("no/such/dir/rec.wav"), sent, RecordFormat::ALaw, &error));
}

// ---- framing ----

Bytes Frame(const Bytes& body) {
  Bytes f = {0x80, static_cast<std::uint8_t>(body.size()),
             static_cast<std::uint8_t>(body.size() >> 8)};
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

TEST(KalvoLineWire, TakesFramesSplitAtEveryByteAndMerged) {
  Bytes first = Builder(kListen, kReq, 5, 1, 1).D(0).D(0x1FFF03FF).D(0).Empty().Empty().Body();
  Bytes second = Builder(kAlert, kReq, 5, 2, 0x101).Empty().Body();
  Bytes stream = Frame(first);
  Bytes more = Frame(second);
  stream.insert(stream.end(), more.begin(), more.end());
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    Bytes buffer(stream.begin(), stream.begin() + split);
    std::vector<Bytes> bodies;
    ASSERT_TRUE(TakeFrames(buffer, bodies));
    buffer.insert(buffer.end(), stream.begin() + split, stream.end());
    ASSERT_TRUE(TakeFrames(buffer, bodies));
    ASSERT_EQ(bodies.size(), 2u) << split;
    EXPECT_EQ(bodies[0], first);
    EXPECT_EQ(bodies[1], second);
    EXPECT_TRUE(buffer.empty());
  }
  Bytes tooLong = {0x80, 0x01, 0x10};  // 4097 bytes announced
  std::vector<Bytes> bodies;
  EXPECT_FALSE(TakeFrames(tooLong, bodies));
}

// The control frames and the odd answers, byte for byte as libcapi20 sends and expects them.
TEST(KalvoLineWire, ControlFramesAndTheirAnswers) {
  const Bytes reg = {0x14, 0, 0, 0, 0x20, 0x80, 1, 0, 2, 0, 9, 0, 0, 6, 2, 0, 7, 0, 0, 8};
  const Bytes profile = {0x12, 0, 0, 0, 0x20, 0x80, 1, 0, 2, 0, 5, 2, 0, 2, 3, 0, 0, 0};
  const Bytes release = {0x0E, 0, 0x2A, 0, 0x20, 0x80, 1, 0, 2, 0, 3, 1, 0, 0};
  EXPECT_EQ(ClassifyControl(reg), ControlKind::Register);
  EXPECT_EQ(ClassifyControl(profile), ControlKind::Profile);
  EXPECT_EQ(ClassifyControl(release), ControlKind::Release);
  EXPECT_EQ(ClassifyControl(Bytes(reg.begin(), reg.begin() + 12)), ControlKind::None);
  EXPECT_EQ(ClassifyControl(Builder(kListen, kReq, 1, 0, 1).D(0).D(0).D(0).Empty().Empty().Body()),
            ControlKind::None);
  RegisterRequest r = ParseRegister(reg);
  EXPECT_EQ(r.maxLogicalConnections, 2u);
  EXPECT_EQ(r.maxB3Blocks, 7u);
  EXPECT_EQ(r.maxB3BlockLength, 2048u);
  EXPECT_EQ(ProfileController(profile), 3u);

  Bytes answer = RegisterAnswer(0x123, 0);
  ASSERT_EQ(answer.size(), 2u + 18u);
  EXPECT_EQ(answer[0], 0x80);
  EXPECT_EQ(answer[1], 18);  // one-byte length
  EXPECT_EQ(answer[2 + 2], 0x23);
  EXPECT_EQ(answer[2 + 3], 0x01);
  EXPECT_EQ(RegisterAnswer(1, 0x1008)[2 + 16], 0x08);
  EXPECT_EQ(RegisterAnswer(1, 0x1008)[2 + 17], 0x10);

  std::uint8_t p[64];
  for (int i = 0; i < 64; ++i) p[i] = static_cast<std::uint8_t>(i + 1);
  Bytes pa = ProfileAnswer(p);
  ASSERT_EQ(pa.size(), 2u + 82u);
  EXPECT_EQ(pa[1], 82);
  EXPECT_EQ(pa[2 + 18], 1);
  EXPECT_EQ(pa[2 + 81], 64);
}

TEST(KalvoLineWire, DecodesWhatItBuildsAndNeverReadsPastAMessage) {
  const Bytes called = {0x81, '4', '7', '1', '1'};
  Bytes body = Builder(kConnect, kInd, 7, 3, 0x101)
                   .W(16)
                   .S(called)
                   .S({0x21, 0x81, '0', '3', '0'})
                   .Empty()
                   .Empty()
                   .S({0x80, 0x90, 0xA3})
                   .Empty()
                   .Empty()
                   .Empty()
                   .Body();
  Message m = Decode(body);
  EXPECT_TRUE(m.known);
  EXPECT_FALSE(m.truncated);
  EXPECT_EQ(m.applId, 7u);
  EXPECT_EQ(m.number, 3u);
  EXPECT_EQ(m.address, 0x101u);
  EXPECT_EQ(m.Get("CIPValue"), 16u);
  ASSERT_NE(m.Struct("CalledPartyNumber"), nullptr);
  EXPECT_EQ(*m.Struct("CalledPartyNumber"), called);
  EXPECT_THAT(Describe(m), HasSubstr("CONNECT_IND appl=7 num=3 addr=0x00000101 CIPValue=0x0010"));

  // Every shorter prefix (with its length word saying so) is marked truncated, never read past.
  for (std::size_t n = 0; n < body.size(); ++n) {
    Bytes cut(body.begin(), body.begin() + n);
    if (n >= 2) cut[0] = static_cast<std::uint8_t>(n), cut[1] = 0;
    Message t = Decode(cut);
    EXPECT_TRUE(t.truncated) << n;
  }
  // A length word larger than the body is cut to the body.
  Bytes lying = body;
  lying[0] = 0xFF;
  EXPECT_TRUE(Decode(lying).truncated);
  // A struct with a 0xFF long length that does not fit.
  Bytes longStruct = Builder(kInfo, kInd, 1, 1, 0x101).W(0x8001).Body();
  longStruct.insert(longStruct.end(), {0xFF, 0x00, 0x10});
  longStruct[0] = static_cast<std::uint8_t>(longStruct.size());
  EXPECT_TRUE(Decode(longStruct).truncated);

  // DATA_B3: the block behind the message, at most DataLength and what the body holds.
  const std::uint8_t block[] = {1, 2, 3, 4};
  Bytes data = Builder(kDataB3, kReq, 1, 1, 0x10101).D(0).W(4).W(9).W(0).Data(block, 4).Body();
  Message dm = Decode(data);
  EXPECT_THAT(dm.data, ElementsAre(1, 2, 3, 4));
  data.resize(data.size() - 1);
  EXPECT_EQ(Decode(data).data.size(), 3u);

  EXPECT_EQ(MessageName(0x77, 0x81), "??_77:81");
  EXPECT_FALSE(Decode(Builder(0x77, kReq, 1, 1, 0).Body()).known);
}

}  // namespace
}  // namespace kalvo::line
