// The save's errors as the system words them, and a full disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/Exceptions.hpp"
#include "platform/MemoryStream.hpp"
#include "support/ErrorText.hpp"
#include "support/TempFolder.hpp"

using platform::TMemoryStream;
using test_support::TempFolder;

namespace {

// The expected reasons are written out as the system's English messages for ENOENT, ENOTDIR,
// EACCES and EISDIR, one case each.
TEST(MemoryStream, CannotCreateNamesTheFullPathAndTheSystemsReason) {
  TempFolder folder;
  // A plain file named update makes update/update.ini fail with ENOTDIR rather than with a
  // missing-folder error.
  folder.Write("update", "a file where the update folder should be");
  folder.Write("readonly.txt", "old");
  ::chmod((folder / "readonly.txt").c_str(), 0444);
  folder.MakeFolder("sub");
  TMemoryStream stream;
  stream.Write("new", 3);

  struct Case {
    std::string name;
    const char* reason;
  };
  const Case kCases[] = {
      {"missing/file.txt", "No such file or directory"},
      {"update/update.ini", "Not a directory"},
      {"readonly.txt", "Permission denied"},
      {"sub", "Is a directory"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(test_support::ErrorTextOf<platform::EFCreateError>(
                  [&] { stream.SaveToFile(folder / c.name); }),
              "Cannot create file \"" + (folder / c.name) + "\". " + c.reason);
  }
  // The failed create must not have truncated the read-only file.
  EXPECT_EQ(folder.Read("readonly.txt"), "old");
  EXPECT_FALSE(folder.Exists("missing"));  // no folder is created
}

TEST(MemoryStream, ShortWriteIsAStreamWriteError) {
  try {
    TMemoryStream stream;
    stream.Write("bytes for a full disk", 21);
    // Opening /dev/full succeeds, but every write to it fails for lack of space, so the failure
    // must come out as EWriteError and not as a create error.
    stream.SaveToFile("/dev/full");
    FAIL() << "no error";
  } catch (const platform::EWriteError& error) {
    EXPECT_STREQ(error.what(), "Stream write error");
  }
}

TEST(Exceptions, SystemMessagesLoseTrailingBlanksAndPeriods) {
  EXPECT_EQ(platform::SystemErrorMessage(ENOENT), "No such file or directory");
}

}  // namespace
