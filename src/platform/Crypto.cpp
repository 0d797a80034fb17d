#include "platform/Crypto.hpp"

#include <algorithm>
#include <cstring>

#include "platform/CryptoBackend.hpp"

namespace platform {

namespace {

// Half the order n of P-256, rounded down: (n - 1) / 2, big endian.
constexpr std::array<std::uint8_t, 32> kHalfOrder = {
    0x7f, 0xff, 0xff, 0xff, 0x80, 0x00, 0x00, 0x00, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xde, 0x73, 0x7d, 0x56, 0xd3, 0x8b, 0xcf, 0x42, 0x79, 0xdc, 0xe5, 0x61, 0x7e, 0x31, 0x92, 0xa8};

// Each signature's s is high with a chance of one half, so this many tries
// fail to give a low one only by a chance of 2^-64.
constexpr int kSignatureTries = 64;

}  // namespace

Sha256Digest Sha256Of(std::string_view bytes) {
  Sha256 sha;
  sha.Update(bytes);
  return sha.Finish();
}

bool HasLowS(const Signature& signature) {
  return !std::lexicographical_compare(kHalfOrder.begin(), kHalfOrder.end(),
                                       signature.begin() + 32, signature.end());
}

// The length is checked here, on every system: one system's library was
// seen to take a longer signature by splitting it in half.
bool VerifySignature(const PublicKey& key, std::string_view message, std::string_view signature) {
  if (signature.size() != kSignatureBytes) return false;
  Signature raw;
  std::memcpy(raw.data(), signature.data(), raw.size());
  try {
    return crypto_os::VerifyDigest(key, Sha256Of(message), raw);
  } catch (const CryptoError&) {
    return false;
  }
}

// Neither system's library gives s in one form: a high s is turned low by
// signing again, which needs no arithmetic of our own. Not every library
// checks that the scalar belongs to the public key, so the signature is
// verified before anyone sees it.
Signature SignMessage(const KeyPair& key, std::string_view message) {
  const Sha256Digest digest = Sha256Of(message);
  for (int attempt = 0; attempt < kSignatureTries; ++attempt) {
    const Signature signature = crypto_os::SignDigestOnce(key, digest);
    if (!HasLowS(signature)) continue;
    if (!crypto_os::VerifyDigest(key.public_key, digest, signature)) {
      throw CryptoError("signing: the private key does not belong to its public key");
    }
    return signature;
  }
  throw CryptoError("signing: no signature with a low s");
}

}  // namespace platform
