// Raised rights on Windows, as far as Wine lets them be tried: it has no
// User Account Control and runs "runas" as a plain start, but refuses a
// write that the Unix permissions of the session's unprivileged user
// refuse. The stand-in main program plays a raised instance that records
// the arguments it was given; the program itself shows what it refuses.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "platform/Elevation.hpp"
#include "support/StubProcess.hpp"
#include "support/TempFolder.hpp"

using platform::RaisedRunOutcome;

namespace {

// No file of the try is left behind.
void ExpectNoTryLeft(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().find("~update-rights-"), std::string::npos)
        << entry.path();
  }
}

TEST(ElevationWin32, RightsAreNeededOnlyWhereAWriteIsDenied) {
  test_support::TempFolder writable;
  EXPECT_FALSE(platform::RaisedRightsNeeded(writable.path()));
  EXPECT_TRUE(writable.Names().empty());

  // A missing folder is no matter of rights: asking for them would not help.
  EXPECT_FALSE(platform::RaisedRightsNeeded(writable / "missing\\"));

  // A folder of root's, which the session's user may read but not write.
  const std::string denied = test_support::PathOnThisSystem("/usr/");
  const std::string probe = denied + "~update-elevation-test.tmp";
  const HANDLE file = ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    ::DeleteFileA(probe.c_str());
    GTEST_SKIP() << "this user may write " << denied << ": run in the Wine session";
  }
  EXPECT_TRUE(platform::RaisedRightsNeeded(denied));
  ExpectNoTryLeft(denied);
}

TEST(ElevationWin32, RaisedRunGetsItsArgumentsAndIsWaitedFor) {
  test_support::TempFolder marks;
  test_support::SetProcessEnvironment("TOLVIER_STUB_MARK", marks / "raised.mark");
  test_support::SetProcessEnvironment("TOLVIER_STUB_SECONDS", "1");
  // Blanks, a GBK name (软件) and the final backslash, which a quote after
  // it would otherwise swallow.
  const std::string folder = "C:\\Program Files (x86)\\Quenlark \xC8\xED\xBC\xFE\\";
  int serviced = 0;
  const RaisedRunOutcome outcome =
      platform::RunRaised(test_support::StubPath(), folder, [&serviced] { ++serviced; });

  // The stand-in ends with 0, which no raised instance ends with.
  EXPECT_EQ(outcome, RaisedRunOutcome::kUnknown);
  const auto started = test_support::ReadStubMarks(marks / "raised.mark");
  ASSERT_EQ(started.size(), 1u);  // waited for: its mark is there
  EXPECT_EQ(started[0].at("argc"), "3");
  EXPECT_EQ(started[0].at("arg1"), platform::kRaisedRunOption);
  EXPECT_EQ(started[0].at("arg2"), folder);
  EXPECT_TRUE(test_support::WaitUntilProcessEnds(std::stoll(started[0].at("pid")),
                                                 std::chrono::milliseconds(0)));
  // The caller's windows were serviced during the second it ran.
  EXPECT_GE(serviced, 5);

  EXPECT_EQ(platform::RunRaised(marks / "missing.exe", folder, [] {}),
            RaisedRunOutcome::kNotStarted);
}

#ifdef UPDATE_PROGRAM_PATH
// The program in a program folder of its own, started with `arguments`
// (written as on a command line); its exit status, or nothing when it did
// not end within the time (it is then ended).
std::optional<DWORD> RunProgram(const std::string& program, const std::string& arguments) {
  std::string command_line = "\"" + program + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return std::nullopt;
  }
  ::CloseHandle(process.hThread);
  std::optional<DWORD> status;
  if (::WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (::GetExitCodeProcess(process.hProcess, &code)) status = code;
  } else {
    ::TerminateProcess(process.hProcess, 1);
  }
  ::CloseHandle(process.hProcess);
  return status;
}

// A program folder of its own below `work`, holding a copy of the program
// and a version file; its path, ending with a backslash.
std::string ProgramFolderWithTheProgram(const test_support::TempFolder& work) {
  work.MakeFolder("program");
  const std::string own = work / "program\\";
  EXPECT_TRUE(::CopyFileA(test_support::PathOnThisSystem(UPDATE_PROGRAM_PATH).c_str(),
                          (own + "update.exe").c_str(), TRUE));
  work.Write("program/version.ini", "[update]\r\nVersion=1.0\r\n");
  return own;
}

// `folder` as a quoted argument: the final backslash doubled, as it must
// be before a closing quote.
std::string QuotedFolder(const std::string& folder) { return "\"" + folder + "\\\""; }

