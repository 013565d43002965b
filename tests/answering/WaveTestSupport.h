// Building WAV files byte by byte for the tests, including damaged ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kalvo::test {

using WaveBytes = std::vector<std::uint8_t>;

inline void AppendLe(WaveBytes& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

inline WaveBytes Chunk(const char* id, const WaveBytes& body, std::uint32_t sizeField,
                       bool pad = true) {
  WaveBytes b(id, id + 4);
  AppendLe(b, sizeField, 4);
  b.insert(b.end(), body.begin(), body.end());
  if (pad && (body.size() & 1)) b.push_back(0);
  return b;
}
inline WaveBytes Chunk(const char* id, const WaveBytes& body) {
  return Chunk(id, body, std::uint32_t(body.size()));
}

inline WaveBytes FmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                         std::uint16_t blockAlign, std::uint16_t bits) {
  WaveBytes b;
  AppendLe(b, tag, 2);
  AppendLe(b, channels, 2);
  AppendLe(b, rate, 4);
  AppendLe(b, rate * blockAlign, 4);
  AppendLe(b, blockAlign, 2);
  AppendLe(b, bits, 2);
  return b;
}

// RIFF "WAVE" around the given chunks; the RIFF size is the true one unless given.
inline WaveBytes Riff(const std::vector<WaveBytes>& chunks, long sizeField = -1) {
  WaveBytes body{'W', 'A', 'V', 'E'};
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Chunk("RIFF", body, sizeField < 0 ? std::uint32_t(body.size()) : std::uint32_t(sizeField));
}

// A PCM file of the given format with `data` as its samples.
inline WaveBytes PcmWave(std::uint32_t rate, int bits, int channels, const WaveBytes& data) {
  const std::uint16_t align = std::uint16_t(channels * bits / 8);
  return Riff({Chunk("fmt ", FmtBody(1, std::uint16_t(channels), rate, align, std::uint16_t(bits))),
               Chunk("data", data)});
}

inline WaveBytes Samples16(const std::vector<int>& values) {
  WaveBytes b;
  for (int v : values) AppendLe(b, std::uint32_t(std::uint16_t(std::int16_t(v))), 2);
  return b;
}

}  // namespace kalvo::test
