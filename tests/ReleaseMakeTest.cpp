// update-release make: the manifest it writes is read back by the updater's
// own file list and version order as meant, and every release the updater
// would mishandle is refused with nothing written.
#include "release/ReleaseMake.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "UpdateFiles.hpp"
#include "platform/ProfileFile.hpp"
#include "release/ReleaseNames.hpp"
#include "support/ReleaseRefusals.hpp"
#include "support/TempFolder.hpp"
#include "support/TestHttpServer.hpp"

using release::MakeOptions;
using release::MakeOutcome;
using release::MakeRelease;
using release::TargetSystem;
using test_support::Answer;
using test_support::TempFolder;

namespace {

using test_support::ExpectEachRefused;
using test_support::Joined;
using test_support::Put;

// Builds a release with mixed-case names, one high-byte name and one subfolder, then reads the
// written manifest back with the updater's own FileList and version comparison, so the writer is
// checked against the reader rather than against a copy of its rules.
TEST(ReleaseMake, CleanReleaseReadsBackThroughTheUpdatersOwnRules) {
  TempFolder release;
  for (const char* name : {"readme.txt", "Tolvier.exe", "b.dat", "A.dat", "\xB0\xE6.txt"}) {
    Put(release, name, std::string("content of ") + name);
  }
  Put(release, "skin/theme.dat");
  // An earlier manifest in the folder is replaced, never listed.
  release.Write("update.ini", "[update]\r\nVersion=old\r\n");
  // The previous manifest lies outside the release folder, so it is neither listed nor replaced;
  // its Version=1.9 is what 2.0 must be newer than.
  TempFolder elsewhere;
  elsewhere.Write("previous.ini", "[update]\r\nVersion=1.9\r\n[updatelist]\r\nup1=a\r\n");

  MakeOptions options;
  options.folder = release.path();
  options.version = "2.0";
  options.previous = elsewhere / "previous.ini";
  // Without allow_subfolders the skin folder is refused with "creates no folders"; with it the
  // release is written, and the single warning names the subfolder as a backslash path under
  // update.
  options.allow_subfolders = true;
  const auto result = MakeRelease(options);
  ASSERT_EQ(result.outcome, MakeOutcome::kWritten) << Joined(result.errors);
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(result.warnings[0].find("update\\skin"), std::string::npos) << result.warnings[0];

  // The expected list ignores case when ordering (A.dat before b.dat), puts the high-byte name
  // after the ASCII ones, and writes the separator as a backslash. Tolvier.exe comes last although
  // it would sort before the high-byte name, and the old update.ini is not listed.
  EXPECT_EQ(release.Read("update.ini"),
            "[update]\r\nVersion=2.0\r\n[updatelist]\r\n"
            "up1=A.dat\r\nup2=b.dat\r\nup3=readme.txt\r\nup4=skin\\theme.dat\r\n"
            "up5=\xB0\xE6.txt\r\nup6=Tolvier.exe\r\n");

  // Read as the updater reads its saved copy.
  const platform::TIniFile manifest(release / "update.ini");
  const auto list = update_files::FileList::Read(manifest);
  EXPECT_EQ(list.Walk(),
            (std::vector<std::string>{"A.dat", "b.dat", "readme.txt", "skin\\theme.dat",
                                      "\xB0\xE6.txt", "Tolvier.exe"}));
  // AnnouncedCount must agree with the six walked entries, and FirstUnsafeEntry must find nothing
  // the updater would reject.
  EXPECT_EQ(list.AnnouncedCount(), 6);
  EXPECT_EQ(list.FirstUnsafeEntry(), std::nullopt);
  const std::string offered = manifest.ReadString("update", "Version", "");
  EXPECT_EQ(offered, "2.0");
  EXPECT_TRUE(update_files::IsNewerVersion(offered, "1.9"));
  // No temporary manifest is left beside the finished one.
  EXPECT_FALSE(std::filesystem::exists(release / ".update.ini.new"));
}

// 99 plain files plus the main program make 100, the most allowed; the 101-file case is refused.
// The main program is spelled in odd capitals and still lands at index 99, the last entry.
TEST(ReleaseMake, HundredFilesFitAndTheMainProgramGoesLastInAnyCase) {
  TempFolder release;
  for (int n = 1; n <= 99; ++n) Put(release, "f" + std::to_string(1000 + n));
  Put(release, "tolvier.EXE");
  MakeOptions options;
  options.folder = release.path();
  options.version = "1";
  const auto result = MakeRelease(options);
  ASSERT_EQ(result.outcome, MakeOutcome::kWritten) << Joined(result.errors);
  const auto list = update_files::FileList::Read(platform::TIniFile(release / "update.ini"));
  EXPECT_EQ(list.Walk().size(), 100u);
  EXPECT_EQ(list.entries[99], "tolvier.EXE");
}

// Only /rel/update.ini is routed, so a previous release given as a folder address must be read
// through its update.ini.
TEST(ReleaseMake, PreviousReleaseFromTheLiveServer) {
  test_support::TestHttpServer server;
  server.Route("/rel/update.ini", Answer::Ok("[update]\r\nVersion=1.9\r\n"));
  TempFolder release;
  Put(release, "a.txt");
  MakeOptions options;
  options.folder = release.path();
  options.previous = server.Url("/rel/");

  options.version = "1.10";  // below 1.9, byte by byte
  auto result = MakeRelease(options);
  EXPECT_EQ(result.outcome, MakeOutcome::kRefused);
  EXPECT_NE(Joined(result.errors).find("not newer"), std::string::npos) << Joined(result.errors);
  EXPECT_FALSE(release.Exists("update.ini"));

  // "1.9.1" begins with all of "1.9" and is longer, so it counts as newer and the manifest is
  // written.
  options.version = "1.9.1";
  result = MakeRelease(options);
  EXPECT_EQ(result.outcome, MakeOutcome::kWritten) << Joined(result.errors);

  // An address that cannot be read is no answer to whether the version is newer.
  options.previous = server.Url("/rel/missing.ini");
  result = MakeRelease(options);
  // kNotDone, not kRefused: the version could not be judged at all, and the server's 404 is passed
  // on in the errors.
  EXPECT_EQ(result.outcome, MakeOutcome::kNotDone);
  EXPECT_NE(Joined(result.errors).find("404"), std::string::npos) << Joined(result.errors);
}

TEST(ReleaseMake, RefusesAndWritesNothing) {
  std::vector<std::string> too_many;
  // Names f0 to f100 make 101 files, one over the 100 that the test above fits.
  for (int n = 0; n < 101; ++n) too_many.push_back("f" + std::to_string(n));
  const TargetSystem win = TargetSystem::kWindows;
  ExpectEachRefused({
      {"101 files", too_many, "2", win, "101 files", "release"},
      {"space", {"a b.txt"}, "2", win, "space", "a b.txt"},
      {"percent", {"%41.txt"}, "2", win, "'%'", "%41.txt"},
      {"hash", {"x#y"}, "2", win, "'#'", "x#y"},
      // Valid code page 936 text, which is no UTF-8.
      {"no UTF-8", {"\xC0\xAF.txt"}, "2", TargetSystem::kLinux, "UTF-8", "\xC0\xAF.txt"},
      {"subfolder", {"skin/theme.dat"}, "2", win, "creates no folders", "skin\\theme.dat"},
      {"empty version", {"a"}, "", win, "empty", ""},
      {"version too long", {"a"}, std::string(2048, '9'), win, "2047", ""},
      {"version with a line break", {"a"}, "2\n0", win, "line break", ""},
      {"version in blanks", {"a"}, " 2.0", win, "reads back", ""},
      {"version in quotes", {"a"}, "\"2.0\"", win, "reads back", ""},
      // Written on Linux in UTF-8: the Windows updater would save it under
      // other characters.
      {"UTF-8 name for Windows",
       {"\xE5\xB8\xAE\xE5\x8A\xA9.txt"},
       "2",
       win,
       "GBK name",
       "\xE5\xB8\xAE\xE5\x8A\xA9.txt"},
      {"a hidden file", {"a", ".htaccess"}, "2", win, "hidden file", ".htaccess"},
      {"a hidden folder", {"a", ".git/config"}, "2", win, "hidden folder", ".git"},
  });
}

// A refusal, here for the space in "a b", must leave an update.ini already in the folder exactly
// as it was.
TEST(ReleaseMake, RefusalLeavesAnEarlierManifestAlone) {
  TempFolder release;
  release.Write("update.ini", "[update]\r\nVersion=1\r\n");
  Put(release, "a b");
  MakeOptions options;
  options.folder = release.path();
  options.version = "2";
  EXPECT_EQ(MakeRelease(options).outcome, MakeOutcome::kRefused);
  EXPECT_EQ(release.Read("update.ini"), "[update]\r\nVersion=1\r\n");

  // A release folder that does not exist gives kNotDone rather than a refusal.
  options.folder = release / "missing";
  EXPECT_EQ(MakeRelease(options).outcome, MakeOutcome::kNotDone);
}

// The names a folder on disk cannot hold, and the ones the updater takes
// in code page 936 as they are.
TEST(ReleaseMakeNames, ProblemsOfListedNames) {
  struct Case {
    std::string name;
    TargetSystem system;
    std::string expected;  // empty: no problem
  };
  const TargetSystem win = TargetSystem::kWindows, lin = TargetSystem::kLinux;
  const std::vector<Case> cases = {
      {"Tolvier.exe", win, ""},
      {"skin\\theme.dat", win, ""},
      // A trail byte 0x5C of a GBK character is no separator.
      {"\x95\\.txt", win, ""},
      {"\xE7\x89\x88.txt", lin, ""},
      {"\\x.dll", win, "absolute"},
      {"C:\\x.dll", win, "':'"},
      {"..\\x.dll", win, "\"..\""},
      {"a\\..\\..\\x", win, "\"..\""},
      {"a\\.\\b", win, "\".\""},
      {"a\\\\b", win, "empty part"},
      {"a\\", win, "empty part"},
      {"a/b", win, "'/'"},
      {std::string("a\0b", 3), win, "NUL"},
      {"a%20b", lin, "'%'"},
      {"aux", win, "device"},
      {"COM1.log", win, "device"},
      {"a<b", lin, ""},
      {"\x95\\.txt", lin, "UTF-8"},
      {"", win, "empty"},
  };
  // Each name is checked twice: against the expected problem text, and against the updater's own
  // IsSafeListedName for the same code page, so the release tool is never looser than the updater
  // for these names.
  for (const Case& c : cases) {
    const auto problems = release::NameProblems(c.name, c.system);
    if (c.expected.empty()) {
      EXPECT_TRUE(problems.empty()) << c.name << ": " << Joined(problems);
    } else {
      EXPECT_NE(Joined(problems).find(c.expected), std::string::npos)
          << c.name << ": " << Joined(problems);
    }
    // Nothing the updater refuses passes.
    if (!update_files::IsSafeListedName(c.name, c.system.code_page())) {
      EXPECT_FALSE(problems.empty()) << c.name;
    }
  }
}

// Of these four, only the name whose bytes form UTF-8 multi-byte text for a Windows target is
// flagged; the same bytes for Linux, a byte pair that is not valid UTF-8, and plain ASCII are not.
TEST(ReleaseMakeNames, Utf8NamesOfAWindowsReleaseAreTold) {
  EXPECT_TRUE(release::LooksMisencoded("\xE7\x89\x88.txt", TargetSystem::kWindows));
  EXPECT_FALSE(release::LooksMisencoded("\xB0\xE6.txt", TargetSystem::kWindows));
  EXPECT_FALSE(release::LooksMisencoded("\xE7\x89\x88.txt", TargetSystem::kLinux));
  EXPECT_FALSE(release::LooksMisencoded("plain.txt", TargetSystem::kWindows));
}

}  // namespace
