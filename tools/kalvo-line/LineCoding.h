// Speech on the B channel: 8000 bytes per second, one A-law byte per sample with its bit
// order reversed. The A-law here is the program's: ITU-T G.711 segments and the 0x55
// inversion, but with the sign bit set for negative values (the opposite polarity of
// G.711), so the exchange produces exactly the bytes the program itself would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kalvo::line {

std::uint8_t EncodeALaw(int value);       // signed 13-bit range; larger magnitudes clip
int DecodeALawLinear(std::uint8_t code);  // signed, -4032..4032
std::uint8_t ReverseBits(std::uint8_t b);

// Line bytes from a file: a RIFF WAVE file (PCM 8-bit unsigned or 16-bit signed, mono,
// 8000 Hz; or A-law, format 6, 8000 Hz mono, whose bytes are taken as the program's
// A-law), or any other file taken as raw line bytes, sent unchanged.
// Returns false with a reason in *error.
[[nodiscard]] bool LoadLineAudio(const std::string& path, std::vector<std::uint8_t>* line,
                                 std::string* error);

enum class RecordFormat { ALaw, Pcm16 };
// A RIFF WAVE file of received line bytes: ALaw writes format 6 with the bytes bit-reversed
// back (the program's A-law polarity); Pcm16 writes them decoded as 16-bit PCM. 8000 Hz, mono.
[[nodiscard]] bool WriteRecording(const std::string& path, const std::vector<std::uint8_t>& line,
                                  RecordFormat format, std::string* error);

}  // namespace kalvo::line
