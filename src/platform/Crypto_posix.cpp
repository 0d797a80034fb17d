// The cryptography of OpenSSL 3's libcrypto.
//
// - SHA-256: an EVP_MD_CTX with EVP_sha256().
// - Keys: EVP_PKEY_fromdata() with the group "prime256v1" and the public
//   point in its uncompressed encoding (0x04, X, Y), plus the private scalar
//   for signing; EVP_PKEY_public_check() (verification) and
//   EVP_PKEY_pairwise_check() (signing) refuse points off the curve and a
//   scalar that does not belong to its point.
// - Signatures: EVP_PKEY_verify() and EVP_PKEY_sign() over the digest, with
//   the signature in DER (an ECDSA_SIG); r and s are converted from and to
//   32 bytes each with BN_bin2bn() and BN_bn2binpad().
// - Key generation: EVP_EC_gen("P-256"), from OpenSSL's random source.
// - Random bytes: RAND_bytes(), the same source.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <cstring>
#include <vector>

#include "platform/Crypto.hpp"
#include "platform/CryptoBackend.hpp"

namespace platform {

namespace {

// Adapts an OpenSSL free function into a unique_ptr deleter, so each Owned alias releases its
// object with the matching call when it leaves scope, including when Require throws partway
// through a function.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* object) const { Free(object); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using OwnedKey = Owned<EVP_PKEY, EVP_PKEY_free>;
using OwnedKeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using OwnedNumber = Owned<BIGNUM, BN_free>;
using OwnedSignature = Owned<ECDSA_SIG, ECDSA_SIG_free>;
using OwnedParamBuilder = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using OwnedParams = Owned<OSSL_PARAM, OSSL_PARAM_free>;

// The group name handed to EVP_PKEY_fromdata; it is the same curve that GenerateKeyPair asks for
// as "P-256".
constexpr char kCurve[] = "prime256v1";

// OPENSSL_free is a macro, so a real function is needed to serve as the Free template argument.
void FreeOpenSslBytes(unsigned char* bytes) { OPENSSL_free(bytes); }

// Every failing step becomes a CryptoError that names the step; the callers that must answer false
// instead of throwing catch it.
void Require(bool done, const char* step) {
  if (!done) throw CryptoError(std::string("OpenSSL: ") + step + " failed");
}

// The 64 bytes of X and Y follow the 0x04 prefix that marks the uncompressed form, giving 65 bytes
// in all.
std::array<std::uint8_t, 65> Uncompressed(const PublicKey& key) {
  std::array<std::uint8_t, 65> point{};
  point[0] = 0x04;
  std::memcpy(point.data() + 1, key.data(), key.size());
  return point;
}

// The key for `public_key`, with `private_scalar` when it signs.
OwnedKey ImportKey(const PublicKey& public_key, const std::uint8_t* private_scalar) {
  const std::array<std::uint8_t, 65> point = Uncompressed(public_key);
  OwnedParamBuilder builder(OSSL_PARAM_BLD_new());
  Require(builder != nullptr, "OSSL_PARAM_BLD_new");
  Require(OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurve, 0),
          "setting the curve");
  Require(OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                           point.size()),
          "setting the public key");
  // Declared outside the if so that the BIGNUM outlives the push: the builder only keeps a
  // reference to it until OSSL_PARAM_BLD_to_param copies its value. BN_secure_new puts the scalar
  // in OpenSSL's secure heap.
  OwnedNumber scalar;
  if (private_scalar != nullptr) {
    scalar.reset(BN_secure_new());
    Require(scalar != nullptr, "BN_secure_new");
    // Reads kPrivateScalarBytes bytes as a big-endian number.
    Require(BN_bin2bn(private_scalar, kPrivateScalarBytes, scalar.get()) != nullptr, "BN_bin2bn");
    Require(OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()),
            "setting the private key");
  }
  OwnedParams params(OSSL_PARAM_BLD_to_param(builder.get()));
  Require(params != nullptr, "OSSL_PARAM_BLD_to_param");

  OwnedKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  Require(context != nullptr, "EVP_PKEY_CTX_new_from_name");
  Require(EVP_PKEY_fromdata_init(context.get()) == 1, "EVP_PKEY_fromdata_init");
  EVP_PKEY* raw = nullptr;
  // The selection must match the parameters pushed above: the whole pair when a scalar was given,
  // the public part alone otherwise.
  Require(EVP_PKEY_fromdata(context.get(), &raw,
                            private_scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                            params.get()) == 1,
          "importing the key");
  // raw is only wrapped after the import has succeeded; on failure it stays null and nothing is
  // owned.
  OwnedKey key(raw);

  // A context of its own over the imported key, used only for the check that fits the selection.
  OwnedKeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  Require(check != nullptr, "EVP_PKEY_CTX_new_from_pkey");
  if (private_scalar) {
    Require(EVP_PKEY_pairwise_check(check.get()) == 1, "the key pair's check");
  } else {
    Require(EVP_PKEY_public_check(check.get()) == 1, "the public key's check");
  }
  return key;
}

}  // namespace

// The finished flag makes Update or Finish after the first Finish throw, instead of reusing a
// finalized context.
struct Sha256::State {
  Owned<EVP_MD_CTX, EVP_MD_CTX_free> context{EVP_MD_CTX_new()};
  bool finished = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  Require(state_->context != nullptr, "EVP_MD_CTX_new");
  Require(EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) == 1,
          "EVP_DigestInit_ex");
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::uint64_t size) {
  Require(!state_->finished, "hashing after the digest was taken");
  Require(EVP_DigestUpdate(state_->context.get(), data, size) == 1, "EVP_DigestUpdate");
}

