// The texts the Win32 controls show: each converted by the rule of the one
// encoding it is known to be in. Runs in the Wine session, whose ANSI code
// page is 936 (GBK).
#include "ui/win32/WideText.hpp"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// 系统指路 in GBK is CF B5 CD B3 D6 B8 C2 B7: four well-formed UTF-8 pairs
// too (U+03F5 U+0373 U+05B8 U+00B7), so no rule may look at the bytes to
// decide which encoding they are in.
TEST(WideTextWin32, EachTextByTheRuleOfItsKnownEncoding) {
  ASSERT_EQ(GetACP(), 936u) << "the test needs the session's code page 936";
  EXPECT_EQ(ui::win32::WideFromAnsi("\xCF\xB5\xCD\xB3\xD6\xB8\xC2\xB7"), L"系统指路");
  EXPECT_EQ(ui::win32::WideFromUtf8("系统指路"), L"系统指路");
  EXPECT_EQ(ui::win32::WideFromUtf8("\xCF\xB5\xCD\xB3"), L"\x03F5\x0373");
  EXPECT_EQ(ui::win32::WideFromUtf8("a\xB8"), L"a\xFFFD");
  EXPECT_EQ(ui::win32::WideFromUtf8(""), L"");
}

}  // namespace
