/*
 * Turns the raw bytes of the names file into Windows-1252 text. IsUtf8Text uses SequenceLength to
 * decide for the whole data at once. Only when it says UTF-8 does NamesFileText drop a leading
 * byte order mark and convert line by line through Utf8ToCp1252, noting the lines that lost
 * characters. ReadNamesFileText reads a file whole and sends it through the same path.
 */
#include "names/NamesText.h"

#include <algorithm>
#include <memory>

#include "base/LineReader.h"
#include "platform/Text.h"

namespace kalvo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Length of the valid UTF-8 sequence at data[i], or 0.
std::size_t SequenceLength(std::string_view data, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(data[k]); };
  unsigned char b = at(i);
  std::size_t len;
  char32_t min;
  char32_t c;
  if (b < 0x80) return 1;
  // The lead byte gives the length, the smallest code point that length may encode, and the
  // payload bits it carries. A continuation byte (10xxxxxx) or 0xF8..0xFF as a lead gives 0.
  if ((b & 0xE0) == 0xC0) {
    len = 2, min = 0x80, c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, min = 0x800, c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, c = b & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of data counts as invalid.
  if (i + len > data.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (at(i + k) & 0x3F);
  }
  // For example, C3 A4 gives c = (0x03 << 6) | 0x24 = 0xE4, which is at least 0x80, so the result
  // is 2. The overlong C0 80 gives c = 0, below 0x80, so the result is 0.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

bool IsUtf8Text(std::string_view data) {
  bool beyondAscii = false;
  for (std::size_t i = 0; i < data.size();) {
    std::size_t len = SequenceLength(data, i);
    if (len == 0) return false;
    beyondAscii = beyondAscii || len > 1;
    i += len;
  }
  // Pure ASCII and empty data give false, so such a file passes NamesFileText unchanged.
  return beyondAscii;
}

std::string NamesFileText(std::string_view data, std::vector<unsigned>* lossyLines) {
  if (!IsUtf8Text(data)) return std::string(data);
  if (data.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    data.remove_prefix(kByteOrderMark.size());
  std::string text;
  text.reserve(data.size());
  unsigned number = 0;
  std::size_t start = 0;
  // Lines are cut after each '\n' and keep it, so the converted text keeps its line ends. A last
  // line without '\n' is still converted and counted.
  while (start < data.size()) {
    std::size_t lf = data.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? data.size() : lf + 1;
    std::string_view line = data.substr(start, end - start);
    std::string converted = Utf8ToCp1252(line);
    ++number;
    // Every "?" that the line did not have stands for a character Windows-1252 lacks.
    if (lossyLines && std::count(converted.begin(), converted.end(), '?') >
                          std::count(line.begin(), line.end(), '?')) {
      lossyLines->push_back(number);
    }
    text += converted;
    start = end;
  }
  return text;
}

bool ReadNamesFileText(const std::string& path, std::string* text) {
  // Cleared first, so *text is empty when the file cannot be opened.
  text->clear();
  // The line reader's opening: a FIFO or a directory in the file's place is refused, not
  // waited on.
  std::unique_ptr<LineReader> reader = LineReader::Open(path, true);
  if (!reader) return false;
  std::string data;
  std::string_view piece;
  while (reader->ReadLine(&piece)) data.append(piece);
  *text = NamesFileText(data, nullptr);
  return true;
}

}  // namespace kalvo
