// The version check: every outcome, with what a person sees and what is on disk.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdio>

#include "Texts.hpp"
#include "platform/ProgramFolder.hpp"
#include "support/ChainFixture.hpp"
#include "support/SystemErrors.hpp"

using test_support::Answer;
using test_support::ClosedByItself;
using test_support::Error;
using test_support::Message;

namespace {

class CheckVersion : public test_support::ChainTest {};

TEST_F(CheckVersion, AnswersThatAreNoManifestEndTheCheck) {
  struct Case {
    const char* what;
    Answer answer;
  };
  // Error statuses, each kind of redirect, and a 200 that carries a Location header are all taken
  // as a failed fetch.
  const Case kCases[] = {
      {"404", Answer::Status(404, "not here")},
      {"500", Answer::Status(500)},
      {"301", Answer::Redirect(301, "/elsewhere/update.ini")},
      {"302", Answer::Redirect(302, "/elsewhere/update.ini")},
      {"307", Answer::Redirect(307, "/elsewhere/update.ini")},
      {"200 with Location",
       Answer::Ok("[update]\r\nVersion=9\r\n").Header("Location: /elsewhere/update.ini")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    test_support::Chain chain;
    chain.Publish("update.ini", c.answer);
    chain.Click();

    EXPECT_EQ(chain.app.Seen(), std::vector<std::string>{Message(texts::kCheckNetworkError)});
    EXPECT_EQ(chain.Requests(), std::vector<std::string>{"GET update.ini"});  // nothing followed
    // After a failed check the button stays hidden, no update folder is left, and the label and
    // progress bar keep their start values.
    EXPECT_FALSE(chain.form.Button1.Visible());
    EXPECT_FALSE(chain.folder.Exists("update"));
    EXPECT_EQ(chain.form.Label1.Caption(), "");
    EXPECT_EQ(chain.form.ProgressBar1.Position(), 0);
    EXPECT_FALSE(chain.app.QuitRequested());
  }
}

TEST_F(CheckVersion, UnreachableServerEndsTheCheck) {
  // A port that was just free and has nobody listening refuses the connection.
  std::uint16_t port = 0;
  {
    boost::asio::io_context io;
    // Binding to port 0 lets the system pick a free port; leaving the block closes the acceptor,
    // so nobody listens there afterwards.
    boost::asio::ip::tcp::acceptor probe(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    port = probe.local_endpoint().port();
  }
  const std::string closed_port = std::to_string(port);

  // The second base uses the reserved .invalid top-level name, which never resolves, so a failed
  // name lookup is covered as well as a refused connection.
  for (const std::string& base :
       {"http://127.0.0.1:" + closed_port + "/q/", std::string("http://update.invalid/q/")}) {
    SCOPED_TRACE(base);
    ui::THeadlessApplication app;
    TSystemEffects effects;
    // Built here rather than through test_support::Chain so the base address can be one that
    // fails; the folder is the fixture's.
    TMainForm form(app, effects, folder.path(), base);
    ui::RunHandler(app, form.Button1.OnClick);
    EXPECT_EQ(app.Seen(), std::vector<std::string>{Message(texts::kCheckNetworkError)});
    EXPECT_FALSE(form.Button1.Visible());
    EXPECT_FALSE(folder.Exists("update"));
  }
}

TEST_F(CheckVersion, ManifestThatCannotBeSavedEndsInTheErrorBox) {
  folder.Write("update", "a file where the update folder belongs");
  PublishManifest("[update]\r\nVersion=2.0\r\n");
  Click();
  EXPECT_EQ(app.Seen(), std::vector<std::string>{Error("Cannot create file \"" +
                                                       (folder / "update/update.ini") + "\". " +
                                                       test_support::FileAsFolderMessage() + ".")});
  EXPECT_FALSE(form.Button1.Visible());
  EXPECT_EQ(folder.Read("update"), "a file where the update folder belongs");
}

TEST_F(CheckVersion, NoNewerVersionRemovesTheUpdateFolderAndShowsTheButtonAgain) {
  struct Case {
    const char* what;
    const char* installed;  // version.ini, or nullptr for none
    std::string manifest;
  };
  // Section and key names are matched without case, 1.10 is not taken as newer than 1.9, and a
  // page or an empty body without a version counts as no newer version.
  const Case kCases[] = {
      {"same version", "[update]\r\nVersion=2.0\r\n", "[update]\r\nVersion=2.0\r\n"},
      {"older offer", "[UPDATE]\r\nVERSION=1.9\r\n", "[update]\r\nVersion=1.10\r\n"},
      {"an HTML page", "[update]\r\nVersion=1.0\r\n", "<html><body>Welcome</body></html>"},
      {"an empty answer", nullptr, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    test_support::Chain chain;
    if (c.installed != nullptr) {
      chain.folder.Write("version.ini", c.installed);
    } else {
      std::remove((chain.folder / "version.ini").c_str());
    }
    // A leftover file inside the update folder shows that the whole folder goes, not only the
    // saved manifest.
    chain.folder.MakeFolder("update");
    chain.folder.Write("update/left.over", "from an earlier failed run");
    chain.PublishManifest(c.manifest);
    bool saved_as_sent = false;
    // The hook runs when the message appears, before the folder is removed, so it sees the
    // manifest as saved.
    chain.app.OnMessage = [&](const std::string&) {
      saved_as_sent = chain.folder.Read("update/update.ini") == c.manifest;
    };
    chain.Click();

    EXPECT_EQ(chain.app.Seen(), std::vector<std::string>{Message(texts::kAlreadyNewest)});
    EXPECT_TRUE(saved_as_sent);
    EXPECT_FALSE(chain.folder.Exists("update"));
    EXPECT_TRUE(chain.form.Button1.Visible());
    // version.ini is never written here: it is kept byte for byte when present and not created
    // when absent.
    if (c.installed != nullptr) {
      EXPECT_EQ(chain.folder.Read("version.ini"), c.installed);
    } else {
      EXPECT_FALSE(chain.folder.Exists("version.ini"));
    }
  }
}

TEST_F(CheckVersion, SecondPressFetchesTheManifestAgain) {
  folder.Write("version.ini", "[update]\r\nVersion=2.0\r\n");
  PublishManifest("[update]\r\nVersion=2.0\r\n");
  Click();
  ASSERT_TRUE(form.Button1.Visible());
  Click();
  // Nothing is kept between presses: each one sends its own GET.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"GET update.ini", "GET update.ini"}));
  EXPECT_EQ(app.Seen(), (std::vector<std::string>{Message(texts::kAlreadyNewest),
                                                  Message(texts::kAlreadyNewest)}));
}

TEST_F(CheckVersion, ManifestBodyFormsAreSavedByteForByte) {
  const std::string manifest = "[update]\r\nVersion=3.1\r\n[updatelist]\r\n";
  struct Case {
    const char* what;
    Answer answer;
  };
  // A chunk boundary falls inside a line, and the second form has no length, so its body ends only
  // when the connection closes.
  const Case kCases[] = {
      {"chunked", Answer::Chunked({"[update]\r\nVer", "sion=3.1\r\n[updatelist]\r\n"})},
      {"until close", Answer::Status(200, manifest, Answer::Framing::kUntilClose)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    test_support::Chain chain;
    chain.Publish("update.ini", c.answer);
    std::string saved;
    chain.app.OnMessage = [&](const std::string&) {
      // Only the first message's read counts, since the folder is removed before the check ends.
      if (saved.empty()) saved = chain.folder.Read("update/update.ini");
    };
    chain.Click();
    EXPECT_EQ(saved, manifest);
  }
}

// Without version.ini any offer is newer; an empty file list still installs
// and records the version.
TEST_F(CheckVersion, NewerVersionStartsTheUpdate) {
  PublishManifest("[update]\r\nVersion=1.0\r\n");
  Click();
  EXPECT_EQ(app.Seen(), (std::vector<std::string>{Message(texts::kNewVersionFound),
                                                  Message(texts::kDownloadDone),
                                                  Message(texts::kUpdateSucceeded)}));
  // Written fresh with a lowercase key, although the manifest spelled it Version.
  EXPECT_EQ(folder.Read("version.ini"), "[update]\r\nversion=1.0\r\n");
  EXPECT_FALSE(folder.Exists("update"));
  // Button hidden and a quit requested: the program ends after installing.
  EXPECT_FALSE(form.Button1.Visible());
  EXPECT_TRUE(app.QuitRequested());
}

// Closing the window while the manifest is on its way: the check goes on,
// every later message box closes by itself, and the program ends after it.
TEST_F(CheckVersion, CloseDuringTheManifestsWaitRunsTheRestUnattended) {
  struct Case {
    const char* what;
    const char* installed;
    std::vector<std::string> seen;
  };
  const Case kCases[] = {
      {"no newer version", "[update]\r\nVersion=1.0\r\n", {ClosedByItself(texts::kAlreadyNewest)}},
      {"newer version",
       "[update]\r\nVersion=0.9\r\n",
       {ClosedByItself(texts::kNewVersionFound), ClosedByItself(texts::kDownloadDone),
        ClosedByItself(texts::kUpdateSucceeded)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    test_support::Chain chain;
    chain.folder.Write("version.ini", c.installed);
    chain.Publish(
        "update.ini",
        Answer::Ok("[update]\r\nVersion=1.0\r\n").DelayBefore(std::chrono::milliseconds(300)));
    // The delay makes the chain wait for the answer, and its first round of message processing
    // terminates the application, as closing the window would.
    chain.app.OnProcessMessages = [&] { chain.app.Terminate(); };
    chain.Click();

    EXPECT_EQ(chain.app.Seen(), c.seen);
    EXPECT_TRUE(chain.app.Terminated());
    EXPECT_FALSE(chain.folder.Exists("update"));
    // In the newer case the installed 0.9 became 1.0 with the key's capital V kept, so both cases
    // expect the same text.
    EXPECT_EQ(chain.folder.Read("version.ini"), "[update]\r\nVersion=1.0\r\n");
  }
}

TEST_F(CheckVersion, RequestCarriesExactlyTheFourHeaders) {
  PublishManifest("");
  Click();
  ASSERT_EQ(server.Requests().size(), 1u);
  // The whole request is compared byte for byte: the header order is fixed, and no other header,
  // such as Connection or Cookie, is sent.
  EXPECT_EQ(server.Requests()[0].raw,
            "GET /quorvicomdata/update/tolvier/update.ini HTTP/1.1\r\n"
            "Content-Type: text/html\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.Port()) +
                "\r\n"
                "Accept: text/html, */*\r\n"
                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                "\r\n");
}

// The removal that ends a check never reaches outside the program folder.
TEST_F(CheckVersion, DeletedirRemovesOnlyInsideTheProgramFolder) {
  test_support::TempFolder outside;
  outside.Write("keep.txt", "keep");
  const std::string escape =
      "..\\" +
      outside.path().substr(
          outside.path().rfind(platform::FolderSeparator(), outside.path().size() - 2) + 1);
  // "..", "" and "." name the parent or the program folder itself, and none of them may be
  // removed.
  for (const std::string& name : {escape, std::string(".."), std::string(""), std::string(".")}) {
    form.Deletedir(name);
  }
  EXPECT_EQ(outside.Read("keep.txt"), "keep");
  EXPECT_TRUE(folder.Exists(""));

  folder.MakeFolder("update");
  folder.Write("update/x", "x");
  // Inside the program folder, a folder with content is removed as a whole.
  form.Deletedir("update");
  EXPECT_FALSE(folder.Exists("update"));
  form.Deletedir("update");  // gone already: nothing to say
}

}  // namespace
