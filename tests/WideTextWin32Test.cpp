// The texts the Win32 controls show: the program's UTF-8 texts and the ANSI
// names from the manifest and the disk, alone and within one text. Runs in
// the Wine session, whose ANSI code page is 936 (GBK).
#include "ui/win32/WideText.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <string>

namespace {

TEST(WideText, ReadsEachPartByItsOwnRule) {
  ASSERT_EQ(GetACP(), 936u) << "the test needs the session's code page 936";
  struct Case {
    const char* what;
    std::string bytes;
    std::wstring shown;
  };
  const std::array cases{
      Case{"ASCII", "Cannot create file", L"Cannot create file"},
      Case{"UTF-8", "检查更新", L"检查更新"},
      Case{"GBK", "\xB8\xFC\xD0\xC2", L"更新"},
      // A GBK character whose trail byte is a backslash: not a separator.
      Case{"GBK with a backslash trail",
           "a\x81\x5C"
           "b",
           L"a\x4E57"
           L"b"},
      Case{"UTF-8 message with a GBK name",
           "更新文件列表中有不安全的文件名，更新已停止：up3=\xB8\xFC\xD0\xC2\\x",
           L"更新文件列表中有不安全的文件名，更新已停止：up3=更新\\x"},
      Case{"GBK name then UTF-8", "\xB8\xFC\xD0\xC2: 检查", L"更新: 检查"},
      Case{"empty", "", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::win32::WideText(c.bytes), c.shown) << c.what;
  }
}

TEST(WideText, NamesFromTheSystemAreAnsi) {
  // "更新" in GBK, and bytes that happen to form UTF-8 ("中" is E4 B8 AD):
  // a name from the system is never taken for UTF-8.
  EXPECT_EQ(ui::win32::WideFromAnsi("\xB8\xFC\xD0\xC2"), L"更新");
  EXPECT_NE(ui::win32::WideFromAnsi("\xE4\xB8\xAD"), L"中");
  EXPECT_EQ(ui::win32::WideFromUtf8("\xE4\xB8\xAD"), L"中");
}

}  // namespace
