#include "answering/Wave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/ErrorLog.h"

namespace kalvo {
namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) {
  return std::uint16_t(p[0] | p[1] << 8);
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}
void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}

// A RIFF file read by offsets; every read is checked against the file's real size.
class RiffFile {
 public:
  explicit RiffFile(std::FILE* f) : f_(f) {
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0) size_ = std::uint64_t(st.st_size);
  }
  std::uint64_t size() const { return size_; }
  bool Read(std::uint64_t offset, void* dst, std::size_t n) const {
    if (offset > size_ || n > size_ - offset) return false;
    if (fseeko(f_, off_t(offset), SEEK_SET) != 0) return false;
    return std::fread(dst, 1, n, f_) == n;
  }

  struct Chunk {
    bool found = false;
    std::uint64_t offset = 0;  // of the chunk header
    std::uint32_t size = 0;    // as the header says
    std::uint64_t body() const { return offset + 8; }
    // Where the next chunk starts: chunks are padded to an even length.
    std::uint64_t next() const { return body() + size + (size & 1u); }
  };

  // The first chunk named `id` whose header lies within [from, end).
  Chunk Find(const char* id, std::uint64_t from, std::uint64_t end) const {
    std::uint8_t h[8];
    Chunk c;
    for (std::uint64_t pos = from; pos + 8 <= end && Read(pos, h, 8);) {
      c.offset = pos;
      c.size = Le32(h + 4);
      if (std::memcmp(h, id, 4) == 0) {
        c.found = true;
        return c;
      }
      pos = c.next();
    }
    return Chunk{};
  }

  // The first top-level RIFF chunk of form type `form`; its body starts with the form.
  Chunk FindRiff(const char* form) const {
    std::uint8_t type[4];
    for (std::uint64_t pos = 0;;) {
      Chunk c = Find("RIFF", pos, size_);
      if (!c.found) return c;
      if (c.size >= 4 && Read(c.body(), type, 4) && std::memcmp(type, form, 4) == 0) return c;
      pos = c.next();
    }
  }

 private:
  std::FILE* f_;
  std::uint64_t size_ = 0;
};

// Line byte of every 8-bit sample and of every 13-bit value a 16-bit sample gives.
struct LineTables {
  std::array<std::uint8_t, 256> from8{};
  std::array<std::uint8_t, 8192> from13{};  // index: s / 8 + 4096
  LineTables() {
    for (int u = 0; u < 256; ++u) from8[u] = ReverseBits(EncodeALaw(32 * (u - 127) + 15));
    for (int v = -4096; v < 4096; ++v) from13[v + 4096] = ReverseBits(EncodeALaw(v));
  }
};
const LineTables& Tables() {
  static const LineTables tables;
  return tables;
}

// Line byte to 8-bit PCM, the inverse path of the recording.
struct PcmTable {
  std::array<std::uint8_t, 256> fromLine{};
  PcmTable() {
    for (int b = 0; b < 256; ++b) fromLine[b] = DecodeALaw(ReverseBits(std::uint8_t(b)));
  }
};
const PcmTable& Pcm() {
  static const PcmTable table;
  return table;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t n, std::size_t* written) {
  *written = 0;
  while (*written < n) {
    ssize_t w = ::write(fd, data + *written, n - *written);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    *written += std::size_t(w);
  }
  return true;
}

}  // namespace

int WaveReader::Refuse(const char* text) {
  WriteErrorLog("%s", text);
  Close();
  return 0;
}

