// The signed manifest: a manifest whose exact bytes carry the vendor's
// signature, and the size and SHA-256 of every listed file.
//
// The layout (README.md, "Signed releases", tells it in full):
//
//   [update]                       the signed part: every byte before
//   Version=2.4.1                  the line "[signature]"
//   [updatelist]
//   up1=Tolvier.exe
//   [updatedigest]
//   Product=tolvier                (optional)
//   Expires=2027-01-31T00:00:00Z   (optional)
//   up1=1048576 <64 hex digits>
//   Mirror1=http://host/folder/    (optional, MirrorList.hpp)
//   [signature]                    the last section: nothing but
//   <16 hex digits>=<base64>       signature lines follow it
//
// Lines end with CR LF. The manifest stays a profile file that an updater
// without keys reads as before: it reads only [update] and [updatelist].
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "UpdateFiles.hpp"
#include "platform/Crypto.hpp"
#include "platform/ProfileFile.hpp"

namespace signed_manifest {

inline constexpr char kDigestSection[] = "updatedigest";
inline constexpr char kExpiresKey[] = "Expires";
inline constexpr char kProductKey[] = "Product";
/// The most manifest bytes a signing updater takes before it verifies them:
/// a real manifest (100 names, their digests, 16 signatures) is far below.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
/// The longest product name.
inline constexpr std::size_t kMaxProductBytes = 64;
/// The line that opens the signature section, without its CR LF.
inline constexpr char kSignatureLine[] = "[signature]";
/// The most signature lines a manifest may carry.
inline constexpr std::size_t kMaxSignatures = 16;

/// A listed file's signed size and SHA-256.
struct FileDigest {
  std::uint64_t size = 0;
  platform::Sha256Digest sha256{};
};

/// Why a manifest was refused; kAccepted when it was not.
enum class Verdict {
  kAccepted,
  kNoSignatureSection,         ///< no line "[signature]": an unsigned manifest
  kMalformedSignatureSection,  ///< a line after "[signature]" that is no signature line
  kNoValidSignature,           ///< no signature by a known key verifies
  kMalformedSignedPart,        ///< a digest or the expiry is missing or misspelt
  kExpired,                    ///< the expiry has passed
  kOtherProduct,               ///< it names another product than the updater's, or none
  kTooLarge,                   ///< above kMaxManifestBytes
};

/// What the verification found.
struct Verification {
  Verdict verdict = Verdict::kNoSignatureSection;
  /// What was wrong, in English, for the publisher's tool; empty when accepted.
  std::string reason;
  /// The key ids of the signatures that verified.
  std::vector<std::string> signed_by;
  /// The expiry, when the manifest gives one.
  std::optional<std::chrono::sys_seconds> expires;
  /// The product the manifest names, when it names one.
  std::optional<std::string> product;
  /// The version offered and the names of the walk, as read from the
  /// signed part (meaningful only when accepted).
  std::string version;
  std::vector<std::string> walk;
  /// The digest of entry n at [n - 1], for every entry of the walk
  /// (meaningful only when accepted).
  std::array<std::optional<FileDigest>, update_files::FileList::kEntries> digests{};
  /// The further base addresses the files may be taken from (MirrorList.hpp),
  /// in the order to try them after the update base address.
  std::vector<std::string> mirrors;

  bool Accepted() const { return verdict == Verdict::kAccepted; }
};

/// Verifies the manifest `bytes` as received: at most kMaxManifestBytes;
/// split at its first line "[signature]" (at the start or right after a
/// CR LF, itself ended by CR LF); every line after it must be a signature
/// line ("<key id>=<base64>" CR LF) and there must be 1 to kMaxSignatures of
/// them; one signature of a key in `keys` (matched by key id) must verify
/// over the signed part; the signed part must give a digest for every entry
/// of its walk, its mirrors must be well formed (ReadMirrors) and, when it
/// gives an expiry, `now` must lie before it; with a
/// `product`, the signed part must name that product. Never throws.
Verification Verify(std::string_view bytes, const std::vector<platform::PublicKey>& keys,
                    std::chrono::system_clock::time_point now, std::string_view product = {});

/// True when the saved manifest `saved` offers the version and walks the
/// names that the accepted `verification` read from the verified bytes.
/// Never throws for a well-read file; throws as reading `saved` does.
bool ReadsAsVerified(const platform::TIniFile& saved, const Verification& verification);

/// True when `name` may name a product: 1 to kMaxProductBytes ASCII
/// letters, digits, '.', '_' or '-', which the profile rules read back
/// unchanged. Never fails.
bool IsProductName(std::string_view name);

/// The signed part of `bytes`: everything before the signature section, or
/// nothing when it has none. Never fails.
std::optional<std::string_view> SignedPart(std::string_view bytes);

/// A key's id: the first 8 bytes of the SHA-256 of its 64 bytes, as 16
/// lowercase hex digits. Throws platform::CryptoError only when the system
/// has no SHA-256.
std::string KeyId(const platform::PublicKey& key);

/// The public key written as the base64 of its 64 bytes; nothing when the
/// text is no such key or its point is not on the curve.
std::optional<platform::PublicKey> PublicKeyFromText(std::string_view text);
std::string PublicKeyText(const platform::PublicKey& key);

/// The keys in `list`, separated by ',' or ';' (blanks around them
/// ignored). Throws std::invalid_argument naming the first that is no key.
std::vector<platform::PublicKey> ParsePublicKeys(std::string_view list);

/// "YYYY-MM-DDTHH:MM:SSZ", the expiry's only spelling. Never fails.
std::string ExpiryText(std::chrono::sys_seconds when);
/// The time of an expiry text; nothing for any other spelling.
std::optional<std::chrono::sys_seconds> ParseExpiry(std::string_view text);

/// What the digest section says besides the digests.
struct DigestHeading {
  /// The product the release is for; none: any updater's.
  std::optional<std::string> product;
  /// When signing updaters start to refuse the manifest; none: never.
  std::optional<std::chrono::sys_seconds> expires;
  /// The mirrors, in the order updaters try them (MirrorList.hpp).
  std::vector<std::string> mirrors;
};

/// The digest section for files 1, 2, ... in the order given, after the
/// product and expiry lines of `heading` that are given, and before its
/// mirror lines. Never fails.
std::string DigestSection(const std::vector<FileDigest>& files, const DigestHeading& heading);

/// The signature section over `signed_part`: "[signature]" CR LF and one
/// signature line per key, in the order given. Throws platform::CryptoError
/// when the system refuses a key.
std::string SignatureSection(std::string_view signed_part,
                             const std::vector<platform::KeyPair>& keys);

}  // namespace signed_manifest
