// The mark in a hidden file's name that tells which process wrote it, read
// back as each system's leftover sweep reads it.
#include "platform/Leftovers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();

TEST(Leftovers, WriterMarksReadBackAndNothingElseNamesAWriter) {
  EXPECT_EQ(platform::WriterMark(1234, 5), "1234-5");
  EXPECT_EQ(platform::WriterInMark(platform::WriterMark(1234, 5), kLargest), 1234u);
  EXPECT_EQ(platform::WriterInMark("4294967295-0", kLargest), kLargest);
  for (const std::string mark : {"", "-", "12-", "-5", "12", "1a-2", "1-2a", "1-2-3", "+1-2",
                                 " 1-2", "4294967296-1", "99999999999999999999999-1"}) {
    EXPECT_EQ(platform::WriterInMark(mark, kLargest), 0u) << mark;
  }
}

}  // namespace
