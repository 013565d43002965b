/*
 * Builds JSON text by hand. JsonQuote copies a byte string into a quoted JSON string: it escapes
 * quotes, backslashes and control bytes, and checks every multibyte UTF-8 sequence through
 * Utf8Length. JsonObject appends key/value pairs to a text that starts as "{" and only gets its
 * closing brace in Text().
 */
#include "integrations/Json.h"

#include <cstdio>

namespace kalvo {

namespace {

// Length of the UTF-8 sequence at `text[i]`, or 0 when it is not a valid one (overlong
// forms, surrogates and values above U+10FFFF included).
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  std::size_t n = 0;
  unsigned min = 0;
  unsigned value = 0;
  if (b < 0x80) return 1;
  // The lead byte picks the length, the lowest allowed value and the payload bits. For C3 A9, n is
  // 2 and value is 0x03, then the loop makes (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so
  // 2 is returned. C0 80 gives 0, below 0x80, so it is rejected as overlong.
  if ((b & 0xE0) == 0xC0)
    n = 2, min = 0x80, value = b & 0x1F;
  else if ((b & 0xF0) == 0xE0)
    n = 3, min = 0x800, value = b & 0x0F;
  else if ((b & 0xF8) == 0xF0)
    n = 4, min = 0x10000, value = b & 0x07;
  else
    return 0;
  // A sequence cut off by the end of the text is treated as invalid instead of being read past the
  // end.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      const std::size_t n = Utf8Length(text, i);
      // An invalid byte is replaced and skipped on its own, so the scan resumes at the next byte
      // and a valid sequence after it is kept.
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
        continue;
      }
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    ++i;
  }
  return out + "\"";
}

void JsonObject::Key(std::string_view key) {
  // Anything past the opening brace means a pair is already there, so a comma goes first. Keys are
  // not checked for duplicates.
  if (text_.size() > 1) text_ += ',';
  text_ += JsonQuote(key);
  text_ += ':';
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view utf8) {
  Key(key);
  text_ += JsonQuote(utf8);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::int64_t number) {
  Key(key);
  text_ += std::to_string(number);
  return *this;
}

JsonObject& JsonObject::AddBool(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

}  // namespace kalvo
