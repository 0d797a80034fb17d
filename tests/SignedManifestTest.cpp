// The signed manifest's pieces: its expiry, the built-in keys,
// and manifests signed once by the publisher's tool of each system, which
// every system's build must verify alike.
#include "SignedManifest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "MirrorList.hpp"
#include "UpdateFiles.hpp"
#include "platform/ByteText.hpp"
#include "platform/ProfileFile.hpp"

namespace {

using namespace std::chrono_literals;

// Only the form YYYY-MM-DDTHH:MM:SSZ parses. The refusals cover a day that does not exist, hour
// 24, a space instead of T, a missing Z, an unpadded month, a signed year, a trailing space and
// empty text.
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

// Empty text gives no keys. Keys may be separated by spaces, ';' or ',', and a trailing separator
// is allowed.
TEST(SignedManifestPublicKeys, ListsAndRefusals) {
  const platform::PublicKey a = platform::GenerateKeyPair().public_key;
  const platform::PublicKey b = platform::GenerateKeyPair().public_key;
  const std::string ta = signed_manifest::PublicKeyText(a), tb = signed_manifest::PublicKeyText(b);
  EXPECT_TRUE(signed_manifest::ParsePublicKeys("").empty());
  EXPECT_EQ(signed_manifest::ParsePublicKeys(ta), std::vector{a});
  EXPECT_EQ(signed_manifest::ParsePublicKeys(" " + ta + " ;" + tb + ","), (std::vector{a, b}));
  // A single malformed key throws invalid_argument for the whole list rather than being skipped.
  // This holds whether the key is cut short or has a stray character after the last key.
  EXPECT_THROW(signed_manifest::ParsePublicKeys(ta.substr(4)), std::invalid_argument);
  EXPECT_THROW(signed_manifest::ParsePublicKeys(ta + "," + tb + "x"), std::invalid_argument);
}

// Signed by `update-release make --sign` on each system, once. Each system's
// build verifies both: the two libraries agree on the format.
struct Fixture {
  // Used only to label failure messages.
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

// Each fixture is verified with its own key at the current time. The first digest must be 15
// bytes, the length of "made on Linux\r\n", and carry that text's SHA-256; both fixtures sign the
// same digest line.
TEST(SignedManifestByEachSystem, VerifiesHereAndReadsAsAPlainManifest) {
  for (const Fixture& fixture : kFixtures) {
    const std::vector<platform::PublicKey> keys =
        signed_manifest::ParsePublicKeys(fixture.public_key);
    const signed_manifest::Verification verification =
        signed_manifest::Verify(fixture.manifest, keys, std::chrono::system_clock::now());
    ASSERT_TRUE(verification.Accepted()) << fixture.made_on << ": " << verification.reason;
    // Exactly one signer is reported, the id of the fixture's key.
    EXPECT_EQ(verification.signed_by, std::vector<std::string>{signed_manifest::KeyId(keys[0])});
    ASSERT_TRUE(verification.digests[0]);
    EXPECT_EQ(verification.digests[0]->size, 15u);
    EXPECT_EQ(platform::HexText(verification.digests[0]->sha256),
              platform::HexText(platform::Sha256Of("made on Linux\r\n")));

    // What an updater without keys reads: the plain sections, as before.
    const platform::TProfileText plain(fixture.manifest);
    EXPECT_EQ(plain.ReadString("update", "Version", ""), "2.0");
    EXPECT_EQ(update_files::FileList::Read(plain).Walk(), std::vector<std::string>{"readme.txt"});

    // The first "2.0" is the Version entry, so one signed byte becomes '3' and verification must
    // refuse.
    std::string other = fixture.manifest;
    other[other.find("2.0")] = '3';
    EXPECT_FALSE(signed_manifest::Verify(other, keys, std::chrono::system_clock::now()).Accepted())
        << fixture.made_on;
  }
}

// A manifest listing readme.txt whose digest section holds `heading`,
// signed by `key`.
std::string SignedWith(const platform::KeyPair& key, const std::string& heading) {
  // `heading` opens the [updatedigest] section, ahead of the up1 digest line.
  std::string manifest =
      "[update]\r\nVersion=2.0\r\n[updatelist]\r\nup1=readme.txt\r\n"
      "[updatedigest]\r\n" +
      heading + "up1=15 90fb72caa4922dc959380ec42380e40c357d5f0a861f834bbe2c5caecc170dc0\r\n";
  // The signature section is computed over the text built so far and appended after it, so
  // everything before it is signed.
  return manifest + signed_manifest::SignatureSection(manifest, {key});
}

// Expiries far from now are compared in whole seconds: an expiry past the
// year 2262 or before 1678 does not wrap around.
TEST(SignedManifestVerification, ExpiriesOfEveryYearCompareRightly) {
  const platform::KeyPair key = platform::GenerateKeyPair();
  struct Case {
    const char* expires;
    bool accepted;
  } const cases[] = {
      {"1970-01-01T00:00:00Z", false}, {"1677-09-21T00:12:43Z", false},
      {"0000-01-01T00:00:00Z", false}, {"2262-04-11T23:47:16Z", true},
      {"2262-04-11T23:47:17Z", true},  {"2263-01-01T00:00:00Z", true},
      {"9999-12-31T23:59:59Z", true},
  };
  // Refused cases must come back as kExpired, not as unparsed expiries. This shows that spellings
  // like year 0000 and 1677 parse and are then compared.
  for (const Case& c : cases) {
    const auto verification =
        signed_manifest::Verify(SignedWith(key, std::string("Expires=") + c.expires + "\r\n"),
                                {key.public_key}, std::chrono::system_clock::now());
    EXPECT_EQ(verification.Accepted(), c.accepted) << c.expires << ": " << verification.reason;
    if (!c.accepted) {
      EXPECT_EQ(verification.verdict, signed_manifest::Verdict::kExpired) << c.expires;
    }
  }
}

// An updater built for a product takes only releases signed for it; one
// built without takes every release of its keys.
TEST(SignedManifestVerification, TheProductBindsTheSignature) {
  // The Product entry must match the updater's product exactly: "Tolvier" and "tolvier-beta" are
  // refused for "tolvier". A manifest without Product is refused by an updater built with one. An
  // updater with an empty product accepts either form.
  const platform::KeyPair key = platform::GenerateKeyPair();
  struct Case {
    const char* heading;
    const char* updater_product;
    bool accepted;
  } const cases[] = {
      {"Product=tolvier\r\n", "tolvier", true},
      {"Product=tolvier\r\n", "", true},
      {"", "", true},
      {"Product=tolvier-beta\r\n", "tolvier", false},
      {"Product=Tolvier\r\n", "tolvier", false},
      {"", "tolvier", false},
  };
  for (const Case& c : cases) {
    const auto verification =
        signed_manifest::Verify(SignedWith(key, c.heading), {key.public_key},
                                std::chrono::system_clock::now(), c.updater_product);
    EXPECT_EQ(verification.Accepted(), c.accepted) << c.heading << c.updater_product;
    if (!c.accepted) {
      EXPECT_EQ(verification.verdict, signed_manifest::Verdict::kOtherProduct) << c.heading;
    }
  }
  // Verify called without a product still reports the signed Product entry.
  EXPECT_EQ(signed_manifest::Verify(SignedWith(key, "Product=tolvier\r\n"), {key.public_key},
                                    std::chrono::system_clock::now())
                .product,
            "tolvier");
  // Letters, digits, '.', '_' and '-' are allowed. Empty names, spaces, quotes, ';' and a
  // 65-character name are refused.
  for (const char* name : {"tolvier", "a.b_c-9"}) EXPECT_TRUE(signed_manifest::IsProductName(name));
  for (const std::string& name :
       std::vector<std::string>{"", "two words", "\"q\"", "x;y", std::string(65, 'a')}) {
    EXPECT_FALSE(signed_manifest::IsProductName(name)) << name;
  }
}

// No manifest above 1 MiB is verified at all.
TEST(SignedManifestVerification, ALargerManifestIsRefusedUnread) {
  const platform::KeyPair key = platform::GenerateKeyPair();
  const std::string manifest = SignedWith(key, "");
  // Only valid while the unpadded manifest is shorter than kMaxManifestBytes.
  const std::string padding(signed_manifest::kMaxManifestBytes - manifest.size(), ' ');
  const auto padded = [&](std::size_t extra) {
    // "[pad]\r\nx=" and the closing "\r\n" take 11 bytes, hence the minus 11. The signature
    // section is assumed to keep its length for the same key. So padded(0) totals exactly
    // kMaxManifestBytes, and each unit of `extra` adds one byte.
    std::string text = "[pad]\r\nx=" + padding.substr(0, padding.size() - 11 + extra) + "\r\n";
    // The unsigned body of the manifest, before its old signature, is re-signed over the padded
    // text.
    text += manifest.substr(0, manifest.find("[signature]"));
    return text + signed_manifest::SignatureSection(text, {key});
  };
  EXPECT_EQ(padded(0).size(), signed_manifest::kMaxManifestBytes);
  EXPECT_TRUE(signed_manifest::Verify(padded(0), {key.public_key}, std::chrono::system_clock::now())
                  .Accepted());
  // One byte over the bound is refused with kTooLarge.
  EXPECT_EQ(signed_manifest::Verify(padded(1), {key.public_key}, std::chrono::system_clock::now())
                .verdict,
            signed_manifest::Verdict::kTooLarge);
}

// The mirrors of the signed part: in order up to the first gap, each a
// folder address; one malformed, or too many, refuse the list.
TEST(SignedManifestMirrors, ReadInOrderAndRefusedWhenMalformed) {
  // Wraps the lines in an [updatedigest] section and reads the mirrors from kDigestSection.
  const auto read = [](const std::vector<std::string>& lines) {
    std::string text = "[updatedigest]\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    return signed_manifest::ReadMirrors(platform::TProfileText(text),
                                        signed_manifest::kDigestSection);
  };
  const std::string a = "http://a.example/u/";
  const std::string b = "http://127.0.0.1:8080/";
  // What MirrorLines writes, ReadMirrors reads back in the same order.
  EXPECT_EQ(signed_manifest::ReadMirrors(
                platform::TProfileText("[updatedigest]\r\n" + signed_manifest::MirrorLines({a, b})),
                signed_manifest::kDigestSection)
                .mirrors,
            (std::vector<std::string>{a, b}));
  // Mirror2 is missing, so reading stops at Mirror1 and b is not taken.
  EXPECT_EQ(read({"Mirror1=" + a, "Mirror3=" + b}).mirrors, std::vector<std::string>{a});
  EXPECT_TRUE(read({}).mirrors.empty());
  EXPECT_FALSE(read({}).refusal);

  // The bad forms are a missing trailing slash, https, ftp, an empty host, port 0 and a missing
  // scheme. A single bad entry refuses the list and empties it, even though Mirror1 is well
  // formed.
  for (const char* bad : {"http://a.example/u", "https://a.example/u/", "ftp://a/", "http:///u/",
                          "http://a.example:0/", "a.example/u/"}) {
    const auto list = read({"Mirror1=" + a, std::string("Mirror2=") + bad});
    EXPECT_TRUE(list.refusal) << bad;
    EXPECT_TRUE(list.mirrors.empty()) << bad;
  }
  std::vector<std::string> many;
  // kMaxMirrors plus one entries are refused; after removing one, exactly kMaxMirrors are
  // accepted.
  for (int n = 1; n <= signed_manifest::kMaxMirrors + 1; ++n) {
    many.push_back("Mirror" + std::to_string(n) + "=" + a);
  }
  EXPECT_TRUE(read(many).refusal);
  many.pop_back();
  EXPECT_EQ(read(many).mirrors.size(), std::size_t{signed_manifest::kMaxMirrors});
}

}  // namespace
