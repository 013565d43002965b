// The few cryptographic primitives the network share's password needs: SHA-256 (FIPS
// 180-4), HMAC-SHA-256 (RFC 2104), PBKDF2-HMAC-SHA-256 (RFC 8018), a comparison that
// takes the same time whatever the contents, and random bytes from the kernel. The
// primitives come from OpenSSL's libcrypto; this file only gives them a small, plain face.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvo {

inline constexpr std::size_t kSha256Size = 32;

// Digests as 32 raw bytes.
std::string Sha256(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view message);
// `length` bytes derived from `password` and `salt` with `iterations` rounds (at least 1).
std::string Pbkdf2HmacSha256(std::string_view password, std::string_view salt, unsigned iterations,
                             std::size_t length);

// true when a and b hold the same bytes. The time depends on the lengths only, so a peer
// guessing a proof learns nothing from how long the answer took.
bool EqualConstantTime(std::string_view a, std::string_view b);

// Fills `out` with `size` bytes from the kernel's random source (getrandom). false when
// the kernel cannot give them; nothing else may then be used in their place.
[[nodiscard]] bool RandomBytes(void* out, std::size_t size);

// Lower-case hexadecimal and back. FromHex: false on an odd length or a non-hex digit.
std::string ToHex(std::string_view bytes);
[[nodiscard]] bool FromHex(std::string_view hex, std::string* bytes);

}  // namespace kalvo
