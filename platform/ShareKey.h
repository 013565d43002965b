// The network share's key: what the program keeps in place of the share password, and the
// proof a client gives with it (docs/dde-protocol.md, "The share password").
//
// The key is PBKDF2-HMAC-SHA-256 of the password. Server and client instances derive it
// on their own computers from the same password, so both must use the same salt and
// iteration count: the salt is a fixed label, the same for every share. The stored text
// names the method, the count and the salt, so a key copied from another computer, or one
// derived with other parameters by a later version, is still understood.
#pragma once

#include <string>
#include <string_view>

namespace kalvo {

inline constexpr std::string_view kShareKeyMethod = "pbkdf2-sha256";
inline constexpr unsigned kShareKeyIterations = 600000;
inline constexpr std::string_view kShareKeySalt = "ISDN Kalvo share ISDNKalvo$";
inline constexpr std::size_t kShareKeySize = 32;
// Random bytes of a challenge; sent as twice as many hexadecimal digits.
inline constexpr std::size_t kShareNonceSize = 32;

// The stored form of the key derived from `password`:
// "pbkdf2-sha256:ITERATIONS:SALT-HEX:KEY-HEX".
std::string DeriveShareKeyText(std::string_view password);

// The 32 key bytes of a stored text. false for a text that is not of the form above.
[[nodiscard]] bool ParseShareKeyText(std::string_view text, std::string* key);

// A fresh challenge: kShareNonceSize random bytes in hexadecimal. Empty when the kernel
// has no random bytes to give.
std::string MakeShareNonce();

// The proof for a challenge: HMAC-SHA-256 with the key over the nonce, a blank and the
// service and topic of the CONNECT that carries the proof, each as on the wire
// ("NONCE LEN:SERVICE LEN:TOPIC"), in hexadecimal (64 digits). The lengths keep the two
// names apart, so the proof binds exactly this service and topic to this challenge.
std::string ShareProof(std::string_view key, std::string_view nonce, std::string_view service,
                       std::string_view topic);

}  // namespace kalvo