Sha256Digest Sha256::Finish() {
  Require(!state_->finished, "taking the digest twice");
  // Set before finalizing, so a failed EVP_DigestFinal_ex cannot be retried on the same context
  // either.
  state_->finished = true;
  Sha256Digest digest{};
  unsigned int size = 0;
  Require(EVP_DigestFinal_ex(state_->context.get(), digest.data(), &size) == 1 &&
              size == digest.size(),
          "EVP_DigestFinal_ex");
  return digest;
}

// A key counts as valid when it imports and passes the public check; any failed step gives false.
bool IsValidPublicKey(const PublicKey& key) {
  try {
    ImportKey(key, nullptr);
    return true;
  } catch (const CryptoError&) {
    return false;
  }
}

namespace crypto_os {

bool VerifyDigest(const PublicKey& key, const Sha256Digest& digest, const Signature& signature) {
  OwnedKey imported;
  try {
    // An unusable key is a failed verification here, not an error, as the contract of VerifyDigest
    // requires.
    imported = ImportKey(key, nullptr);
  } catch (const CryptoError&) {
    return false;
  }
  OwnedSignature pair(ECDSA_SIG_new());
  // The first 32 bytes are r and the next 32 are s, both big-endian; they are rebuilt as an
  // ECDSA_SIG because EVP_PKEY_verify takes the DER form.
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds, so both are freed here
  // otherwise; BN_free accepts null.
  if (!pair || !r || !s || ECDSA_SIG_set0(pair.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  const int der_size = i2d_ECDSA_SIG(pair.get(), &der);
  if (der_size <= 0) return false;
  const Owned<unsigned char, FreeOpenSslBytes> der_owner(der);

  OwnedKeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, imported.get(), nullptr));
  if (!context || EVP_PKEY_verify_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1) {
    return false;
  }
  // Only 1 is a valid signature: 0 means a mismatch, and a negative value means an error.
  return EVP_PKEY_verify(context.get(), der, static_cast<std::size_t>(der_size), digest.data(),
                         digest.size()) == 1;
}

Signature SignDigestOnce(const KeyPair& key, const Sha256Digest& digest) {
  // Importing with the scalar runs the pairwise check, so a scalar that does not belong to its
  // point throws before anything is signed.
  const OwnedKey imported = ImportKey(key.public_key, key.private_scalar.data());
  OwnedKeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, imported.get(), nullptr));
  Require(context != nullptr, "EVP_PKEY_CTX_new_from_pkey");
  Require(EVP_PKEY_sign_init(context.get()) == 1, "EVP_PKEY_sign_init");
  Require(EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1,
          "EVP_PKEY_CTX_set_signature_md");
  std::size_t size = 0;
  // The first call, with no buffer, reports the largest possible DER size; the second writes the
  // signature and sets size to its real length, which the parse below uses.
  Require(EVP_PKEY_sign(context.get(), nullptr, &size, digest.data(), digest.size()) == 1,
          "EVP_PKEY_sign (size)");
  std::vector<unsigned char> der(size);
  Require(EVP_PKEY_sign(context.get(), der.data(), &size, digest.data(), digest.size()) == 1,
          "EVP_PKEY_sign");
  const unsigned char* at = der.data();
  OwnedSignature pair(d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(size)));
  Require(pair != nullptr, "d2i_ECDSA_SIG");
  Signature signature{};
  // BN_bn2binpad left-pads with zeros, so an r of 31 significant bytes is written as a zero
  // followed by 31 bytes. It returns -1 for a number that does not fit in 32 bytes, which the
  // check refuses.
  Require(BN_bn2binpad(ECDSA_SIG_get0_r(pair.get()), signature.data(), 32) == 32 &&
              BN_bn2binpad(ECDSA_SIG_get0_s(pair.get()), signature.data() + 32, 32) == 32,
          "BN_bn2binpad");
  return signature;
}

}  // namespace crypto_os

KeyPair GenerateKeyPair() {
  OwnedKey key(EVP_EC_gen("P-256"));
  Require(key != nullptr, "EVP_EC_gen");
  KeyPair pair;
  BIGNUM* scalar = nullptr;
  // EVP_PKEY_get_bn_param allocates a new BIGNUM that the caller owns, hence scalar_owner.
  Require(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar) == 1,
          "reading the private key");
  const OwnedNumber scalar_owner(scalar);
  Require(BN_bn2binpad(scalar, pair.private_scalar.data(), kPrivateScalarBytes) ==
              static_cast<int>(kPrivateScalarBytes),
          "BN_bn2binpad");
  std::array<std::uint8_t, 65> point{};
  std::size_t size = 0;
  // Requiring exactly 65 bytes with the 0x04 prefix ensures that the point is uncompressed, so X
  // and Y can be copied after the prefix.
  Require(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                          point.size(), &size) == 1 &&
              size == point.size() && point[0] == 0x04,
          "reading the public key");
  std::memcpy(pair.public_key.data(), point.data() + 1, pair.public_key.size());
  return pair;
}

void RandomBytes(void* data, std::size_t size) {
  // RAND_bytes takes an int length, so larger sizes are refused rather than truncated by the cast.
  Require(size <= static_cast<std::size_t>(INT32_MAX) &&
              RAND_bytes(static_cast<unsigned char*>(data), static_cast<int>(size)) == 1,
          "RAND_bytes");
}

}  // namespace platform
