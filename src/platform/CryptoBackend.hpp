// What each system's part of Crypto gives the portable part: the two
// operations whose mechanics differ by system. Only Crypto's own files and
// its tests include this header.
#pragma once

#include "platform/Crypto.hpp"

namespace platform::crypto_os {

/// The system's verification of `signature` by `key` over `digest`; false
/// on every failure, never an exception.
bool VerifyDigest(const PublicKey& key, const Sha256Digest& digest, const Signature& signature);

/// One signature by the system, s high or low as it comes; SignMessage
/// repeats it until s is low. Throws CryptoError as SignMessage does.
Signature SignDigestOnce(const KeyPair& key, const Sha256Digest& digest);

}  // namespace platform::crypto_os
