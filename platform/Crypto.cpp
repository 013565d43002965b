/*
 * Thin wrappers that return libcrypto digests and derived keys, and kernel random bytes, as raw
 * bytes in std::string, plus hex conversion for storing them as text. Each digest function
 * preallocates kSha256Size bytes and lets OpenSSL write into them.
 */
#include "platform/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>

namespace kalvo {

namespace {

// A pointer cast for OpenSSL's unsigned char parameters; nothing is copied.
const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string Sha256(std::string_view data) {
  std::string digest(kSha256Size, '\0');
  SHA256(Bytes(data), data.size(), reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

std::string HmacSha256(std::string_view key, std::string_view message) {
  std::string digest(kSha256Size, '\0');
  unsigned int length = 0;
  // An empty key still needs a valid pointer.
  static const unsigned char kNone = 0;
  HMAC(EVP_sha256(), key.empty() ? &kNone : Bytes(key), static_cast<int>(key.size()),
       Bytes(message), message.size(), reinterpret_cast<unsigned char*>(digest.data()), &length);
  // Trims the digest to the byte count that HMAC reported writing.
  digest.resize(length);
  return digest;
}

std::string Pbkdf2HmacSha256(std::string_view password, std::string_view salt, unsigned iterations,
                             std::size_t length) {
  std::string out(length, '\0');
  // A count of 0 is raised to 1, as the declaration promises.
  if (iterations == 0) iterations = 1;
  // On failure an empty string is returned instead of the zero-filled buffer, so callers can tell.
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), Bytes(salt),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(length),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    return {};
  return out;
}

bool EqualConstantTime(std::string_view a, std::string_view b) {
  // The sizes are compared first, so only the lengths can affect timing.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool RandomBytes(void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  // getrandom may return fewer bytes than asked, so the loop continues from where it stopped. An
  // interruption by a signal is retried; any other error fails.
  while (size > 0) {
    ssize_t n = getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High nibble first: the byte 0xa5 becomes "a5".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

bool FromHex(std::string_view hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // For example, "4F" gives 4*16 + 15 = 79.
    out += static_cast<char>(hi * 16 + lo);
  }
  *bytes = std::move(out);
  return true;
}

}  // namespace kalvo
