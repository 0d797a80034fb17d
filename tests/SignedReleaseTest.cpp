// A signing updater through its whole chain, against the loopback server:
// a signed release installs; every tampered manifest and every tampered file
// is refused with its box, before anything is installed or stopped, and no
// request follows the refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "RetryPolicy.hpp"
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
                           std::optional<std::chrono::sys_seconds> expires = std::nullopt,
                           const std::vector<std::string>& mirrors = {}) {
  std::vector<std::string> names;
  std::vector<signed_manifest::FileDigest> digests;
  for (const ReleaseFile& file : files) {
    names.push_back(file.name);
    digests.push_back({file.content.size(), platform::Sha256Of(file.content)});
  }
  std::string manifest = test_support::ReleaseManifest("2.0", names);
  manifest += signed_manifest::DigestSection(
      digests, {.product = std::nullopt, .expires = expires, .mirrors = mirrors});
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
  explicit SigningChain(std::vector<platform::PublicKey> keys = {VendorKey().public_key},
                        std::vector<std::string> manifest_mirrors = {})
      : Chain(std::move(keys), std::move(manifest_mirrors)) {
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
  SignedRelease() : main_program_(main_program_folder_ / "Tolvier.exe") {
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
    EXPECT_EQ(chain.Requests(), (std::vector<std::string>{"GET update.ini", "GET a.txt"}))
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

// ---------------------------------------------------------------------------
// A signing updater on a poor link: files already in place are not fetched,
// a broken download continues where it stopped, and a failure that may pass
// is tried again.

namespace {

// A release of one file "big.bin" whose answers the test scripts one by
// one, with the pauses between tries cut to a millisecond.
class PoorLink : public SigningChain {
 public:
  static constexpr std::size_t kSize = 300000;
  static constexpr std::size_t kCut = 100000;

  PoorLink() {
    form.RetryPause = 1ms;
    PublishManifest(SignedManifest({{"big.bin", content}}, {VendorKey()}));
  }

  // The whole of `content`, cut after its first `bytes` bytes.
  static Answer WholeCutAfter(const std::string& content, std::size_t bytes) {
    const Answer whole = Answer::Ok(content);
    const std::size_t head = whole.Wire("GET").size() - content.size();
    return Answer::Ok(content).CutAfter(head + bytes);
  }

  // A partial answer of `body` with this "Content-Range".
  static Answer Partial(std::string body, const std::string& range) {
    return std::move(Answer::Status(206, std::move(body)).Header("Content-Range: " + range));
  }

  // The "Range" line of each request for the file; "" for a whole one.
  std::vector<std::string> RangesAsked() const {
    std::vector<std::string> ranges;
    for (const test_support::RecordedRequest& request : server.Requests()) {
      if (!request.target.ends_with("big.bin")) continue;
      const std::size_t at = request.raw.find("\r\nRange: ");
      ranges.push_back(at == std::string::npos
                           ? ""
                           : request.raw.substr(at + 2, request.raw.find("\r\n", at + 2) - at - 2));
    }
    return ranges;
  }

  const std::string content = test_support::FileBytes(kSize);
};

const std::string kRest = "Range: bytes=100000-";

}  // namespace

TEST(SignedPoorLink, FilesAlreadyInPlaceAreNeitherFetchedNorCopied) {
  SigningChain chain;
  // a.txt already holds the new bytes; b.txt was fetched by a run that
  // failed later.
  chain.folder.Write("a.txt", kRelease[0].content);
  chain.folder.MakeFolder("update");
  chain.folder.Write("update/b.txt", kRelease[1].content);
  chain.PublishManifest(SignedManifest(kRelease, {VendorKey()}));
  chain.Click();
  EXPECT_EQ(chain.app.Seen().back(), Message(texts::kUpdateSucceeded));
  EXPECT_EQ(chain.Requests(), std::vector<std::string>{"GET update.ini"});
  EXPECT_EQ(chain.folder.Read("a.txt"), kRelease[0].content);
  EXPECT_EQ(chain.folder.Read("b.txt"), kRelease[1].content);
  EXPECT_EQ(chain.form.Label1.Caption(), texts::DownloadLabel(2, 2));

  // A kept file that differs from its signed bytes is fetched again.
  SigningChain stale;
  stale.folder.MakeFolder("update");
  stale.folder.Write("update/a.txt", "the first fil3");
  stale.PublishManifest(SignedManifest(kRelease, {VendorKey()}));
  for (const ReleaseFile& file : kRelease) stale.Publish(file.name, Answer::Ok(file.content));
  stale.Click();
  EXPECT_EQ(stale.Requests(),
            (std::vector<std::string>{"GET update.ini", "GET a.txt", "GET b.txt"}));
  EXPECT_EQ(stale.folder.Read("a.txt"), kRelease[0].content);
}

TEST(SignedPoorLink, ABrokenDownloadContinuesOrStartsOverAndInstallsOnlyTheSignedFile) {
  const std::string content = test_support::FileBytes(PoorLink::kSize);
  const std::string rest = content.substr(PoorLink::kCut);
  const std::string rest_range = "bytes 100000-299999/300000";
  std::string changed_rest = rest;
  changed_rest[10] ^= 1;
  struct Case {
    const char* what;
    std::vector<Answer> after_cut;
    std::vector<std::string> ranges;  // of every request after the first
    bool installs;
  } cases[] = {
      {"the rest as asked", {PoorLink::Partial(rest, rest_range)}, {kRest}, true},
      {"the whole file: the server ignores Range", {Answer::Ok(content)}, {kRest}, true},
      {"the rest from another byte: started over",
       {PoorLink::Partial(content.substr(99999), "bytes 99999-299999/300000"), Answer::Ok(content)},
       {kRest, ""},
       true},
      {"the rest of a file of another size: started over",
       {PoorLink::Partial(rest, "bytes 100000-299999/400000"), Answer::Ok(content)},
       {kRest, ""},
       true},
      {"a changed rest: fetched whole once more",
       {PoorLink::Partial(changed_rest, rest_range), Answer::Ok(content)},
       {kRest, ""},
       true},
      {"a changed rest, then a changed whole file: refused",
       {PoorLink::Partial(changed_rest, rest_range),
        Answer::Ok(content.substr(0, PoorLink::kCut) + changed_rest)},
       {kRest, ""},
       false},
      {"the rest cut before its body, then sent",
       {PoorLink::Partial(rest, rest_range).CutAfter(20), PoorLink::Partial(rest, rest_range)},
       {kRest, kRest},
       true},
  };
  for (Case& c : cases) {
    PoorLink chain;
    chain.server.Enqueue(PoorLink::WholeCutAfter(content, PoorLink::kCut));
    for (Answer& answer : c.after_cut) chain.server.Enqueue(std::move(answer));
    chain.Click();
    std::vector<std::string> ranges{""};
    ranges.insert(ranges.end(), c.ranges.begin(), c.ranges.end());
    EXPECT_EQ(chain.RangesAsked(), ranges) << c.what;
    if (c.installs) {
      EXPECT_EQ(chain.app.Seen().back(), Message(texts::kUpdateSucceeded)) << c.what;
      EXPECT_EQ(chain.folder.Read("big.bin"), content) << c.what;
    } else {
      EXPECT_EQ(chain.app.Seen().back(), Message(texts::kFileCheckFailed)) << c.what;
      EXPECT_FALSE(chain.folder.Exists("big.bin")) << c.what;
      EXPECT_FALSE(chain.folder.Exists("update/big.bin")) << c.what;
    }
  }
}

TEST(SignedPoorLink, FailuresThatMayPassAreTriedAgainWithinBounds) {
  const std::string content = test_support::FileBytes(PoorLink::kSize);
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    std::size_t requests;  // for the file
    bool installs;
  } cases[] = {
      {"503, 408 and 429, then the file",
       {Answer::Status(503), Answer::Status(408), Answer::Status(429), Answer::Ok(content)},
       4,
       true},
      {"a reset before any byte, then the file",
       {Answer::Raw("").Reset(), Answer::Ok(content)},
       2,
       true},
      {"404: no second try", {Answer::Status(404), Answer::Ok(content)}, 1, false},
      {"a redirect: no second try",
       {Answer::Redirect(302, "/elsewhere"), Answer::Ok(content)},
       1,
       false},
      {"eight times 500: the tries are spent", std::vector<Answer>(9, Answer::Status(500)),
       retry::kFruitlessTries, false},
  };
  for (Case& c : cases) {
    PoorLink chain;
    for (Answer& answer : c.answers) chain.server.Enqueue(std::move(answer));
    chain.Click();
    EXPECT_EQ(chain.RangesAsked(), std::vector<std::string>(c.requests, "")) << c.what;
    EXPECT_EQ(chain.app.Seen().back(),
              Message(c.installs ? texts::kUpdateSucceeded : texts::kDownloadNetworkError))
        << c.what;
    EXPECT_EQ(chain.folder.Exists("big.bin"), c.installs) << c.what;
  }
}

// The window is serviced through a pause, which says it is waiting; closing
// the window then ends the run at once with the network box, closed by
// itself.
TEST(SignedPoorLink, ClosingTheWindowDuringAPauseQuits) {
  PoorLink chain;
  chain.form.RetryPause = std::chrono::minutes(10);
  chain.server.Enqueue(Answer::Status(503));
  bool waiting_shown = false;
  chain.app.OnProcessMessages = [&] {
    if (chain.form.Label1.Caption() != texts::RetryLabel(600)) return;
    waiting_shown = true;
    chain.app.Terminate();
  };
  const auto start = std::chrono::steady_clock::now();
  chain.Click();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
  EXPECT_TRUE(waiting_shown);
  EXPECT_EQ(chain.app.Seen().back(), test_support::ClosedByItself(texts::kDownloadNetworkError));
  EXPECT_EQ(chain.RangesAsked().size(), 1u);
  EXPECT_TRUE(chain.app.Terminated());
}

// Mirrors listed in the signed part serve what the update server cannot; a
// mirror whose file differs from the signed one is not taken.
TEST(SignedPoorLink, MirrorsServeWhatTheServerCannot) {
  const std::string content = test_support::FileBytes(PoorLink::kSize);
  std::string other = content;
  other[5] ^= 1;
  const std::string kBase = std::string(test_support::kServerFolder) + "big.bin";
  struct Case {
    const char* what;
    Answer base;
    std::vector<Answer> first;  // in turn
    Answer second;
    std::vector<std::string> asked;
  };
  std::vector<Case> cases;
  cases.push_back({"the server overloaded",
                   Answer::Status(503),
                   {},
                   Answer::Ok(other),
                   {kBase, "/m1/big.bin"}});
  cases.back().first.push_back(Answer::Ok(content));
  cases.push_back({"the server without the file",
                   Answer::Status(404),
                   {},
                   Answer::Ok(other),
                   {kBase, "/m1/big.bin"}});
  cases.back().first.push_back(Answer::Ok(content));
  cases.push_back({"the server and the first mirror with another file",
                   Answer::Ok(other),
                   {Answer::Ok(other)},
                   Answer::Ok(content),
                   {kBase, "/m1/big.bin", "/m2/big.bin"}});
  cases.push_back({"the first mirror cut, then continued",
                   Answer::Status(500),
                   {},
                   Answer::Ok(other),
                   {kBase, "/m1/big.bin", "/m1/big.bin"}});
  cases.back().first.push_back(PoorLink::WholeCutAfter(content, PoorLink::kCut));
  cases.back().first.push_back(
      PoorLink::Partial(content.substr(PoorLink::kCut), "bytes 100000-299999/300000"));
  for (Case& c : cases) {
    PoorLink chain;
    chain.PublishManifest(SignedManifest(
        {{"big.bin", content}}, {VendorKey()}, std::nullopt,
        {"http://127.0.0.1:1/m0/", chain.server.Url("/m1/"), chain.server.Url("/m2/")}));
    chain.server.Route(kBase, std::move(c.base));
    // The first mirror's answers come from the queue, one per request.
    for (Answer& answer : c.first) chain.server.Enqueue(std::move(answer));
    chain.server.Route("/m2/big.bin", std::move(c.second));
    chain.Click();
    std::vector<std::string> asked;
    for (const auto& request : chain.server.Requests()) {
      if (request.target.ends_with("big.bin")) asked.push_back(request.target);
    }
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_EQ(chain.app.Seen().back(), Message(texts::kUpdateSucceeded)) << c.what;
    EXPECT_EQ(chain.folder.Read("big.bin"), content) << c.what;
  }
}

// A run that ends before its download is whole (the tries spent, the window
// closed, or the updater killed) leaves the bytes it had; the next run asks
// only for the rest, and the signed digest still decides over the joined
// bytes.
TEST(SignedPoorLink, TheNextRunContinuesWhatABrokenRunKept) {
  const std::string content = test_support::FileBytes(PoorLink::kSize);
  std::string old_content = content;
  old_content[10] ^= 1;
  const std::string rest_range = "bytes 100000-299999/300000";
  struct Case {
    const char* what;
    std::string first_run_bytes;      // of the file the server had then
    std::vector<std::string> ranges;  // of the second run
  } cases[] = {
      {"the same file: only the rest is fetched", content, {kRest}},
      {"the file changed meanwhile: fetched whole once more", old_content, {kRest, ""}},
  };
  for (const Case& c : cases) {
    PoorLink chain;
    chain.server.Enqueue(PoorLink::WholeCutAfter(c.first_run_bytes, PoorLink::kCut));
    chain.server.Enqueue(Answer::Status(404));
    chain.Click();
    ASSERT_EQ(chain.app.Seen().back(), Message(texts::kDownloadNetworkError)) << c.what;
    EXPECT_FALSE(chain.folder.Exists("update/big.bin")) << c.what;

    const std::size_t first_run_requests = chain.RangesAsked().size();
    chain.server.Enqueue(PoorLink::Partial(content.substr(PoorLink::kCut), rest_range));
    chain.server.Enqueue(Answer::Ok(content));
    chain.Click();
    const std::vector<std::string> all = chain.RangesAsked();
    EXPECT_EQ(std::vector<std::string>(
                  all.begin() + static_cast<std::ptrdiff_t>(first_run_requests), all.end()),
              c.ranges)
        << c.what;
    EXPECT_EQ(chain.app.Seen().back(), Message(texts::kUpdateSucceeded)) << c.what;
    EXPECT_EQ(chain.folder.Read("big.bin"), content) << c.what;
  }
}

// An updater built with manifest mirrors takes the manifest from the first
// address whose manifest passes the check, and asks that one for the files
// first; it tells a manifest refused everywhere from none to be had.
TEST(SignedPoorLink, ManifestMirrorsStandInForTheServer) {
  const std::string content = test_support::FileBytes(PoorLink::kSize);
  const std::string good = SignedManifest({{"big.bin", content}}, {VendorKey()});
  const std::string foreign = SignedManifest({{"big.bin", content}}, {OtherKey()});
  const std::string kBase = std::string(test_support::kServerFolder);
  struct Case {
    const char* what;
    Answer base;
    Answer mirror;
    std::vector<std::string> asked;  // the base's, then the mirror's
    std::string last_seen;
  };
  std::vector<Case> cases;
  cases.push_back({"the server overloaded",
                   Answer::Status(503),
                   Answer::Ok(good),
                   {kBase + "update.ini", "/m/update.ini", "/m/big.bin"},
                   Message(texts::kUpdateSucceeded)});
  cases.push_back({"the server's manifest signed by another key",
                   Answer::Ok(foreign),
                   Answer::Ok(good),
                   {kBase + "update.ini", "/m/update.ini", "/m/big.bin"},
                   Message(texts::kUpdateSucceeded)});
  cases.push_back({"refused everywhere",
                   Answer::Ok(foreign),
                   Answer::Ok(foreign),
                   {kBase + "update.ini", "/m/update.ini"},
                   Message(texts::kManifestCheckFailed)});
  cases.push_back({"none to be had",
                   Answer::Status(503),
                   Answer::Status(404),
                   {kBase + "update.ini", "/m/update.ini"},
                   Message(texts::kCheckNetworkError)});
  for (Case& c : cases) {
    test_support::TestHttpServer mirror;
    SigningChain chain({VendorKey().public_key}, {"http://127.0.0.1:1/down/", mirror.Url("/m/")});
    chain.server.Route(kBase + "update.ini", std::move(c.base));
    mirror.Route("/m/update.ini", std::move(c.mirror));
    mirror.Route("/m/big.bin", Answer::Ok(content));
    chain.Click();
    std::vector<std::string> asked;
    for (const auto& request : chain.server.Requests()) asked.push_back(request.target);
    for (const auto& request : mirror.Requests()) asked.push_back(request.target);
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_EQ(chain.app.Seen().back(), c.last_seen) << c.what;
    EXPECT_EQ(chain.folder.Exists("big.bin"), c.last_seen == Message(texts::kUpdateSucceeded))
        << c.what;
  }
}
