// The publisher's side of signed releases: the key file, make --sign, and
// check with a public key, against real files and the loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "SignedManifest.hpp"
#include "Texts.hpp"
#include "release/ReleaseCheck.hpp"
#include "release/ReleaseMake.hpp"
#include "release/SigningKey.hpp"
#include "support/ReleaseRefusals.hpp"
#include "support/TempFolder.hpp"
#include "support/TestHttpServer.hpp"

using test_support::Answer;
using test_support::TempFolder;

namespace {

TEST(ReleaseSigningKey, WrittenOnceAndReadBack) {
  TempFolder folder;
  const platform::KeyPair key = platform::GenerateKeyPair();
  release::WriteSigningKey(folder / "vendor.key", key);
  const platform::KeyPair read = release::ReadSigningKey(folder / "vendor.key");
  EXPECT_EQ(read.public_key, key.public_key);
  EXPECT_EQ(read.private_scalar, key.private_scalar);

  EXPECT_THROW(release::WriteSigningKey(folder / "vendor.key", platform::GenerateKeyPair()),
               std::runtime_error);
  EXPECT_EQ(release::ReadSigningKey(folder / "vendor.key").public_key, key.public_key);

  // A private key that is not the public key's: refused before it signs.
  platform::KeyPair mixed = key;
  mixed.public_key = platform::GenerateKeyPair().public_key;
  folder.Write("mixed.key", release::SigningKeyText(mixed));
  folder.Write("empty.key", "");
  for (const char* name : {"mixed.key", "empty.key", "missing.key"}) {
    EXPECT_THROW(release::ReadSigningKey(folder / name), std::runtime_error) << name;
  }
}

class ReleaseSigningPublishing : public ::testing::Test {
 protected:
  ReleaseSigningPublishing() {
    release::WriteSigningKey(keys / "vendor.key", vendor);
    test_support::Put(folder, "readme.txt", "new readme");
    test_support::Put(folder, "Tolvier.exe", "new main program");
    options.folder = folder.path();
    options.version = "2.0";
    options.signing_keys = {keys / "vendor.key"};
    options.expires_days = 30;
  }

  TempFolder keys, folder;
  const platform::KeyPair vendor = platform::GenerateKeyPair();
  release::MakeOptions options;
};

TEST_F(ReleaseSigningPublishing, MakeSignsWhatTheSigningUpdaterVerifies) {
  const release::MakeResult result = release::MakeRelease(options);
  ASSERT_EQ(result.outcome, release::MakeOutcome::kWritten) << test_support::Joined(result.errors);
  const std::string manifest = folder.Read("update.ini");
  const auto verification = signed_manifest::Verify(manifest, {vendor.public_key},
                                                     std::chrono::system_clock::now());
  ASSERT_TRUE(verification.Accepted()) << verification.reason;
  ASSERT_TRUE(verification.digests[1]);
  EXPECT_EQ(verification.digests[1]->size, 16u);
  EXPECT_EQ(verification.digests[1]->sha256, platform::Sha256Of("new main program"));
  ASSERT_TRUE(verification.expires);
  EXPECT_GT(*verification.expires, std::chrono::system_clock::now() + std::chrono::days(29));
  EXPECT_FALSE(signed_manifest::Verify(manifest, {vendor.public_key},
                                       std::chrono::system_clock::now() + std::chrono::days(31))
                   .Accepted());
}

TEST_F(ReleaseSigningPublishing, NothingIsWrittenWithoutAUsableKey) {
  options.signing_keys.push_back(keys / "missing.key");
  const release::MakeResult result = release::MakeRelease(options);
  EXPECT_EQ(result.outcome, release::MakeOutcome::kNotDone);
  EXPECT_FALSE(folder.Exists("update.ini"));
}

TEST_F(ReleaseSigningPublishing, CheckTellsWhatASigningUpdaterShows) {
  ASSERT_EQ(release::MakeRelease(options).outcome, release::MakeOutcome::kWritten);
  const platform::PublicKey other = platform::GenerateKeyPair().public_key;
  struct Case {
    const char* what;
    platform::PublicKey key;
    std::string served_readme;
    const char* last_seen;
  } cases[] = {
      {"the signed release", vendor.public_key, "new readme", nullptr},
      {"another key", other, "new readme", texts::kManifestCheckFailed},
      {"a swapped file", vendor.public_key, "new r3adme", texts::kFileCheckFailed},
  };
  for (const Case& c : cases) {
    test_support::TestHttpServer server;
    server.Route("/rel/update.ini", Answer::Ok(folder.Read("update.ini")));
    server.Route("/rel/readme.txt", Answer::Ok(c.served_readme));
    server.Route("/rel/Tolvier.exe", Answer::Ok("new main program"));
    release::CheckOptions check;
    check.base_url = server.Url("/rel");
    check.installed = "1.0";
    check.public_keys = {c.key};
    release::CheckObserver quiet;
    const release::CheckReport report = release::RunCheck(check, quiet);
    EXPECT_EQ(report.AnyFailure(), c.last_seen != nullptr) << c.what;
    EXPECT_EQ(report.user_updated, c.last_seen == nullptr) << c.what;
    if (c.last_seen) {
      std::string last_box;
      for (const auto& [kind, text] : report.user_sees) {
        if (kind == "message") last_box = text;
      }
      EXPECT_EQ(last_box, c.last_seen) << c.what;
    }
  }
}

}  // namespace
