// A signing updater through its whole chain, against the loopback server:
// a signed release installs; every tampered manifest and every tampered file
// is refused with its box, before anything is installed or stopped, and no
// request follows the refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "SignedManifest.hpp"
#include "Texts.hpp"
#include "platform/ByteText.hpp"
#include "support/ChainFixture.hpp"
#include "support/StubProcess.hpp"

using test_support::Answer;
using test_support::Message;
using namespace std::chrono_literals;

namespace {

const platform::KeyPair& VendorKey() {
  static const platform::KeyPair key = platform::GenerateKeyPair();
  return key;
}

const platform::KeyPair& OtherKey() {
  static const platform::KeyPair key = platform::GenerateKeyPair();
  return key;
}

struct ReleaseFile {
  std::string name;
  std::string content;
};

// The manifest of `files` offering 2.0, with their digests, an expiry when
// given, and a signature by each of `keys`.
std::string SignedManifest(const std::vector<ReleaseFile>& files,
                           const std::vector<platform::KeyPair>& keys,
                           std::optional<std::chrono::sys_seconds> expires = std::nullopt) {
  std::vector<std::string> names;
  std::vector<signed_manifest::FileDigest> digests;
  for (const ReleaseFile& file : files) {
    names.push_back(file.name);
    digests.push_back({file.content.size(), platform::Sha256Of(file.content)});
  }
  std::string manifest = test_support::ReleaseManifest("2.0", names);
  manifest +=
      signed_manifest::DigestSection(digests, {.product = std::nullopt, .expires = expires});
  return manifest + signed_manifest::SignatureSection(manifest, keys);
}

std::chrono::sys_seconds FromNow(std::chrono::hours offset) {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + offset;
}

// `text` with the first `from` replaced by `to`.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The signature line's signature re-encoded with `bytes` bytes: cut short,
// or with a byte added.
std::string WithSignatureBytes(const std::string& manifest, std::size_t bytes) {
  const std::size_t line = manifest.find("[signature]\r\n") + 13;
  const std::size_t equals = manifest.find('=', line);
  const std::size_t end = manifest.find("\r\n", equals);
  std::string signature = *platform::DecodeBase64(manifest.substr(equals + 1, end - equals - 1));
  signature.resize(bytes, 'x');
  return manifest.substr(0, equals + 1) + platform::Base64(signature) + manifest.substr(end);
}

const std::vector<ReleaseFile> kRelease = {{"a.txt", "the first file"},
                                           {"b.txt", "the second file"}};

// A signing updater's chain at installed version 1.0, the old files in
// place.
class SigningChain : public test_support::Chain {
 public:
  explicit SigningChain(std::vector<platform::PublicKey> keys = {VendorKey().public_key})
      : Chain(std::move(keys)) {
    folder.Write("version.ini", "[update]\r\nVersion=1.0\r\n");
    folder.Write("a.txt", "old a");
    folder.Write("b.txt", "old b");
  }

  // Nothing installed: the old files and version stay.
  void ExpectNothingInstalled(const std::string& what) const {
    EXPECT_EQ(folder.Read("a.txt"), "old a") << what;
    EXPECT_EQ(folder.Read("b.txt"), "old b") << what;
    EXPECT_EQ(folder.Read("version.ini"), "[update]\r\nVersion=1.0\r\n") << what;
  }
};

// A running main program, which a refused release must leave running: the
// installation stops every process of its name on the machine.
class SignedRelease : public ::testing::Test {
 protected:
  SignedRelease()
      : main_program_(main_program_folder_ / "Tolvier.exe") {
    std::filesystem::copy_file(test_support::StubPath(), main_program_);
    running_.emplace(main_program_, main_program_folder_ / "running.mark");
    test_support::WaitForStubMarks(main_program_folder_ / "running.mark", 1);
  }

