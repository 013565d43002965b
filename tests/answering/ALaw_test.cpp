// The line coding against the A-law segment table of ITU-T G.711 (Table 1a: eight segments
// of 16 intervals; 13-bit values, magnitudes 0..4095), with this program's sign convention
// (sign bit set for negative values) and the bit reversal of the B channel.
#include <gtest/gtest.h>

#include "answering/Wave.h"

namespace kalvo {
namespace {

struct Segment {
  int low;   // lowest magnitude of the segment
  int step;  // width of each of its 16 intervals
};
// ITU-T G.711 A-law, 13-bit magnitudes.
constexpr Segment kG711Segments[8] = {
    {0, 2}, {32, 2}, {64, 4}, {128, 8}, {256, 16}, {512, 32}, {1024, 64}, {2048, 128},
};

struct Interval {
  bool negative;
  int low, high;  // magnitudes low..high-1
  int reconstruction;
};
Interval IntervalOfCode(std::uint8_t code) {
  const int x = code ^ 0x55;  // even bits are inverted on the line (G.711)
  const Segment s = kG711Segments[(x >> 4) & 7];
  const int low = s.low + (x & 15) * s.step;
  return {(x & 0x80) != 0, low, low + s.step, low + s.step / 2};
}

TEST(ALaw, EveryValueIsEncodedIntoTheIntervalHoldingIt) {
  for (int v = -4095; v <= 4095; ++v) {
    const Interval in = IntervalOfCode(EncodeALaw(v));
    const int m = v < 0 ? -v : v;
    ASSERT_EQ(in.negative, v < 0) << v;
    ASSERT_GE(m, in.low) << v;
    ASSERT_LT(m, in.high) << v;
  }
}

TEST(ALaw, AllCodesDecodeToTheirReconstructionValue) {
  for (int c = 0; c < 256; ++c) {
    const Interval in = IntervalOfCode(std::uint8_t(c));
    const int value = in.negative ? -in.reconstruction : in.reconstruction;
    // 8-bit unsigned PCM: the top 8 of the 13 bits, arithmetic shift, 128 = zero.
    const int expected = ((value >> 5) & 0xFF) ^ 0x80;
    EXPECT_EQ(DecodeALaw(std::uint8_t(c)), expected) << "code " << c;
    // Every reconstruction value encodes back to its own code.
    EXPECT_EQ(EncodeALaw(value), c) << "code " << c;
  }
}

TEST(ALaw, DecodedExtremesAndSmallestValues) {
  EXPECT_EQ(DecodeALaw(EncodeALaw(4095)), 0xFE);
  EXPECT_EQ(DecodeALaw(EncodeALaw(-4095)), 0x02);
  EXPECT_EQ(DecodeALaw(EncodeALaw(1)), 0x80);   // +1
  EXPECT_EQ(DecodeALaw(EncodeALaw(-1)), 0x7F);  // -1
}

TEST(ALaw, MagnitudesFrom4096AreClippedToTheLoudestCode) {
  // 8-bit sample 255 gives 4111 and 16-bit -32768 gives -4096: outside the segments.
  EXPECT_EQ(EncodeALaw(4111), EncodeALaw(4095));
  EXPECT_EQ(EncodeALaw(-4096), EncodeALaw(-4095));
  EXPECT_EQ(EncodeALaw(40000), EncodeALaw(4095));
}

TEST(ALaw, ReverseBitsMirrorsEveryByte) {
  for (int b = 0; b < 256; ++b) {
    int mirrored = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) mirrored |= 1 << (7 - i);
    EXPECT_EQ(ReverseBits(std::uint8_t(b)), mirrored);
  }
}

// Silence on the line, both directions.
struct SilenceCase {
  const char* what;
  std::uint8_t lineByte;
  std::uint8_t expected;
};
TEST(ALaw, SilenceCodes) {
  const std::uint8_t silent8 = 128;
  const std::uint8_t silent16[2] = {0, 0};
  std::uint8_t out8 = 0, out16 = 0;
  ASSERT_EQ(ConvertToLine(&silent8, 1, 8000, 1, &out8), 1u);
  ASSERT_EQ(ConvertToLine(silent16, 2, 8000, 2, &out16), 1u);
  const SilenceCase cases[] = {
      {"8-bit 128 is sent as", out8, 0x42},
      {"16-bit 0 is sent as", out16, 0xAA},
      {"0xAA is recorded as", DecodeALaw(ReverseBits(0xAA)), 0x80},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lineByte, c.expected) << c.what;
  EXPECT_EQ(EncodeALaw(32 * (128 - 127) + 15), 0x42);  // 8-bit silence encodes from 47
}

}  // namespace
}  // namespace kalvo
