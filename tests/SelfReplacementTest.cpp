// The updater replacing its own file: a release that lists update.exe
// installs, the running updater's image included, and the next start of the
// new updater clears what the replacement had to leave behind.
//
// The updater here is this test program, copied into the program folder as
// update.exe and started from there as a child, running only the disabled
// test below: it starts up as the updater does (clearing what earlier runs
// left in its folder) and, when told to, presses the check button.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChainEffects.hpp"
#include "MainFrm.hpp"
#include "Texts.hpp"
#include "platform/Leftovers.hpp"
#include "platform/ProgramFolder.hpp"
#include "support/ChainFixture.hpp"
#include "support/StubProcess.hpp"
#include "support/TempFolder.hpp"
#include "support/TestHttpServer.hpp"
#include "ui/HeadlessApplication.hpp"

namespace {

using test_support::Answer;

constexpr char kAddressVariable[] = "UPDATE_SELF_ADDRESS";
constexpr char kClickVariable[] = "UPDATE_SELF_CLICK";
constexpr char kChildTest[] = "SelfReplacementChild.DISABLED_StartsAsTheUpdater";

std::string FileContent(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Only ever run as update.exe in a program folder, by the test below.
TEST(SelfReplacementChild, DISABLED_StartsAsTheUpdater) {
  const char* address = std::getenv(kAddressVariable);
  if (address == nullptr) GTEST_SKIP() << "run by SelfReplacement only";
  platform::RemoveLeftoversOfKilledRuns(platform::ProgramFolder());
  const char* click = std::getenv(kClickVariable);
  if (click == nullptr || *click == '\0') return;
  ui::THeadlessApplication app;
  TSystemEffects effects;
  TMainForm form(app, effects, platform::ProgramFolder(), address);
  ui::RunHandler(app, form.Button1.OnClick);
  EXPECT_TRUE(app.QuitRequested());
}

// The files in `folder` that a replacement keeps hidden beside its target
// (both systems' names hold "update-").
std::vector<std::string> HiddenFiles(const test_support::TempFolder& folder) {
  std::vector<std::string> hidden;
  for (const std::string& name : folder.Names()) {
    if (name.find("update-") != std::string::npos) hidden.push_back(name);
  }
  return hidden;
}

// Runs the copy of this program at `updater` as the updater; true when it
// ended by itself with exit status 0.
bool RunUpdater(const std::string& updater, const std::string& mark, bool click) {
  test_support::SetProcessEnvironment("GTEST_FILTER", kChildTest);
  test_support::SetProcessEnvironment("GTEST_ALSO_RUN_DISABLED_TESTS", "1");
  test_support::SetProcessEnvironment(kClickVariable, click ? "1" : "");
  test_support::RunningStub run(updater, mark);
  const std::optional<int> status = run.WaitForEnd(std::chrono::seconds(120));
  test_support::SetProcessEnvironment("GTEST_FILTER", "*");
  return status && *status == 0;
}

TEST(SelfReplacement, ReleaseListingTheUpdaterReplacesItAndTheNextStartClearsTheOldOne) {
  const std::string own = test_support::ReadFile(platform::ExecutablePath());
  ASSERT_FALSE(own.empty());
  // The new updater: the same program with bytes of its own at the end.
  const std::string new_updater = own + "new updater";
#ifdef _WIN32
  const std::vector<std::string> kListedNames = {"update.exe", "Update.exe"};
#else
  const std::vector<std::string> kListedNames = {"update.exe"};
#endif
  for (const std::string& listed : kListedNames) {
    SCOPED_TRACE(listed);
    test_support::TempFolder folder;
    test_support::TestHttpServer server;
    std::filesystem::copy_file(platform::ExecutablePath(), folder / "update.exe");
    folder.Write("version.ini", "[update]\r\nVersion=1.0\r\n");
    std::filesystem::copy_file(test_support::StubPath(), folder / "Tolvier.exe");
    const std::string base = test_support::kServerFolder;
    server.Route(base + "update.ini",
                 Answer::Ok(test_support::ReleaseManifest("2.0", {listed, "readme.txt"})));
    server.Route(base + listed, Answer::Ok(new_updater));
    server.Route(base + "readme.txt", Answer::Ok("new readme"));
    test_support::SetProcessEnvironment(kAddressVariable, server.Url(base));
    const std::string mark = folder / "started.mark";

    ASSERT_TRUE(RunUpdater(folder / "update.exe", mark, true));
    EXPECT_EQ(FileContent(folder / "update.exe"), new_updater);
    EXPECT_EQ(folder.Read("readme.txt"), "new readme");
    EXPECT_EQ(folder.Read("version.ini"), "[update]\r\nVersion=2.0\r\n");
    const auto started = test_support::WaitForStubMarks(mark, 1);
    ASSERT_EQ(started.size(), 1u);
    test_support::KillProcessById(std::stoll(started[0].at("pid")));

    // The new updater's start clears whatever the replacement could not
    // remove while the old image ran.
    ASSERT_TRUE(RunUpdater(folder / "update.exe", mark, false));
    EXPECT_EQ(HiddenFiles(folder), std::vector<std::string>{});
    EXPECT_EQ(FileContent(folder / "update.exe"), new_updater);
  }
}

}  // namespace
