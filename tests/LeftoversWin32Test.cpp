// Clearing what killed runs left in the program folder, on Windows: the
// hidden files of the file replacement, by whether their writer still runs.
#include "platform/Leftovers.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "platform/FileLayer_win32.hpp"
#include "support/TempFolder.hpp"

using platform::win32::HiddenReplacementName;
using test_support::TempFolder;

namespace {

// A child process of this test's own program that lists no test and ends,
// or that is held before its first instruction until terminated.
PROCESS_INFORMATION StartChild(bool suspended) {
  char own[MAX_PATH + 1] = {};
  ::GetModuleFileNameA(nullptr, own, sizeof own);
  std::string command = "\"" + std::string(own) + "\" --gtest_list_tests --gtest_filter=-*";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // no handles: it prints nowhere
  PROCESS_INFORMATION child{};
  EXPECT_TRUE(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE,
                               suspended ? CREATE_SUSPENDED : 0, nullptr, nullptr, &startup,
                               &child));
  ::CloseHandle(child.hThread);
  return child;
}

TEST(LeftoversWin32, HiddenNamesTellTheirWriter) {
  EXPECT_EQ(HiddenReplacementName(1234, 5), "~update-1234-5.tmp");
  EXPECT_EQ(platform::win32::WriterOfHiddenReplacement("~update-1234-5.tmp"), 1234u);
  EXPECT_EQ(platform::win32::WriterOfHiddenReplacement("~UPDATE-1234-5.TMP"), 1234u);
  for (const char* other : {"~update-1234.tmp", "~update--5.tmp", "~update-x-5.tmp",
                            "~update-1234-5.tmp.bak", "update-1234-5.tmp", "~update-1234-5",
                            "~update-99999999999-5.tmp", "~update-1234-5-6.tmp", ""}) {
    EXPECT_EQ(platform::win32::WriterOfHiddenReplacement(other), 0u) << other;
  }
}

TEST(LeftoversWin32, OnlyHiddenFilesOfGoneProcessesGo) {
  TempFolder folder;
  // Ended, its handle still held: the identifier can't be handed out again.
  const PROCESS_INFORMATION ended = StartChild(false);
  ASSERT_EQ(::WaitForSingleObject(ended.hProcess, 30000), WAIT_OBJECT_0);
  const PROCESS_INFORMATION running = StartChild(true);
  const DWORD gone = ended.dwProcessId;

  const std::set<std::string> kept = {
      "a.txt",
      HiddenReplacementName(::GetCurrentProcessId(), 0),  // this process's own
      HiddenReplacementName(running.dwProcessId, 0),
      "~update-x-0.tmp",
      "~update-" + std::to_string(gone) + "-.tmp",
      "~update-" + std::to_string(gone) + "-0.tmp.bak",
      "update-" + std::to_string(gone) + "-0.tmp",
      HiddenReplacementName(gone, 1),  // a folder
      "skin",
  };
  for (const std::string& name : kept) {
    if (name == "skin" || name == HiddenReplacementName(gone, 1)) {
      folder.MakeFolder(name);
    } else {
      folder.Write(name, "x");
    }
  }
  folder.Write("skin/" + HiddenReplacementName(gone, 3), "in a subfolder");
  folder.Write(HiddenReplacementName(gone, 0), "left");
  folder.Write("~UPDATE-" + std::to_string(gone) + "-2.TMP", "left");
  // The replaced target was read-only and hidden, so is what was left of it.
  folder.Write(HiddenReplacementName(gone, 4), "left");
  ASSERT_TRUE(::SetFileAttributesA((folder / HiddenReplacementName(gone, 4)).c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

  platform::RemoveLeftoversOfKilledRuns(folder.path());
  EXPECT_EQ(folder.Names(), kept);
  EXPECT_TRUE(folder.Exists("skin/" + HiddenReplacementName(gone, 3)));
  platform::RemoveLeftoversOfKilledRuns(folder / "skin/");
  EXPECT_FALSE(folder.Exists("skin/" + HiddenReplacementName(gone, 3)));

  // Gone long ago: the system knows no process of that identifier (ones
  // it hands out are far below).
  ::CloseHandle(ended.hProcess);
  folder.Write(HiddenReplacementName(0xFFFFFFFC, 5), "left");
  platform::RemoveLeftoversOfKilledRuns(folder.path());
  EXPECT_FALSE(folder.Exists(HiddenReplacementName(0xFFFFFFFC, 5)));

  platform::RemoveLeftoversOfKilledRuns(folder / "missing/");  // nothing to do, nothing said

  ::TerminateProcess(running.hProcess, 0);
  ::WaitForSingleObject(running.hProcess, 10000);
  ::CloseHandle(running.hProcess);
}

// An old file an installation kept aside goes back where its target is
// missing (killed between the two moves), and goes where the target is
// there; one of a running process stays.
TEST(LeftoversWin32, OldFilesKeptAsideGoBackOnlyWhereTheirTargetIsMissing) {
  using platform::win32::AsideName;
  EXPECT_EQ(AsideName("C:\\Q\\Tolvier.exe", 1234, 5), "C:\\Q\\~update-1234-5.old.Tolvier.exe");
  const auto aside = platform::win32::AsideOf("~UPDATE-1234-5.OLD.update.exe");
  ASSERT_TRUE(aside);
  EXPECT_EQ(aside->writer, 1234u);
  EXPECT_EQ(aside->target_name, "update.exe");
  for (const char* other : {"~update-1234-5.old.", "~update-1234.old.a", "~update-1234-5.tmp"}) {
    EXPECT_FALSE(platform::win32::AsideOf(other)) << other;
  }

  TempFolder folder;
  const PROCESS_INFORMATION ended = StartChild(false);
  ASSERT_EQ(::WaitForSingleObject(ended.hProcess, 30000), WAIT_OBJECT_0);
  const PROCESS_INFORMATION running = StartChild(true);
  const auto name_of = [&](const std::string& target, DWORD process) {
    const std::string path = AsideName(folder / target, process, 0);
    return path.substr(folder.path().size());
  };
  folder.Write(name_of("missing.dll", ended.dwProcessId), "old missing");
  folder.Write("present.dll", "new present");
  folder.Write(name_of("present.dll", ended.dwProcessId), "old present");
  folder.Write(name_of("held.dll", running.dwProcessId), "old held");

  platform::RemoveLeftoversOfKilledRuns(folder.path());
  EXPECT_EQ(folder.Read("missing.dll"), "old missing");
  EXPECT_EQ(folder.Read("present.dll"), "new present");
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"missing.dll", "present.dll",
                                                   name_of("held.dll", running.dwProcessId)}));

  ::CloseHandle(ended.hProcess);
  ::TerminateProcess(running.hProcess, 0);
  ::WaitForSingleObject(running.hProcess, 10000);
  ::CloseHandle(running.hProcess);
}

}  // namespace
