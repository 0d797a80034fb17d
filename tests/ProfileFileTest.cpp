/*
 * Checks TIniFile against the profile rules of the Windows functions. The first table lists files
 * together with the value ReadString must return. The second lists files before and after a single
 * WriteString. The remaining tests cover defaults, the 2047-byte cut, GBK names, the update
 * chain's own files and failed writes. Each test keeps one TIniFile while the file under it is
 * rewritten or removed between calls, so every call works on the file as it is on disk at that
 * moment.
 */
#include "platform/ProfileFile.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/CodePage.hpp"
#include "platform/Exceptions.hpp"
#include "support/ErrorText.hpp"
#include "support/GbkLocale.hpp"
#include "support/TempFolder.hpp"

using platform::TIniFile;
using test_support::ErrorTextOf;
using std::string_literals::operator""s;
using test_support::TempFolder;

namespace {

// What GetPrivateProfileStringA was seen to return for each file (see
// tools/probes/profile), asked with an empty default unless noted.
struct ReadCase {
  // Label streamed with a failing expectation, so the case can be found.
  const char* what;
  // The file's whole bytes; one case holds a NUL, which is why this is a std::string and not a C
  // string.
  std::string content;
  const char* section;
  const char* key;
  // The value ReadString must return when asked with an empty default.
  std::string expected;
};

// Names match case-blind after blanks are trimmed. A value loses its blanks and then one pair of
// matching quotes. When a section or key repeats, only the first counts. Missing data reads as the
// empty default.
const ReadCase kReadCases[] = {
    {"plain", "[update]\r\nVersion=1.0\r\n", "update", "Version", "1.0"},
    {"names in capitals", "[UPDATE]\r\nVERSION=1.0\r\n", "update", "Version", "1.0"},
    {"names in mixed case", "[UpDaTe]\r\nvErSiOn=1.0\r\n", "update", "Version", "1.0"},
    {"missing section", "[other]\r\nVersion=1.0\r\n", "update", "Version", ""},
    {"missing key", "[update]\r\nOther=1.0\r\n", "update", "Version", ""},
    {"empty file", "", "update", "Version", ""},
    {"not a profile file", "<html><body>404</body></html>", "update", "Version", ""},
    {"lines before any section form the section \"\"", "Version=top\r\n[update]\r\nVersion=1\r\n",
     "", "Version", "top"},
    {"a key before any section is in no named one", "Version=top\r\n[update]\r\nA=1\r\n", "update",
     "Version", ""},
    {"asked names are trimmed", "[update]\r\nVersion=1.0\r\n", " update\t", " Version ", "1.0"},
    {"an empty key matches a line starting with =", "[update]\r\n=1.0\r\n", "update", "", "1.0"},
    // Blanks.
    {"blanks around key and value", "[update]\r\n  Version  =  1.0  \r\n", "update", "Version",
     "1.0"},
    {"tabs around key and value", "[update]\r\n\tVersion\t=\t1.0\t\r\n", "update", "Version",
     "1.0"},
    {"VT, FF and ctrl-Z are blanks", "[update]\r\nVersion=\v1.0\f\x1A\r\n", "update", "Version",
     "1.0"},
    {"blanks inside the brackets", "[ update ]\r\nVersion=1.0\r\n", "update", "Version", "1.0"},
    {"blanks before [", "  [update]\r\nVersion=1.0\r\n", "update", "Version", "1.0"},
    {"text after ] is ignored", "[update] ; note\r\nVersion=1.0\r\n", "update", "Version", "1.0"},
    {"the name ends at the last ]", "[up]date]\r\nVersion=1.0\r\n", "up]date", "Version", "1.0"},
    {"[ without ] is an entry line", "[update]\r\n[other\r\nVersion=1.0\r\n", "update", "Version",
     "1.0"},
    {"[ without ] starts no section", "[update\r\nVersion=1.0\r\n", "update", "Version", ""},
    {"inner blanks stay", "[update]\r\nVersion=1 0\r\nmy key=2\r\n", "update", "Version", "1 0"},
    {"a key with an inner blank", "[update]\r\nmy key=2\r\n", "update", "my key", "2"},
    {"inner blanks of a key count", "[update]\r\nmy key=2\r\n", "update", "mykey", ""},
    {"a full-width space is no blank", "[update]\r\nVersion=\xA1\xA1\x31.0\xA1\xA1\r\n", "update",
     "Version", "\xA1\xA1\x31.0\xA1\xA1"},
    // Comments and lines without '='.
    {"a ; line is skipped over", "[update]\r\n;Version=0.9\r\nVersion=1.0\r\n", "update", "Version",
     "1.0"},
    {"a ; line is not the key", "[update]\r\n;Version=0.9\r\n", "update", "Version", ""},
    {"a ; line is a key of its own", "[update]\r\n;Version=0.9\r\n", "update", ";Version", "0.9"},
    {"# starts no comment", "[update]\r\n#Version=0.9\r\n", "update", "#Version", "0.9"},
    {"; inside a value stays", "[update]\r\nVersion=1.0 ; note\r\n", "update", "Version",
     "1.0 ; note"},
    {"= inside a value stays", "[update]\r\nVersion=a=b\r\n", "update", "Version", "a=b"},
    {"empty value", "[update]\r\nVersion=\r\n", "update", "Version", ""},
    {"blank value", "[update]\r\nVersion=   \r\n", "update", "Version", ""},
    // Repeats: the first section of a name and its first matching key.
    {"repeated key", "[update]\r\nVersion=1\r\nVersion=2\r\n", "update", "Version", "1"},
    {"repeated key in other case", "[update]\r\nversion=1\r\nVERSION=2\r\n", "update", "Version",
     "1"},
    {"repeated empty key first", "[update]\r\nVersion=\r\nVersion=2\r\n", "update", "Version", ""},
    {"repeated section", "[update]\r\nVersion=1\r\n[update]\r\nVersion=2\r\n", "update", "Version",
     "1"},
    {"only the first section is read", "[update]\r\nA=1\r\n[UPDATE]\r\nVersion=2\r\n", "update",
     "Version", ""},
    // Quotes.
    {"double quotes", "[update]\r\nVersion=\"1.0\"\r\n", "update", "Version", "1.0"},
    {"single quotes", "[update]\r\nVersion='1.0'\r\n", "update", "Version", "1.0"},
    {"blanks inside quotes stay", "[update]\r\nVersion=\" 1.0 \"\r\n", "update", "Version",
     " 1.0 "},
    {"blanks outside quotes go", "[update]\r\nVersion=  \"1.0\"  \r\n", "update", "Version", "1.0"},
    {"quote on the left only", "[update]\r\nVersion=\"1.0\r\n", "update", "Version", "\"1.0"},
    {"quote on the right only", "[update]\r\nVersion=1.0\"\r\n", "update", "Version", "1.0\""},
    {"different quotes", "[update]\r\nVersion=\"1.0'\r\n", "update", "Version", "\"1.0'"},
    {"inner quotes stay", "[update]\r\nVersion=a\"b\"c\r\n", "update", "Version", "a\"b\"c"},
    {"outer quotes around an inner one", "[update]\r\nVersion=\"a\"b\"\r\n", "update", "Version",
     "a\"b"},
    {"empty quotes", "[update]\r\nVersion=\"\"\r\n", "update", "Version", ""},
    {"a lone quote", "[update]\r\nVersion=\"\r\n", "update", "Version", "\""},
    {"doubled quotes lose one pair", "[update]\r\nVersion=\"\"1.0\"\"\r\n", "update", "Version",
     "\"1.0\""},
    {"quotes around a key count", "[update]\r\n\"Version\"=1.0\r\n", "update", "Version", ""},
    // Line ends and bytes.
    {"LF line ends", "[update]\nVersion=1.0\nOther=2\n", "update", "Other", "2"},
    {"CR line ends", "[update]\rVersion=1.0\rOther=2\r", "update", "Other", "2"},
    {"mixed line ends", "[a]\nx=1\r[update]\r\nVersion=1.0\n", "update", "Version", "1.0"},
    {"no line end at the end", "[update]\r\nVersion=1.0", "update", "Version", "1.0"},
    {"blank lines everywhere", "\r\n\r\n[update]\r\n\r\nVersion=1.0\r\n\r\n", "update", "Version",
     "1.0"},
    {"UTF-8 byte-order mark", "\xEF\xBB\xBF[update]\r\nVersion=1.0\r\n", "update", "Version",
     "1.0"},
    {"UTF-8 text passes", "[update]\r\nVersion=\xE7\x89\x88\xE6\x9C\xAC\r\n", "update", "Version",
     "\xE7\x89\x88\xE6\x9C\xAC"},
    {"GBK text passes", "[update]\r\nVersion=\xB0\xE6\xB1\xBE\x31\r\n", "update", "Version",
     "\xB0\xE6\xB1\xBE\x31"},
    {"GBK section and key names", "[\xC9\xFD\xBC\xB6]\r\n\xB0\xE6=\xB1\xBE\r\n", "\xC9\xFD\xBC\xB6",
     "\xB0\xE6", "\xB1\xBE"},
    {"a NUL byte is text", "[update]\r\nVersion=1\0002\r\n"s, "update", "Version", "1\0002"s},
    // The names the update chain asks for.
    {"up2 among others", "[updatelist]\r\nup1=a.exe\r\nup01=b\r\nup2=c\\d.dat\r\n", "updatelist",
     "up2", "c\\d.dat"},
    {"up01 is not up1", "[updatelist]\r\nup01=b\r\n", "updatelist", "up1", ""},
    {"up10 is not up1", "[updatelist]\r\nup10=b\r\n", "updatelist", "up1", ""},
};

// One TIniFile is kept while probe.ini is rewritten for each case, so a read must see the file as
// it is now; the case's label goes with any failure.
TEST(ProfileFile, ReadsFollowTheWindowsProfileRules) {
  TempFolder folder;
  const TIniFile file(folder / "probe.ini");
  for (const ReadCase& c : kReadCases) {
    folder.Write("probe.ini", c.content);
    EXPECT_EQ(file.ReadString(c.section, c.key, ""), c.expected) << c.what;
  }
}

TEST(ProfileFile, DefaultIsGivenForWhatIsMissing) {
  TempFolder folder;
  const TIniFile missing(folder / "missing.ini");
  EXPECT_EQ(missing.ReadString("update", "Version", ""), "");
  // A missing file gives whatever default is passed.
  EXPECT_EQ(missing.ReadString("update", "Version", "dflt"), "dflt");
  EXPECT_FALSE(folder.Exists("missing.ini")) << "reading never creates the file";
  // A path whose folder does not exist reads like a missing file instead of failing.
  EXPECT_EQ(TIniFile(folder / "no-folder/version.ini").ReadString("update", "Version", ""), "");
  folder.MakeFolder("a-folder.ini");
  // A folder standing where the file should be also gives the default.
  EXPECT_EQ(TIniFile(folder / "a-folder.ini").ReadString("update", "Version", "d"), "d");

  folder.Write("v.ini", "[update]\r\nVersion\r\nOther=1\r\n");
  const TIniFile file(folder / "v.ini");
  // A line holding only the key, with no '=', does not count as the key, so the default comes back
  // even though the name is in the file.
  EXPECT_EQ(file.ReadString("update", "Version", "dflt"), "dflt") << "a key line without '='";
  EXPECT_EQ(file.ReadString("update", "Missing", "dflt  "), "dflt") << "trailing spaces go";
  EXPECT_EQ(file.ReadString("update", "Missing", "  dflt"), "  dflt") << "leading ones stay";
  EXPECT_EQ(file.ReadString("update", "Missing", "\"dflt\""), "dflt") << "quotes go";
  EXPECT_EQ(file.ReadString("other", "Version", "dflt"), "dflt");
}

// 2047 is also what SystemRead in the Windows test gets back from its 2048-byte buffer, so both
// readers agree on that test's long value.
TEST(ProfileFile, ValuesAreCutAfter2047Bytes) {
  TempFolder folder;
  const TIniFile file(folder / "v.ini");
  auto value_of_length = [](std::size_t length) {
    std::string value;
    for (std::size_t i = 0; i < length; ++i) value.push_back(static_cast<char>('a' + i % 26));
    return value;
  };
  // The lengths sit on both sides of the cut: for 2046 and 2047, substr(0, 2047) is the whole
  // value; for 2048 and longer, including 70000, it drops the tail.
  for (const std::size_t length : {2046u, 2047u, 2048u, 3000u, 70000u}) {
    const std::string value = value_of_length(length);
    folder.Write("v.ini", "[update]\r\nVersion=" + value + "\r\n");
    EXPECT_EQ(file.ReadString("update", "Version", ""), value.substr(0, 2047)) << length;
    // The quotes go before the cut: 2047 quoted bytes are all kept.
    folder.Write("v.ini", "[update]\r\nVersion=\"" + value + "\"\r\n");
    // For 2048 or more bytes, the closing quote lies past the cut, yet the result is still the
    // first 2047 bytes without the opening quote.
    EXPECT_EQ(file.ReadString("update", "Version", ""), value.substr(0, 2047)) << length;
  }
  // The default is cut by the same limit: 3000 bytes in, 2047 out.
  EXPECT_EQ(file.ReadString("update", "Missing", value_of_length(3000)), value_of_length(2047));

  // Bytes are counted, not characters: a GBK character may be cut in half.
  std::string gbk;
  // 1500 two-byte characters make 3000 bytes; 2047 = 1023 × 2 + 1 keeps 1023 whole characters and
  // the first byte of the next.
  for (int i = 0; i < 1500; ++i) gbk += "\xB0\xA1";
  folder.Write("v.ini", "[update]\r\nVersion=" + gbk + "\r\n");
  EXPECT_EQ(file.ReadString("update", "Version", ""), gbk.substr(0, 2047));
}

TEST(ProfileFile, SecondByteOfAGbkCharacterIsNotFoldedUnderCodePage936) {
  const test_support::GbkLocale gbk;
  // A GbkLocale that could not be made active skips the test.
  if (!gbk.active()) GTEST_SKIP() << "no GBK locale";
  TempFolder folder;
  folder.Write("v.ini", "[update]\r\n\x81\x41=1\r\nVersion=2\r\n");
  const TIniFile file(folder / "v.ini");
  // The two keys differ only in the second byte of a double-byte pair. Under code page 936 that
  // byte is part of the character and is compared as it is, so the other spelling misses.
  EXPECT_EQ(file.ReadString("update", "\x81\x61", "d"), "d");
  EXPECT_EQ(file.ReadString("update", "\x81\x41", "d"), "1");
  // Single-byte names still match case-blind while the GBK locale is active.
  EXPECT_EQ(file.ReadString("UPDATE", "VERSION", "d"), "2");
}

// What a write leaves in the file: as WritePrivateProfileStringA for the
// entry's own line, every other byte kept.
struct WriteCase {
  const char* what;
  std::optional<std::string> before;  // no value: no file
  const char* section;
  const char* key;
  const char* value;
  // The file's whole bytes after the one WriteString call.
  std::string after;
};

// New lines are written with CRLF even into an LF file, while an existing line keeps its own line
// end. A new key goes right after the section's last non-blank line; a new section goes at the
// file's end. A replaced line takes the file's spelling of the key, drops its blanks and quotes,
// and keeps every other byte.
const WriteCase kWriteCases[] = {
    {"new file", std::nullopt, "update", "version", "2.0", "[update]\r\nversion=2.0\r\n"},
    {"empty file", "", "update", "version", "2.0", "[update]\r\nversion=2.0\r\n"},
    {"new section at the end", "[other]\r\nA=1\r\n", "update", "version", "2.0",
     "[other]\r\nA=1\r\n[update]\r\nversion=2.0\r\n"},
    {"new section after blank lines", "[other]\r\nA=1\r\n\r\n", "update", "version", "2.0",
     "[other]\r\nA=1\r\n\r\n[update]\r\nversion=2.0\r\n"},
    {"new section, last line without line end", "[other]\r\nA=1", "update", "version", "2.0",
     "[other]\r\nA=1\r\n[update]\r\nversion=2.0\r\n"},
    {"new section in an LF file", "[other]\nA=1\n", "update", "version", "2.0",
     "[other]\nA=1\n[update]\r\nversion=2.0\r\n"},
    {"new key after the section's last line", "[update]\r\nA=1\r\n", "update", "version", "2.0",
     "[update]\r\nA=1\r\nversion=2.0\r\n"},
    {"new key before the blank lines ending the section",
     "[update]\r\nA=1\r\n\r\n[other]\r\nB=2\r\n", "update", "version", "2.0",
     "[update]\r\nA=1\r\nversion=2.0\r\n\r\n[other]\r\nB=2\r\n"},
    {"new key after a trailing comment line", "[update]\r\nA=1\r\n;note\r\n\r\n[other]\r\n",
     "update", "version", "2.0", "[update]\r\nA=1\r\n;note\r\nversion=2.0\r\n\r\n[other]\r\n"},
    {"new key in an empty section", "[update]\r\n[other]\r\nB=2\r\n", "update", "version", "2.0",
     "[update]\r\nversion=2.0\r\n[other]\r\nB=2\r\n"},
    {"new key, last line without line end", "[update]\r\nA=1", "update", "version", "2.0",
     "[update]\r\nA=1\r\nversion=2.0\r\n"},
    {"new key in an LF file", "[update]\nA=1\n[other]\nB=2\n", "update", "version", "2.0",
     "[update]\nA=1\nversion=2.0\r\n[other]\nB=2\n"},
    {"new key goes to the first of repeated sections", "[update]\r\nA=1\r\n[update]\r\nB=2\r\n",
     "update", "version", "3", "[update]\r\nA=1\r\nversion=3\r\n[update]\r\nB=2\r\n"},
    {"new key in the section \"\"", "x=1\r\n\r\n[a]\r\n", "", "version", "3",
     "x=1\r\nversion=3\r\n\r\n[a]\r\n"},
    {"new key in an absent section \"\"", "\xEF\xBB\xBF[a]\r\n", "", "version", "3",
     "\xEF\xBB\xBFversion=3\r\n[a]\r\n"},
    {"replaced in place", "[update]\r\nVersion=1.0\r\n", "update", "version", "2.0",
     "[update]\r\nVersion=2.0\r\n"},
    {"replaced, the file's spelling and every other byte kept",
     "; top\r\n[a]\r\nx=1\r\n\r\n[UPDATE]\r\n  VERSION = 1.0 \r\nB=2\r\n\r\n[c]\r\ny=3", "update",
     "version", "2.0",
     "; top\r\n[a]\r\nx=1\r\n\r\n[UPDATE]\r\nVERSION=2.0\r\nB=2\r\n\r\n[c]\r\ny=3"},
    {"replaced, the line's own line end kept", "[update]\nVersion=1.0\rB=2\n", "update", "version",
     "2.0", "[update]\nVersion=2.0\rB=2\n"},
    {"replaced, last line without line end", "[update]\r\nVersion=1.0", "update", "version", "2.0",
     "[update]\r\nVersion=2.0"},
    {"replaced, quotes go", "[update]\r\nVersion=\"1.0\"\r\n", "update", "version", "2.0",
     "[update]\r\nVersion=2.0\r\n"},
    {"only the first of repeated keys", "[update]\r\nVersion=1\r\nversion=2\r\n", "update",
     "version", "3", "[update]\r\nVersion=3\r\nversion=2\r\n"},
    {"a key line without =", "[update]\r\nVersion\r\n", "update", "version", "3",
     "[update]\r\nVersion=3\r\n"},
    {"an empty value", "[update]\r\nVersion=1.0\r\n", "update", "version", "",
     "[update]\r\nVersion=\r\n"},
    {"leading blanks of the value go", "[update]\r\n", "update", "version", "  2.0  ",
     "[update]\r\nversion=2.0  \r\n"},
    {"quotes in the value are written", "[update]\r\n", "update", "version", "\"2.0\"",
     "[update]\r\nversion=\"2.0\"\r\n"},
    {"blanks around the names go", std::nullopt, " update ", "\tversion ", "2.0",
     "[update]\r\nversion=2.0\r\n"},
    {"GBK bytes pass", "[\xC9\xFD\xBC\xB6]\r\n", "\xC9\xFD\xBC\xB6", "\xB0\xE6", "\xB1\xBE",
     "[\xC9\xFD\xBC\xB6]\r\n\xB0\xE6=\xB1\xBE\r\n"},
    {"the byte-order mark stays", "\xEF\xBB\xBF[update]\r\nVersion=1.0\r\n", "update", "version",
     "2.0", "\xEF\xBB\xBF[update]\r\nVersion=2.0\r\n"},
    // A key that starts with the bytes of a byte-order mark, on the first line
    // of a file without one, would be read as a mark and a shorter key: an
    // empty line goes first.
    {"a key starting with EF BB BF in a new file", std::nullopt, "", "\xEF\xBB\xBFkey", "1",
     "\r\n\xEF\xBB\xBFkey=1\r\n"},
    {"a key starting with EF BB BF at the top", "[a]\r\n", "", "\xEF\xBB\xBFkey", "1",
     "\r\n\xEF\xBB\xBFkey=1\r\n[a]\r\n"},
    {"a key starting with EF BB BF, its line's blanks dropped", " \xEF\xBB\xBFkey=1\r\n", "",
     "\xEF\xBB\xBFkey", "2", "\r\n\xEF\xBB\xBFkey=2\r\n"},
    {"a key starting with EF BB BF behind the file's own mark", "\xEF\xBB\xBF[a]\r\n", "",
     "\xEF\xBB\xBFkey", "1", "\xEF\xBB\xBF\xEF\xBB\xBFkey=1\r\n[a]\r\n"},
};

// Each case starts from a removed file, or from the bytes in before when it has any. The folder
// check shows the write left no other file beside version.ini.
TEST(ProfileFile, WritesChangeOnlyTheEntrysOwnLine) {
  TempFolder folder;
  const TIniFile file(folder / "version.ini");
  for (const WriteCase& c : kWriteCases) {
    std::filesystem::remove(folder / "version.ini");
    if (c.before) folder.Write("version.ini", *c.before);
    file.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(folder.Read("version.ini"), c.after) << c.what;
    EXPECT_EQ(folder.Names(), std::set<std::string>{"version.ini"}) << c.what;
  }
}

TEST(ProfileFile, EveryWrittenValueReadsBack) {
  TempFolder folder;
  const TIniFile file(folder / "version.ini");
  for (const WriteCase& c : kWriteCases) {
    std::filesystem::remove(folder / "version.ini");
    if (c.before) folder.Write("version.ini", *c.before);
    file.WriteString(c.section, c.key, c.value);
    // The expected read-back applies by hand what a read does to the written value: spaces off
    // both ends, then one pair of double quotes. A write stores "  2.0  " as "2.0  " and keeps
    // "\"2.0\"" quoted, yet both read back as 2.0.
    std::string_view value = c.value;
    while (value.starts_with(' ')) value.remove_prefix(1);
    while (value.ends_with(' ')) value.remove_suffix(1);
    // Quotes are stripped only when the trimmed value is at least two bytes long and both starts
    // and ends with a double quote, as a read does with a lone quote.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // This also covers the four keys starting with EF BB BF: each must come back under its full
    // name.
    EXPECT_EQ(file.ReadString(c.section, c.key, ""), value) << c.what;
  }
}

TEST(ProfileFile, TheChainsVersionFileAndManifest) {
  TempFolder folder;
  // No version.ini: the installed version is empty, and the installation's
  // write creates the file.
  const TIniFile version_file(folder / "version.ini");
  EXPECT_EQ(version_file.ReadString("update", "Version", ""), "");
  // The write uses the lower-case key and creates the file with that spelling; the read with
  // Version still finds it.
  version_file.WriteString("update", "version", "2.4.1");
  EXPECT_EQ(version_file.ReadString("update", "Version", ""), "2.4.1");
  EXPECT_EQ(folder.Read("version.ini"), "[update]\r\nversion=2.4.1\r\n");

  // Spelled in capitals, among other entries: still one entry after the write.
  folder.Write("version.ini", "[OTHER]\r\nVERSION=9\r\n[UPDATE]\r\nVERSION=2.4.0\r\nX=1\r\n");
  EXPECT_EQ(version_file.ReadString("update", "Version", ""), "2.4.0");
  // The write replaces the VERSION line of UPDATE in place; the VERSION under OTHER, which comes
  // first, is left alone.
  version_file.WriteString("update", "version", "2.4.1");
  EXPECT_EQ(folder.Read("version.ini"),
            "[OTHER]\r\nVERSION=9\r\n[UPDATE]\r\nVERSION=2.4.1\r\nX=1\r\n");

  // The manifest: the offered version and all 100 list entries, GBK names
  // and subfolders passing through.
  std::string manifest = "[update]\r\nVersion=2.4.1\r\n[updatelist]\r\n";
  // Entries run from up100 down to up1, so a lookup cannot depend on the list's order; up101 and
  // up0 lie outside 1 to 100 and are never asked for.
  for (int n = 100; n >= 1; --n) {
    manifest += "up" + std::to_string(n) + "=file" + std::to_string(n) + "\xCE\xC4.dat\r\n";
  }
  manifest += "up101=never\r\nup0=never\r\n";
  folder.MakeFolder("update");
  folder.Write("update/update.ini", manifest);
  const TIniFile saved_manifest(folder / "update/update.ini");
  EXPECT_EQ(saved_manifest.ReadString("update", "Version", ""), "2.4.1");
  for (int n = 1; n <= 100; ++n) {
    EXPECT_EQ(saved_manifest.ReadString("updatelist", "up" + std::to_string(n), ""),
              "file" + std::to_string(n) + "\xCE\xC4.dat");
  }
}

// The four names fail for four causes: a missing folder, a read-only file, a folder where the file
// should be, and a file where a folder should be.
TEST(ProfileFile, WriteFailuresNameTheFullPathAndChangeNothing) {
  TempFolder folder;
  folder.Write("readonly.ini", "[update]\r\nVersion=1.0\r\n");
  folder.MakeReadOnly("readonly.ini");
  folder.MakeFolder("a-folder.ini");
  folder.Write("a-file", "");

  for (const char* name :
       {"missing/version.ini", "readonly.ini", "a-folder.ini", "a-file/version.ini"}) {
    const std::string path = folder / name;
    EXPECT_EQ(ErrorTextOf<platform::EIniFileException>(
                  [&] { TIniFile(path).WriteString("update", "version", "2.0"); }),
              "Unable to write to " + path)
        << name;
  }
  EXPECT_EQ(folder.Read("readonly.ini"), "[update]\r\nVersion=1.0\r\n");
  // No folder is created for the missing path, and no file other than those made above is left in
  // the folder.
  EXPECT_FALSE(folder.Exists("missing"));
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"readonly.ini", "a-folder.ini", "a-file"}));
}

}  // namespace
