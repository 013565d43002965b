// READWAVE and WRITEWAVE: block sizes of every rate class, the reduction and mixdown,
// refusals of damaged and hostile files, and the message file layout.
#include "answering/Wave.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ErrorLog.h"
#include "platform/Paths.h"
#include "tests/answering/WaveTestSupport.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using test::Chunk;
using test::FmtBody;
using test::PcmWave;
using test::Riff;
using test::Samples16;
using test::WaveBytes;

class WaveTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProgramDirectory(dir_.path()); }
  void TearDown() override { wave_.Close(); }

  std::string Put(const WaveBytes& bytes, const std::string& name = "a.wav") {
    test::WriteFile(dir_.file(name), std::string(bytes.begin(), bytes.end()));
    return dir_.file(name);
  }
  std::string ErrorLog() const { return test::ReadFile(Paths().ErrorLogPath); }
  // Every block until the end of the data.
  std::vector<unsigned> Blocks(std::vector<std::uint8_t>* all = nullptr) {
    std::vector<unsigned> sizes;
    std::uint8_t block[2048];
    for (int i = 0; i < 1000; ++i) {
      unsigned n = wave_.ReadBlock(block, 2048);
      sizes.push_back(n);
      if (all) all->insert(all->end(), block, block + n);
      if (n == 0) break;
    }
    return sizes;
  }

  test::FakeServices services_;
  test::TempDir dir_;
  WaveReader wave_;
};

struct BlockCase {
  const char* what;
  std::uint32_t rate;
  int bits, channels;
  std::size_t dataBytes;
  std::vector<unsigned> blocks;  // results of wave_.ReadBlock(2048) until 0
};

TEST_F(WaveTest, BlockSizesOfEveryRateClass) {
  const BlockCase cases[] = {
      {"8000 Hz 8-bit mono, 5000 bytes", 8000, 8, 1, 5000, {2048, 2048, 904, 0}},
      {"8000 Hz 16-bit stereo, 2 x 8192", 8000, 16, 2, 16384, {2048, 2048, 0}},
      // 2048 x 11025 / 8000 = 2822 samples keep 2049, less the last one.
      {"11025 Hz 8-bit mono, rest of 10", 11025, 8, 1, 2822 + 10, {2048, 7, 0}},
      {"12000 Hz counts as 11025", 12000, 8, 1, 2822, {2048, 0}},
      // 11288 bytes = 5644 frames per call, every second one kept.
      {"22050 Hz 16-bit mono, 2 x 11288", 22050, 16, 1, 2 * 11288, {2048, 2048, 0}},
      {"22050 Hz 8-bit mono", 22050, 8, 1, 5644, {2048, 0}},
      // 45156 bytes per call, every fourth frame mixed down from two channels.
      {"44100 Hz 16-bit stereo, 2 x 45156", 44100, 16, 2, 2 * 45156, {2048, 2048, 0}},
      {"44100 Hz 8-bit stereo", 44100, 8, 2, 22578, {2048, 0}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(wave_.Open(Put(PcmWave(c.rate, c.bits, c.channels, WaveBytes(c.dataBytes, 0x80)))), 1)
        << c.what;
    EXPECT_EQ(Blocks(), c.blocks) << c.what;
    wave_.Close();
  }
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(WaveTest, AfterTheEndReadsKeepGivingZero) {
  ASSERT_EQ(wave_.Open(Put(PcmWave(8000, 8, 1, WaveBytes(100, 128)))), 1);
  std::uint8_t block[2048];
  EXPECT_EQ(wave_.ReadBlock(block, 2048), 100u);
  EXPECT_EQ(wave_.ReadBlock(block, 2048), 0u);
  EXPECT_EQ(wave_.ReadBlock(block, 2048), 0u);
  wave_.Close();
  EXPECT_EQ(wave_.ReadBlock(block, 2048), 0u);
}

TEST_F(WaveTest, SilenceOfEachFormatGivesItsLineCode) {
  struct Case {
    const char* what;
    WaveBytes file;
    std::uint8_t code;
  } cases[] = {
      {"8-bit mono", PcmWave(8000, 8, 1, WaveBytes(300, 128)), 0x42},
      {"16-bit mono", PcmWave(8000, 16, 1, Samples16(std::vector<int>(300, 0))), 0xAA},
      // Mixdown: the channels cancel out.
      {"8-bit stereo 200/56",
       PcmWave(8000, 8, 2,
               [] {
                 WaveBytes b;
                 for (int i = 0; i < 300; ++i) b.insert(b.end(), {200, 56});
                 return b;
               }()),
       0x42},
      {"16-bit stereo 1000/-1000",
       PcmWave(44100, 16, 2,
               [] {
                 std::vector<int> v;
                 for (int i = 0; i < 1200; ++i) v.insert(v.end(), {1000, -1000});
                 return Samples16(v);
               }()),
       0xAA},
      // Decimation takes frames 0, 2, 4, ...: the loud odd frames are never sent.
      {"22050 Hz, loud odd samples",
       PcmWave(22050, 16, 1,
               [] {
                 std::vector<int> v;
                 for (int i = 0; i < 600; ++i) v.push_back(i % 2 ? 30000 : 0);
                 return Samples16(v);
               }()),
       0xAA},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(wave_.Open(Put(c.file)), 1) << c.what;
    std::vector<std::uint8_t> line;
    Blocks(&line);
    ASSERT_FALSE(line.empty()) << c.what;
    for (std::uint8_t b : line) ASSERT_EQ(b, c.code) << c.what;
    wave_.Close();
  }
}

TEST(ConvertToLine, At11025TheDroppedSamplesAreThoseOfThePhaseAndEvery580th) {
  // Loud samples exactly where samples are dropped, silence elsewhere: only silence
  // may come out, and 2822 samples keep 2049 of which 2048 are returned.
  std::vector<std::uint8_t> in(2822, 128);
  for (unsigned i = 0, k = 0; i < in.size(); ++i, k = (k + 1) % 11)
    if ((k & 3) == 2 || i % 580 == 579) in[i] = 255;
  std::vector<std::uint8_t> out(in.size());
  ASSERT_EQ(ConvertToLine(in.data(), unsigned(in.size()), 11025, 1, out.data()), 2048u);
  for (unsigned i = 0; i <= 2048; ++i) ASSERT_EQ(out[i], 0x42) << i;
}

TEST(ConvertToLine, WorksInPlace) {
  std::vector<std::uint8_t> in = Samples16(std::vector<int>(100, 0));
  ASSERT_EQ(ConvertToLine(in.data(), unsigned(in.size()), 11025, 2, in.data()), 72u);
  for (unsigned i = 0; i < 72; ++i) EXPECT_EQ(in[i], 0xAA);
}

TEST_F(WaveTest, ChunksBehindTheDataAreNotReadAsSamples) {
  WaveBytes file = Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 1, 8)),
                         Chunk("data", WaveBytes(10, 128)), Chunk("LIST", WaveBytes(500, 0xFF))});
  ASSERT_EQ(wave_.Open(Put(file)), 1);
  EXPECT_EQ(Blocks(), (std::vector<unsigned>{10, 0}));
}

