// The installation: the main program stopped, the files copied into place,
// the version recorded, the update folder removed, the main program started.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "Texts.hpp"
#include "platform/ProgramFolder.hpp"
#include "support/ChainFixture.hpp"
#include "support/StubProcess.hpp"

using test_support::Answer;
using test_support::ClosedByItself;
using test_support::Error;
using test_support::Message;

namespace {

class Install : public test_support::ChainTest {
 protected:
  Install() {
    // The main program started by the chain leaves its mark here and ends by itself.
    test_support::SetProcessEnvironment("TOLVIER_STUB_MARK", folder / "started.mark");
    test_support::SetProcessEnvironment("TOLVIER_STUB_SECONDS", "5");
    std::filesystem::copy_file(test_support::StubPath(), folder / "Tolvier.exe");
    folder.Write("version.ini",
                 "; installed\r\n[update]\r\nVersion=1.0\r\n[other]\r\nkey=kept\r\n");
  }
  ~Install() override {
    for (const auto& mark : test_support::ReadStubMarks(folder / "started.mark")) {
      test_support::KillProcessById(
          static_cast<test_support::ProcessId>(std::stoul(mark.at("pid"))));
    }
  }

  // Publishes release 2.0 with `names`, each file's content "new <name>".
  void PublishNewRelease(const std::vector<std::string>& names) {
    PublishRelease("2.0", names);
    for (const std::string& name : names) {
      std::string path = name;
      std::replace(path.begin(), path.end(), '\\', '/');
      Publish(path, Answer::Ok("new " + name));
    }
  }

  std::vector<test_support::StubMark> StartedMainPrograms() {
    return test_support::ReadStubMarks(folder / "started.mark");
  }
};

TEST_F(Install, WholeChainFromTheButtonToTheRestart) {
  folder.Write("readme.txt", "old readme");
  const std::string stub = test_support::ReadFile(test_support::StubPath());
  PublishRelease("2.0", {"Tolvier.exe", "readme.txt", "new.dat"});
  Publish("Tolvier.exe", Answer::Ok(stub));
  Publish("readme.txt", Answer::Ok("new readme"));
  Publish("new.dat", Answer::Ok("added"));

  test_support::RunningStub running(folder / "Tolvier.exe", folder / "old.mark");
  ASSERT_EQ(test_support::WaitForStubMarks(folder / "old.mark", 1).size(), 1u);
  Click();

  EXPECT_EQ(app.Seen(), (std::vector<std::string>{Message(texts::kNewVersionFound),
                                                  Message(texts::kDownloadDone),
                                                  Message(texts::kUpdateSucceeded)}));
  EXPECT_TRUE(test_support::EndedAsStopped(running.WaitForEnd(std::chrono::seconds(5))));
  EXPECT_EQ(folder.Read("readme.txt"), "new readme");
  EXPECT_EQ(folder.Read("new.dat"), "added");
  EXPECT_EQ(folder.Read("Tolvier.exe"), stub);
  EXPECT_EQ(folder.Read("version.ini"),
            "; installed\r\n[update]\r\nVersion=2.0\r\n[other]\r\nkey=kept\r\n");
  EXPECT_FALSE(folder.Exists("update"));
  EXPECT_TRUE(app.QuitRequested());

  const auto started = test_support::WaitForStubMarks(folder / "started.mark", 1);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].at("exe"), folder / "Tolvier.exe");
  EXPECT_EQ(started[0].at("cwd") + platform::FolderSeparator(), folder.path());
  EXPECT_EQ(started[0].at("argc"), "1");
}

// A name that starts with a separator is the same file as one without, on
// the server (a doubled slash in the address) and in both folders.
TEST_F(Install, LeadingSeparatorNamesAFileInsideTheProgramFolder) {
  folder.MakeFolder("skin");
  PublishRelease("2.0", {"\\lead.txt", "/skin\\\\theme.dat"});
  Publish("/lead.txt", Answer::Ok("new lead"));
  Publish("/skin//theme.dat", Answer::Ok("new theme"));
  folder.MakeFolder("update");
  folder.MakeFolder("update/skin");
  Click();
  EXPECT_EQ(app.Seen().back(), Message(texts::kUpdateSucceeded));
  EXPECT_EQ(Requests(),
            (std::vector<std::string>{"GET update.ini", "HEAD /lead.txt", "GET /lead.txt",
                                      "HEAD /skin//theme.dat", "GET /skin//theme.dat"}));
  EXPECT_EQ(folder.Read("lead.txt"), "new lead");
  EXPECT_EQ(folder.Read("skin/theme.dat"), "new theme");
}

// The first empty entry leaves nothing to copy; the rest runs all the same.
TEST_F(Install, EmptyFileListStillRecordsTheVersionAndRestarts) {
  PublishNewRelease({});
  Click();
  EXPECT_EQ(app.Seen().back(), Message(texts::kUpdateSucceeded));
  EXPECT_EQ(folder.Read("version.ini"),
            "; installed\r\n[update]\r\nVersion=2.0\r\n[other]\r\nkey=kept\r\n");
  EXPECT_EQ(test_support::WaitForStubMarks(folder / "started.mark", 1).size(), 1u);
  EXPECT_FALSE(folder.Exists("update"));
}

