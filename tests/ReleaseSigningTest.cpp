// The publisher's side of signed releases: the key file, make --sign, and
// check with a public key, against real files and the loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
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

// A key file is created once: a second write to the same path throws and leaves the first key
// readable, and reading checks that the private scalar belongs to the public key.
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
  // Pairs the vendor's private scalar with a fresh public key and writes it in the key file
  // format, so only the consistency check on reading can catch it.
  mixed.public_key = platform::GenerateKeyPair().public_key;
  folder.Write("mixed.key", release::SigningKeyText(mixed));
  folder.Write("empty.key", "");
  // missing.key is never written, so the three cases are a mismatched pair, an empty file and an
  // absent one.
  for (const char* name : {"mixed.key", "empty.key", "missing.key"}) {
    EXPECT_THROW(release::ReadSigningKey(folder / name), std::runtime_error) << name;
  }
}

// Fixture for the signing tests: a keys folder kept apart from the release, a release of
// readme.txt and Tolvier.exe, and options that sign with the vendor key for 30 days. vendor is a
// member initialised before the constructor body runs, so it already exists when the body writes
// it out.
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

// Whatever make signs must pass the same Verify the updater uses, given the vendor's public key
// and the present time.
TEST_F(ReleaseSigningPublishing, MakeSignsWhatTheSigningUpdaterVerifies) {
  const release::MakeResult result = release::MakeRelease(options);
  ASSERT_EQ(result.outcome, release::MakeOutcome::kWritten) << test_support::Joined(result.errors);
  const std::string manifest = folder.Read("update.ini");
  const auto verification =
      signed_manifest::Verify(manifest, {vendor.public_key}, std::chrono::system_clock::now());
  ASSERT_TRUE(verification.Accepted()) << verification.reason;
  // The entry checked here carries Tolvier.exe's content: "new main program" is 16 bytes, and its
  // SHA-256 must match.
  ASSERT_TRUE(verification.digests[1]);
  EXPECT_EQ(verification.digests[1]->size, 16u);
  EXPECT_EQ(verification.digests[1]->sha256, platform::Sha256Of("new main program"));
  ASSERT_TRUE(verification.expires);
  // With expires_days at 30 the expiry lies beyond 29 days from now, and a verification dated 31
  // days ahead is refused.
  EXPECT_GT(*verification.expires, std::chrono::system_clock::now() + std::chrono::days(29));
  EXPECT_FALSE(signed_manifest::Verify(manifest, {vendor.public_key},
                                       std::chrono::system_clock::now() + std::chrono::days(31))
                   .Accepted());
}

TEST_F(ReleaseSigningPublishing, NothingIsWrittenWithoutAUsableKey) {
  // One good key and one missing key file: make does not sign with what is at hand but writes
  // nothing and returns kNotDone.
  options.signing_keys.push_back(keys / "missing.key");
  const release::MakeResult result = release::MakeRelease(options);
  EXPECT_EQ(result.outcome, release::MakeOutcome::kNotDone);
  EXPECT_FALSE(folder.Exists("update.ini"));
}