TEST_F(WaveTest, ChunksBeforeFmtAndDataAreSkippedWithTheirPadding) {
  WaveBytes file = Riff({Chunk("LIST", WaveBytes(7, 1)), Chunk("fmt ", FmtBody(1, 1, 8000, 1, 8)),
                         Chunk("fact", WaveBytes(3, 0)), Chunk("data", WaveBytes(9, 128))});
  ASSERT_EQ(wave_.Open(Put(file)), 1);
  EXPECT_EQ(Blocks(), (std::vector<unsigned>{9, 0}));
}

struct RefusalCase {
  const char* what;
  WaveBytes file;
  const char* logText;
};

TEST_F(WaveTest, DamagedAndHostileFilesAreRefusedWithTheirText) {
  const WaveBytes fmt = Chunk("fmt ", FmtBody(1, 1, 8000, 1, 8));
  const WaveBytes data = Chunk("data", WaveBytes(16, 128));
  WaveBytes truncatedFmt = Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 1, 8), 16)});
  truncatedFmt.resize(truncatedFmt.size() - 6);
  const RefusalCase cases[] = {
      {"empty file", {}, "not a wave file"},
      {"text file", WaveBytes{'h', 'e', 'l', 'l', 'o', '\n'}, "not a wave file"},
      {"RIFF of another form",
       [] {
         WaveBytes b = Chunk("RIFF", WaveBytes{'A', 'V', 'I', ' ', 0, 0, 0, 0});
         return b;
       }(),
       "not a wave file"},
      {"truncated RIFF header", WaveBytes{'R', 'I', 'F', 'F', 0x10, 0}, "not a wave file"},
      {"no fmt chunk", Riff({data}), "wave file corrupt"},
      {"chunk before fmt claims 4 GB",
       Riff({Chunk("JUNK", WaveBytes(4, 0), 0xFFFFFFF0u), fmt, data}), "wave file corrupt"},
      {"RIFF size too small to hold fmt", Riff({fmt, data}, 4), "wave file corrupt"},
      {"fmt claims 4 GB", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 1, 8), 0xFFFFFFFEu)}),
       "wrong wave format"},
      {"fmt cut short by the end of file", truncatedFmt, "wrong wave format"},
      {"fmt of 2 bytes (no channels)", Riff({Chunk("fmt ", WaveBytes{1, 0}), data}),
       "wrong wave format"},
      {"ADPCM", Riff({Chunk("fmt ", FmtBody(2, 1, 8000, 256, 4)), data}), "not a PCM file"},
      {"float", Riff({Chunk("fmt ", FmtBody(3, 1, 8000, 4, 32)), data}), "not a PCM file"},
      {"channels 0", Riff({Chunk("fmt ", FmtBody(1, 0, 8000, 1, 8)), data}), "wrong wave format"},
      {"block align 0", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 0, 8)), data}),
       "wrong wave format"},
      {"no data chunk", Riff({fmt}), "no WAVE data"},
      {"data before fmt", Riff({data, fmt}), "no WAVE data"},
      {"data header cut short",
       [&] {
         WaveBytes b = Riff({fmt, data});
         b.resize(b.size() - 16 - 4);
         return b;
       }(),
       "no WAVE data"},
      {"data of size 0", Riff({fmt, Chunk("data", {})}), "no data in chunk"},
  };
  for (const auto& c : cases) {
    ResetErrorLogBurst();  // each case's line on its own, not counted as a repeat
    const std::string before = ErrorLog();
    EXPECT_EQ(wave_.Open(Put(c.file)), 0) << c.what;
    const std::string added = ErrorLog().substr(before.size());
    EXPECT_NE(added.find(c.logText), std::string::npos) << c.what << ": " << added;
    std::uint8_t block[2048];
    EXPECT_EQ(wave_.ReadBlock(block, 2048), 0u) << c.what << ": nothing stays open";
  }
}

