// The cryptography of Windows' CNG (bcrypt.dll), with calls that Windows 7
// has.
//
// - SHA-256: BCryptOpenAlgorithmProvider(BCRYPT_SHA256_ALGORITHM), then
//   BCryptCreateHash into a hash object of the size the provider tells
//   (BCRYPT_OBJECT_LENGTH), BCryptHashData and BCryptFinishHash. The
//   one-call BCryptHash came only with Windows 10.
// - Keys: BCryptImportKeyPair with a BCRYPT_ECCPUBLIC_BLOB (the header
//   BCRYPT_ECCKEY_BLOB, magic BCRYPT_ECDSA_PUBLIC_P256_MAGIC, then X and Y)
//   or, to sign, a BCRYPT_ECCPRIVATE_BLOB (X, Y and d), under the provider
//   BCRYPT_ECDSA_P256_ALGORITHM. CNG refuses a point off the curve.
// - Signatures: BCryptVerifySignature and BCryptSignHash over the digest,
//   with r and s as 32 bytes each, the form this program uses everywhere.
//   A signature is handed over only at exactly 64 bytes (Crypto.cpp): Wine
//   was seen to verify a longer one by splitting it in half. BCryptSignHash
//   is given a 64-byte buffer at once: Wine reports 32 when asked for the
//   size without one.
// - Key generation: BCryptGenerateKeyPair (256 bits), BCryptFinalizeKeyPair,
//   BCryptExportKey as a BCRYPT_ECCPRIVATE_BLOB.
// - Random bytes: BCryptGenRandom with BCRYPT_USE_SYSTEM_PREFERRED_RNG.
//
// Under Wine, CNG's elliptic curves come from GnuTLS (libgnutls30).
#include <windows.h>
// windows.h comes first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Crypto.hpp"
#include "platform/CryptoBackend.hpp"

namespace platform {

namespace {

// Only STATUS_SUCCESS is success: NT_SUCCESS would also take the
// informational codes above 0, none of which means that a key was taken or
// a signature verified.
bool Succeeded(NTSTATUS status) { return status == 0; }

void Require(NTSTATUS status, const char* step) {
  if (!Succeeded(status)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw CryptoError(std::string("CNG: ") + step + " failed (" + code + ")");
  }
}

// An algorithm provider, closed when it goes.
class Provider {
 public:
  explicit Provider(const wchar_t* algorithm) {
    Require(::BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0),
            "BCryptOpenAlgorithmProvider");
  }
  ~Provider() { ::BCryptCloseAlgorithmProvider(handle_, 0); }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// A key, destroyed when it goes.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (handle_) ::BCryptDestroyKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE* out() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// The blob of `key`, with the private scalar when it is given.
std::vector<UCHAR> KeyBlob(const PublicKey& key, const std::uint8_t* private_scalar) {
  BCRYPT_ECCKEY_BLOB header{};
  header.dwMagic =
      private_scalar ? BCRYPT_ECDSA_PRIVATE_P256_MAGIC : BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  header.cbKey = 32;
  std::vector<UCHAR> blob(sizeof header + key.size() + (private_scalar ? kPrivateScalarBytes : 0));
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, key.data(), key.size());
  if (private_scalar) {
    std::memcpy(blob.data() + sizeof header + key.size(), private_scalar, kPrivateScalarBytes);
  }
  return blob;
}

// Imports `key` into `imported`; the status of the import.
NTSTATUS ImportKey(const Provider& provider, const PublicKey& key,
                   const std::uint8_t* private_scalar, Key& imported) {
  std::vector<UCHAR> blob = KeyBlob(key, private_scalar);
  const NTSTATUS status = ::BCryptImportKeyPair(
      provider.get(), nullptr, private_scalar ? BCRYPT_ECCPRIVATE_BLOB : BCRYPT_ECCPUBLIC_BLOB,
      imported.out(), blob.data(), static_cast<ULONG>(blob.size()), 0);
  ::SecureZeroMemory(blob.data(), blob.size());
  return status;
}

}  // namespace