// What make --sign refuses or warns of, with the line that says it; a
// refused release writes nothing.
TEST_F(ReleaseSigningPublishing, RefusalsAndWarnings) {
  const std::string vendor_text = signed_manifest::PublicKeyText(vendor.public_key);
  const platform::KeyPair rotated = platform::GenerateKeyPair();
  // Each case changes its own release folder or its copy of the fixture's options through arrange,
  // then names the outcome and the part of the line it expects: an error when refused, a warning
  // when written, and nothing at all for an empty string.
  struct Case {
    const char* what;
    std::function<void(TempFolder& release, release::MakeOptions& make)> arrange;
    release::MakeOutcome outcome;
    std::string expected;  // a part of an error line, or of a warning when written
  } const cases[] = {
      {"the --sign key in the release folder",
       [&](TempFolder& release, release::MakeOptions& make) {
         // The signing key itself lies in the folder being published, so make refuses.
         release::WriteSigningKey(release / "vendor.key", vendor);
         make.signing_keys = {release / "vendor.key"};
       },
       release::MakeOutcome::kRefused, "vendor.key: the signing key given to --sign"},
      {"the --sign key under another name and path",
       [&](TempFolder& release, release::MakeOptions& make) {
         release::WriteSigningKey(release / "notes.txt", vendor);
         // The same key file reached as x/../notes.txt under a harmless name is still found; x is
         // created after the path is built but before make runs, so the path resolves.
         make.signing_keys = {(release / "x/../notes.txt")};
         std::filesystem::create_directory(release / "x");
       },
       release::MakeOutcome::kRefused, "notes.txt: the signing key given to --sign"},
      {"another key file, renamed",
       [&](TempFolder& release, release::MakeOptions&) {
         // A key file of another pair, under a name that hides it and never given to --sign, is
         // refused as well, so key files are told by content rather than by name.
         release::WriteSigningKey(release / "data.bin", rotated);
       },
       release::MakeOutcome::kRefused, "data.bin: a signing key file of update-release keygen"},
      {"unsigned by a tool that serves signing updaters",
       [&](TempFolder&, release::MakeOptions& make) {
         // signature_required with no signing keys: make asks for --sign or an explicit
         // --unsigned.
         make.signing_keys.clear();
         make.signature_required = true;
       },
       release::MakeOutcome::kRefused, "give --sign KEYFILE, or --unsigned"},
      {"an updater built without the key",
       [&](TempFolder& release, release::MakeOptions&) {
         // An update.exe whose bytes hold no public key text of the vendor is refused.
         test_support::Put(release, "update.exe", "an updater without keys");
       },
       release::MakeOutcome::kRefused, "update.exe: an updater built without the public key"},
      {"an updater built with the key",
       [&](TempFolder& release, release::MakeOptions&) {
         // An updater whose bytes carry the vendor key's PublicKeyText passes with no warning at
         // all.
         test_support::Put(release, "Update.exe", "MZ..." + vendor_text + ",...");
       },
       release::MakeOutcome::kWritten, ""},
      {"an updater with one of two keys",
       [&](TempFolder& release, release::MakeOptions& make) {
         // Signing with both the vendor and the rotated key while the updater carries only the
         // vendor's: written, with a warning about the key it lacks.
         release::WriteSigningKey(keys / "rotated.key", rotated);
         make.signing_keys.push_back(keys / "rotated.key");
         test_support::Put(release, "update.exe", "MZ..." + vendor_text + "...");
       },
       release::MakeOutcome::kWritten, "update.exe: an updater without the public key"},
      {"no expiry", [&](TempFolder&, release::MakeOptions& make) { make.expires_days.reset(); },
       release::MakeOutcome::kWritten, "never expires"},
      {"a product name with a blank",
       [&](TempFolder&, release::MakeOptions& make) { make.product = "two words"; },
       release::MakeOutcome::kRefused, "is no product name"},
  };
  // Each case runs in a fresh release folder holding only Tolvier.exe, and rotated.key is removed
  // first because WriteSigningKey throws when the file already exists.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder release;
    test_support::Put(release, "Tolvier.exe", "new main program");
    release::MakeOptions make = options;
    make.folder = release.path();
    std::filesystem::remove(keys / "rotated.key");
    c.arrange(release, make);
    const release::MakeResult result = release::MakeRelease(make);
    EXPECT_EQ(result.outcome, c.outcome) << test_support::Joined(result.errors);
    // update.ini exists exactly for the written outcome, so every refusal here writes nothing.
    EXPECT_EQ(release.Exists("update.ini"), c.outcome == release::MakeOutcome::kWritten);
    const std::string said = test_support::Joined(
        c.outcome == release::MakeOutcome::kWritten ? result.warnings : result.errors);
    if (c.expected.empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.expected), std::string::npos) << said;
    }
  }
}

TEST_F(ReleaseSigningPublishing, SignsForNinetyDaysAndForTheProductByDefault) {
  // Takes expires_days from a default MakeOptions, which the window of 89 to 91 days below shows
  // to be 90.
  options.expires_days = release::MakeOptions().expires_days;
  options.product = "tolvier";
  ASSERT_EQ(release::MakeRelease(options).outcome, release::MakeOutcome::kWritten);
  const auto now = std::chrono::system_clock::now();
  const auto verification =
      signed_manifest::Verify(folder.Read("update.ini"), {vendor.public_key}, now, "tolvier");
  ASSERT_TRUE(verification.Accepted()) << verification.reason;
  ASSERT_TRUE(verification.expires);
  EXPECT_GT(*verification.expires, now + std::chrono::days(89));
  EXPECT_LT(*verification.expires, now + std::chrono::days(91));
  // The product name is signed into the manifest: the same manifest is refused when verified for
  // "tolvier-beta".
  EXPECT_FALSE(
      signed_manifest::Verify(folder.Read("update.ini"), {vendor.public_key}, now, "tolvier-beta")
          .Accepted());
}

