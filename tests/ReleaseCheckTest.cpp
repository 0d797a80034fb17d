// update-release check: the updater's requests against a loopback server,
// what each answer was, and what a user of the updater would see.
#include "release/ReleaseCheck.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "MainFrm.hpp"
#include "RecordedEffects.hpp"
#include "SignedManifest.hpp"
#include "Texts.hpp"
#include "platform/ProfileFile.hpp"
#include "platform/ProgramFolder.hpp"
#include "release/CheckPrinter.hpp"
#include "release/ProgressBar.hpp"
#include "support/ChainFixture.hpp"
#include "support/TempFolder.hpp"
#include "support/TestHttpServer.hpp"
#include "ui/Application.hpp"
#include "ui/HeadlessApplication.hpp"

using release::CheckOptions;
using release::CheckReport;
using release::FileCheck;
using release::RunCheck;
using test_support::Answer;
using test_support::TempFolder;
using test_support::TestHttpServer;

namespace {

using test_support::ReleaseManifest;
using UserSees = std::vector<std::pair<std::string, std::string>>;

// Each line ends with "\n", so failure output shows one finding per line; an empty list gives "".
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Searches for a substring, so a test names only a telling part of a finding and not its whole
// wording.
bool Mentions(const std::vector<std::string>& lines, const std::string& part) {
  return Joined(lines).find(part) != std::string::npos;
}

// Records which files the observer is told of.
class Recorder : public release::CheckObserver {
 public:
  // Keeps only the name, so tests compare which files the observer hears of, and in what order;
  // the index, count and size are dropped.
  void FileStarted(std::size_t, std::size_t, const std::string& name, std::int64_t) override {
    started.push_back(name);
  }
  std::vector<std::string> started;
};

// What the user sees of the updater's run: its boxes and labels, without
// the effects it has.
UserSees Boxes(const CheckReport& report) {
  UserSees boxes;
  for (const auto& step : report.user_sees) {
    // Drops the effect steps ("does") and the closing version step ("then"), leaving the messages,
    // error boxes and labels a person would see.
    if (step.first != "does" && step.first != "then") boxes.push_back(step);
  }
  return boxes;
}

// "1.0" is older than the "2.0" the tests publish, so by default the updater's run goes on to
// download.
CheckOptions Options(const TestHttpServer& server, const std::string& installed = "1.0") {
  CheckOptions options;
  options.base_url = server.Url("/rel");  // the final "/" is added
  options.installed = installed;
  return options;
}

// Five files: a.txt is sound and each of the others has one fault. b.txt's fault is only a
// warning, while c.txt, d.txt and e.txt fail.
TEST(ReleaseCheck, FindsMismatchMissingFileShortBodyAndLocation) {
  TestHttpServer server;
  server.Route("/rel/update.ini",
               Answer::Ok(ReleaseManifest("2.0", {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})));
  server.Route("/rel/a.txt", Answer::Ok("hello"));
  // b.txt: the HEAD announces ten bytes, the GET brings five; once for the
  // check's own look at each answer, once for the updater's run.
  for (int round = 0; round < 2; ++round) {
    server.Enqueue(Answer::Ok("0123456789"));
    server.Enqueue(Answer::Ok("01234"));
  }
  server.Route("/rel/c.txt", Answer::Status(404));
  const Answer thousand = Answer::Ok(std::string(1000, 'd'));
  // Wire("GET") is the whole answer, headers and 1000 body bytes. Cutting 500 bytes before its end
  // leaves the headers and 500 body bytes, while the HEAD still announces 1000.
  server.Route("/rel/d.txt", Answer(thousand).CutAfter(thousand.Wire("GET").size() - 500));
  // A Location header on a 200 answer still counts as a failure for e.txt, though the body
  // arrives.
  server.Route("/rel/e.txt", Answer::Ok("e").Header("Location: http://elsewhere/e.txt"));

  Recorder recorder;
  const CheckReport report = RunCheck(Options(server), recorder);
  EXPECT_TRUE(report.manifest.Fetched());
  EXPECT_EQ(report.offered_version, "2.0");
  // The check holds one FileCheck per listed file, in manifest order, including the files after
  // the one where the user's download stopped.
  ASSERT_EQ(report.files.size(), 5u);

  const FileCheck& a = report.files[0];
  EXPECT_EQ(a.head_status, 200);
  EXPECT_EQ(a.head_length, 5);
  EXPECT_EQ(a.get_bytes, 5u);
  EXPECT_TRUE(a.failures.empty() && a.warnings.empty()) << Joined(a.failures) << Joined(a.warnings);

  const FileCheck& b = report.files[1];
  EXPECT_TRUE(b.Fetched());
  EXPECT_EQ(b.head_length, 10);
  EXPECT_EQ(b.get_bytes, 5u);
  EXPECT_TRUE(Mentions(b.warnings, "HEAD announced 10 bytes, but GET delivered 5"))
      << Joined(b.warnings);

  const FileCheck& c = report.files[2];
  EXPECT_EQ(c.head_status, 404);
  EXPECT_EQ(c.get_status, 404);
  EXPECT_TRUE(Mentions(c.failures, "HEAD answered 404")) << Joined(c.failures);

  const FileCheck& d = report.files[3];
  EXPECT_EQ(d.head_length, 1000);
  EXPECT_EQ(d.get_status, 200);
  EXPECT_EQ(d.get_bytes, 500u);
  EXPECT_TRUE(Mentions(d.failures, "short body")) << Joined(d.failures);

  const FileCheck& e = report.files[4];
  EXPECT_TRUE(Mentions(e.failures, "\"Location\"")) << Joined(e.failures);

  EXPECT_TRUE(report.AnyFailure());
  // The user's download ends at the missing file, the third.
  EXPECT_EQ(report.user_sees, (UserSees{{"message", texts::kNewVersionFound},
                                        {"label", texts::DownloadLabel(5, 2)},
                                        {"message", texts::kDownloadNetworkError}}));
  EXPECT_FALSE(report.user_updated);
  // a.txt and b.txt both count as fetched by the updater, although b.txt's body was shorter than
  // its HEAD announced.
  EXPECT_EQ(report.fetched_by_updater, 2u);
  // The observer hears of all five files, not only the two the updater reached.
  EXPECT_EQ(recorder.started,
            (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
}

TEST(ReleaseCheck, AsksWhatTheUpdaterAsksInItsOrder) {
  TestHttpServer server;
  // The manifest name "skin\b.txt" is asked for as "/rel/skin/b.txt", with the backslash turned
  // into a slash in the URL.
  server.Route("/rel/update.ini", Answer::Ok(ReleaseManifest("2.0", {"a.txt", "skin\\b.txt"})));
  server.Route("/rel/a.txt", Answer::Ok("a").Header("Set-Cookie: s=1; Path=/"));
  server.Route("/rel/skin/b.txt", Answer::Ok("b"));
  release::CheckObserver quiet;
  CheckOptions options = Options(server);
  // Without this option, a subfolder name fails a first installation, as the last case of
  // ListsTheUpdaterRefusesOrCutsShort shows.
  options.allow_subfolders = true;
  const CheckReport report = RunCheck(options, quiet);
  EXPECT_FALSE(report.AnyFailure()) << Joined(report.failures);

  std::vector<std::string> asked;
  for (const auto& request : server.Requests())
    asked.push_back(request.method + " " + request.target);
  // Once to show each answer, once in the updater's own run.
  const std::vector<std::string> once = {"GET /rel/update.ini", "HEAD /rel/a.txt", "GET /rel/a.txt",
                                         "HEAD /rel/skin/b.txt", "GET /rel/skin/b.txt"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  // The check's own round and the updater's round ask the same five requests in the same order.
  EXPECT_EQ(asked, twice);
  EXPECT_TRUE(report.user_updated);
  // The HEADs share one client and its cookies; each GET has a client of its own.
  const auto requests = server.Requests();
  // requests[3] is the first round's HEAD of skin/b.txt; it carries the cookie that a.txt's answer
  // set. requests[4], the GET of the same file, carries none.
  EXPECT_NE(requests[3].raw.find("Cookie: s=1"), std::string::npos) << requests[3].raw;
  EXPECT_EQ(requests[4].raw.find("Cookie:"), std::string::npos) << requests[4].raw;
  // The manifest request is compared byte for byte, header order included, so any change in what
  // the check sends shows here.
  EXPECT_EQ(requests[0].raw,
            "GET /rel/update.ini HTTP/1.1\r\nContent-Type: text/html\r\nHost: 127.0.0.1:" +
                std::to_string(server.Port()) +
                "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy "
                "Library)\r\n\r\n");
  // The subfolder file is only warned about, and the warning names the local folder it would land
  // in.
  EXPECT_TRUE(Mentions(report.files[1].warnings, "update\\skin"))
      << Joined(report.files[1].warnings);
}

// The release folder holds the same bytes as the server, so it serves as the reference the fetched
// files are compared against.
TEST(ReleaseCheck, CleanReleaseAgainstItsFolder) {
  TempFolder release;
  const std::string manifest = ReleaseManifest("2.0", {"readme.txt", "Tolvier.exe"});
  release.Write("update.ini", manifest);
  release.Write("readme.txt", "read me");
  release.Write("Tolvier.exe", "program");
  TestHttpServer server;
  server.Route("/rel/update.ini", Answer::Ok(manifest));
  server.Route("/rel/readme.txt", Answer::Ok("read me"));
  server.Route("/rel/Tolvier.exe", Answer::Ok("program"));

  CheckOptions options = Options(server);
  // With a folder given, each fetched file is also compared with that folder's copy.
  options.against = release.path();
  release::CheckObserver quiet;
  CheckReport report = RunCheck(options, quiet);
  EXPECT_FALSE(report.AnyFailure()) << Joined(report.failures);
  EXPECT_TRUE(report.user_updated);
  // The full run of a good release. The "then" step carries the version that version.ini ends
  // with, which ShownByTheCheck reads back.
  EXPECT_EQ(report.user_sees, (UserSees{{"message", texts::kNewVersionFound},
                                        {"label", texts::DownloadLabel(2, 2)},
                                        {"message", texts::kDownloadDone},
                                        {"does", "stop Tolvier.exe"},
                                        {"does", "sleep 1000 ms"},
                                        {"message", texts::kUpdateSucceeded},
                                        {"does", "trash update"},
                                        {"does", "start Tolvier.exe"},
                                        {"then", "version.ini records 2.0; the updater quits"}}));

  // A file that differs from the folder's copy is a failure, though every
  // request succeeds.
  release.Write("readme.txt", "read me, 2");
  // Same options, same server; only the folder's copy of readme.txt changed.
  report = RunCheck(options, quiet);
  EXPECT_TRUE(report.AnyFailure());
  EXPECT_TRUE(Mentions(report.files[0].failures, "differ")) << Joined(report.files[0].failures);

  // The user of the offered version is told it is the newest; the check
  // still fails for the users of older versions.
  options.installed = "2.0";
  // With the offered version installed, the user sees only kAlreadyNewest and the trash effect.
  // The mismatch with the folder's copy still fails the check.
  report = RunCheck(options, quiet);
  EXPECT_EQ(report.user_sees,
            (UserSees{{"message", texts::kAlreadyNewest}, {"does", "trash update"}}));
  EXPECT_TRUE(report.AnyFailure());
}

// One server serves three manifests in turn; each new Route for update.ini is what the runs after
// it fetch.
TEST(ReleaseCheck, ListsTheUpdaterRefusesOrCutsShort) {
  TestHttpServer server;
  release::CheckObserver quiet;

  server.Route("/rel/update.ini", Answer::Ok(ReleaseManifest("2.0", {"a", "..\\x"})));
  server.Route("/rel/a", Answer::Ok("a"));
  CheckReport report = RunCheck(Options(server), quiet);
  // Boxes drops the effect steps, so only the message and the error box that names the refused
  // entry are compared.
  EXPECT_EQ(Boxes(report),
            (UserSees{{"message", texts::kNewVersionFound},
                      {"error box",
                       ui::ErrorBoxText(std::string(texts::kUnsafeListedName) + "up2=..\\x")}}));
  EXPECT_TRUE(report.AnyFailure());

  server.Route("/rel/update.ini",
               Answer::Ok("[update]\r\nVersion=2.0\r\n[updatelist]\r\nup1=a\r\nup3=a\r\n"));
  report = RunCheck(Options(server), quiet);
  EXPECT_TRUE(Mentions(report.failures, "gap at up2")) << Joined(report.failures);
  EXPECT_EQ(report.files.size(), 1u);

  // A subfolder without the publisher's word fails a first installation.
  server.Route("/rel/update.ini", Answer::Ok(ReleaseManifest("2.0", {"skin\\b"})));
  server.Route("/rel/skin/b", Answer::Ok("b"));
  // allow_subfolders stays false here, unlike in AsksWhatTheUpdaterAsksInItsOrder.
  report = RunCheck(Options(server), quiet);
  EXPECT_TRUE(report.AnyFailure());
  ASSERT_FALSE(report.user_sees.empty());
  // The run ends on an error box and installs nothing.
  EXPECT_EQ(report.user_sees.back().first, "error box");
  EXPECT_FALSE(report.user_updated);
}

TEST(ReleaseCheck, ManifestThatCannotBeFetched) {
  TestHttpServer server;
  // A redirect on the manifest counts as not fetched; the user sees only kCheckNetworkError, with
  // no download.
  server.Route("/rel/update.ini", Answer::Redirect(302, "http://elsewhere/update.ini"));
  release::CheckObserver quiet;
  const CheckReport report = RunCheck(Options(server), quiet);
  EXPECT_FALSE(report.manifest.Fetched());
  EXPECT_TRUE(report.AnyFailure());
  EXPECT_EQ(report.user_sees, (UserSees{{"message", texts::kCheckNetworkError}}));
  // The check's own GET, and the updater's.
  EXPECT_EQ(server.RequestCount(), 2u);
}

// Zero columns stands for output that is not a terminal, and 80 for a terminal.
TEST(ReleaseCheck, ProgressOnlyOnATerminal) {
  TestHttpServer server;
  server.Route("/rel/update.ini", Answer::Ok(ReleaseManifest("2.0", {"big"})));
  // 2 << 20 is 2,097,152 bytes, which the progress line prints as "2.0 MiB".
  server.Route("/rel/big",
               Answer::File(2 << 20).Trickle(256 * 1024, std::chrono::milliseconds(60)));
  for (int columns : {0, 80}) {
    std::ostringstream out;
    release::CheckPrinter printer(out, columns);
    const CheckReport report = RunCheck(Options(server), printer);
    release::PrintSummary(out, report, "1.0");
    const std::string text = out.str();
    // A carriage return redraws the progress line in place; with zero columns none is written.
    EXPECT_EQ(text.find('\r') != std::string::npos, columns > 0) << text;
    EXPECT_NE(text.find("RESULT: ok"), std::string::npos) << text;
    EXPECT_NE(text.find(texts::kUpdateSucceeded), std::string::npos) << text;
    if (columns > 0) {
      EXPECT_NE(text.find("2.0 MiB  "), std::string::npos) << text;
    }
  }
}

TEST(ReleaseCheckProgressBar, LineFitsAndTellsRateAndTimeLeft) {
  using namespace std::chrono_literals;
  // 512 KiB of 1 MiB in one second gives 512.0 KiB/s, and the remaining 512 KiB take "0:01". The
  // long name must be shortened so the line stays under 60 columns.
  const std::string line = release::ProgressLine("[1/3] a-long-file-name-that-needs-room.bin",
                                                 512 * 1024, 1024 * 1024, 1s, 60);
  EXPECT_LT(line.size(), 60u) << line;
  EXPECT_NE(line.find("512.0 KiB / 1.0 MiB  512.0 KiB/s  0:01 left"), std::string::npos) << line;
  EXPECT_NE(line.find("[#"), std::string::npos) << line;

  // A total of -1 means the size is unknown: no bar and no time left, only 2048 bytes over 2 s,
  // which is 1.0 KiB/s.
  const std::string unknown = release::ProgressLine("x", 2048, -1, 2s, 80);
  EXPECT_EQ(unknown, "x 2.0 KiB  1.0 KiB/s");
  // 3725 s is 1 h, 2 min and 5 s.
  EXPECT_EQ(release::HumanDuration(3725s), "1:02:05");
}

// The check's account of a release against what the real chain shows in a
// headless window for the same release: the boxes in order, the label
// under them, the effects, and how many files the updater fetched.
struct ServedRelease {
  // Names the row in SCOPED_TRACE output.
  const char* row;
  std::string manifest;
  // What the server holds, which may differ from what the manifest lists (missing or tampered
  // files).
  std::vector<std::pair<std::string, std::string>> files;  // served at /rel/<name>
  // When true, both the check and the window get the vendor key, so they verify the manifest.
  bool signing = false;
  // Empty means no version.ini is written for the window's folder.
  std::string installed = "1.0";
  // How many files the check must report the updater as having fetched.
  std::size_t fetched = 0;
};

// A function-local static, so it is generated once, on first use, and every signed manifest and
// check in this process share it.
const platform::KeyPair& VendorKey() {
  static const platform::KeyPair key = platform::GenerateKeyPair();
  return key;
}

// The digest section gives each file's size and SHA-256 in file order. The signature covers the
// manifest text, digests included, so any edit after signing breaks it.
std::string Signed(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> names;
  std::vector<signed_manifest::FileDigest> digests;
  for (const auto& [name, content] : files) {
    names.push_back(name);
    digests.push_back({content.size(), platform::Sha256Of(content)});
  }
  std::string manifest =
      ReleaseManifest("2.0", names) + signed_manifest::DigestSection(digests, {});
  return manifest + signed_manifest::SignatureSection(manifest, {VendorKey()});
}

// What the headless window showed, as the check words it.
struct Shown {
  std::vector<std::string> boxes;
  std::string last_label;
  std::vector<std::string> effects;
  std::string version;
};

// Runs the real form in a headless window on a fresh folder, clicking Button1 as a person would,
// and collects what it showed and did.
Shown ShownByTheChain(const ServedRelease& release, const std::string& base_url) {
  TempFolder folder;
  if (!release.installed.empty()) {
    folder.Write("version.ini", "[update]\r\nVersion=" + release.installed + "\r\n");
  }
  ui::THeadlessApplication app;
  TRecordedEffects effects(folder.path());
  std::vector<platform::PublicKey> keys;
  if (release.signing) keys.push_back(VendorKey().public_key);
  TMainForm form(app, effects, folder.path(), base_url, keys);
  ui::RunHandler(app, form.Button1.OnClick);
  Shown shown;
  for (std::string seen : app.Seen()) {
    // The folder path differs on each run, so its first occurrence in each box is replaced with a
    // fixed placeholder the check can match.
    if (const std::size_t at = seen.find(folder.path()); at != std::string::npos) {
      seen.replace(at, folder.path().size(),
                   std::string("<program folder>") + platform::FolderSeparator());
    }
    shown.boxes.push_back(seen);
  }
  shown.last_label = form.Label1.Caption();
  shown.effects = effects.Done();
  // Empty when version.ini is absent or lacks the key.
  shown.version =
      platform::TIniFile(folder.path() + "version.ini").ReadString("update", "version", "");
  return shown;
}

Shown ShownByTheCheck(const CheckReport& report) {
  Shown shown;
  for (const auto& [kind, text] : report.user_sees) {
    if (kind == "message") shown.boxes.push_back("message: " + text);
    if (kind == "error box") shown.boxes.push_back("error: " + text);
    if (kind == "label") shown.last_label = text;
    if (kind == "does") shown.effects.push_back(text);
    // The "then" text begins with the 20 characters "version.ini records ". For "version.ini
    // records 2.0; the updater quits", ';' is at 23, so substr(20, 3) gives "2.0".
    if (kind == "then") shown.version = text.substr(20, text.find(';') - 20);
  }
  return shown;
}

TEST(ReleaseCheck, TellsWhatTheUpdatersOwnChainShows) {
  const std::vector<std::pair<std::string, std::string>> files = {{"a.txt", "the first"},
                                                                  {"Tolvier.exe", "program"}};
  const std::string unsigned_manifest = ReleaseManifest("2.0", {"a.txt", "Tolvier.exe"});
  // In the signed good row, installed is empty, so there is no version.ini. The tampered row
  // fetches 1 because Tolvier.exe's bytes no longer match its digest.
  const std::vector<ServedRelease> releases = {
      {"good", unsigned_manifest, files, false, "1.0", 2},
      {"good, signed", Signed(files), files, true, "", 2},
      {"unsigned to a signing check", unsigned_manifest, files, true, "1.0", 0},
      {"a missing file", unsigned_manifest, {files[0]}, false, "1.0", 1},
      {"a tampered file", Signed(files), {files[0], {"Tolvier.exe", "program!"}}, true, "1.0", 1},
      {"not newer", unsigned_manifest, files, false, "2.0", 0},
      {"an unsafe name", ReleaseManifest("2.0", {"a.txt", "..\\x"}), files, false, "1.0", 0},
      {"a subfolder",
       ReleaseManifest("2.0", {"a.txt", "skin\\b"}),
       {files[0], {"skin/b", "b"}},
       false,
       "1.0",
       2},
  };
  for (const ServedRelease& release : releases) {
    SCOPED_TRACE(release.row);
    TestHttpServer server;
    server.Route("/rel/update.ini", Answer::Ok(release.manifest));
    for (const auto& [name, content] : release.files)
      server.Route("/rel/" + name, Answer::Ok(content));
    CheckOptions options = Options(server, release.installed);
    if (release.signing) options.public_keys = {VendorKey().public_key};
    release::CheckObserver quiet;
    const CheckReport report = RunCheck(options, quiet);

    // The window gets the base URL with its "/" already added; Options adds it itself for the
    // check.
    const Shown chain = ShownByTheChain(release, server.Url("/rel/"));
    const Shown check = ShownByTheCheck(report);
    EXPECT_EQ(check.boxes, chain.boxes);
    EXPECT_EQ(check.last_label, chain.last_label);
    EXPECT_EQ(check.effects, chain.effects);
    // The window's version.ini holds 2.0 either after an install or because 2.0 was already there;
    // only the first counts as installing the offered version.
    const bool installed_offered = chain.version == "2.0" && release.installed != "2.0";
    EXPECT_EQ(check.version, installed_offered ? "2.0" : "");
    EXPECT_EQ(report.user_updated, installed_offered);
    EXPECT_EQ(report.fetched_by_updater, release.fetched);
  }
}

// A signing updater's refusal in the publisher's words: an edited manifest is
// no release signed by another key.
TEST(ReleaseCheck, SaysWhyASigningUpdaterRefusesTheManifest) {
  const std::vector<std::pair<std::string, std::string>> files = {{"a.txt", "a"}};
  std::string edited = Signed(files);
  // 11 is the length of "Version=2.0"; the edit comes after signing.
  edited.replace(edited.find("Version=2.0"), 11, "Version=2.1");
  const platform::KeyPair other = platform::GenerateKeyPair();
  // A well-formed signed manifest (one byte for "a"), but signed by a key the check is not given.
  std::string foreign =
      ReleaseManifest("2.0", {"a.txt"}) +
      signed_manifest::DigestSection({{1, platform::Sha256Of("a")}}, {});
  foreign += signed_manifest::SignatureSection(foreign, {other});
  const struct {
    std::string manifest;
    const char* says;
  } cases[] = {{edited, "the signed bytes changed after signing"},
               {foreign, "no signature verifies with a known key (signed by "}};
  for (const auto& c : cases) {
    TestHttpServer server;
    server.Route("/rel/update.ini", Answer::Ok(c.manifest));
    server.Route("/rel/a.txt", Answer::Ok("a"));
    CheckOptions options = Options(server);
    options.public_keys = {VendorKey().public_key};
    release::CheckObserver quiet;
    const CheckReport report = RunCheck(options, quiet);
    EXPECT_TRUE(Mentions(report.failures, c.says)) << Joined(report.failures);
    // In both cases the user sees only the manifest-check failure box, and no download starts.
    EXPECT_EQ(Boxes(report), (UserSees{{"message", texts::kManifestCheckFailed}}));
  }
}

}  // namespace
