// Texts inside the program are 8-bit Windows-1252 bytes held in std::string or in
// fixed-size, NUL-terminated buffers. These helpers cut to the buffer, never overrun it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace kalvo {

// Copies `src` into `dst` of `size` bytes (size >= 1), cut to size-1 characters, NUL-terminated.
void CopyText(char* dst, std::size_t size, std::string_view src);

template <std::size_t N>
inline void CopyText(char (&dst)[N], std::string_view src) {
  CopyText(dst, N, src);
}

// snprintf into a buffer of `size` bytes; the text is cut, never overruns. Returns the
// length written (not the length it would have had).
int FormatInto(char* dst, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int FormatIntoV(char* dst, std::size_t size, const char* format, va_list args);

// printf into a std::string of any length.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// Conversions at the Qt and terminal boundary. Windows-1252 bytes 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D have no character; they map to U+FFFD. Characters outside Windows-1252 become '?'.
std::string Cp1252ToUtf8(std::string_view text);
std::string Utf8ToCp1252(std::string_view text);

}  // namespace kalvo