int WaveReader::Open(const std::string& path) {
  Close();
  // Non-blocking open, so that a FIFO named as a sound cannot hold the program; only a
  // regular file is read, anything else is refused as a file that is no wave file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    WriteErrorLog("READWAVE: can't open file %s", path.c_str());
    return 0;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refuse("not a wave file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    WriteErrorLog("READWAVE: can't open file %s", path.c_str());
    return 0;
  }
  file_ = f;
  RiffFile riff(f);

  RiffFile::Chunk wave = riff.FindRiff("WAVE");
  if (!wave.found) return Refuse("not a wave file");
  // Subchunks are looked for inside the RIFF chunk, as far as the file really reaches.
  const std::uint64_t waveEnd = std::min<std::uint64_t>(wave.next(), riff.size());

  RiffFile::Chunk fmt = riff.Find("fmt ", wave.body() + 4, waveEnd);
  if (!fmt.found) return Refuse("wave file corrupt");
  if (riff.size() < fmt.body() || riff.size() - fmt.body() < fmt.size)
    return Refuse("wrong wave format");
  std::uint8_t raw[16] = {};
  if (!riff.Read(fmt.body(), raw, std::min<std::uint32_t>(fmt.size, sizeof raw)))
    return Refuse("wrong wave format");
  format_.FormatTag = Le16(raw);
  format_.Channels = Le16(raw + 2);
  format_.SamplesPerSec = Le32(raw + 4);
  format_.AvgBytesPerSec = Le32(raw + 8);
  format_.BlockAlign = Le16(raw + 12);
  format_.BitsPerSample = Le16(raw + 14);
  if (format_.FormatTag != 1) return Refuse("not a PCM file");
  // Frames and samples are counted by these two: a file without them has no samples.
  if (format_.Channels == 0 || format_.BlockAlign == 0) return Refuse("wrong wave format");

  RiffFile::Chunk data = riff.Find("data", fmt.next(), waveEnd);
  if (!data.found) return Refuse("no WAVE data");
  dataSize_ = data.size;
  if (dataSize_ == 0) return Refuse("no data in chunk");
  dataLeft_ = std::min<std::uint64_t>(data.size, riff.size() - data.body());
  if (fseeko(f, off_t(data.body()), SEEK_SET) != 0) return Refuse("no WAVE data");
  return 1;
}

void WaveReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  format_ = WaveFormat{};
  dataSize_ = 0;
  dataLeft_ = 0;
}

unsigned WaveReader::ReadBlock(std::uint8_t* out, unsigned want) {
  if (!file_ || dataSize_ == 0) return 0;
  const unsigned channels = format_.Channels;
  const unsigned blockAlign = format_.BlockAlign;
  if (channels == 0 || blockAlign == 0) return 0;

  const std::uint32_t rate = format_.SamplesPerSec;
  const unsigned rateClass = rate < 9512    ? 8000
                             : rate < 16537 ? 11025
                             : rate < 33075 ? 22050
                                            : 44100;

  // 64-bit so that wide frames cannot wrap the count around.
  std::uint64_t bytes = rateClass == 8000
                            ? std::uint64_t(want) * blockAlign
                            : std::uint64_t(rateClass / 11025) * want * 11025 * blockAlign / 8000;
  bytes = bytes / blockAlign * blockAlign;
  if (bytes > dataLeft_) bytes = dataLeft_;
  if (bytes == 0) return 0;

  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bytes]);
  if (!buffer) {
    WriteErrorLog("READWAVE: memory allocation error");
    return 0;
  }
  std::uint8_t* buf = buffer.get();
  const std::size_t got = std::fread(buf, 1, bytes, file_);
  dataLeft_ = got < bytes ? 0 : dataLeft_ - got;  // a short read is the end of the file
  if (got == 0) return 0;

  const bool eightBit = blockAlign / channels == 1;
  const unsigned width = eightBit ? 1 : 2;
  const unsigned step = rateClass == 8000 ? 1 : rateClass / 11025;
  const std::size_t frames = got / (std::size_t(step) * channels * width);

  std::size_t count = got;
  if (!((rateClass == 8000 || rateClass == 11025) && channels == 1 && eightBit)) {
    // Decimate by taking every step-th frame and mix the channels down, in place: frame
    // f is written at or before where frame f was read from.
    const std::size_t stride = std::size_t(step) * channels;
    for (std::size_t f = 0; f < frames; ++f) {
      const std::size_t first = f * stride;
      if (eightBit) {
        int sum = 0;
        for (unsigned c = 0; c < channels; ++c) sum += int(buf[first + c]) - 128;
        buf[f] = std::uint8_t(sum / int(channels) + 128);
      } else {
        std::int32_t sum = 0;
        for (unsigned c = 0; c < channels; ++c) sum += std::int16_t(Le16(buf + 2 * (first + c)));
        PutLe16(buf + 2 * f, std::uint16_t(std::int16_t(sum / std::int32_t(channels))));
      }
    }
    count = frames * width;
  }

  const unsigned n =
      ConvertToLine(buf, unsigned(count), rateClass == 8000 ? 8000 : 11025, width, buf);
  if (n > want) {
    WriteErrorLog("READWAVE: Buffersize %u invalid", n);
    return 0;
  }
  std::memcpy(out, buf, n);
  return n;
}

