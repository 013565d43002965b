/*
 * Copies and printf-formats text into fixed buffers or std::string, and converts between
 * Windows-1252 bytes and UTF-8. The buffer helpers leave a NUL-terminated text whenever size is at
 * least one. Both conversions use one table for bytes 0x80..0x9F: reading it forwards for
 * Windows-1252 to UTF-8, and searching it for UTF-8 to Windows-1252.
 */
#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kalvo {

void CopyText(char* dst, std::size_t size, std::string_view src) {
  if (size == 0) return;
  // With size 4 and "hello", n is 3 and the buffer holds "hel".
  std::size_t n = src.size() < size - 1 ? src.size() : size - 1;
  if (n) std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

int FormatIntoV(char* dst, std::size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
  int n = std::vsnprintf(dst, size, format, args);
  if (n < 0) {
    dst[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the text would have had; a result of 11 into 8 bytes is reported
  // as 7, the bytes actually held.
  return static_cast<std::size_t>(n) < size ? n : static_cast<int>(size - 1);
}

int FormatInto(char* dst, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatIntoV(dst, size, format, args);
  va_end(args);
  return n;
}

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  // The first pass only measures and consumes its own copy, so `args` is still whole for the
  // second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // Empty output and a formatting error both give an empty string.
  if (n <= 0) return {};
  // One extra byte for the NUL that vsnprintf writes; the resize drops it again.
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatV(format, args);
  va_end(args);
  return s;
}

namespace {
// Windows-1252 code points for bytes 0x80..0x9F (0 where the code page has none).
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes at most are written: every code point that Cp1252ToUtf8 passes in is below 0x10000.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char b : text) {
    char32_t c = b;
    // Bytes below 0x80 and from 0xA0 up keep their value as code point: 0xE9 becomes U+00E9,
    // written as C3 A9.
    if (b >= 0x80 && b < 0xA0) c = kHigh[b - 0x80] ? kHigh[b - 0x80] : 0xFFFD;
    AppendUtf8(out, c);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t c;
    std::size_t len;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      len = 4;
    } else {
      out += '?';
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text gives one '?' and ends the conversion.
    if (i + len > text.size()) {
      out += '?';
      break;
    }
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (t & 0x3F);
    }
    // A bad continuation byte costs only the lead byte: the next byte is read again as a possible
    // lead.
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    i += len;
    // C3 A9 gives c = (0x03 << 6) | 0x29 = 0xE9, written as byte 0xE9. Code points 0x80..0x9F fall
    // through to the table search, because they are not Windows-1252 bytes of the same value.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k) {
      if (kHigh[k] == c && c != 0) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

}  // namespace kalvo
