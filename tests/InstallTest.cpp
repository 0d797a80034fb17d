// The installation: the main program stopped, the files copied into place,
// the version recorded, the update folder removed, the main program started.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#ifdef _WIN32
#include <windows.h>
#endif

#include "Texts.hpp"
#include "platform/ProgramFolder.hpp"
#include "support/ChainFixture.hpp"
#include "support/StubProcess.hpp"

using test_support::Answer;
using test_support::ClosedByItself;
using test_support::Error;
using test_support::Message;

namespace {

// Fixture for the installation tests: a program folder holding a copy of the stub as its main
// program and a version.ini at 1.0 with a comment line and an unrelated section, so the tests can
// check that recording the version changes only the Version value.
class Install : public test_support::ChainTest {
 protected:
  Install() {
    // The main program started by the chain leaves its mark here and ends by itself.
    test_support::SetProcessEnvironment("TOLVIER_STUB_MARK", folder / "started.mark");
    test_support::SetProcessEnvironment("TOLVIER_STUB_SECONDS", "5");
    // The stub is copied in so that the chain has a runnable main program to stop and start again.
    std::filesystem::copy_file(test_support::StubPath(), folder / "Tolvier.exe");
    // The leading comment, the CRLF line ends and the [other] section must all come back byte for
    // byte after an update.
    folder.Write("version.ini",
                 "; installed\r\n[update]\r\nVersion=1.0\r\n[other]\r\nkey=kept\r\n");
  }
  // Each main program the chain starts leaves one mark with its pid; killing every one of them
  // here keeps a restarted program from outliving its test, also when an ASSERT ended the test
  // body early.
  ~Install() override {
    for (const auto& mark : test_support::ReadStubMarks(folder / "started.mark")) {
      test_support::KillProcessById(
          static_cast<test_support::ProcessId>(std::stoul(mark.at("pid"))));
    }
  }