  test_support::TempFolder main_program_folder_;
  std::string main_program_;
  std::optional<test_support::RunningStub> running_;
};

TEST_F(SignedRelease, TamperedManifestsAreRefusedBeforeAnyDownload) {
  const std::string good = SignedManifest(kRelease, {VendorKey()});
  const std::string signed_part = std::string(*signed_manifest::SignedPart(good));
  const std::string digest_a = platform::HexText(platform::Sha256Of(kRelease[0].content));
  std::string other_digest = digest_a;
  other_digest[0] = other_digest[0] == '0' ? '1' : '0';
  const std::size_t signature_at = good.find('=', good.find("[signature]")) + 5;
  std::string changed_signature = good;
  changed_signature[signature_at] = changed_signature[signature_at] == 'A' ? 'B' : 'A';

  struct Case {
    const char* what;
    std::string manifest;
  } cases[] = {
      {"a byte of the version", Replaced(good, "Version=2.0", "Version=2.1")},
      {"a byte of a listed name", Replaced(good, "up1=a.txt", "up1=c.txt")},
      {"a byte of a digest", Replaced(good, digest_a, other_digest)},
      {"a byte of the signature", changed_signature},
      {"the signature section removed", signed_part},
      {"a signature by an unknown key", SignedManifest(kRelease, {OtherKey()})},
      {"a signature of 63 bytes", WithSignatureBytes(good, 63)},
      {"a signature of 65 bytes", WithSignatureBytes(good, 65)},
      {"a section after the signature", good + "[other]\r\nkey=1\r\n"},
      {"[update] after the signature", good + "[update]\r\nVersion=9.0\r\n"},
      {"an entry line after the signature", good + "Version=9.0\r\n"},
      {"expired an hour ago", SignedManifest(kRelease, {VendorKey()}, FromNow(-1h))},
      {"a signed but broken expiry",
       [&] {
         std::string manifest = test_support::ReleaseManifest("2.0", {});
         manifest += "[updatedigest]\r\nExpires=tomorrow\r\n";
         return manifest + signed_manifest::SignatureSection(manifest, {VendorKey()});
       }()},
      {"a listed file without digest",
       [&] {
         std::string manifest = test_support::ReleaseManifest("2.0", {"a.txt"});
         return manifest + signed_manifest::SignatureSection(manifest, {VendorKey()});
       }()},
  };
  for (const Case& c : cases) {
    SigningChain chain;
    chain.folder.MakeFolder("update");
    chain.folder.Write("update/left.txt", "from an earlier run");
    chain.PublishManifest(c.manifest);
    for (const ReleaseFile& file : kRelease) chain.Publish(file.name, Answer::Ok(file.content));
    chain.Click();
    EXPECT_EQ(chain.app.Seen(), std::vector<std::string>{Message(texts::kManifestCheckFailed)})
        << c.what;
    EXPECT_EQ(chain.Requests(), std::vector<std::string>{"GET update.ini"}) << c.what;
    EXPECT_FALSE(chain.folder.Exists("update")) << c.what;
    EXPECT_TRUE(chain.form.Button1.Visible()) << c.what;
    chain.ExpectNothingInstalled(c.what);
  }
  EXPECT_TRUE(running_->Running());
}

TEST_F(SignedRelease, TamperedFilesAreRefusedAsTheyArrive) {
  const std::string first = kRelease[0].content;
  struct Case {
    const char* what;
    Answer answer;
  } cases[] = {
      {"other bytes of the same size", Answer::Ok(Replaced(first, "first", "fir5t"))},
      {"a byte short", Answer::Ok(first.substr(0, first.size() - 1))},
      {"a byte longer", Answer::Ok(first + "!")},
      {"far longer", Answer::File(64 << 20)},
      // 4 TiB, more than this machine holds: ending only if the body stops
      // being read past the signed size.
      {"never ending", Answer::File(std::uint64_t{1} << 42, Answer::Framing::kUntilClose)},
  };
  for (Case& c : cases) {
    SigningChain chain;
    chain.PublishManifest(SignedManifest(kRelease, {VendorKey()}));
    chain.Publish("a.txt", std::move(c.answer));
    chain.Publish("b.txt", Answer::Ok(kRelease[1].content));
    chain.Click();
    EXPECT_EQ(chain.app.Seen(), (std::vector<std::string>{Message(texts::kNewVersionFound),
                                                          Message(texts::kFileCheckFailed)}))
        << c.what;
    EXPECT_EQ(chain.Requests(),
              (std::vector<std::string>{"GET update.ini", "HEAD a.txt", "GET a.txt"}))
        << c.what;
    EXPECT_FALSE(chain.folder.Exists("update/a.txt")) << c.what;
    EXPECT_FALSE(chain.form.Button1.Visible()) << c.what;
    chain.ExpectNothingInstalled(c.what);
  }
  EXPECT_TRUE(running_->Running());
}

// A manifest larger than any real one is refused as soon as it passes the
// bound, however much more the server would send.
TEST_F(SignedRelease, AManifestAboveTheBoundIsRefusedUnread) {
  struct Case {
    const char* what;
    Answer answer;
  } cases[] = {
      {"announced above the bound", Answer::File(signed_manifest::kMaxManifestBytes + 1)},
      // 4 TiB without length: ending only if the body stops being read.
      {"never ending", Answer::File(std::uint64_t{1} << 42, Answer::Framing::kUntilClose)},
  };
  for (Case& c : cases) {
    SigningChain chain;
    chain.Publish("update.ini", std::move(c.answer));
    chain.Click();
    EXPECT_EQ(chain.app.Seen(), std::vector<std::string>{Message(texts::kManifestCheckFailed)})
        << c.what;
    EXPECT_FALSE(chain.folder.Exists("update")) << c.what;
    EXPECT_TRUE(chain.form.Button1.Visible()) << c.what;
  }
}

// The saved manifest is read again for the list: when it no longer reads as
// the verified one, nothing of it is downloaded.
TEST_F(SignedRelease, ASavedManifestThatChangedIsRefused) {
  SigningChain chain;
  chain.PublishManifest(SignedManifest(kRelease, {VendorKey()}));
  for (const ReleaseFile& file : kRelease) chain.Publish(file.name, Answer::Ok(file.content));
  chain.Publish("c.txt", Answer::Ok("not signed"));
  chain.app.OnMessage = [&](const std::string& text) {
    if (text == texts::kNewVersionFound) {
      chain.folder.Write("update/update.ini", test_support::ReleaseManifest("2.0", {"c.txt"}));
    }
  };
  chain.Click();
  EXPECT_EQ(chain.app.Seen(), (std::vector<std::string>{Message(texts::kNewVersionFound),
                                                        Message(texts::kManifestCheckFailed)}));
  EXPECT_EQ(chain.Requests(), std::vector<std::string>{"GET update.ini"});
  EXPECT_FALSE(chain.folder.Exists("update"));
  chain.ExpectNothingInstalled("the saved manifest changed");
  EXPECT_TRUE(running_->Running());
}

// The last file of the release is the one that differs: every file is
// verified before the main program is stopped.
TEST_F(SignedRelease, TheLastFileIsVerifiedBeforeTheMainProgramIsStopped) {
  SigningChain chain;
  chain.PublishManifest(SignedManifest(kRelease, {VendorKey()}));
  chain.Publish("a.txt", Answer::Ok(kRelease[0].content));
  chain.Publish("b.txt", Answer::Ok("the second fil3"));
  chain.Click();
  EXPECT_EQ(chain.app.Seen().back(), Message(texts::kFileCheckFailed));
  chain.ExpectNothingInstalled("the last file");
  EXPECT_TRUE(running_->Running());
}

// A release signed by the old and the new key reaches updaters that know
// either; an updater without keys reads the signed manifest as a plain one.
TEST(SignedReleaseInstalls, WithEitherKeyOfARotationAndWithoutKeys) {
  const std::string manifest = SignedManifest(kRelease, {VendorKey(), OtherKey()}, FromNow(24h));
  const std::vector<std::vector<platform::PublicKey>> updaters = {
      {VendorKey().public_key}, {OtherKey().public_key}, {}};
  for (const auto& keys : updaters) {
    SigningChain chain(keys);
    chain.PublishManifest(manifest);
    for (const ReleaseFile& file : kRelease) chain.Publish(file.name, Answer::Ok(file.content));
    chain.Click();
    EXPECT_EQ(chain.app.Seen().back(), Message(texts::kUpdateSucceeded)) << keys.size();
    EXPECT_EQ(chain.folder.Read("a.txt"), kRelease[0].content);
    EXPECT_EQ(chain.folder.Read("b.txt"), kRelease[1].content);
    EXPECT_FALSE(chain.folder.Exists("update"));
  }
}

}  // namespace
