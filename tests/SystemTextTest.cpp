// Text from the system reaches a person in the program's one encoding,
// UTF-8: a path, a listed name and the system's reason are converted from
// the code page they are in, exactly once, where they are put into a
// message. Runs under the code page of the updater's users: a GBK locale on
// Linux, the Wine session's code page 936 on Windows.
#include "platform/SystemText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Texts.hpp"
#include "platform/Folders.hpp"
#include "platform/ProgramFolder.hpp"
#include "support/ChainFixture.hpp"
#include "support/GbkLocale.hpp"
#include "support/SystemErrors.hpp"

using test_support::Answer;
using test_support::Error;
using test_support::Message;

namespace {

// Names in GBK and as a person reads them. Each of 系 (CF B5), 统 (CD B3),
// 指 (D6 B8) and 路 (C2 B7) is also a well-formed UTF-8 pair (U+03F5,
// U+0373, U+05B8, U+00B7): only knowing the encoding shows them right.
struct Name {
  std::string gbk;
  std::string shown;
};
const std::vector<Name> kNames = {
    {"\xCF\xB5", "系"},
    {"\xCD\xB3", "统"},
    {"\xD6\xB8", "指"},
    {"\xC2\xB7", "路"},
    {"\xCF\xB5\xCD\xB3\xD6\xB8\xC2\xB7", "系统指路"},
    {"\xB3\xCC\xD0\xF2-\xCF\xB5\xCD\xB3\xC2\xB7\xBE\xB6", "程序-系统路径"},
    {"a\xCF\xB5 b\xC2\xB7.1", "a系 b路.1"},
};

TEST(SystemText, GbkTextReadsAsItsCharacters) {
  test_support::GbkLocale gbk;
  if (!gbk.active()) GTEST_SKIP() << "no GBK code page here";
  for (const Name& name : kNames) EXPECT_EQ(platform::Utf8FromSystemText(name.gbk), name.shown);
  EXPECT_EQ(platform::Utf8FromSystemText(""), "");
  EXPECT_EQ(platform::Utf8FromSystemText("a\\b"), "a\\b");
}

#ifndef _WIN32
// Linux file names are UTF-8 by convention, in the C locale (the test
// program's own) as well.
TEST(SystemText, CLocaleReadsUtf8AndMarksBrokenBytes) {
  EXPECT_EQ(platform::Utf8FromSystemText("系统"), "系统");
  EXPECT_EQ(platform::Utf8FromSystemText("a\xCF"), "a\xEF\xBF\xBD");
}
#endif

// Every way such a name reaches a box, with a program folder of that name:
// a file that cannot be saved below a missing subfolder (the listed name
// holds such characters too), a listed name refused as unsafe, a failed
// copy and a version file that cannot be written.
TEST(SystemText, NamesInEveryBoxReadAsTheirCharacters) {
  test_support::GbkLocale gbk;
  if (!gbk.active()) GTEST_SKIP() << "no GBK code page here";
  const std::string sep(1, platform::FolderSeparator());
  for (const Name& name : kNames) {
    SCOPED_TRACE(name.shown);
    {
      test_support::Chain chain(name.gbk);
      const std::string listed = name.gbk + "\\b.dat";
      chain.PublishRelease("2.0", {listed});
      chain.Publish(name.gbk + "/b.dat", Answer::Ok("b"));
      chain.Click();
      EXPECT_EQ(chain.app.Seen(),
                (std::vector<std::string>{
                    Message(texts::kNewVersionFound),
                    Error("Cannot create file \"" + chain.folder.path() + name.shown + sep +
                          "update" + sep + name.shown + sep + "b.dat\". " +
                          test_support::MissingFolderMessage() + ".")}));
    }
    {
      test_support::Chain chain(name.gbk);
      chain.PublishRelease("2.0", {"..\\" + name.gbk + ".dll"});
      chain.Click();
      EXPECT_EQ(chain.app.Seen(),
                (std::vector<std::string>{
                    Message(texts::kNewVersionFound),
                    Error(std::string(texts::kUnsafeListedName) + "up1=..\\" + name.shown +
                          ".dll.")}));
    }
  }
}

// The installation's two failures run the whole chain up to the copies, so
// one name made only of pairs and one mixed with ASCII stand for all.
TEST(SystemText, InstallationFailuresInAProgramFolderOfSuchAName) {
  test_support::GbkLocale gbk;
  if (!gbk.active()) GTEST_SKIP() << "no GBK code page here";
  for (const Name& name : {kNames[4], kNames[5]}) {
    SCOPED_TRACE(name.shown);
    // A folder where the file should go: the copy fails; where the version
    // file should be: it cannot be written.
    for (const std::string blocked : {"a.txt", "version.ini"}) {
      SCOPED_TRACE(blocked);
      test_support::Chain chain(name.gbk);
      platform::CreateFolder(chain.folder.path() + name.gbk + platform::FolderSeparator() +
                             blocked);
      chain.PublishRelease("2.0", {"a.txt"});
      chain.Publish("a.txt", Answer::Ok("a"));
      chain.Click();
      const std::string last =
          blocked == "a.txt" ? Message(texts::kInstallFailed)
                             : Error("Unable to write to " + chain.folder.path() + name.shown +
                                     platform::FolderSeparator() + "version.ini.");
      EXPECT_EQ(chain.app.Seen(),
                (std::vector<std::string>{Message(texts::kNewVersionFound),
                                          Message(texts::kDownloadDone), last}));
    }
  }
}

}  // namespace