// Every command line a raised instance does not expect is refused before
// anything is touched: no window, no request, no file.
TEST(ElevationWin32, ProgramRefusesEveryOtherRaisedRun) {
  test_support::TempFolder work;
  const std::string own = ProgramFolderWithTheProgram(work);
  work.MakeFolder("other");
  const std::string option = platform::kRaisedRunOption;
  struct Case {
    const char* what;
    std::string arguments;
  };
  const Case kCases[] = {
      {"no folder", option},
      {"another folder", option + " " + QuotedFolder(work / "other\\")},
      {"a folder outside", option + " " + QuotedFolder(work.path())},
      {"its own by a way out and back", option + " " + QuotedFolder(own + "..\\program\\")},
      {"an extra argument", option + " " + QuotedFolder(own) + " x"},
      {"without the final backslash", option + " \"" + own.substr(0, own.size() - 1) + "\""},
  };
  const std::set<std::string> before = work.Names("program");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunProgram(own + "update.exe", c.arguments),
              static_cast<DWORD>(platform::ExitStatusOf(RaisedRunOutcome::kRefused)));
    EXPECT_EQ(work.Names("program"), before);
  }
}

// True once the file `path` is there as a link (a reparse point).
bool IsLink(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Runs the Linux program `program` with `arguments` (paths on drive Z:,
// Wine's Linux root, in Linux's form), as Wine starts any Linux program;
// false when it cannot be started. It is not waited for: Wine gives no
// handle that tells its end.
bool StartLinuxProgram(const std::string& program, const std::string& arguments) {
  std::string command_line = program + " " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(("Z:" + program).c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

// `path` on drive Z: in Linux's form.
std::string LinuxPath(std::string path) {
  path.erase(0, 2);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A link `link` on drive Z: to the folder `target`, removed when destroyed.
// Wine 8 answers CreateSymbolicLinkA with success and makes nothing, but
// reports a Linux symbolic link as a reparse point, as Windows reports its
// own links: the link is made by the system's ln.
class FolderLink {
 public:
  FolderLink(std::string link, const std::string& target) : link_(std::move(link)) {
    if (!StartLinuxProgram("/bin/ln", "-s " + LinuxPath(target) + " " + LinuxPath(link_))) return;
    for (int tries = 0; tries < 100 && !IsLink(link_); ++tries) ::Sleep(100);
  }
  ~FolderLink() {
    if (!IsLink(link_) || !StartLinuxProgram("/bin/rm", LinuxPath(link_))) return;
    for (int tries = 0; tries < 100 && IsLink(link_); ++tries) ::Sleep(100);
  }
  FolderLink(const FolderLink&) = delete;
  FolderLink& operator=(const FolderLink&) = delete;

  bool made() const { return IsLink(link_); }

 private:
  std::string link_;
};

// Its own folder, but an update folder that leads elsewhere, or holds a
// link that does: refused, and nothing written through the link.
TEST(ElevationWin32, ProgramRefusesAnUpdateFolderThatLeadsElsewhere) {
  {
    SCOPED_TRACE("a saved manifest with a second name elsewhere");
    test_support::TempFolder work;
    const std::string own = ProgramFolderWithTheProgram(work);
    work.MakeFolder("program/update");
    work.Write("victim.ini", "kept");
    ASSERT_TRUE(::CreateHardLinkA((own + "update\\update.ini").c_str(),
                                  (work / "victim.ini").c_str(), nullptr));
    EXPECT_EQ(RunProgram(own + "update.exe",
                         std::string(platform::kRaisedRunOption) + " " + QuotedFolder(own)),
              static_cast<DWORD>(platform::ExitStatusOf(RaisedRunOutcome::kRefused)));
    EXPECT_EQ(work.Read("victim.ini"), "kept");
  }
  for (const char* link : {"update", "update\\skin\\deeper"}) {
    SCOPED_TRACE(link);
    test_support::TempFolder work(test_support::PathOnThisSystem("/tmp/"));
    const std::string own = ProgramFolderWithTheProgram(work);
    work.MakeFolder("elsewhere");
    if (std::string(link) != "update") {
      work.MakeFolder("program/update");
      work.MakeFolder("program/update/skin");
    }
    const FolderLink made(own + link, work / "elsewhere");
    if (!made.made()) GTEST_SKIP() << "no link can be made here";
    EXPECT_EQ(RunProgram(own + "update.exe",
                         std::string(platform::kRaisedRunOption) + " " + QuotedFolder(own)),
              static_cast<DWORD>(platform::ExitStatusOf(RaisedRunOutcome::kRefused)));
    EXPECT_TRUE(work.Names("elsewhere").empty());
  }
}
#endif

}  // namespace
