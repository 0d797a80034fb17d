// The signed manifest's pieces: its expiry, the built-in keys,
// and manifests signed once by the publisher's tool of each system, which
// every system's build must verify alike.
#include "SignedManifest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "UpdateFiles.hpp"
#include "platform/ByteText.hpp"
#include "platform/ProfileFile.hpp"

namespace {

using namespace std::chrono_literals;

TEST(SignedManifestExpiry, OneSpellingOnly) {
  const auto when = std::chrono::sys_days(2027y / 1 / 31) + 23h + 59min + 58s;
  EXPECT_EQ(signed_manifest::ExpiryText(when), "2027-01-31T23:59:58Z");
  EXPECT_EQ(signed_manifest::ParseExpiry("2027-01-31T23:59:58Z"), when);
  for (const char* text : {"2027-02-30T00:00:00Z", "2027-01-31T24:00:00Z", "2027-01-31 23:59:58Z",
                           "2027-01-31T23:59:58", "2027-1-31T23:59:58Z", "+027-01-31T23:59:58Z",
                           "2027-01-31T23:59:58Z ", ""}) {
    EXPECT_FALSE(signed_manifest::ParseExpiry(text)) << text;
  }
}

TEST(SignedManifestPublicKeys, ListsAndRefusals) {
  const platform::PublicKey a = platform::GenerateKeyPair().public_key;
  const platform::PublicKey b = platform::GenerateKeyPair().public_key;
  const std::string ta = signed_manifest::PublicKeyText(a), tb = signed_manifest::PublicKeyText(b);
  EXPECT_TRUE(signed_manifest::ParsePublicKeys("").empty());
  EXPECT_EQ(signed_manifest::ParsePublicKeys(ta), std::vector{a});
  EXPECT_EQ(signed_manifest::ParsePublicKeys(" " + ta + " ;" + tb + ","),
            (std::vector{a, b}));
  EXPECT_THROW(signed_manifest::ParsePublicKeys(ta.substr(4)), std::invalid_argument);
  EXPECT_THROW(signed_manifest::ParsePublicKeys(ta + "," + tb + "x"), std::invalid_argument);
}

// Signed by `update-release make --sign` on each system, once. Each system's
// build verifies both: the two libraries agree on the format.
struct Fixture {
  const char* made_on;
  const char* public_key;
  std::string manifest;
} const kFixtures[] = {
    {"Linux (OpenSSL)",
     "yuBwcl1N5SBegDFq0CBeq3j3xAsiLDADwSjqoxaLoSQYAX+uZ0ybAAkFRXTp+apG7yV0S3bK0THcstmwGvaWew==",
     "[update]\r\nVersion=2.0\r\n[updatelist]\r\nup1=readme.txt\r\n[updatedigest]\r\n"
     "up1=15 90fb72caa4922dc959380ec42380e40c357d5f0a861f834bbe2c5caecc170dc0\r\n"
     "[signature]\r\n"
     "ab14df97d30afe1c=pnVRApi7Bq/cQN//Aa7UfYnl8HbdHMmpE3aiQ5lEWlxx58EKhUsfH+8SDDjc5oK0TUJbIqxeV/"
     "MTRIu+Pe2KNg==\r\n"},
    {"Windows (CNG under Wine)",
     "WTeyPy0O8Uk71vzmqWzHrtiLgkTKuR8C1nUgN4hfVdXqoVHSJeKxJvMTQ808RFlGFdZjbwWjAp3JXwfqNatzPw==",
     "[update]\r\nVersion=2.0\r\n[updatelist]\r\nup1=readme.txt\r\n[updatedigest]\r\n"
     "up1=15 90fb72caa4922dc959380ec42380e40c357d5f0a861f834bbe2c5caecc170dc0\r\n"
     "[signature]\r\n"
     "82b344fa342a87bd=87Y+yeeQZU4uDzvEThhspRobz4NdZz50MXpV4wvGmH5LEdImNqgbjRJF4VF6KetrjVojAQRFcQsj"
     "rh2NXPzdxw==\r\n"},
};

TEST(SignedManifestByEachSystem, VerifiesHereAndReadsAsAPlainManifest) {
  for (const Fixture& fixture : kFixtures) {
    const std::vector<platform::PublicKey> keys =
        signed_manifest::ParsePublicKeys(fixture.public_key);
    const signed_manifest::Verification verification =
        signed_manifest::Verify(fixture.manifest, keys, std::chrono::system_clock::now());
    ASSERT_TRUE(verification.Accepted()) << fixture.made_on << ": " << verification.reason;
    EXPECT_EQ(verification.signed_by, std::vector<std::string>{signed_manifest::KeyId(keys[0])});
    ASSERT_TRUE(verification.digests[0]);
    EXPECT_EQ(verification.digests[0]->size, 15u);
    EXPECT_EQ(platform::HexText(verification.digests[0]->sha256),
              platform::HexText(platform::Sha256Of("made on Linux\r\n")));

    // What an updater without keys reads: the plain sections, as before.
    const platform::TProfileText plain(fixture.manifest);
    EXPECT_EQ(plain.ReadString("update", "Version", ""), "2.0");
    EXPECT_EQ(update_files::FileList::Read(plain).Walk(), std::vector<std::string>{"readme.txt"});

    std::string other = fixture.manifest;
    other[other.find("2.0")] = '3';
    EXPECT_FALSE(signed_manifest::Verify(other, keys, std::chrono::system_clock::now()).Accepted())
        << fixture.made_on;
  }
}

}  // namespace
