// The share key's cryptography against the published vectors, and the key's stored form.
#include "platform/Crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ShareKey.h"

namespace kalvo {
namespace {

// Tests compare digests as lowercase hex text, which makes mismatches readable.
std::string Hex(std::string_view bytes) {
  return ToHex(bytes);
}

TEST(Crypto, Sha256Vectors) {
  // FIPS 180-4 examples (NIST CSRC "SHA256.pdf") and the empty message.
  struct {
    std::string message;
    const char* digest;
  } const cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(Sha256(c.message)), c.digest) << c.message;
}

TEST(Crypto, HmacSha256Vectors) {
  // RFC 4231, test cases 1, 2 and 6 (a key longer than the block is hashed first).
  struct {
    std::string key, message;
    const char* mac;
  } const cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(HmacSha256(c.key, c.message)), c.mac) << c.message;
}

TEST(Crypto, Pbkdf2HmacSha256Vectors) {
  // RFC 7914 section 11 (PBKDF2-HMAC-SHA256, 64 bytes).
  struct {
    const char* password;
    const char* salt;
    unsigned iterations;
    const char* key;
  } const cases[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
  };
  // Asking for 64 bytes, twice the SHA-256 output, checks that more than one output block is
  // produced and joined.
  for (const auto& c : cases)
    EXPECT_EQ(Hex(Pbkdf2HmacSha256(c.password, c.salt, c.iterations, 64)), c.key) << c.password;
}

TEST(Crypto, EqualConstantTimeAndHex) {
  EXPECT_TRUE(EqualConstantTime("abc", "abc"));
  EXPECT_FALSE(EqualConstantTime("abc", "abd"));
  // Inputs of different lengths compare unequal rather than being compared up to the shorter one.
  EXPECT_FALSE(EqualConstantTime("abc", "ab"));
  EXPECT_TRUE(EqualConstantTime("", ""));
  std::string bytes;
  // FromHex accepts upper and lower case, and ToHex writes lower case only.
  EXPECT_TRUE(FromHex("00ffA0", &bytes));
  EXPECT_EQ(bytes, std::string("\x00\xff\xa0", 3));
  EXPECT_EQ(ToHex(bytes), "00ffa0");
  // Odd lengths ("0", "abc") and non-hex characters are refused.
  for (const char* bad : {"0", "0g", "zz", "abc"}) EXPECT_FALSE(FromHex(bad, &bytes)) << bad;
}

TEST(Crypto, RandomBytesDiffer) {
  unsigned char a[16] = {}, b[16] = {};
  ASSERT_TRUE(RandomBytes(a, sizeof a));
  ASSERT_TRUE(RandomBytes(b, sizeof b));
  // Two 16-byte draws are compared; an equal pair by chance has probability 2^-128.
  EXPECT_NE(std::string_view(reinterpret_cast<char*>(a), 16),
            std::string_view(reinterpret_cast<char*>(b), 16));
  // The nonce is hex text, so its length is twice kShareNonceSize.
  EXPECT_EQ(MakeShareNonce().size(), 2 * kShareNonceSize);
  EXPECT_NE(MakeShareNonce(), MakeShareNonce());
}

TEST(ShareKey, DerivedTextIsThePasswordsPbkdf2AndParsesBack) {
  const std::string text = DeriveShareKeyText("s3cret");
  // The stored form is method, iteration count, hex salt and the hex of the 32-byte derived key,
  // joined by colons. The password itself never appears in it, and changing one letter of the
  // password changes the text.
  EXPECT_EQ(text, "pbkdf2-sha256:600000:" + ToHex(kShareKeySalt) + ":" +
                      ToHex(Pbkdf2HmacSha256("s3cret", kShareKeySalt, 600000, 32)));
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  std::string key;
  ASSERT_TRUE(ParseShareKeyText(text, &key));
  EXPECT_EQ(key, Pbkdf2HmacSha256("s3cret", kShareKeySalt, 600000, 32));
  EXPECT_NE(DeriveShareKeyText("s3creT"), text);
}

TEST(ShareKey, MalformedStoredTextsAreRefused) {
  const std::string hex32 = std::string(64, 'a');
  const std::string cases[] = {
      "",
      "s3cret",
      "pbkdf2-sha256:600000:00:" + hex32.substr(2),  // key too short
      "pbkdf2-sha256:600000:00:" + hex32 + "aa",     // key too long
      "pbkdf2-sha1:600000:00:" + hex32,              // another method
      "pbkdf2-sha256::00:" + hex32,                  // no count
      "pbkdf2-sha256:-1:00:" + hex32,                // no number
      "pbkdf2-sha256:600000:0:" + hex32,             // salt of odd length
      "pbkdf2-sha256:600000:00:" + hex32.substr(1) + "g",
      "pbkdf2-sha256:600000:" + hex32,  // a field missing
  };
  for (const auto& text : cases) {
    // The key must keep its old value on every refused text, so a failed parse never leaves half a
    // result.
    std::string key = "unchanged";
    EXPECT_FALSE(ParseShareKeyText(text, &key)) << text;
    EXPECT_EQ(key, "unchanged");
  }
  std::string key;
  // Any positive count and a one-byte salt are accepted, as long as the key is exactly 64 hex
  // characters.
  EXPECT_TRUE(ParseShareKeyText("pbkdf2-sha256:1:00:" + hex32, &key));
  EXPECT_EQ(key, std::string(32, '\xaa'));
}

TEST(ShareKey, ProofBindsNonceServiceAndTopicApart) {
  const std::string key(32, 'k');
  const std::string proof = ShareProof(key, "n", "ab", "c");
  // The nonce is followed by each later field prefixed with its length and a colon, so ("ab", "c")
  // gives "n 2:ab 1:c". ("a", "bc") gives "n 1:a 2:bc", which yields a different proof.
  EXPECT_EQ(proof, ToHex(HmacSha256(key, "n 2:ab 1:c")));
  EXPECT_NE(proof, ShareProof(key, "n", "a", "bc"));
  EXPECT_NE(proof, ShareProof(key, "m", "ab", "c"));
  EXPECT_NE(proof, ShareProof(std::string(32, 'l'), "n", "ab", "c"));
}

}  // namespace
}  // namespace kalvo
