// Stopping the main program on Windows: real stand-in processes, started the
// way the installation starts the main program, found in the system's
// process snapshot and stopped by name.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Tlhelp323.hpp"
#include "platform/ProcessSnapshot.hpp"
#include "platform/ProgramStart.hpp"
#include "support/StubProcess.hpp"
#include "support/TempFolder.hpp"

using test_support::TempFolder;

namespace {

// The field `key` of every mark line in `content`.
std::vector<std::string> MarkFields(const std::string& content, const std::string& key) {
  std::vector<std::string> values;
  std::size_t line_start = 0;
  while (line_start < content.size()) {
    const std::size_t line_end = content.find('\n', line_start);
    if (line_end == std::string::npos) break;  // a line still being written
    const std::string line = "\t" + content.substr(line_start, line_end - line_start) + "\t";
    const std::size_t at = line.find("\t" + key + "=");
    if (at != std::string::npos) {
      const std::size_t value = at + key.size() + 2;
      values.push_back(line.substr(value, line.find('\t', value) - value));
    }
    line_start = line_end + 1;
  }
  return values;
}

class StopProcessByNameWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Tolvier.exe", "OldTolvier.exe"}) {
      ASSERT_TRUE(::CopyFileA(test_support::StubPath().c_str(), (folder_ / name).c_str(), FALSE)) << name;
    }
  }
  void TearDown() override {
    for (const HANDLE process : processes_) {
      ::TerminateProcess(process, 0);
      ::WaitForSingleObject(process, 10000);
      ::CloseHandle(process);
    }
  }

  // Starts the stand-ins and waits for each one's mark; returns their
  // handles in the order of `names`. Stand-ins started together write their
  // marks in any order: each mark is told by the executable it names.
  std::vector<HANDLE> Start(const std::vector<std::string>& names) {
    const std::size_t before = Marks("pid").size();
    for (const std::string& name : names) {
      EXPECT_TRUE(platform::StartProgram(folder_ / name)) << name;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Marks("pid").size() < before + names.size() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<std::string> pids = Marks("pid");
    std::vector<std::string> executables = Marks("exe");
    std::vector<HANDLE> started;
    for (const std::string& name : names) {
      std::size_t i = before;
      while (i < executables.size() && executables[i] != folder_ / name) ++i;
      EXPECT_LT(i, executables.size()) << "no mark of " << name;
      if (i >= executables.size() || i >= pids.size()) continue;
      executables[i].clear();  // each mark stands for one process
      const HANDLE process =
          ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                        static_cast<DWORD>(std::stoul(pids[i])));
      EXPECT_NE(process, nullptr);
      if (process == nullptr) continue;
      processes_.push_back(process);
      started.push_back(process);
    }
    EXPECT_EQ(started.size(), names.size());
    return started;
  }

  std::vector<std::string> Marks(const std::string& key) const {
    return folder_.Exists("started.mark") ? MarkFields(folder_.Read("started.mark"), key)
                                          : std::vector<std::string>{};
  }

  static bool EndsWithin(HANDLE process, DWORD milliseconds) {
    return ::WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
  }

  TempFolder folder_;
  std::vector<HANDLE> processes_;
};

// Only "\\" and ":" end a folder's name here; "/" is no separator of the
// process list's texts.
TEST(StopProcessByNameWin32Matches, OnlyBackslashAndColonEndAFolder) {
  using platform::CodePage;
  EXPECT_TRUE(ExecutableMatches("C:\\Q\\Tolvier.exe", "Tolvier.exe", CodePage::kSingleByte));
  EXPECT_TRUE(ExecutableMatches("C:Tolvier.exe", "Tolvier.exe", CodePage::kSingleByte));
  EXPECT_FALSE(ExecutableMatches("C:/Q/Tolvier.exe", "Tolvier.exe", CodePage::kSingleByte));
  EXPECT_FALSE(ExecutableMatches("/opt/q/Tolvier.exe", "Tolvier.exe", CodePage::kSingleByte));
}

TEST_F(StopProcessByNameWin32, StopsEveryInstanceAndNothingElse) {
  const std::vector<HANDLE> started = Start({"Tolvier.exe", "Tolvier.exe", "OldTolvier.exe"});
  ASSERT_EQ(started.size(), 3u);

  // The snapshot gives file names only, and never the caller.
  const std::vector<platform::ProcessEntry> entries = platform::SnapshotProcesses();
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const auto& e) { return e.executable == "Tolvier.exe"; }),
            2);
  EXPECT_TRUE(std::none_of(entries.begin(), entries.end(),
                           [](const auto& e) { return e.id == ::GetCurrentProcessId(); }));

  EXPECT_EQ(StopProcessByName("tolvier.EXE"), 1);
  EXPECT_TRUE(EndsWithin(started[0], 10000));
  EXPECT_TRUE(EndsWithin(started[1], 10000));
  DWORD exit_code = 1;
  ::GetExitCodeProcess(started[0], &exit_code);
  EXPECT_EQ(exit_code, 0u);
  EXPECT_FALSE(EndsWithin(started[2], 0));  // OldTolvier.exe is another program

  EXPECT_EQ(StopProcessByName("Tolvier.exe"), 0);  // none left
}

// Started as the installation starts the main program: from its own folder,
// with no arguments. (Whether a console main program gets a console of its
// own can't be seen here: Wine gives a console program started by a process
// without one no console, whatever the flags.)
TEST_F(StopProcessByNameWin32, StartedProgramRunsInItsFolderWithoutArguments) {
  ASSERT_EQ(Start({"Tolvier.exe"}).size(), 1u);
  EXPECT_EQ(Marks("argc"), std::vector<std::string>{"1"});
  EXPECT_EQ(Marks("exe"), std::vector<std::string>{folder_ / "Tolvier.exe"});
  const std::vector<std::string> folders = Marks("cwd");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0] + "\\", folder_.path());
  EXPECT_FALSE(platform::StartProgram(folder_ / "Missing.exe"));
}

}  // namespace