TEST_F(WaveTest, MissingFileIsNamedInTheLog) {
  EXPECT_EQ(wave_.Open(dir_.file("none.wav")), 0);
  EXPECT_NE(ErrorLog().find("READWAVE: can't open file " + dir_.file("none.wav")),
            std::string::npos);
}

// An announcement or ring path naming a FIFO, a directory or a device is refused like a
// damaged file, at once: opening a FIFO for reading would wait for a writer for ever.
TEST_F(WaveTest, PathsThatAreNoRegularFilesAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(dir_.file("fifo.wav").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(dir_.file("dir.wav").c_str(), 0755), 0);
  for (const std::string& path :
       {dir_.file("fifo.wav"), dir_.file("dir.wav"), std::string("/dev/zero")}) {
    ResetErrorLogBurst();
    const std::string before = ErrorLog();
    EXPECT_EQ(wave_.Open(path), 0) << path;
    EXPECT_NE(ErrorLog().substr(before.size()).find("not a wave file"), std::string::npos) << path;
    std::uint8_t block[2048];
    EXPECT_EQ(wave_.ReadBlock(block, 2048), 0u) << path;
  }
}

TEST_F(WaveTest, DataChunkLongerThanTheFileIsReadUpToTheEnd) {
  WaveBytes file = Riff(
      {Chunk("fmt ", FmtBody(1, 1, 8000, 1, 8)), Chunk("data", WaveBytes(3000, 128), 0xFFFFFFF0u)},
      0xFFFFFFF8);
  ASSERT_EQ(wave_.Open(Put(file)), 1);
  EXPECT_EQ(Blocks(), (std::vector<unsigned>{2048, 952, 0}));
}

TEST_F(WaveTest, WideFramesAreRefusedPerBlockWithoutReadingHugeBuffers) {
  // 65535-byte frames at 44100 Hz: the count of bytes to read must not wrap around, and
  // what is read is bounded by the file.
  WaveBytes file =
      Riff({Chunk("fmt ", FmtBody(1, 1, 44100, 65535, 16)), Chunk("data", WaveBytes(70000, 0))});
  ASSERT_EQ(wave_.Open(Put(file)), 1);
  std::uint8_t block[2048];
  EXPECT_EQ(wave_.ReadBlock(block, 2048), 0u);
  EXPECT_NE(ErrorLog().find("READWAVE: Buffersize"), std::string::npos);
}

