/*
 * Splits a manifest at its signature line into the signed part and the signature lines, and
 * accepts it only when a known key's signature verifies over that signed part. It then reads the
 * expiry, product, mirrors, version and per-file digests from the signed part alone. The signing
 * side builds the same layout: DigestSection writes the section that Verify reads, and
 * SignatureSection signs the exact bytes that SignedPart will later cut out.
 */
#include "SignedManifest.hpp"

#include <cstdio>
#include <cstring>

#include "MirrorList.hpp"
#include "platform/ByteText.hpp"
#include "platform/ProfileFile.hpp"

namespace signed_manifest {

namespace {

// Every manifest line must end with CR LF; a bare LF does not end a line.
constexpr std::string_view kNewLine = "\r\n";
// A key id is the first 8 bytes of the SHA-256 of the public key, written as 16 hex digits.
constexpr std::size_t kKeyIdDigits = 16;

// Empty text is not all digits, so an empty field fails here.
bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

std::optional<std::uint64_t> ParseSize(std::string_view text) {
  // Decimal without sign or leading zeros; 20 digits at most, and no more
  // than 2^64 - 1.
  if (!AllDigits(text) || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return {};
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Overflow check before multiplying: "18446744073709551615" passes, and "18446744073709551616"
    // fails on its last digit, since 1844674407370955161 > (2^64 - 1 - 6) / 10.
    if (value > (UINT64_MAX - digit) / 10) return {};
    value = value * 10 + digit;
  }
  return value;
}

// "<size> <64 hex digits>", nothing else.
std::optional<FileDigest> ParseDigest(std::string_view text) {
  // Only the first blank splits the text; a second blank lands in the hex part and fails its
  // length check.
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return {};
  const std::optional<std::uint64_t> size = ParseSize(text.substr(0, blank));
  const std::string_view hex = text.substr(blank + 1);
  if (!size || hex.size() != 2 * platform::kSha256Bytes) return {};
  const std::optional<std::string> sha256 = platform::BytesFromLowerHex(hex);
  if (!sha256) return {};
  FileDigest digest;
  digest.size = *size;
  std::memcpy(digest.sha256.data(), sha256->data(), digest.sha256.size());
  return digest;
}

// key_id views the manifest bytes, so these lines must not outlive the text passed to Verify.
struct SignatureLine {
  std::string_view key_id;
  std::string signature;
};

// The lines after "[signature]" CR LF; nothing when one of them is no
// signature line, when a line lacks its CR LF, or when there are none or
// too many.
std::optional<std::vector<SignatureLine>> SignatureLines(std::string_view rest) {
  std::vector<SignatureLine> lines;
  while (!rest.empty()) {
    const std::size_t end = rest.find(kNewLine);
    // Refuses as soon as one more line follows kMaxSignatures, before parsing it.
    if (end == std::string_view::npos || lines.size() == kMaxSignatures) return {};
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + kNewLine.size());
    const std::size_t equals = line.find('=');
    // The '=' must sit exactly after 16 hex digits.
    if (equals != kKeyIdDigits || !platform::IsLowerHex(line.substr(0, equals))) return {};
    std::optional<std::string> signature = platform::DecodeBase64(line.substr(equals + 1));
    if (!signature || signature->size() != platform::kSignatureBytes) return {};
    lines.push_back({line.substr(0, equals), std::move(*signature)});
  }
  // A signature line with nothing after it is refused.
  if (lines.empty()) return {};
  return lines;
}

// Fills only the verdict and reason; every other field keeps its default.
Verification Refused(Verdict verdict, std::string reason) {
  Verification result;
  result.verdict = verdict;
  result.reason = std::move(reason);
  return result;
}

}  // namespace

// For "A\r\n[signature]\r\n..." the signed part is "A\r\n": it keeps the CR LF of its last line. A
// manifest that opens with the signature line has an empty signed part, and the first signature
// line found is the one that splits.
std::optional<std::string_view> SignedPart(std::string_view bytes) {
  const std::string opening = std::string(kSignatureLine) + std::string(kNewLine);
  if (bytes.starts_with(opening)) return bytes.substr(0, 0);
  const std::size_t at = bytes.find(std::string(kNewLine) + opening);
  if (at == std::string_view::npos) return {};
  return bytes.substr(0, at + kNewLine.size());
}

