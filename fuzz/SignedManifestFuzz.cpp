// The signed manifest's split and verification on any bytes: the manifest
// comes from the update server, so every byte of it is the server's choice,
// and a signature is the only thing the server cannot make.
//
// Input: the manifest's bytes, whole. The known keys are those of the
// publisher's tool on Linux and on Windows, which both signed the same
// signed part (the seeds in fuzz/corpus/SignedManifest/).
//
// A second pass signs whatever the fuzzer makes with a key of the target's
// own (published here, so it protects nothing): the input's first bytes
// choose a byte to change, the rest is a signed part, so the accepting path
// is reached with any structure.
//
// Properties:
// - Verify never crashes, and accepts only a manifest whose signed part is
//   the one the keys signed, with the digest the tool wrote: whatever else
//   the fuzzer changes, adds or moves, it cannot make a signature;
// - for an accepted manifest, an updater without keys reads from the whole
//   file what it reads from the signed part alone (the version, all 100
//   entries of the list, the digests): nothing after the signature counts;
// - SignedPart is a prefix of the input that ends at a CR LF (or is empty),
//   followed by the line "[signature]";
// - a signed part that the own key signed, when accepted, gives every field
//   the updater acts on (the version, all 100 entries, the walk, the
//   digests, the expiry, the product) alike from the saved file and from the
//   signed part; and changing any one byte of the signed part or of the
//   signature line refuses it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "SignedManifest.hpp"
#include "UpdateFiles.hpp"
#include "platform/ByteText.hpp"
#include "platform/ProfileFile.hpp"

namespace {

constexpr char kPublicKeys[] =
    "yuBwcl1N5SBegDFq0CBeq3j3xAsiLDADwSjqoxaLoSQYAX+uZ0ybAAkFRXTp+apG7yV0S3bK0THcstmwGvaWew==,"
    "WTeyPy0O8Uk71vzmqWzHrtiLgkTKuR8C1nUgN4hfVdXqoVHSJeKxJvMTQ808RFlGFdZjbwWjAp3JXwfqNatzPw==";
constexpr std::string_view kSignedPart =
    "[update]\r\nVersion=2.0\r\n[updatelist]\r\nup1=readme.txt\r\n[updatedigest]\r\n"
    "up1=15 90fb72caa4922dc959380ec42380e40c357d5f0a861f834bbe2c5caecc170dc0\r\n";

// What an updater without keys, and the digest check, read from `bytes`.
std::string PlainReading(std::string_view bytes) {
  const platform::TProfileText profile(bytes);
  std::string reading = profile.ReadString("update", "Version", "") + '\n';
  for (const std::string& entry : update_files::FileList::Read(profile).entries) {
    reading += entry + '\n';
  }
  reading += profile.ReadString(signed_manifest::kDigestSection, "up1", "") + '\n';
  reading += profile.ReadString(signed_manifest::kDigestSection, signed_manifest::kExpiresKey, "");
  return reading;
}

// The target's own key pair.
const platform::KeyPair& OwnKey() {
  static const platform::KeyPair key = [] {
    platform::KeyPair pair;
    pair.public_key = *signed_manifest::PublicKeyFromText(
        "5Kgk4UPP/ZB9Y3hgL83Z7yflNtatvbnJTYltfkWfy1pgYObXv5MQskMzHUWDa5dpIYqJc1GjXFndNcEZMSE6bw==");
    const std::string scalar =
        *platform::DecodeBase64("ylL/mroiEaG0IZ6Lujiwf0jsfxVgpMxtrgk3gG+Bbtk=");
    std::copy(scalar.begin(), scalar.end(), pair.private_scalar.begin());
    return pair;
  }();
  return key;
}

// Every field the updater acts on, as read by the profile rules from
// `bytes`, and the digest of each walked entry.
std::string FullReading(std::string_view bytes) {
  const platform::TProfileText profile(bytes);
  const update_files::FileList list = update_files::FileList::Read(profile);
  std::string reading = profile.ReadString("update", "Version", "") + '\n';
  for (const std::string& entry : list.entries) reading += entry + '\n';
  reading += "walk\n";
  for (std::size_t i = 0; i < list.Walk().size(); ++i) {
    reading +=
        list.Walk()[i] + ' ' +
        profile.ReadString(signed_manifest::kDigestSection, "up" + std::to_string(i + 1), "") +
        '\n';
  }
  reading +=
      profile.ReadString(signed_manifest::kDigestSection, signed_manifest::kExpiresKey, "") + '\n';
  reading += profile.ReadString(signed_manifest::kDigestSection, signed_manifest::kProductKey, "");
  return reading;
}

// Signs the signed part of the input with the own key; checks what an
// accepted manifest reads, and that one changed byte refuses it.
void SignedByTheOwnKey(std::string_view input) {
  if (input.size() < 3) return;
  const std::size_t change_at =
      static_cast<std::uint8_t>(input[0]) << 8 | static_cast<std::uint8_t>(input[1]);
  const char change = static_cast<char>(input[2] == 0 ? 1 : input[2]);
  const std::string_view signed_part = input.substr(3);
  const std::string manifest =
      std::string(signed_part) + signed_manifest::SignatureSection(signed_part, {OwnKey()});
  const auto now = std::chrono::sys_days(std::chrono::year(2030) / 1 / 1);
  const signed_manifest::Verification verification =
      signed_manifest::Verify(manifest, {OwnKey().public_key}, now);
  if (!verification.Accepted()) return;

  FUZZ_CHECK(signed_manifest::SignedPart(manifest) == signed_part);
  FUZZ_CHECK(FullReading(manifest) == FullReading(signed_part));
  const platform::TProfileText profile(signed_part);
  FUZZ_CHECK(verification.version == profile.ReadString("update", "Version", ""));
  FUZZ_CHECK(verification.walk == update_files::FileList::Read(profile).Walk());
  for (std::size_t i = 0; i < verification.walk.size(); ++i) FUZZ_CHECK(verification.digests[i]);
  FUZZ_CHECK(verification.expires.has_value() ==
             !profile.ReadString(signed_manifest::kDigestSection, signed_manifest::kExpiresKey, "")
                  .empty());
  FUZZ_CHECK(verification.product.value_or("") ==
             profile.ReadString(signed_manifest::kDigestSection, signed_manifest::kProductKey, ""));

  // Any byte of the signed part, of "[signature]" or of the signature line.
  std::string changed = manifest;
  changed[change_at % changed.size()] ^= change;
  FUZZ_CHECK(!signed_manifest::Verify(changed, {OwnKey().public_key}, now).Accepted());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<platform::PublicKey> keys = signed_manifest::ParsePublicKeys(kPublicKeys);
  static const std::string signed_reading = PlainReading(kSignedPart);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::optional<std::string_view> signed_part = signed_manifest::SignedPart(bytes);
  if (signed_part) {
    FUZZ_CHECK(bytes.starts_with(*signed_part));
    FUZZ_CHECK(signed_part->empty() || signed_part->ends_with("\r\n"));
    FUZZ_CHECK(bytes.substr(signed_part->size()).starts_with("[signature]\r\n"));
  }

  const auto now = std::chrono::sys_days(std::chrono::year(2030) / 1 / 1);
  SignedByTheOwnKey(bytes);
  const signed_manifest::Verification verification = signed_manifest::Verify(bytes, keys, now);
  if (!verification.Accepted()) return 0;
  FUZZ_CHECK(signed_part && *signed_part == kSignedPart);
  FUZZ_CHECK(verification.digests[0] && verification.digests[0]->size == 15);
  FUZZ_CHECK(PlainReading(bytes) == signed_reading);
  return 0;
}