struct Sha256::State {
  Provider provider{BCRYPT_SHA256_ALGORITHM};
  std::vector<UCHAR> object;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool finished = false;
  ~State() {
    if (hash) ::BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  DWORD object_size = 0;
  ULONG got = 0;
  Require(::BCryptGetProperty(state_->provider.get(), BCRYPT_OBJECT_LENGTH,
                              reinterpret_cast<PUCHAR>(&object_size), sizeof object_size, &got, 0),
          "BCryptGetProperty");
  state_->object.resize(object_size);
  Require(::BCryptCreateHash(state_->provider.get(), &state_->hash, state_->object.data(),
                             object_size, nullptr, 0, 0),
          "BCryptCreateHash");
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::uint64_t size) {
  if (state_->finished) throw CryptoError("CNG: hashing after the digest was taken");
  // BCryptHashData takes at most a ULONG at a time.
  auto* at = static_cast<const UCHAR*>(data);
  constexpr std::uint64_t kPiece = 1u << 30;
  while (size > 0) {
    const ULONG piece = static_cast<ULONG>(size < kPiece ? size : kPiece);
    Require(::BCryptHashData(state_->hash, const_cast<PUCHAR>(at), piece, 0), "BCryptHashData");
    at += piece;
    size -= piece;
  }
}

Sha256Digest Sha256::Finish() {
  if (state_->finished) throw CryptoError("CNG: taking the digest twice");
  state_->finished = true;
  Sha256Digest digest{};
  Require(::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0),
          "BCryptFinishHash");
  return digest;
}

bool IsValidPublicKey(const PublicKey& key) {
  try {
    const Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
    Key imported;
    return Succeeded(ImportKey(provider, key, nullptr, imported));
  } catch (const CryptoError&) {
    return false;
  }
}

namespace crypto_os {

bool VerifyDigest(const PublicKey& key, const Sha256Digest& digest, const Signature& signature) {
  const Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  Key imported;
  if (!Succeeded(ImportKey(provider, key, nullptr, imported))) return false;
  Sha256Digest hash = digest;
  Signature raw = signature;
  return Succeeded(::BCryptVerifySignature(imported.get(), nullptr, hash.data(),
                                           static_cast<ULONG>(hash.size()), raw.data(),
                                           static_cast<ULONG>(raw.size()), 0));
}

Signature SignDigestOnce(const KeyPair& key, const Sha256Digest& digest) {
  const Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  Key imported;
  Require(ImportKey(provider, key.public_key, key.private_scalar.data(), imported),
          "importing the key pair");
  Sha256Digest hash = digest;
  Signature signature{};
  ULONG got = 0;
  Require(::BCryptSignHash(imported.get(), nullptr, hash.data(), static_cast<ULONG>(hash.size()),
                           signature.data(), static_cast<ULONG>(signature.size()), &got, 0),
          "BCryptSignHash");
  if (got != signature.size()) throw CryptoError("CNG: BCryptSignHash gave no 64-byte signature");
  return signature;
}

}  // namespace crypto_os

KeyPair GenerateKeyPair() {
  const Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  Key key;
  Require(::BCryptGenerateKeyPair(provider.get(), key.out(), 256, 0), "BCryptGenerateKeyPair");
  Require(::BCryptFinalizeKeyPair(key.get(), 0), "BCryptFinalizeKeyPair");
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * 32);
  ULONG got = 0;
  Require(::BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                            static_cast<ULONG>(blob.size()), &got, 0),
          "BCryptExportKey");
  BCRYPT_ECCKEY_BLOB header{};
  std::memcpy(&header, blob.data(), sizeof header);
  if (got != blob.size() || header.cbKey != 32) {
    throw CryptoError("CNG: BCryptExportKey gave no P-256 key");
  }
  KeyPair pair;
  std::memcpy(pair.public_key.data(), blob.data() + sizeof header, pair.public_key.size());
  std::memcpy(pair.private_scalar.data(), blob.data() + sizeof header + 64,
              pair.private_scalar.size());
  ::SecureZeroMemory(blob.data(), blob.size());
  return pair;
}

void RandomBytes(void* data, std::size_t size) {
  auto* at = static_cast<PUCHAR>(data);
  while (size > 0) {
    const ULONG piece = static_cast<ULONG>(size < (1u << 30) ? size : (1u << 30));
    Require(::BCryptGenRandom(nullptr, at, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG),
            "BCryptGenRandom");
    at += piece;
    size -= piece;
  }
}

}  // namespace platform
