#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tlhelp323.hpp"
#include "platform/CodePage.hpp"

namespace {

using platform::CodePage;

struct MatchCase {
  std::string executable;
  std::string name;
  CodePage code_page;
  bool matches;
};

std::string Bytes260() { return "C:\\" + std::string(245, 'D') + "\\Tolvier.exe"; }

TEST(StopProcessByNameMatches, FollowsBothTestsByteForByte) {
  constexpr CodePage kSingle = CodePage::kSingleByte;
  constexpr CodePage kGbk = CodePage::kDoubleByte936;
  const std::string long_text = Bytes260();
  ASSERT_EQ(long_text.size(), 260u);
  const std::vector<MatchCase> cases = {
      {"Tolvier.exe", "Tolvier.exe", kSingle, true},
      {"TOLVIER.EXE", "Tolvier.exe", kSingle, true},
      {"tolvier.EXE", "Tolvier.exe", kSingle, true},
      {"C:\\Apps\\Q\\Tolvier.exe", "Tolvier.exe", kSingle, true},
      {"C:Tolvier.exe", "Tolvier.exe", kSingle, true},
      {"OldTolvier.exe", "Tolvier.exe", kSingle, false},
      {"Tolvier.exe.bak", "Tolvier.exe", kSingle, false},
      {"Tolvier.exe ", "Tolvier.exe", kSingle, false},
      {" Tolvier.exe", "Tolvier.exe", kSingle, false},
      {"/opt/q/Tolvier.exe/", "Tolvier.exe", kSingle, false},
      {"", "Tolvier.exe", kSingle, false},
      // Letters outside ASCII: UTF-8 e-acute against E-acute, full-width t
      // against T, GBK full-width a against A.
      {"\xC3\xA9.exe", "\xC3\x89.exe", kSingle, false},
      {"\xC3\xA9.exe", "\xC3\xA9.EXE", kSingle, true},
      {"\xEF\xBD\x94olvier.exe", "\xEF\xBC\xB4olvier.exe", kSingle, false},
      {"\xA3\xE1.exe", "\xA3\xC1.exe", kGbk, false},
      // ASCII upper-casing reaches every byte, a trail byte in a to z too.
      {"\x81\x61.exe", "\x81\x41.exe", kGbk, true},
      // A given name with a folder part matches only the whole text.
      {"C:\\Apps\\Q\\Tolvier.exe", "C:\\Apps\\Q\\Tolvier.exe", kSingle, true},
      {"c:\\apps\\q\\TOLVIER.EXE", "C:\\Apps\\Q\\Tolvier.exe", kSingle, true},
      {"Tolvier.exe", "C:\\Apps\\Q\\Tolvier.exe", kSingle, false},
      {"D:\\Apps\\Q\\Tolvier.exe", "C:\\Apps\\Q\\Tolvier.exe", kSingle, false},
      {"/opt/q/Tolvier.exe", "/OPT/Q/tolvier.exe", kSingle, true},
      {"/opt/q/Tolvier.exe", "q/Tolvier.exe", kSingle, false},
      // All 260 bytes count.
      {long_text, long_text, kSingle, true},
      {long_text, long_text.substr(0, 259), kSingle, false},
      {long_text, long_text.substr(0, 259) + "X", kSingle, false},
      {long_text, "Tolvier.exe", kSingle, true},
      // 0x95 0x5C is one GBK character whose second byte is the backslash.
      {"C:\\Q\\\x95\\Tolvier.exe", "Tolvier.exe", kGbk, false},
      {"C:\\Q\\\x95\\Tolvier.exe", "\x95\\Tolvier.exe", kGbk, true},
      {"C:\\Q\\\x95\\Tolvier.exe", "Tolvier.exe", kSingle, true},
      {"C:\\Q\\\x95\\Tolvier.exe", "\x95\\Tolvier.exe", kSingle, false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(ExecutableMatches(c.executable, c.name, c.code_page), c.matches)
        << "executable \"" << c.executable << "\", name \"" << c.name << "\"";
  }
}

}  // namespace
