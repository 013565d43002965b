/*
 * Converts between the ISDN line's byte form of audio and WAVE files. Line bytes are A-law codes
 * with their bit order reversed, so every path in or out passes through ReverseBits. LoadLineAudio
 * accepts raw line bytes as they are, or a WAVE file in A-law, 8-bit or 16-bit PCM at 8000 Hz
 * mono, and converts it to line bytes. WriteRecording does the reverse into A-law or 16-bit PCM,
 * writing through a temporary file.
 */
#include "tools/kalvo-line/LineCoding.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kalvo::line {
namespace {

unsigned Word(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}
std::uint32_t Dword(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutWord(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutDword(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutTag(std::vector<std::uint8_t>& b, const char* tag) {
  b.insert(b.end(), tag, tag + 4);
}

constexpr unsigned kFormatPcm = 1;
constexpr unsigned kFormatALaw = 6;  // RIFF WAVE WAVE_FORMAT_ALAW

}  // namespace

// Takes a linear sample on a 12-bit magnitude scale, clipped to 4095, and applies G.711's even-bit
// inversion (0x55) last. The segment is the highest set bit from bit 5 up. Example: 100 has bit 6
// highest, so segment 2, shift 2, mantissa (100 >> 2) & 15 = 9, giving 0x29 ^ 0x55 = 0x7C.
std::uint8_t EncodeALaw(int value) {
  unsigned sign = value < 0 ? 0x80 : 0;
  unsigned m = static_cast<unsigned>(value < 0 ? -value : value);
  if (m > 4095) m = 4095;
  unsigned segment = 0, shift = 1;
  // s is unsigned, so the loop ends when s drops from 1 to 0 and fails the test.
  for (unsigned s = 7; s >= 1; --s) {
    if (m & (0x20u << (s - 1))) {
      segment = s;
      shift = s;
      break;
    }
  }
  return static_cast<std::uint8_t>((sign | (segment << 4) | ((m >> shift) & 15)) ^ 0x55);
}

// Returns the middle of the code's interval on the same 12-bit scale. Example: 0x7C gives segment
// 2 and t = 18, so (18 + 33) << 1 = 102 for an encoded 100.
int DecodeALawLinear(std::uint8_t code) {
  unsigned x = code ^ 0x55;
  unsigned segment = (x >> 4) & 7;
  int t = static_cast<int>(x & 15) * 2;
  int magnitude = segment == 0 ? t + 1 : (t + 33) << (segment - 1);
  return (x & 0x80) ? -magnitude : magnitude;
}

// Mirrors the bit order, so 0x01 becomes 0x80. Applying it twice gives back the input.
std::uint8_t ReverseBits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<std::uint8_t>(0x80 >> i);
  return r;
}

bool LoadLineAudio(const std::string& path, std::vector<std::uint8_t>* line, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  line->clear();
  // Anything that is not RIFF/WAVE, including files under 12 bytes, is taken as line bytes without
  // any conversion.
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    *line = std::move(file);  // raw line bytes
    return true;
  }
  unsigned format = 0, channels = 0, rate = 0, bits = 0;
  bool haveFormat = false;
  std::size_t pos = 12;
  while (pos + 8 <= file.size()) {
    std::uint32_t size = Dword(&file[pos + 4]);
    std::size_t body = pos + 8;
    std::size_t available = file.size() - body;
    if (std::memcmp(&file[pos], "fmt ", 4) == 0) {
      // Reads the format tag, channel count, sample rate and bit depth from fixed offsets in the
      // fmt body.
      if (size < 16 || available < 16) break;
      format = Word(&file[body]);
      channels = Word(&file[body + 2]);
      rate = Dword(&file[body + 4]);
      bits = Word(&file[body + 14]);
      haveFormat = true;
    } else if (std::memcmp(&file[pos], "data", 4) == 0) {
      if (!haveFormat) {
        *error = path + ": data chunk before the fmt chunk";
        return false;
      }
      if (channels != 1 || rate != 8000) {
        *error = path + ": must be 8000 Hz mono";
        return false;
      }
      // A data chunk that claims more than the file holds is cut to what is present. The first
      // data chunk ends the walk.
      std::size_t n = std::min<std::size_t>(size, available);
      const std::uint8_t* d = &file[body];
      if (format == kFormatALaw && bits == 8) {
        for (std::size_t i = 0; i < n; ++i) line->push_back(ReverseBits(d[i]));
      } else if (format == kFormatPcm && bits == 8) {
        for (std::size_t i = 0; i < n; ++i)
          line->push_back(ReverseBits(EncodeALaw(32 * (static_cast<int>(d[i]) - 127) + 15)));
      } else if (format == kFormatPcm && bits == 16) {
        // A trailing odd byte is dropped. Dividing by 8 brings 16-bit samples to the 12-bit scale.
        for (std::size_t i = 0; i + 1 < n; i += 2) {
          int s = static_cast<std::int16_t>(Word(d + i));
          line->push_back(ReverseBits(EncodeALaw(s / 8)));
        }
      } else {
        *error = path + ": must be 8- or 16-bit PCM or 8-bit A-law";
        return false;
      }
      return true;
    }
    // RIFF chunks are padded to an even length.
    pos = body + size + (size & 1);
  }
  *error = path + ": no usable fmt and data chunks";
  return false;
}

bool WriteRecording(const std::string& path, const std::vector<std::uint8_t>& line,
                    RecordFormat format, std::string* error) {
  std::vector<std::uint8_t> data;
  unsigned tag = kFormatALaw, bits = 8;
  if (format == RecordFormat::ALaw) {
    for (std::uint8_t b : line) data.push_back(ReverseBits(b));
  } else {
    tag = kFormatPcm;
    bits = 16;
    for (std::uint8_t b : line) {
      int s = DecodeALawLinear(ReverseBits(b)) * 8;
      PutWord(data, static_cast<unsigned>(static_cast<std::uint16_t>(s)));
    }
  }
  unsigned blockAlign = bits / 8;
  std::vector<std::uint8_t> f;
  PutTag(f, "RIFF");
  // 36 is the bytes after this field up to the samples: "WAVE" (4) plus the fmt chunk (24) plus
  // the data header (8).
  PutDword(f, static_cast<std::uint32_t>(36 + data.size()));
  PutTag(f, "WAVE");
  PutTag(f, "fmt ");
  PutDword(f, 16);
  PutWord(f, tag);
  PutWord(f, 1);
  PutDword(f, 8000);
  PutDword(f, 8000 * blockAlign);
  PutWord(f, blockAlign);
  PutWord(f, bits);
  PutTag(f, "data");
  PutDword(f, static_cast<std::uint32_t>(data.size()));
  f.insert(f.end(), data.begin(), data.end());
  // The path never holds a partial file. On any failure the temporary file is removed and the
  // target is left untouched.
  std::string tmp = path + ".tmp";
  FILE* out = std::fopen(tmp.c_str(), "wb");
  if (!out) {
    *error = "cannot write " + tmp;
    return false;
  }
  bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
  // Write errors held in stdio's buffer only surface at fclose.
  ok = std::fclose(out) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace kalvo::line
