#include "platform/CodePage.hpp"

#include <gtest/gtest.h>

#include <array>

#include "platform/ProgramFolder.hpp"
#include "support/GbkLocale.hpp"

using platform::CodePage;

namespace {

TEST(CodePage, FromCharsetName) {
  struct Case {
    const char* charset;
    CodePage expected;
  };
  constexpr std::array<Case, 7> kCases = {{
      {"GBK", CodePage::kDoubleByte936},
      {"gb18030", CodePage::kDoubleByte936},
      {"CP936", CodePage::kDoubleByte936},
      {"UTF-8", CodePage::kSingleByte},
      {"ANSI_X3.4-1968", CodePage::kSingleByte},
      {"ISO-8859-1", CodePage::kSingleByte},
      {"", CodePage::kSingleByte},
  }};
  for (const Case& c : kCases)
    EXPECT_EQ(platform::CodePageFromCharset(c.charset), c.expected) << c.charset;
}

// "\xB1\x5C" is one GBK character whose second byte is a backslash.
TEST(CodePage, BackslashInsideDoubleByteCharacterStaysInGbk) {
  const std::string name = "dir\\\xB1\x5C\\file\\";
  EXPECT_EQ(platform::BackslashesToSlashes(name, CodePage::kDoubleByte936), "dir/\xB1\x5C/file/");
  EXPECT_EQ(platform::BackslashesToSlashes(name, CodePage::kSingleByte), "dir/\xB1//file/");
}

// A lead byte starts a double-byte character only together with a byte that
// can be a second byte (0x40 to 0xFE, not 0x7F); before any other it stands
// alone, so a "/" or a ":" after it is still a separator.
TEST(CodePage, LeadByteSwallowsOnlyASecondByte) {
  struct Case {
    const char* text;
    const char* slashed;
    const char* file_name_part;  // after "\\", "/" and ":"
  };
  constexpr std::array<Case, 6> kCases = {{
      {"\x95/x", "\x95/x", "x"},
      {"\x95:x", "\x95:x", "x"},
      {"\x95\\x", "\x95\\x", "\x95\\x"},
      {"\x95\x7F\\x", "\x95\x7F/x", "x"},
      {"\x95\x3F\\x", "\x95\x3F/x", "x"},
      {"\x95\xFF\\x", "\x95\xFF/x", "x"},
  }};
  for (const Case& c : kCases) {
    EXPECT_EQ(platform::BackslashesToSlashes(c.text, CodePage::kDoubleByte936), c.slashed)
        << c.text;
    EXPECT_EQ(platform::FileNamePart(c.text, "\\/:", CodePage::kDoubleByte936), c.file_name_part)
        << c.text;
  }
}

TEST(CodePage, Utf8NamesKeepEveryByte) {
  const std::string name = "数据\\皮肤.dat";  // UTF-8 never holds 0x5C inside a character
  EXPECT_EQ(platform::BackslashesToSlashes(name, CodePage::kSingleByte), "数据/皮肤.dat");
}

TEST(CodePage, FileNamePart) {
  EXPECT_EQ(platform::FileNamePart("C:\\Apps\\Q\\Tolvier.exe", "\\:", CodePage::kSingleByte),
            "Tolvier.exe");
  EXPECT_EQ(platform::FileNamePart("C:Tolvier.exe", "\\:", CodePage::kSingleByte), "Tolvier.exe");
  EXPECT_EQ(platform::FileNamePart("Tolvier.exe", "\\:", CodePage::kSingleByte), "Tolvier.exe");
  EXPECT_EQ(platform::FileNamePart("dir\\", "\\", CodePage::kSingleByte), "");
  EXPECT_EQ(platform::FileNamePart("a\\\xB1\x5C", "\\", CodePage::kDoubleByte936), "\xB1\x5C");
  EXPECT_EQ(platform::FileNamePart("a\\\xB1\x5C", "\\", CodePage::kSingleByte), "");
  // A lead byte at the very end has no second byte to swallow.
  EXPECT_EQ(platform::FileNamePart("a\\\xB1", "\\", CodePage::kDoubleByte936), "\xB1");
}

TEST(CodePage, FolderPartIsWhatTheFileNamePartLeaves) {
  EXPECT_EQ(platform::FolderPart("C:\\Apps\\Q\\Tolvier.exe", "\\:", CodePage::kSingleByte),
            "C:\\Apps\\Q\\");
  EXPECT_EQ(platform::FolderPart("C:Tolvier.exe", "\\:", CodePage::kSingleByte), "C:");
  EXPECT_EQ(platform::FolderPart("Tolvier.exe", "\\:", CodePage::kSingleByte), "");
  EXPECT_EQ(platform::FolderPart("dir\\", "\\", CodePage::kSingleByte), "dir\\");
  // The second byte of a double-byte character is no separator.
  EXPECT_EQ(platform::FolderPart("a\\\xB1\x5C", "\\", CodePage::kDoubleByte936), "a\\");
}

TEST(CodePage, AsciiUpperCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(platform::AsciiUpperCase("tolvier.EXE"), "TOLVIER.EXE");
  EXPECT_EQ(platform::AsciiUpperCase("é\xB1\x61"), "é\xB1\x41");  // also a trail byte
  EXPECT_EQ(platform::AsciiUpperCase("ｔｏｌ"), "ｔｏｌ");        // full-width stays
}

// Under a GBK locale (on Windows: the ANSI code page 936 of the tests' Wine
// session) the system's rules are those of code page 936: a name's backslash
// inside a double-byte character is no separator anywhere.
TEST(CodePage, SystemCodePageFollowsTheLocale) {
#ifndef _WIN32
  EXPECT_EQ(platform::SystemCodePage(), CodePage::kSingleByte);
#endif
  const test_support::GbkLocale gbk;
  if (!gbk.active()) GTEST_SKIP() << "no GBK locale";
  EXPECT_EQ(platform::SystemCodePage(), CodePage::kDoubleByte936);
  const std::string separator(1, platform::FolderSeparator());
  EXPECT_EQ(platform::FullPath("q" + separator, "skin\\\xB1\x5C.dat"),
            "q" + separator + "skin" + separator + "\xB1\x5C.dat");
}

}  // namespace