// A failed copy ends the installation there: files before it are replaced,
// it and the ones after are as they were, the version stays, the update
// folder keeps everything, the main program is not started again.
TEST_F(Install, FailedCopyLeavesTheFailureStateFileByFile) {
  struct Case {
    const char* what;
    std::function<void(const test_support::TempFolder&)> prepare;
  };
  const Case kCases[] = {
      {"read-only third target",
       [](const test_support::TempFolder& folder) {
         folder.Write("c.txt", "old c");
         folder.MakeReadOnly("c.txt");
       }},
      {"third target's folder missing",
       [](const test_support::TempFolder& folder) {
         std::filesystem::remove_all(folder / "skin");
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    test_support::Chain chain;
    test_support::SetProcessEnvironment("TOLVIER_STUB_MARK", chain.folder / "started.mark");
    const std::string third =
        std::string(c.what).find("folder") != std::string::npos ? "skin\\c.txt" : "c.txt";
    const std::vector<std::string> names = {"a.txt", "b.txt", third, "d.txt", "e.txt"};
    chain.folder.Write("version.ini", "[update]\r\nVersion=1.0\r\n");
    chain.folder.MakeFolder("update");
    chain.folder.MakeFolder("update/skin");
    chain.folder.MakeFolder("skin");
    for (const char* name : {"a.txt", "b.txt", "d.txt"}) chain.folder.Write(name, "old");
    c.prepare(chain.folder);
    chain.PublishRelease("2.0", names);
    for (const std::string& name : names) {
      std::string path = name;
      std::replace(path.begin(), path.end(), '\\', '/');
      chain.Publish(path, Answer::Ok("new"));
    }
    chain.Click();

    EXPECT_EQ(chain.app.Seen(), (std::vector<std::string>{Message(texts::kNewVersionFound),
                                                          Message(texts::kDownloadDone),
                                                          Message(texts::kInstallFailed)}));
    EXPECT_EQ(chain.folder.Read("a.txt"), "new");
    EXPECT_EQ(chain.folder.Read("b.txt"), "new");
    EXPECT_EQ(chain.folder.Read("d.txt"), "old");
    EXPECT_FALSE(chain.folder.Exists("e.txt"));
    EXPECT_EQ(chain.folder.Read("version.ini"), "[update]\r\nVersion=1.0\r\n");
    for (const char* name :
         {"update/update.ini", "update/a.txt", "update/b.txt", "update/d.txt", "update/e.txt"}) {
      EXPECT_TRUE(chain.folder.Exists(name)) << name;
    }
    EXPECT_TRUE(
        chain.folder.Exists(std::string("update/") + (third == "c.txt" ? "c.txt" : "skin/c.txt")));
    EXPECT_FALSE(chain.form.Button1.Visible());
    EXPECT_FALSE(chain.app.QuitRequested());
    EXPECT_TRUE(test_support::ReadStubMarks(chain.folder / "started.mark").empty());
    // No half-written file is left beside the targets (both systems' hidden
    // files hold "update-").
    for (const std::string& name : chain.folder.Names()) {
      EXPECT_EQ(name.find("update-"), std::string::npos) << name;
    }
  }
}

TEST_F(Install, VersionFileThatCannotBeWrittenEndsInTheErrorBox) {
  folder.MakeReadOnly("version.ini");
  PublishNewRelease({"a.txt"});
  Click();
  EXPECT_EQ(app.Seen(), (std::vector<std::string>{
                            Message(texts::kNewVersionFound), Message(texts::kDownloadDone),
                            Error("Unable to write to " + (folder / "version.ini") + ".")}));
  EXPECT_EQ(folder.Read("a.txt"), "new a.txt");
  EXPECT_TRUE(folder.Exists("update/update.ini"));
  EXPECT_TRUE(StartedMainPrograms().empty());
  EXPECT_FALSE(app.QuitRequested());
}

// Closing the window during the download: everything after runs unattended
// and the program ends once the chain is over, after a failed copy too.
TEST_F(Install, CloseDuringTheDownloadRunsTheInstallationUnattended) {
  for (const bool copy_fails : {false, true}) {
    SCOPED_TRACE(copy_fails ? "copy fails" : "copy succeeds");
    test_support::Chain chain;
    test_support::SetProcessEnvironment("TOLVIER_STUB_MARK", chain.folder / "started.mark");
    chain.folder.Write("version.ini", "[update]\r\nVersion=1.0\r\n");
    if (copy_fails) {
      chain.folder.Write("a.txt", "read-only");
      chain.folder.MakeReadOnly("a.txt");
    }
    chain.PublishRelease("2.0", {"a.txt"});
    chain.Publish("a.txt", Answer::Ok("new").DelayBefore(std::chrono::milliseconds(300)));
    chain.app.OnMessage = [&](const std::string& text) {
      if (text == texts::kNewVersionFound)
        chain.app.OnProcessMessages = [&] { chain.app.Terminate(); };
    };
    chain.Click();

    const std::vector<std::string> expected =
        copy_fails ? std::vector<std::string>{Message(texts::kNewVersionFound),
                                              ClosedByItself(texts::kDownloadDone),
                                              ClosedByItself(texts::kInstallFailed)}
                   : std::vector<std::string>{Message(texts::kNewVersionFound),
                                              ClosedByItself(texts::kDownloadDone),
                                              ClosedByItself(texts::kUpdateSucceeded)};
    EXPECT_EQ(chain.app.Seen(), expected);
    EXPECT_TRUE(chain.app.Terminated());
    EXPECT_EQ(chain.folder.Read("version.ini"),
              copy_fails ? "[update]\r\nVersion=1.0\r\n" : "[update]\r\nVersion=2.0\r\n");
    EXPECT_EQ(chain.folder.Exists("update"), copy_fails);
  }
}

}  // namespace
