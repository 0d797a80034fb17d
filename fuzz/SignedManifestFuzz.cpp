// The signed manifest's split and verification on any bytes: the manifest
// comes from the update server, so every byte of it is the server's choice,
// and a signature is the only thing the server cannot make.
//
// Input: the manifest's bytes, whole. The known keys are those of the
// publisher's tool on Linux and on Windows, which both signed the same
// signed part (the seeds in fuzz/corpus/SignedManifest/).
//
// Properties:
// - Verify never crashes, and accepts only a manifest whose signed part is
//   the one the keys signed, with the digest the tool wrote: whatever else
//   the fuzzer changes, adds or moves, it cannot make a signature;
// - for an accepted manifest, an updater without keys reads from the whole
//   file what it reads from the signed part alone (the version, all 100
//   entries of the list, the digests): nothing after the signature counts;
// - SignedPart is a prefix of the input that ends at a CR LF (or is empty),
//   followed by the line "[signature]".
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "SignedManifest.hpp"
#include "UpdateFiles.hpp"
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
  const signed_manifest::Verification verification = signed_manifest::Verify(bytes, keys, now);
  if (!verification.Accepted()) return 0;
  FUZZ_CHECK(signed_part && *signed_part == kSignedPart);
  FUZZ_CHECK(verification.digests[0] && verification.digests[0]->size == 15);
  FUZZ_CHECK(PlainReading(bytes) == signed_reading);
  return 0;
}
