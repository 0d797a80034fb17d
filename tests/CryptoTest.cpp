// The system's SHA-256 and ECDSA P-256, as every system's part must give
// them: known digests, signatures that only the right key and message pass.
#include "platform/Crypto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/ByteText.hpp"
#include "platform/CryptoBackend.hpp"

namespace {

using platform::HexText;
using platform::Sha256Of;

// Known-answer check: Sha256Of takes the text as bytes, and HexText must print the 32-byte digest
// as 64 lowercase hex digits matching fixed values.
TEST(CryptoSha256, KnownDigests) {
  EXPECT_EQ(HexText(Sha256Of("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HexText(Sha256Of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the padding needs a block of its own.
  EXPECT_EQ(HexText(Sha256Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(CryptoSha256, PiecesOfAnySizeGiveTheSameDigest) {
  const std::string million(1000000, 'a');
  platform::Sha256 sha;
  std::size_t at = 0;
  // The piece size steps through piece * 3 % 1000 + 1, so 1, 4, 13, 40, 121, 364, 93, 280, 841,
  // 524 and so on, feeding Update pieces that start and end at many points inside a 64-byte block.
  for (std::size_t piece = 1; at < million.size(); piece = piece * 3 % 1000 + 1) {
    // The final piece is cut to what remains, so exactly one million bytes are fed in all.
    const std::size_t size = std::min(piece, million.size() - at);
    sha.Update(million.data() + at, size);
    at += size;
  }
  EXPECT_EQ(HexText(sha.Finish()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Once Finish has given the digest, the object takes no more input: a later Update throws
  // CryptoError.
  EXPECT_THROW(sha.Update("more"), platform::CryptoError);
}

// Copies the fixed-size signature into a string, so cases can cut it, lengthen it or change a byte
// before passing it to VerifySignature as raw bytes.
std::string Bytes(const platform::Signature& signature) {
  return std::string(signature.begin(), signature.end());
}

TEST(CryptoEcdsa, OnlyTheRightKeyAndMessagePassWithExactlySixtyFourBytes) {
  const platform::KeyPair key = platform::GenerateKeyPair();
  const platform::KeyPair other = platform::GenerateKeyPair();
  EXPECT_TRUE(platform::IsValidPublicKey(key.public_key));
  const std::string message = "[update]\r\nVersion=2.0\r\n";
  const platform::Signature signature = platform::SignMessage(key, message);
  // SignMessage is expected to hand back only the low-s form.
  EXPECT_TRUE(platform::HasLowS(signature));
  const std::string good = Bytes(signature);
  EXPECT_TRUE(platform::VerifySignature(key.public_key, message, good));

  std::string flipped = good;
  // One bit of one byte changed; the length stays 64.
  flipped[10] ^= 0x01;
  struct Case {
    const char* what;
    platform::PublicKey key;
    std::string message;
    std::string signature;
  } cases[] = {
      {"another key", other.public_key, message, good},
      {"another message", key.public_key, "[update]\r\nVersion=2.1\r\n", good},
      {"a changed signature", key.public_key, message, flipped},
      {"63 bytes", key.public_key, message, good.substr(0, 63)},
      {"65 bytes", key.public_key, message, good + '\0'},
      {"the signature twice", key.public_key, message, good + good},
      {"nothing", key.public_key, message, ""},
      {"all zero", key.public_key, message, std::string(64, '\0')},
  };
  // Every case must fail; c.what names the failing case in the test output.
  for (const Case& c : cases) {
    EXPECT_FALSE(platform::VerifySignature(c.key, c.message, c.signature)) << c.what;
  }
}

TEST(CryptoEcdsa, HighSVerifiesAsWellAndOnlyAMatchingPairSigns) {
  // The other spelling of a signature, s replaced by n - s, proves the same;
  // the updater takes both. n - s is reached by signing until s is high.
  const platform::KeyPair key = platform::GenerateKeyPair();
  bool saw_high = false;
  for (int i = 0; i < 64 && !saw_high; ++i) {
    const platform::Signature once = platform::crypto_os::SignDigestOnce(key, Sha256Of("m"));
    if (platform::HasLowS(once)) continue;
    saw_high = true;
    EXPECT_TRUE(platform::VerifySignature(key.public_key, "m", Bytes(once)));
  }
  EXPECT_TRUE(saw_high);

  platform::PublicKey not_a_point = key.public_key;
  // The low bit of the key's final byte flipped, so a genuine signature by key must not pass under
  // this altered key.
  not_a_point[63] ^= 0x01;
  EXPECT_FALSE(platform::VerifySignature(not_a_point, "m",
                                         Bytes(platform::SignMessage(key, "m"))));
  // Private half of key, public half of a fresh pair: SignMessage must throw CryptoError rather
  // than sign with a pair that does not match.
  platform::KeyPair mismatched = key;
  mismatched.public_key = platform::GenerateKeyPair().public_key;
  EXPECT_THROW(platform::SignMessage(mismatched, "m"), platform::CryptoError);
}

TEST(CryptoRandomBytes, FillsTheBuffer) {
  std::string a(64, '\0'), b(64, '\0');
  platform::RandomBytes(a.data(), a.size());
  platform::RandomBytes(b.data(), b.size());
  // Two fills must differ and not be left as the buffer's zeros, which catches a call that writes
  // nothing or repeats its output.
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::string(64, '\0'));
}

}  // namespace
