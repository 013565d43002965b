/*
 * Turns a share password into a stored key text and back into key bytes, and builds the challenge
 * nonce and the proof a client sends with it. DeriveShareKeyText and ParseShareKeyText read and
 * write the same four colon-separated fields, and ShareProof takes the parsed key bytes, not the
 * stored text.
 */
#include "platform/ShareKey.h"

#include "platform/Crypto.h"

namespace kalvo {

std::string DeriveShareKeyText(std::string_view password) {
  const std::string key =
      Pbkdf2HmacSha256(password, kShareKeySalt, kShareKeyIterations, kShareKeySize);
  return std::string(kShareKeyMethod) + ':' + std::to_string(kShareKeyIterations) + ':' +
         ToHex(kShareKeySalt) + ':' + ToHex(key);
}

bool ParseShareKeyText(std::string_view text, std::string* key) {
  // Four fields separated by colons; only the key itself is used.
  std::string_view fields[4];
  // The first three fields each end at a colon; the fourth field takes the whole rest of the text.
  for (int i = 0; i < 4; ++i) {
    const auto colon = text.find(':');
    if (i < 3 && colon == std::string_view::npos) return false;
    fields[i] = i < 3 ? text.substr(0, colon) : text;
    if (i < 3) text.remove_prefix(colon + 1);
  }
  // The count must be digits only and the salt valid hex, but neither is compared with the
  // constants; only the method name and a 32-byte key are required.
  if (fields[0] != kShareKeyMethod || fields[1].empty() ||
      fields[1].find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  std::string salt, bytes;
  if (!FromHex(fields[2], &salt) || !FromHex(fields[3], &bytes) || bytes.size() != kShareKeySize)
    return false;
  *key = std::move(bytes);
  return true;
}

std::string MakeShareNonce() {
  unsigned char bytes[kShareNonceSize];
  if (!RandomBytes(bytes, sizeof bytes)) return {};
  return ToHex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string ShareProof(std::string_view key, std::string_view nonce, std::string_view service,
                       std::string_view topic) {
  // For nonce "ab", service "svc" and topic "t", the message is "ab 3:svc 1:t".
  std::string message(nonce);
  message += ' ';
  message += std::to_string(service.size());
  message += ':';
  message += service;
  message += ' ';
  message += std::to_string(topic.size());
  message += ':';
  message += topic;
  return ToHex(HmacSha256(key, message));
}

}  // namespace kalvo
