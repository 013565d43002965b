// Speech between RIFF WAVE files and the ISDN B channel.
//
// The line coding is 8000 samples per second, one A-law byte per sample (ITU-T G.711
// segments, but with the sign bit set for negative values), each byte sent with its bit
// order reversed. Reading (READWAVE) hands out an announcement file in blocks already in
// that coding, whatever PCM format the file has; writing (WRITEWAVE) turns received line
// bytes into an 8-bit, 8000 Hz, mono PCM file.
//
// Errors go to the error log with the "READWAVE: " / "WRITEWAVE: " texts; results are values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kalvo {

// The first 16 bytes of a fmt chunk (RIFF WAVE, little-endian on disk).
struct WaveFormat {
  std::uint16_t FormatTag = 0;
  std::uint16_t Channels = 0;
  std::uint32_t SamplesPerSec = 0;
  std::uint32_t AvgBytesPerSec = 0;
  std::uint16_t BlockAlign = 0;     // bytes per frame
  std::uint16_t BitsPerSample = 0;  // not used: the sample width is BlockAlign / Channels
};

// ---- READWAVE: one file open for reading at a time per reader ----

class WaveReader {
 public:
  WaveReader() = default;
  ~WaveReader() { Close(); }
  WaveReader(const WaveReader&) = delete;
  WaveReader& operator=(const WaveReader&) = delete;

  // 1 when `path` is a PCM WAVE file with a non-empty data chunk and is now open at the
  // first byte of that data; 0 otherwise (the reason is in the error log and nothing stays
  // open). An earlier file still open is closed first.
  [[nodiscard]] int Open(const std::string& path);

  // Places up to `want` line bytes of the open file into `out` and returns their number.
  // 0 at the end of the data chunk, with no file open, or on failure. `out` needs `want`
  // bytes; the caller always asks for a whole block (2048).
  [[nodiscard]] unsigned ReadBlock(std::uint8_t* out, unsigned want);

  void Close();

  // The format and data size of the file opened last (zero when none).
  const WaveFormat& Format() const { return format_; }
  std::uint32_t DataSize() const { return dataSize_; }

 private:
  int Refuse(const char* text);

  std::FILE* file_ = nullptr;
  WaveFormat format_;
  std::uint32_t dataSize_ = 0;
  // Bytes of the data chunk not read yet, bounded by what the file really holds, so that a
  // lying chunk size can neither make us read the chunks behind the data nor allocate more
  // than the file contains.
  std::uint64_t dataLeft_ = 0;
};

// ---- Conversions (pure) ----

// A-law code of a value in the 13-bit range of G.711 (magnitudes above 4095 are clipped),
// sign bit set for negative values, even bits inverted (XOR 0x55).
std::uint8_t EncodeALaw(int value);
// Unsigned 8-bit PCM sample (128 = silence) of an A-law code of EncodeALaw's convention.
std::uint8_t DecodeALaw(std::uint8_t code);
// Bit i of the result is bit 7 - i of b.
std::uint8_t ReverseBits(std::uint8_t b);

// Converts `count` bytes of samples (1 byte unsigned or 2 bytes signed little-endian each)
// into line bytes in `out`, one byte per kept sample. rate 8000 keeps every sample; rate
// 11025 drops the samples where a phase counter running 0..10 has (k & 3) == 2 and every
// 580th sample, which keeps about 8004 of 11025 per second, and returns the kept count
// minus one (the last kept sample belongs to the next block). `out` needs one byte per
// input sample and may be `buffer` itself: output never overtakes input.
unsigned ConvertToLine(const std::uint8_t* buffer, unsigned count, unsigned rate,
                       unsigned bytesPerSample, std::uint8_t* out);

// ---- WRITEWAVE: message files, on a POSIX file descriptor opened for writing ----

// Size of the header of a message file: RIFF, fmt (16) and data chunk headers.
inline constexpr unsigned kWaveHeaderSize = 12 + 8 + 16 + 8;

// Writes 44 zero bytes where the header will go. 0 on success, -1 when the write failed.
int WriteWavePlaceholder(int fd);
// Appends the PCM samples of `length` line bytes to a file that holds `writtenBefore` data
// bytes; returns the data bytes the file holds now, or 0 when the block could not be
// converted.
std::uint32_t WriteWaveData(int fd, const std::uint8_t* lineBytes, unsigned length,
                            std::uint32_t writtenBefore);
// Writes the final 44-byte header at offset 0. 0 on success, -1 on failure.
int WriteWaveHeader(int fd, std::uint32_t dataSize);
// The 44-byte header of an 8-bit, 8000 Hz mono PCM file with `dataSize` data bytes.
void BuildWaveHeader(std::uint8_t (&header)[kWaveHeaderSize], std::uint32_t dataSize);

}  // namespace kalvo
