// Audio for the answering machine's end-to-end tests: WAV files made for a test and the
// line coding worked out independently of the program (ITU-T G.711 A-law segments with the
// sign bit set for negative values, bits reversed on the line), and the message files the
// program leaves behind.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace kalvo::test::line {

using Bytes = std::vector<std::uint8_t>;

// 8-bit unsigned samples in which no stretch repeats: a square tone with a little
// pseudo-random noise, so a piece of a recording has exactly one place in it.
inline Bytes Speech(std::size_t n, unsigned seed) {
  Bytes b(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    const int tone = (i * (seed + 3)) % 40 < 20 ? 60 : -60;
    b[i] = std::uint8_t(128 + tone + int(x >> 27) - 16);
  }
  return b;
}

inline void PutLe(std::string& s, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(char(v >> (8 * i)));
}

// A RIFF WAVE file, PCM 8-bit mono 8000 Hz, holding `samples`.
inline void WriteWave(const std::string& path, const Bytes& samples) {
  std::string f = "RIFF";
  PutLe(f, 36 + std::uint32_t(samples.size()), 4);
  f += "WAVEfmt ";
  PutLe(f, 16, 4);
  PutLe(f, 1, 2);     // PCM
  PutLe(f, 1, 2);     // mono
  PutLe(f, 8000, 4);  // samples per second
  PutLe(f, 8000, 4);  // bytes per second
  PutLe(f, 1, 2);     // block align
  PutLe(f, 8, 2);     // bits
  f += "data";
  PutLe(f, std::uint32_t(samples.size()), 4);
  f.append(samples.begin(), samples.end());
  std::ofstream(path, std::ios::binary) << f;
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A-law code of a 13-bit value: the segment is the position of the highest bit from 32
// up, the sign bit is set for negative values, the even bits are inverted.
inline std::uint8_t ALaw(int v) {
  const int sign = v < 0 ? 0x80 : 0;
  int m = v < 0 ? -v : v;
  if (m > 4095) m = 4095;
  int segment = 0;
  while (segment < 7 && m >= (32 << segment)) ++segment;
  const int mantissa = (m >> (segment == 0 ? 1 : segment)) & 15;
  return std::uint8_t((sign | segment << 4 | mantissa) ^ 0x55);
}

inline std::uint8_t Reverse(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r = std::uint8_t(r | 1 << (7 - i));
  return r;
}

// 8-bit unsigned PCM of an A-law code: the middle of its interval, top 8 of the 13 bits.
inline std::uint8_t PcmOf(std::uint8_t code) {
  const int x = code ^ 0x55;
  const int segment = (x >> 4) & 7, t = (x & 15) * 2;
  const int magnitude = segment == 0 ? t + 1 : (t + 33) << (segment - 1);
  const int value = (x & 0x80) ? -magnitude : magnitude;
  return std::uint8_t(((value >> 5) & 0xFF) ^ 0x80);
}

// The line bytes of an 8-bit 8000 Hz file: one per sample.
inline Bytes Line(const Bytes& samples) {
  Bytes out;
  for (std::uint8_t u : samples) out.push_back(Reverse(ALaw(32 * (int(u) - 127) + 15)));
  return out;
}

// The samples a message file holds of the line bytes a caller sent.
inline Bytes Recorded(const Bytes& line) {
  Bytes out;
  for (std::uint8_t b : line) out.push_back(PcmOf(Reverse(b)));
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline bool StartsWith(const Bytes& all, const Bytes& prefix) {
  return prefix.size() <= all.size() && std::equal(prefix.begin(), prefix.end(), all.begin());
}

// Where `part` lies inside `all`, or -1.
inline long Find(const Bytes& all, const Bytes& part) {
  if (part.empty()) return -1;
  auto it = std::search(all.begin(), all.end(), part.begin(), part.end());
  return it == all.end() ? -1 : long(it - all.begin());
}

inline std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// Message files ddmmyyhhmmss.wav in a directory, sorted.
inline std::vector<std::string> MessageFiles(const std::string& dir) {
  std::vector<std::string> found;
  static const std::regex kName("[0-9]{12}\\.wav");
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::regex_match(e->d_name, kName)) found.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace kalvo::test::line
