// Profile files on Windows: reads checked against the system's own reader,
// GetPrivateProfileStringA, on the same files; writes keep the file's
// attributes and refuse a read-only file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <set>
#include <string>

#include "platform/Exceptions.hpp"
#include "platform/ProfileFile.hpp"
#include "support/TempFolder.hpp"

using platform::TIniFile;
using test_support::TempFolder;

namespace {

// GetPrivateProfileStringA copies at most 2047 characters and a NUL into the 2048-byte buffer and
// returns the count copied without the NUL, so the resize leaves just the value. A missing
// section, key or file gives the empty default and a length of 0.
std::string SystemRead(const std::string& path, const char* section, const char* key) {
  std::string buffer(2048, '\0');
  const DWORD length = ::GetPrivateProfileStringA(section, key, "", buffer.data(),
                                                  static_cast<DWORD>(buffer.size()), path.c_str());
  buffer.resize(length);
  return buffer;
}

// Each case is written to the same version.ini, and TIniFile's result is compared with the
// system's own answer instead of a fixed value, so the expected text comes from Windows itself.
TEST(ProfileFileWin32, ReadsAsTheSystemReads) {
  struct Case {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
  };
  // 3000 bytes is past the 2047 that the system reader can return into SystemRead's buffer, so
  // both readers must cut at the same place.
  const std::string long_value(3000, 'v');
  const Case kCases[] = {
      {"plain", "[update]\r\nVersion=2.0\r\n", "update", "Version"},
      {"case of names", "[UPDATE]\r\nVERSION=2.0\r\n", "update", "version"},
      {"blanks around", "  [ update ]  \r\n \t Version \t= \t2.0 \t\r\n", "update", "Version"},
      {"inner blanks", "[update]\r\nVersion=2 . 0\r\n", "update", "Version"},
      {"double quotes", "[update]\r\nVersion=\"2.0\"\r\n", "update", "Version"},
      {"single quotes", "[update]\r\nVersion='2.0'\r\n", "update", "Version"},
      {"one quote", "[update]\r\nVersion=\"2.0\r\n", "update", "Version"},
      {"inner quotes", "[update]\r\nVersion=\"a\"b\"\r\n", "update", "Version"},
      {"lone quote", "[update]\r\nVersion=\"\r\n", "update", "Version"},
      {"empty value", "[update]\r\nVersion=\r\n", "update", "Version"},
      {"no equals", "[update]\r\nVersion\r\nVersion=2.0\r\n", "update", "Version"},
      {"first key counts", "[update]\r\nVersion=1\r\nversion=2\r\n", "update", "Version"},
      {"first section counts", "[update]\r\nx=1\r\n[update]\r\nVersion=2\r\n", "update", "Version"},
      {"comment is a key", "[update]\r\n;Version=1\r\n", "update", ";Version"},
      {"semicolon value", "[update]\r\nVersion=1 ; note\r\n", "update", "Version"},
      {"text after ]", "[update] junk\r\nVersion=2\r\n", "update", "Version"},
      {"last ]", "[a]b]\r\nk=1\r\n", "a]b", "k"},
      {"LF only", "[update]\nVersion=2.0\n", "update", "Version"},
      {"CR only", "[update]\rVersion=2.0\r", "update", "Version"},
      {"no final line end", "[update]\r\nVersion=2.0", "update", "Version"},
      {"before any section", "Version=0\r\n[update]\r\n", "", "Version"},
      {"missing section", "[other]\r\nVersion=2.0\r\n", "update", "Version"},
      {"missing key", "[update]\r\nOther=2.0\r\n", "update", "Version"},
      {"long value", "[update]\r\nVersion=" + long_value + "\r\n", "update", "Version"},
      {"GBK value", "[update]\r\nVersion=\xD6\xD0\xCE\xC4\r\n", "update", "Version"},
      {"GBK trail byte in key", "[s]\r\n\x81\x5C=1\r\n", "s", "\x81\x5C"},
      {"GBK trail bytes differ in case", "[s]\r\n\x81\x61=1\r\n", "s", "\x81\x41"},
      {"full-width letters", "[s]\r\n\xA3\xC1=1\r\n", "s", "\xA3\xE1"},
      {"GBK full-width space", "[s]\r\nk=\xA1\xA1v\xA1\xA1\r\n", "s", "k"},
      {"ctrl-Z blank", "[s]\r\nk=v\x1A\r\n", "s", "k"},
      {"UTF-8 mark", "\xEF\xBB\xBF[update]\r\nVersion=2.0\r\n", "update", "Version"},
  };
  TempFolder folder;
  for (const Case& c : kCases) {
    folder.Write("version.ini", c.content);
    const std::string path = folder / "version.ini";
    EXPECT_EQ(TIniFile(path).ReadString(c.section, c.key, ""), SystemRead(path, c.section, c.key))
        << c.name;
  }
  // A file that does not exist is compared as well; both readers give the empty default.
  EXPECT_EQ(TIniFile(folder / "missing.ini").ReadString("update", "Version", ""),
            SystemRead(folder / "missing.ini", "update", "Version"));
}

TEST(ProfileFileWin32, WriteKeepsTheAttributesAndRefusesReadOnly) {
  TempFolder folder;
  folder.Write("version.ini", "[update]\r\nVersion=1.0\r\n");
  const std::string path = folder / "version.ini";
  // The file is made hidden before the write, and the check after the write needs that bit still
  // set.
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
  TIniFile(path).WriteString("update", "version", "2.0");
  EXPECT_EQ(SystemRead(path, "update", "Version"), "2.0");
  EXPECT_EQ(::GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN,
            DWORD{FILE_ATTRIBUTE_HIDDEN});

  // This call makes read-only the file's only attribute, which clears hidden; the write must then
  // throw and leave 2.0 in the file.
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_THROW(TIniFile(path).WriteString("update", "version", "3.0"), platform::EIniFileException);
  EXPECT_EQ(SystemRead(path, "update", "Version"), "2.0");
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);

  // Nothing is left beside the file, neither after a write nor after a refusal.
  WIN32_FIND_DATAA found{};
  // The pattern * returns every entry of the folder; directories, including . and .., are skipped,
  // so the count is of files alone.
  const HANDLE search = ::FindFirstFileA((folder / "*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int files = 0;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ++files;
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  EXPECT_EQ(files, 1);
}

// A profile file larger than a 32-bit process can hold is unreadable: every
// key reads as its default and a write is refused, the file left as it was.
TEST(ProfileFileWin32, AFileBeyondWhatTheProcessCanHoldIsUnreadable) {
  // sizeof(void*) is 4 only in a 32-bit process, the case this test needs.
  if (sizeof(void*) > 4) GTEST_SKIP() << "a 64-bit process may hold the file whole";
  TempFolder folder;
  // 5 << 30 is 5,368,709,120 bytes, beyond the 4 GiB a 32-bit pointer can address.
  const std::uint64_t size = std::uint64_t{5} << 30;
  folder.WriteSparse("version.ini", size, "\r\n[update]\r\nVersion=1.0\r\n");
  const TIniFile version(folder / "version.ini");

  // The default none, rather than 1.0, shows the entry was not read.
  EXPECT_EQ(version.ReadString("update", "Version", "none"), "none");
  EXPECT_THROW(version.WriteString("update", "Version", "2.0"), platform::EIniFileException);
  // The unchanged size and the folder's single entry show that the refused write neither cut nor
  // replaced the file.
  EXPECT_EQ(folder.SizeOf("version.ini"), size);
  EXPECT_EQ(folder.Names(), std::set<std::string>{"version.ini"});
}

}  // namespace