unsigned ConvertToLine(const std::uint8_t* buffer, unsigned count, unsigned rate,
                       unsigned bytesPerSample, std::uint8_t* out) {
  const LineTables& t = Tables();
  const unsigned samples = bytesPerSample == 1 ? count : count / 2;
  auto lineByte = [&](unsigned i) -> std::uint8_t {
    if (bytesPerSample == 1) return t.from8[buffer[i]];
    const int s = std::int16_t(Le16(buffer + 2 * i));
    return t.from13[s / 8 + 4096];
  };
  if (rate == 8000) {
    for (unsigned i = 0; i < samples; ++i) out[i] = lineByte(i);
    return samples;
  }
  // 11025 Hz to about 8000 Hz: 8 of every 11 samples, less one in 580.
  unsigned kept = 0;
  unsigned k = 0;
  for (unsigned i = 0; i < samples; ++i) {
    if ((k & 3) != 2 && i % 580 != 579) out[kept++] = lineByte(i);
    if (++k == 11) k = 0;
  }
  return kept == 0 ? 0 : kept - 1;
}

std::uint8_t EncodeALaw(int value) {
  const std::uint8_t sign = value < 0 ? 0x80 : 0;
  int m = value < 0 ? -value : value;
  if (m > 4095) m = 4095;  // outside the 12-bit magnitude range of the segments
  int segment = 0;
  for (int s = 7; s >= 1; --s) {
    if (m & (0x800 >> (7 - s))) {
      segment = s;
      break;
    }
  }
  const int shift = segment == 0 ? 1 : segment;
  const int code = sign | (segment << 4) | ((m >> shift) & 15);
  return std::uint8_t(code ^ 0x55);
}

std::uint8_t DecodeALaw(std::uint8_t code) {
  const int x = code ^ 0x55;
  const int segment = (x >> 4) & 7;
  const int t = (x & 15) * 2;
  const int magnitude = segment == 0 ? t + 1 : (t + 33) << (segment - 1);
  const int value = (x & 0x80) ? -magnitude : magnitude;
  return std::uint8_t(((value >> 5) & 0xFF) ^ 0x80);
}

std::uint8_t ReverseBits(std::uint8_t b) {
  b = std::uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = std::uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = std::uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

int WriteWavePlaceholder(int fd) {
  const std::uint8_t zeros[kWaveHeaderSize] = {};
  std::size_t written = 0;
  return WriteAll(fd, zeros, sizeof zeros, &written) ? 0 : -1;
}

std::uint32_t WriteWaveData(int fd, const std::uint8_t* lineBytes, unsigned length,
                            std::uint32_t writtenBefore) {
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[length ? length : 1]);
  if (!buffer) {
    WriteErrorLog("WRITEWAVE: WAVE memory allocation error");
    return 0;
  }
  const PcmTable& pcm = Pcm();
  for (unsigned i = 0; i < length; ++i) buffer[i] = pcm.fromLine[lineBytes[i]];
  std::size_t written = 0;
  WriteAll(fd, buffer.get(), length, &written);
  return writtenBefore + std::uint32_t(written);
}

void BuildWaveHeader(std::uint8_t (&h)[kWaveHeaderSize], std::uint32_t dataSize) {
  std::memcpy(h, "RIFF", 4);
  PutLe32(h + 4, dataSize + 36);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);     // PCM
  PutLe16(h + 22, 1);     // mono
  PutLe32(h + 24, 8000);  // samples per second
  PutLe32(h + 28, 8000);  // bytes per second
  PutLe16(h + 32, 1);     // block align
  PutLe16(h + 34, 8);     // bits per sample
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, dataSize);
}

int WriteWaveHeader(int fd, std::uint32_t dataSize) {
  std::uint8_t header[kWaveHeaderSize];
  BuildWaveHeader(header, dataSize);
  if (::lseek(fd, 0, SEEK_SET) != 0) return -1;
  std::size_t written = 0;
  return WriteAll(fd, header, sizeof header, &written) ? 0 : -1;
}

}  // namespace kalvo