// What check warns of: a served manifest that never expires or runs out
// within a week, an address that no updater of this tool asks, and a
// --previous address elsewhere for make.
TEST_F(ReleaseSigningPublishing, CheckAndMakeWarnings) {
  // expires_days drives the expiry warnings and updater_base_url the address warning; expected is
  // a part of the joined warnings, or empty for none.
  struct Case {
    const char* what;
    std::optional<int> expires_days;
    std::string updater_base_url;  // empty: the served address
    std::string expected;
  } const cases[] = {
      {"a quarter ahead", 90, "", ""},
      {"within a week", 6, "", "within a week"},
      {"never", std::nullopt, "", "never expires"},
      {"served elsewhere", 90, "http://update.invalid/quorvicomdata/update/tolvier/",
       "the updater asks http://update.invalid/quorvicomdata/update/tolvier/, not "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    options.expires_days = c.expires_days;
    // Removes the 3.0 manifest that the previous case's second make left, so each case makes 2.0
    // afresh.
    std::filesystem::remove(folder / "update.ini");
    ASSERT_EQ(release::MakeRelease(options).outcome, release::MakeOutcome::kWritten);
    test_support::TestHttpServer server;
    server.Route("/rel/update.ini", Answer::Ok(folder.Read("update.ini")));
    server.Route("/rel/readme.txt", Answer::Ok("new readme"));
    server.Route("/rel/Tolvier.exe", Answer::Ok("new main program"));
    release::CheckOptions check;
    check.base_url = server.Url("/rel/");
    // check compares the address it fetched with the one the updater is taken to ask.
    check.updater_base_url = c.updater_base_url.empty() ? check.base_url : c.updater_base_url;
    check.installed = "1.0";
    check.public_keys = {vendor.public_key};
    release::CheckObserver quiet;
    const release::CheckReport report = release::RunCheck(check, quiet);
    EXPECT_FALSE(report.AnyFailure()) << test_support::Joined(report.failures);
    const std::string warnings = test_support::Joined(report.warnings);
    if (c.expected.empty()) {
      EXPECT_EQ(warnings, "");
    } else {
      EXPECT_NE(warnings.find(c.expected), std::string::npos) << warnings;
    }

    // make --previous of the same address: a warning exactly when no updater asks there.
    release::MakeOptions next = options;
    // 3.0 is newer than the served 2.0, so make writes in every case.
    next.version = "3.0";
    next.previous = check.base_url;
    next.updater_base_url = check.updater_base_url;
    const release::MakeResult made = release::MakeRelease(next);
    EXPECT_EQ(made.outcome, release::MakeOutcome::kWritten) << test_support::Joined(made.errors);
    EXPECT_EQ(test_support::Joined(made.warnings).find("is not where the updater asks") !=
                  std::string::npos,
              !c.updater_base_url.empty())
        << test_support::Joined(made.warnings);
  }
}

// Mirror addresses are carried inside the signed part and come back from Verify unchanged and in
// order.
TEST_F(ReleaseSigningPublishing, MirrorsGoIntoTheSignedPartAndAMalformedOneWritesNothing) {
  options.mirrors = {"http://cdn1.example/t/", "http://127.0.0.1:8080/t/"};
  ASSERT_EQ(release::MakeRelease(options).outcome, release::MakeOutcome::kWritten);
  const auto verification = signed_manifest::Verify(folder.Read("update.ini"), {vendor.public_key},
                                                    std::chrono::system_clock::now());
  ASSERT_TRUE(verification.Accepted()) << verification.reason;
  EXPECT_EQ(verification.mirrors, options.mirrors);

  TempFolder other;
  test_support::Put(other, "readme.txt", "new readme");
  options.folder = other.path();
  // The same mirror without its trailing slash is malformed: make gives an error naming Mirror1,
  // the first mirror, and writes no update.ini in the new folder.
  options.mirrors = {"http://cdn1.example/t"};
  const release::MakeResult refused = release::MakeRelease(options);
  EXPECT_NE(refused.outcome, release::MakeOutcome::kWritten);
  EXPECT_NE(test_support::Joined(refused.errors).find("Mirror1"), std::string::npos)
      << test_support::Joined(refused.errors);
  EXPECT_FALSE(other.Exists("update.ini"));
}

// Check fetches every file from every mirror, and the manifest too from the
// updaters' manifest mirrors; a mirror that fails or serves other bytes is a
// warning, since updaters then go on to the next server.
TEST_F(ReleaseSigningPublishing, CheckFetchesEveryMirror) {
  // The server starts before make so its mirror URLs can be signed into the manifest; routes are
  // added afterwards, once the manifest exists to be served.
  test_support::TestHttpServer server;
  options.mirrors = {server.Url("/m1/"), server.Url("/m2/")};
  ASSERT_EQ(release::MakeRelease(options).outcome, release::MakeOutcome::kWritten);
  // A manifest mirror that still serves the last release's manifest.
  server.Route("/m3/update.ini", Answer::Ok("[update]\r\nVersion=1.0\r\n"));
  server.Route("/m3/Tolvier.exe", Answer::Ok("new main program"));
  server.Route("/m3/readme.txt", Answer::Ok("new readme"));
  for (const char* folder_name : {"/rel/", "/m1/", "/m2/"}) {
    server.Route(folder_name + std::string("update.ini"), Answer::Ok(folder.Read("update.ini")));
    server.Route(folder_name + std::string("Tolvier.exe"), Answer::Ok("new main program"));
  }
  server.Route("/rel/readme.txt", Answer::Ok("new readme"));
  server.Route("/m1/readme.txt", Answer::Ok("new readme"));
  // m2 serves a readme with one changed byte, which check must report as a warning about Mirror2.
  server.Route("/m2/readme.txt", Answer::Ok("new r3adme"));
  release::CheckOptions check;
  check.base_url = server.Url("/rel/");
  check.installed = "1.0";
  check.public_keys = {vendor.public_key};
  // m1 is both a signed mirror and a manifest mirror; m3 is only a manifest mirror, serving the
  // older 1.0 manifest.
  check.manifest_mirrors = {server.Url("/m1/"), server.Url("/m3/")};
  release::CheckObserver quiet;
  const release::CheckReport report = release::RunCheck(check, quiet);
  EXPECT_FALSE(report.AnyFailure());
  // Both mirror faults are warnings only: the check still finds the user updated.
  EXPECT_TRUE(report.user_updated);
  ASSERT_EQ(report.warnings.size(), 2u) << test_support::Joined(report.warnings);
  EXPECT_NE(report.warnings[0].find("Mirror2 " + server.Url("/m2/readme.txt")), std::string::npos)
      << report.warnings[0];
  EXPECT_NE(report.warnings[1].find("manifest mirror " + server.Url("/m3/update.ini") +
                                    ": differs from the update server's"),
            std::string::npos)
      << report.warnings[1];
  // Counts requests outside /rel/: two files from each of m1 and m2 give 4, the manifest and two
  // files from each of m1 and m3 give 6, so 10 in all, with m1 fetched in both roles.
  std::size_t mirror_requests = 0;
  for (const auto& request : server.Requests()) {
    if (!request.target.starts_with("/rel/")) ++mirror_requests;
  }
  // Two files from each signed mirror; the manifest and both files from
  // each manifest mirror.
  EXPECT_EQ(mirror_requests, 2u * 2u + 2u * 3u);
}

// Runs check as a signing updater would and compares the last message box it would show: none for
// the good release, the manifest-check text for another key, the file-check text for a changed
// readme.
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
    // The base address is given without its trailing slash here, and the signed case still passes
    // by reading /rel/update.ini.
    check.base_url = server.Url("/rel");
    check.installed = "1.0";
    check.public_keys = {c.key};
    release::CheckObserver quiet;
    const release::CheckReport report = release::RunCheck(check, quiet);
    EXPECT_EQ(report.AnyFailure(), c.last_seen != nullptr) << c.what;
    EXPECT_EQ(report.user_updated, c.last_seen == nullptr) << c.what;
    if (c.last_seen) {
      std::string last_box;
      // Keeps the last entry of kind "message" among what the user sees.
      for (const auto& [kind, text] : report.user_sees) {
        if (kind == "message") last_box = text;
      }
      EXPECT_EQ(last_box, c.last_seen) << c.what;
    }
  }
}

}  // namespace