Verification Verify(std::string_view bytes, const std::vector<platform::PublicKey>& keys,
                    std::chrono::system_clock::time_point now, std::string_view product) {
  // The size is checked before anything is parsed.
  if (bytes.size() > kMaxManifestBytes) {
    return Refused(Verdict::kTooLarge,
                   "the manifest is " + std::to_string(bytes.size()) + " bytes long, above the " +
                       std::to_string(kMaxManifestBytes) + " a signing updater reads");
  }
  const std::optional<std::string_view> signed_part = SignedPart(bytes);
  if (!signed_part) {
    return Refused(Verdict::kNoSignatureSection,
                   "no line [signature] (ended by CR LF): the manifest is not signed");
  }
  // The signature lines start just after the signed part and the opening line.
  const std::size_t opening_size = std::strlen(kSignatureLine) + kNewLine.size();
  const std::optional<std::vector<SignatureLine>> lines =
      SignatureLines(bytes.substr(signed_part->size() + opening_size));
  if (!lines) {
    return Refused(Verdict::kMalformedSignatureSection,
                   "the signature section holds something other than 1 to " +
                       std::to_string(kMaxSignatures) +
                       " lines \"<16 hex digits>=<base64 of 64 bytes>\" ended by CR LF");
  }

  Verification result;
  try {
    // Each key is tested against every line carrying its id; the first that verifies adds the id
    // once, and signed_by follows the order of `keys`.
    for (const platform::PublicKey& key : keys) {
      const std::string id = KeyId(key);
      for (const SignatureLine& line : *lines) {
        if (line.key_id == id &&
            platform::VerifySignature(key, *signed_part, line.signature)) {
          result.signed_by.push_back(id);
          break;
        }
      }
    }
  } catch (const platform::CryptoError& error) {
    // A crypto failure refuses the manifest with the library's message rather than escaping.
    return Refused(Verdict::kNoValidSignature, error.what());
  }
  if (result.signed_by.empty()) {
    // A line by a known key that does not verify means the signed bytes
    // were changed after signing (or the signature was); only lines by
    // unknown keys mean the release was signed by someone else.
    std::string ids;
    bool known_key_signed = false;
    for (const SignatureLine& line : *lines) {
      ids += (ids.empty() ? "" : ", ") + std::string(line.key_id);
      // Only a matching id counts here; whether its signature verified was settled above.
      for (const platform::PublicKey& key : keys) known_key_signed |= line.key_id == KeyId(key);
    }
    return Refused(Verdict::kNoValidSignature,
                   known_key_signed
                       ? "the signed bytes changed after signing: the signature by a known key (" +
                             ids + ") does not verify"
                       : "no signature verifies with a known key (signed by " + ids + ")");
  }

  // Only the signed part is read from here on, so nothing after the signature line ever reaches
  // the result.
  const platform::TProfileText profile(*signed_part);
  const std::string expiry = profile.ReadString(kDigestSection, kExpiresKey, "");
  // Without an expiry key the manifest never expires.
  if (!expiry.empty()) {
    result.expires = ParseExpiry(expiry);
    if (!result.expires) {
      return Refused(Verdict::kMalformedSignedPart,
                     "the expiry \"" + expiry + "\" is not written YYYY-MM-DDTHH:MM:SSZ");
    }
    // In seconds, as the expiry is written: a time_point in nanoseconds
    // holds only the years 1678 to 2262, and an expiry beyond would wrap.
    if (std::chrono::floor<std::chrono::seconds>(now) >= *result.expires) {
      // A time equal to the expiry already counts as expired.
      return Refused(Verdict::kExpired, "the manifest expired at " + expiry);
    }
  }
  const std::string named = profile.ReadString(kDigestSection, kProductKey, "");
  if (!named.empty()) result.product = named;
  // An empty `product` takes a manifest for any product or none; otherwise a manifest naming no
  // product is refused as well.
  if (!product.empty() && named != product) {
    return Refused(
        Verdict::kOtherProduct,
        "the manifest is signed for " +
            (named.empty() ? std::string("no product") : "the product \"" + named + "\"") +
            ", and this updater takes only releases of \"" + std::string(product) + "\"");
  }
  MirrorList mirrors = ReadMirrors(profile, kDigestSection);
  if (mirrors.refusal) return Refused(Verdict::kMalformedSignedPart, *mirrors.refusal);
  result.mirrors = std::move(mirrors.mirrors);
  // The version comes from the section "update" of the signed part, not from the digest section.
  result.version = profile.ReadString("update", "Version", "");
  // The i-th file of the walk is matched with the key "up<i+1>", so the digests follow the walk's
  // order.
  result.walk = update_files::FileList::Read(profile).Walk();
  const std::vector<std::string>& walk = result.walk;
  for (std::size_t i = 0; i < walk.size(); ++i) {
    const std::string key = "up" + std::to_string(i + 1);
    const std::string text = profile.ReadString(kDigestSection, key, "");
    // A missing key reads as "", which has no blank and so fails ParseDigest.
    result.digests[i] = ParseDigest(text);
    if (!result.digests[i]) {
      return Refused(Verdict::kMalformedSignedPart,
                     "the digest " + key + " of " + walk[i] + " is " +
                         (text.empty() ? "missing" : "\"" + text + "\"") +
                         ", not \"<size> <64 lowercase hex digits>\"");
    }
  }
  result.verdict = Verdict::kAccepted;
  return result;
}

