#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/Exceptions.hpp"
#include "platform/MemoryStream.hpp"
#include "support/ErrorText.hpp"
#include "support/TempFolder.hpp"

namespace {

TEST(ExceptionsPosix, SystemMessagesLoseTrailingBlanksAndPeriods) {
  EXPECT_EQ(platform::SystemErrorMessage(ENOENT), "No such file or directory");
}

// The texts of the platform are English; the system's part of them must not
// follow a Chinese LC_MESSAGES. The locale is the tests' own GBK one
// (UPDATE_TEST_LOCPATH), and glibc's Chinese catalogue must be installed for
// the fault to show at all.
TEST(ExceptionsPosix, SystemMessagesStayEnglishUnderAChineseLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  std::optional<std::string> saved_locpath;
  if (const char* previous = std::getenv("LOCPATH")) saved_locpath = previous;
  if (const char* own = std::getenv("UPDATE_TEST_LOCPATH"); own != nullptr && *own != '\0') {
    setenv("LOCPATH", own, 1);
  }
  struct Restore {
    const std::string& locale;
    const std::optional<std::string>& locpath;
    ~Restore() {
      std::setlocale(LC_ALL, locale.c_str());
      if (locpath) {
        setenv("LOCPATH", locpath->c_str(), 1);
      } else {
        unsetenv("LOCPATH");
      }
    }
  } restore{saved, saved_locpath};
  bool chinese = false;
  for (const char* name : {"zh_CN.GBK", "zh_CN.UTF-8", "zh_CN.utf8", "zh_CN.GB18030"}) {
    if (std::setlocale(LC_ALL, name) != nullptr &&
        std::string(std::strerror(ENOENT)) != "No such file or directory") {
      chinese = true;
      break;
    }
  }
  if (!chinese) GTEST_SKIP() << "no zh_CN locale with the system's Chinese error texts";

  EXPECT_EQ(platform::SystemErrorMessage(ENOENT), "No such file or directory");
  test_support::TempFolder folder;
  platform::TMemoryStream stream;
  stream.Write("x", 1);
  EXPECT_EQ(test_support::ErrorTextOf<platform::EFCreateError>(
                [&] { stream.SaveToFile(folder / "missing/a.bin"); }),
            "Cannot create file \"" + folder / "missing/a.bin" + "\". No such file or directory");
}

}  // namespace
