// The system's cryptography: SHA-256, ECDSA on the curve P-256 over SHA-256,
// and random bytes. Nothing here is computed by this program's own code;
// every system part hands the work to the system's vetted library.
//
// Keys and signatures travel as fixed-size raw bytes, the same on every
// system: a public key is the curve point's X and Y, 32 bytes each, big
// endian; a private key is its scalar d (32 bytes, big endian) together
// with its public key; a signature is r and s, 32 bytes each, big endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kSha256Bytes = 32;
inline constexpr std::size_t kPublicKeyBytes = 64;
inline constexpr std::size_t kPrivateScalarBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;

using Sha256Digest = std::array<std::uint8_t, kSha256Bytes>;
/// X followed by Y.
using PublicKey = std::array<std::uint8_t, kPublicKeyBytes>;
/// r followed by s.
using Signature = std::array<std::uint8_t, kSignatureBytes>;

/// A key pair that signs: the private scalar d and its public key.
struct KeyPair {
  std::array<std::uint8_t, kPrivateScalarBytes> private_scalar{};
  PublicKey public_key{};
};

/// The system's library refused or failed a step; what() names the step.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A SHA-256 computed over bytes given in any number of pieces.
class Sha256 {
 public:
  /// Throws CryptoError when the system offers no SHA-256.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  /// Adds `size` bytes (any size, 64-bit included). Throws CryptoError when
  /// the system's hash fails, or after Finish.
  void Update(const void* data, std::uint64_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }

  /// The digest of every byte added. Ends the computation: a later Update or
  /// Finish throws CryptoError.
  Sha256Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The SHA-256 of `bytes`. Throws CryptoError as Sha256 does.
Sha256Digest Sha256Of(std::string_view bytes);

/// True only when `signature` is exactly 64 bytes (r followed by s) and is a
/// valid ECDSA P-256 signature by `key` of the SHA-256 of `message`. Either
/// form of s is accepted (s and n - s verify alike). False, never an
/// exception, for a key that is no point of the curve, a signature of any
/// other length, r or s out of range, and when the system's library fails.
bool VerifySignature(const PublicKey& key, std::string_view message, std::string_view signature);

/// True when the system accepts `key` as a public key of the curve P-256.
/// Where the system's library checks the point, a point off the curve is
/// refused; where it does not, such a key is taken and then verifies no
/// signature. Never throws.
bool IsValidPublicKey(const PublicKey& key);

/// Signs the SHA-256 of `message` with `key`. The signature's s is always
/// the low one (s <= n/2, n the order of the curve), so that a given
/// signature has one spelling, and it is verified with the public key before
/// it is given. Throws CryptoError when the system refuses the key, when the
/// scalar does not belong to the public key (the signature would not
/// verify), or when the system fails.
Signature SignMessage(const KeyPair& key, std::string_view message);

/// A new key pair from the system's random source. Throws CryptoError when
/// the system fails.
KeyPair GenerateKeyPair();

/// Fills `size` bytes at `data` from the system's random source. Throws
/// CryptoError when the system fails.
void RandomBytes(void* data, std::size_t size);

/// True when s of `signature` is at most half the order of the curve.
/// Never fails.
bool HasLowS(const Signature& signature);

}  // namespace platform