// Hashes the raw key bytes and keeps the first kKeyIdDigits / 2 bytes as hex, giving 16 digits.
std::string KeyId(const platform::PublicKey& key) {
  const platform::Sha256Digest digest =
      platform::Sha256Of(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  return platform::HexText(digest.data(), kKeyIdDigits / 2);
}

std::optional<platform::PublicKey> PublicKeyFromText(std::string_view text) {
  const std::optional<std::string> bytes = platform::DecodeBase64(text);
  // The decoded length must be exactly kPublicKeyBytes, and the point must also pass
  // IsValidPublicKey.
  if (!bytes || bytes->size() != platform::kPublicKeyBytes) return {};
  platform::PublicKey key;
  std::memcpy(key.data(), bytes->data(), key.size());
  if (!platform::IsValidPublicKey(key)) return {};
  return key;
}

std::string PublicKeyText(const platform::PublicKey& key) {
  return platform::Base64(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

// Items are split on ',' or ';' and trimmed of blanks and tabs, and empty items are skipped, so
// "a, ,b;" gives two keys. One bad item throws and loses the whole list.
std::vector<platform::PublicKey> ParsePublicKeys(std::string_view list) {
  std::vector<platform::PublicKey> keys;
  while (!list.empty()) {
    const std::size_t end = list.find_first_of(",;");
    std::string_view item = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.empty()) continue;
    const std::optional<platform::PublicKey> key = PublicKeyFromText(item);
    if (!key) {
      throw std::invalid_argument("\"" + std::string(item) +
                                  "\" is no public key (the base64 of a P-256 point's X and Y)");
    }
    keys.push_back(*key);
  }
  return keys;
}

// Splits the time into its day and the time within that day, and writes them in the fixed form
// that ParseExpiry reads back.
std::string ExpiryText(std::chrono::sys_seconds when) {
  const auto day = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(when - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::optional<std::chrono::sys_seconds> ParseExpiry(std::string_view text) {
  // 0123456789012345678901
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    return {};
  }
  const auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
    const std::string_view part = text.substr(at, digits);
    if (!AllDigits(part)) return {};
    int value = 0;
    for (char c : part) value = value * 10 + (c - '0');
    return value;
  };
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return {};
  const std::chrono::year_month_day date(std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day)));
  // date.ok() refuses days such as February 30, and a second of 60 is refused too.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return {};
  return std::chrono::sys_days(date) + std::chrono::hours(*hour) +
         std::chrono::minutes(*minute) + std::chrono::seconds(*second);
}

// True when the saved file names the same version and the same file walk as the verified signed
// part, so that what gets installed is what was signed.
bool ReadsAsVerified(const platform::TIniFile& saved, const Verification& verification) {
  return saved.ReadString("update", "Version", "") == verification.version &&
         update_files::FileList::Read(saved).Walk() == verification.walk;
}

// Allows 1 to kMaxProductBytes characters, each an ASCII letter, a digit, '.', '_' or '-'.
bool IsProductName(std::string_view name) {
  if (name.empty() || name.size() > kMaxProductBytes) return false;
  for (char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// Writes the product, then the expiry, then up1 onward from 1 as Verify reads them, then the
// mirror lines; each line ends with CR LF.
std::string DigestSection(const std::vector<FileDigest>& files, const DigestHeading& heading) {
  std::string section = "[" + std::string(kDigestSection) + "]" + std::string(kNewLine);
  if (heading.product) {
    section += std::string(kProductKey) + "=" + *heading.product + std::string(kNewLine);
  }
  if (heading.expires) {
    section +=
        std::string(kExpiresKey) + "=" + ExpiryText(*heading.expires) + std::string(kNewLine);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    section += "up" + std::to_string(i + 1) + "=" + std::to_string(files[i].size) + " " +
               platform::HexText(files[i].sha256) + std::string(kNewLine);
  }
  return section + MirrorLines(heading.mirrors);
}

// One line per key pair, each signing the same bytes. The signed part must end with CR LF, or be
// empty, for SignedPart to split the manifest at this section.
std::string SignatureSection(std::string_view signed_part,
                             const std::vector<platform::KeyPair>& keys) {
  std::string section = std::string(kSignatureLine) + std::string(kNewLine);
  for (const platform::KeyPair& key : keys) {
    const platform::Signature signature = platform::SignMessage(key, signed_part);
    section += KeyId(key.public_key) + "=" +
               platform::Base64(std::string_view(reinterpret_cast<const char*>(signature.data()),
                                                 signature.size())) +
               std::string(kNewLine);
  }
  return section;
}

}  // namespace signed_manifest
