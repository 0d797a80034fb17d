/*
 * EIniFileException's message is "Unable to write to " followed by the path it was given.
 */
#include "platform/Exceptions.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Exceptions, ProfileWriteFailureNamesThePath) {
  EXPECT_EQ(platform::EIniFileException("/p/version.ini").what(),
            std::string("Unable to write to /p/version.ini"));
}

}  // namespace