  // Publishes release 2.0 with `names`, each file's content "new <name>".
  void PublishNewRelease(const std::vector<std::string>& names) {
    // Names go into the release as given, but each is served under its path with '/' for '\\', as
    // the server address uses slashes; the content keeps the original name, so "skin\\c.txt" is
    // served at "skin/c.txt" with the content "new skin\\c.txt".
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

  // The old main program must have written its mark, and so be running, before Click, or there
  // would be nothing for the chain to stop.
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
  // The reported working folder has no trailing separator while folder.path() has one; appending
  // FolderSeparator() makes the two comparable.
  EXPECT_EQ(started[0].at("cwd") + platform::FolderSeparator(), folder.path());
  // An argc of "1" means the restart passes no argument besides the program's own name.
  EXPECT_EQ(started[0].at("argc"), "1");
}

// A name that starts with a separator is the same file as one without, on
// the server (a doubled slash in the address) and in both folders.
TEST_F(Install, LeadingSeparatorNamesAFileInsideTheProgramFolder) {
  folder.MakeFolder("skin");
  // "/skin\\\\theme.dat" holds two backslashes; each becomes a slash in the address, giving
  // "/skin//theme.dat", yet the file lands in skin/theme.dat.
  PublishRelease("2.0", {"\\lead.txt", "/skin\\\\theme.dat"});
  Publish("/lead.txt", Answer::Ok("new lead"));
  Publish("/skin//theme.dat", Answer::Ok("new theme"));
  // The update folder and its skin subfolder already exist before the click, and the download must
  // work with them in place.
  folder.MakeFolder("update");
  folder.MakeFolder("update/skin");
  Click();
  EXPECT_EQ(app.Seen().back(), Message(texts::kUpdateSucceeded));
  // Requests come in list order: update.ini first, then for each file a HEAD followed by a GET,
  // with leading and doubled slashes kept in the address.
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

// Every file and folder below `root`, each with its bytes, permissions and
// time of last change (a folder only as such), the update folder left out.
std::map<std::string, std::string> ProgramFolderState(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> state;
  for (auto entry = fs::recursive_directory_iterator(root);
       entry != fs::recursive_directory_iterator(); ++entry) {
    // generic_string gives '/' separators on every system, so keys match names such as "update"
    // and "skin/c.txt".
    const std::string name = fs::relative(entry->path(), root).generic_string();
    if (name == "update") {
      // The update folder's contents are left out here because a failed installation keeps them
      // and the test checks them by name instead.
      entry.disable_recursion_pending();
      continue;
    }
    if (entry->is_directory()) {
      state[name] = "folder";
      continue;
    }
    std::ifstream file(entry->path(), std::ios::binary);
    // The time of last change makes a file that was rewritten and then restored to the same bytes
    // differ from its snapshot.
    state[name] = std::string(std::istreambuf_iterator<char>(file), {}) + " | permissions " +
                  std::to_string(static_cast<int>(entry->status().permissions())) + " | changed " +
                  std::to_string(entry->last_write_time().time_since_epoch().count());
  }
  return state;
}

// A failed installation changes nothing in the program folder, byte for
// byte and attribute for attribute, whichever of five files fails and
// however: the box (or the error box), the update folder kept whole, the
// stopped main program running again, the updater open without its button.
TEST_F(Install, FailedInstallationChangesNothingAndRestartsTheMainProgram) {
  struct Case {
    const char* what;
    std::function<void(const test_support::TempFolder&)> prepare;
    bool version_fails = false;
    // Another program holds the third target open, sharing nothing.
    bool held = false;
  };
  // Each failure falls on the third of five names, or on version.ini after all five, so a.txt and
  // Tolvier.exe have already been replaced and must be put back.
  const Case kCases[] = {
      {"read-only third target",
       [](const test_support::TempFolder& folder) { folder.MakeReadOnly("skin/c.txt"); }},
      {"third target is a folder",
       [](const test_support::TempFolder& folder) {
         std::filesystem::remove(folder / "skin/c.txt");
         folder.MakeFolder("skin/c.txt");
         folder.Write("skin/c.txt/inside", "kept");
       }},
      {"third target's folder missing",
       [](const test_support::TempFolder& folder) {
         // Removing skin also removes skin/c.txt, while update/skin still holds the downloaded
         // copy.
         std::filesystem::remove_all(folder / "skin");
       }},
      {"version.ini cannot be written",
       [](const test_support::TempFolder& folder) { folder.MakeReadOnly("version.ini"); }, true},
#ifdef _WIN32
      {"third target held open without sharing", [](const test_support::TempFolder&) {}, false,
       true},
#endif
  };
  const std::vector<std::string> names = {"a.txt", "Tolvier.exe", "skin\\c.txt", "d.txt",
                                          "e.txt"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh Chain for each case; its folder shadows the fixture's, so no case sees another's
    // files or server.
    test_support::Chain chain;
    test_support::TempFolder& folder = chain.folder;
    test_support::SetProcessEnvironment("TOLVIER_STUB_MARK", folder / "started.mark");
    std::filesystem::copy_file(test_support::StubPath(), folder / "Tolvier.exe");
    folder.Write("version.ini", "[update]\r\nVersion=1.0\r\n");
    folder.MakeFolder("update");
    folder.MakeFolder("update/skin");
    folder.MakeFolder("skin");
    // e.txt is absent and Tolvier.exe is the stub, so a failed run must also take away a newly
    // added e.txt and restore the replaced executable.
    for (const char* name : {"a.txt", "skin/c.txt", "d.txt"}) folder.Write(name, "old");
    c.prepare(folder);
    chain.PublishRelease("2.0", names);
    for (const std::string& name : names) {
      std::string path = name;
      std::replace(path.begin(), path.end(), '\\', '/');
      chain.Publish(path, Answer::Ok("new " + path));
    }
    // The snapshot is taken before the old main program starts; the marks it and the restart write
    // are removed before the second snapshot.
    const auto before = ProgramFolderState(folder.path());
    test_support::RunningStub running(folder / "Tolvier.exe", folder / "old.mark");
    ASSERT_EQ(test_support::WaitForStubMarks(folder / "old.mark", 1).size(), 1u);
#ifdef _WIN32
    // A share mode of 0 denies every other open of the third target until the handle is closed
    // after the click.
    const HANDLE held = c.held ? ::CreateFileA((folder / "skin/c.txt").c_str(), GENERIC_READ, 0,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                               nullptr)
                               : INVALID_HANDLE_VALUE;
    ASSERT_EQ(held != INVALID_HANDLE_VALUE, c.held);
    chain.Click();
    if (c.held) ::CloseHandle(held);
#else
    chain.Click();
#endif

    // Only a failing version.ini shows the error box, and its text names the full path.
    const std::string last = c.version_fails
                                 ? Error("Unable to write to " + (folder / "version.ini") + ".")
                                 : Message(texts::kInstallFailed);
    EXPECT_EQ(chain.app.Seen(), (std::vector<std::string>{Message(texts::kNewVersionFound),
                                                          Message(texts::kDownloadDone), last}));
    EXPECT_TRUE(test_support::EndedAsStopped(running.WaitForEnd(std::chrono::seconds(5))));
    const auto restarted = test_support::WaitForStubMarks(folder / "started.mark", 1);
    ASSERT_EQ(restarted.size(), 1u);
    // The restart is killed at once, so the second snapshot does not race with a running program.
    test_support::KillProcessById(std::stoll(restarted[0].at("pid")));
    std::filesystem::remove(folder / "started.mark");
    std::filesystem::remove(folder / "old.mark");
    // Nothing hidden is left either: the state would show it.
    EXPECT_EQ(ProgramFolderState(folder.path()), before);
    // The update folder must be kept whole, update.ini included, for another attempt.
    for (const char* name : {"update.ini", "a.txt", "Tolvier.exe", "skin/c.txt", "d.txt",
                                    "e.txt"}) {
      EXPECT_TRUE(folder.Exists(std::string("update/") + name)) << name;
    }
    EXPECT_FALSE(chain.form.Button1.Visible());
    EXPECT_FALSE(chain.app.QuitRequested());
  }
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
    // The 300 ms delay keeps the download under way long enough for the close to land during it.
    chain.Publish("a.txt", Answer::Ok("new").DelayBefore(std::chrono::milliseconds(300)));
    // Once the new-version box appears, the next message processing closes the application, which
    // happens while the download is running.
    chain.app.OnMessage = [&](const std::string& text) {
      if (text == texts::kNewVersionFound)
        chain.app.OnProcessMessages = [&] { chain.app.Terminate(); };
    };
    chain.Click();

    // After the close, every later box is closed by itself, whether the copy failed or not.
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
    // The update folder stays only when the copy failed, alongside the unchanged version.
    EXPECT_EQ(chain.folder.Exists("update"), copy_fails);
  }
}

}  // namespace
