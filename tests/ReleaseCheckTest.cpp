// update-release check: the updater's requests against a loopback server,
// what each answer was, and what a user of the updater would see.
#include "release/ReleaseCheck.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Texts.hpp"
#include "release/CheckPrinter.hpp"
#include "release/ProgressBar.hpp"
#include "support/ChainFixture.hpp"
#include "support/TempFolder.hpp"
#include "support/TestHttpServer.hpp"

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

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool Mentions(const std::vector<std::string>& lines, const std::string& part) {
  return Joined(lines).find(part) != std::string::npos;
}

// Records which files the observer is told of.
class Recorder : public release::CheckObserver {
 public:
  void FileStarted(std::size_t, std::size_t, const std::string& name, std::int64_t) override {
    started.push_back(name);
  }
  std::vector<std::string> started;
};

CheckOptions Options(const TestHttpServer& server, const std::string& installed = "1.0") {
  CheckOptions options;
  options.base_url = server.Url("/rel");  // the final "/" is added
  options.installed = installed;
  return options;
}

TEST(ReleaseCheck, FindsMismatchMissingFileShortBodyAndLocation) {
  TestHttpServer server;
  server.Route("/rel/update.ini",
               Answer::Ok(ReleaseManifest("2.0", {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})));
  server.Route("/rel/a.txt", Answer::Ok("hello"));
  // b.txt: the HEAD announces ten bytes, the GET brings five.
  server.Enqueue(Answer::Ok("0123456789"));
  server.Enqueue(Answer::Ok("01234"));
  // c.txt: routed nowhere and the queue is empty: 404 to both.
  const Answer thousand = Answer::Ok(std::string(1000, 'd'));
  server.Route("/rel/d.txt", Answer(thousand).CutAfter(thousand.Wire("GET").size() - 500));
  server.Route("/rel/e.txt", Answer::Ok("e").Header("Location: http://elsewhere/e.txt"));

  Recorder recorder;
  const CheckReport report = RunCheck(Options(server), recorder);
  EXPECT_TRUE(report.manifest.Fetched());
  EXPECT_EQ(report.offered_version, "2.0");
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
  EXPECT_EQ(recorder.started,
            (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
}

TEST(ReleaseCheck, AsksWhatTheUpdaterAsksInItsOrder) {
  TestHttpServer server;
  server.Route("/rel/update.ini", Answer::Ok(ReleaseManifest("2.0", {"a.txt", "skin\\b.txt"})));
  server.Route("/rel/a.txt", Answer::Ok("a").Header("Set-Cookie: s=1; Path=/"));
  server.Route("/rel/skin/b.txt", Answer::Ok("b"));
  release::CheckObserver quiet;
  CheckOptions options = Options(server);
  options.allow_subfolders = true;
  const CheckReport report = RunCheck(options, quiet);
  EXPECT_FALSE(report.AnyFailure()) << Joined(report.failures);

  std::vector<std::string> asked;
  for (const auto& request : server.Requests())
    asked.push_back(request.method + " " + request.target);
  EXPECT_EQ(asked,
            (std::vector<std::string>{"GET /rel/update.ini", "HEAD /rel/a.txt", "GET /rel/a.txt",
                                      "HEAD /rel/skin/b.txt", "GET /rel/skin/b.txt"}));
  // The HEADs share one client and its cookies; each GET has a client of its own.
  const auto requests = server.Requests();
  EXPECT_NE(requests[3].raw.find("Cookie: s=1"), std::string::npos) << requests[3].raw;
  EXPECT_EQ(requests[4].raw.find("Cookie:"), std::string::npos) << requests[4].raw;
  EXPECT_EQ(requests[0].raw,
            "GET /rel/update.ini HTTP/1.1\r\nContent-Type: text/html\r\nHost: 127.0.0.1:" +
                std::to_string(server.Port()) +
                "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy "
                "Library)\r\n\r\n");
  EXPECT_TRUE(Mentions(report.files[1].warnings, "update\\skin"))
      << Joined(report.files[1].warnings);
}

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
  options.against = release.path();
  release::CheckObserver quiet;
  CheckReport report = RunCheck(options, quiet);
  EXPECT_FALSE(report.AnyFailure()) << Joined(report.failures);
  EXPECT_TRUE(report.user_updated);
  ASSERT_GE(report.user_sees.size(), 4u);
  EXPECT_EQ(report.user_sees[0],
            (std::pair<std::string, std::string>{"message", texts::kNewVersionFound}));
  EXPECT_EQ(report.user_sees[1],
            (std::pair<std::string, std::string>{"label", texts::DownloadLabel(2, 2)}));
  EXPECT_EQ(report.user_sees[2].second, texts::kDownloadDone);
  EXPECT_EQ(report.user_sees[3].second, texts::kUpdateSucceeded);

  // A file that differs from the folder's copy is a failure, though every
  // request succeeds.
  release.Write("readme.txt", "read me, 2");
  report = RunCheck(options, quiet);
  EXPECT_TRUE(report.AnyFailure());
  EXPECT_TRUE(Mentions(report.files[0].failures, "differ")) << Joined(report.files[0].failures);

  // The user of the offered version is told it is the newest; the check
  // still fails for the users of older versions.
  options.installed = "2.0";
  report = RunCheck(options, quiet);
  EXPECT_EQ(report.user_sees, (UserSees{{"message", texts::kAlreadyNewest}}));
  EXPECT_TRUE(report.AnyFailure());
}

TEST(ReleaseCheck, ListsTheUpdaterRefusesOrCutsShort) {
  TestHttpServer server;
  release::CheckObserver quiet;

  server.Route("/rel/update.ini", Answer::Ok(ReleaseManifest("2.0", {"a", "..\\x"})));
  server.Route("/rel/a", Answer::Ok("a"));
  CheckReport report = RunCheck(Options(server), quiet);
  EXPECT_EQ(report.user_sees,
            (UserSees{{"message", texts::kNewVersionFound},
                      {"error box", std::string(texts::kUnsafeListedName) + "up2=..\\x"}}));
  EXPECT_TRUE(report.AnyFailure());

  server.Route("/rel/update.ini",
               Answer::Ok("[update]\r\nVersion=2.0\r\n[updatelist]\r\nup1=a\r\nup3=a\r\n"));
  report = RunCheck(Options(server), quiet);
  EXPECT_TRUE(Mentions(report.failures, "gap at up2")) << Joined(report.failures);
  EXPECT_EQ(report.files.size(), 1u);

  // A subfolder without the publisher's word fails a first installation.
  server.Route("/rel/update.ini", Answer::Ok(ReleaseManifest("2.0", {"skin\\b"})));
  server.Route("/rel/skin/b", Answer::Ok("b"));
  report = RunCheck(Options(server), quiet);
  EXPECT_TRUE(report.AnyFailure());
  ASSERT_EQ(report.user_sees.size(), 3u);
  EXPECT_EQ(report.user_sees[2].first, "error box");
}

TEST(ReleaseCheck, ManifestThatCannotBeFetched) {
  TestHttpServer server;
  server.Route("/rel/update.ini", Answer::Redirect(302, "http://elsewhere/update.ini"));
  release::CheckObserver quiet;
  const CheckReport report = RunCheck(Options(server), quiet);
  EXPECT_FALSE(report.manifest.Fetched());
  EXPECT_TRUE(report.AnyFailure());
  EXPECT_EQ(report.user_sees, (UserSees{{"message", texts::kCheckNetworkError}}));
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(ReleaseCheck, ProgressOnlyOnATerminal) {
  TestHttpServer server;
  server.Route("/rel/update.ini", Answer::Ok(ReleaseManifest("2.0", {"big"})));
  server.Route("/rel/big",
               Answer::File(2 << 20).Trickle(256 * 1024, std::chrono::milliseconds(60)));
  for (int columns : {0, 80}) {
    std::ostringstream out;
    release::CheckPrinter printer(out, columns);
    const CheckReport report = RunCheck(Options(server), printer);
    release::PrintSummary(out, report, "1.0");
    const std::string text = out.str();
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
  const std::string line = release::ProgressLine("[1/3] a-long-file-name-that-needs-room.bin",
                                                 512 * 1024, 1024 * 1024, 1s, 60);
  EXPECT_LT(line.size(), 60u) << line;
  EXPECT_NE(line.find("512.0 KiB / 1.0 MiB  512.0 KiB/s  0:01 left"), std::string::npos) << line;
  EXPECT_NE(line.find("[#"), std::string::npos) << line;

  const std::string unknown = release::ProgressLine("x", 2048, -1, 2s, 80);
  EXPECT_EQ(unknown, "x 2.0 KiB  1.0 KiB/s");
  EXPECT_EQ(release::HumanDuration(3725s), "1:02:05");
}


}  // namespace