TEST_F(WaveTest, EveryTruncationOfAValidFileIsHandled) {
  // A 16-bit stereo 44.1 kHz file with a LIST chunk, cut at every length: opening either
  // refuses or gives blocks of at most 2048 bytes, never more data than the file has.
  WaveBytes full = Riff({Chunk("LIST", WaveBytes(5, 0)), Chunk("fmt ", FmtBody(1, 2, 44100, 4, 16)),
                         Chunk("data", WaveBytes(400, 7))});
  for (std::size_t len = 0; len <= full.size(); ++len) {
    const std::string path = Put(WaveBytes(full.begin(), full.begin() + long(len)));
    if (wave_.Open(path) == 1) {
      for (unsigned n : Blocks()) ASSERT_LE(n, 2048u) << len;
    }
    wave_.Close();
  }
}

TEST_F(WaveTest, RandomlyDamagedHeadersAreRefusedOrReadWithinTheFile) {
  // Bytes of the headers overwritten at random (seeded, so a failure repeats): every file
  // is refused or read in blocks of at most 2048 bytes that end, and never gives more
  // line bytes than it has samples.
  const WaveBytes full =
      Riff({Chunk("LIST", WaveBytes(5, 0)), Chunk("fmt ", FmtBody(1, 2, 44100, 4, 16)),
            Chunk("data", WaveBytes(3000, 7))});
  std::uint32_t x = 12345;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  for (int round = 0; round < 400; ++round) {
    WaveBytes damaged = full;
    for (int k = 0, n = 1 + int(next() >> 30); k < n; ++k)
      damaged[(next() >> 8) % 80] = std::uint8_t(next() >> 24);
    if (wave_.Open(Put(damaged)) == 1) {
      std::size_t total = 0;
      std::vector<unsigned> sizes = Blocks();
      ASSERT_EQ(sizes.back(), 0u) << round;
      for (unsigned n : sizes) {
        ASSERT_LE(n, 2048u) << round;
        total += n;
      }
      ASSERT_LE(total, damaged.size()) << round;
    }
    wave_.Close();
  }
}

// ---- WRITEWAVE ----

TEST_F(WaveTest, RecordingOf16000BytesGivesTheSpecifiedFile) {
  const std::string path = dir_.file("msg.wav");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(WriteWavePlaceholder(fd), 0);
  std::vector<std::uint8_t> line(2000, 0xAA);
  std::uint32_t total = 0;
  for (int i = 0; i < 8; ++i) total = WriteWaveData(fd, line.data(), unsigned(line.size()), total);
  EXPECT_EQ(total, 16000u);
  ASSERT_EQ(WriteWaveHeader(fd, total), 0);
  ::close(fd);

  const std::string file = test::ReadFile(path);
  ASSERT_EQ(file.size(), 16044u);
  auto le32 = [&](std::size_t o) {
    std::uint32_t v = 0;
    std::memcpy(&v, file.data() + o, 4);
    return v;
  };
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(4), 16036u);
  EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(16), 16u);
  EXPECT_EQ(le32(20), 0x00010001u);  // PCM, one channel
  EXPECT_EQ(le32(24), 8000u);
  EXPECT_EQ(le32(28), 8000u);
  EXPECT_EQ(le32(32), 0x00080001u);  // block align 1, 8 bits
  EXPECT_EQ(file.substr(36, 4), "data");
  EXPECT_EQ(le32(40), 16000u);
  EXPECT_EQ(std::uint8_t(file[44]), 0x80);  // line silence is recorded as 128
  EXPECT_EQ(std::uint8_t(file.back()), 0x80);

  // The message file is itself an announcement the reader accepts, and silence stays
  // silence through the round trip.
  ASSERT_EQ(wave_.Open(path), 1);
  std::vector<std::uint8_t> again;
  Blocks(&again);
  EXPECT_EQ(again.size(), 16000u);
  EXPECT_EQ(again.front(), 0x42);
}

TEST_F(WaveTest, DataCountGoesOnFromWhatTheFileHolds) {
  const std::string path = dir_.file("m.wav");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_EQ(WriteWavePlaceholder(fd), 0);
  const std::uint8_t b[3] = {1, 2, 3};
  EXPECT_EQ(WriteWaveData(fd, b, 3, 0), 3u);
  EXPECT_EQ(WriteWaveData(fd, b, 3, 3), 6u);
  ::close(fd);
  EXPECT_EQ(test::ReadFile(path).size(), 44u + 6u);
}

}  // namespace
}  // namespace kalvo
