#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/Exceptions.hpp"

namespace {

TEST(ExceptionsWin32, SystemMessagesLoseTrailingBlanksAndPeriods) {
  // The system's texts end with a period and a line break.
  const std::string message = platform::SystemErrorMessage(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(message.empty());
  EXPECT_GT(static_cast<unsigned char>(message.back()), ' ');
  EXPECT_NE(message.back(), '.');
}

}  // namespace
