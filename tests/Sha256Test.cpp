/*
 * Checks release::Sha256Hex against fixed hex digests, including a 56-byte input whose padding
 * spills into a second block. It checks that the incremental release::Sha256 gives the same digest
 * however its input is split among Update calls. It also checks how release::ProgressLine and
 * HumanDuration format download progress.
 */
#include "release/Sha256.hpp"

#include <gtest/gtest.h>

#include <string>

#include "release/ProgressBar.hpp"

namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(release::Sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(release::Sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the padding needs a block of its own.
  EXPECT_EQ(release::Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, PiecesOfAnySizeGiveTheSameDigest) {
  const std::string million(1000000, 'a');
  release::Sha256 sha;
  std::size_t at = 0;
  // Piece sizes run 1, 4, 13, 40, 121, 364, 93, 280, 841, 524 and so on, all between 1 and 1000.
  // The pieces therefore start and end at ever-changing offsets within the 64-byte blocks.
  for (std::size_t piece = 1; at < million.size(); piece = piece * 3 % 1000 + 1) {
    // The last piece is clipped to the bytes left, so `at` ends exactly at one million.
    const std::size_t size = std::min(piece, million.size() - at);
    sha.Update(million.data() + at, size);
    at += size;
  }
  EXPECT_EQ(sha.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(ProgressBar, LineFitsAndTellsRateAndTimeLeft) {
  using namespace std::chrono_literals;
  // 512 KiB of 1 MiB after 1 s gives a rate of 512 KiB/s, and the remaining 512 KiB takes 1 more
  // second ("0:01 left"). Despite the long name, the whole line must stay under the width of 60.
  const std::string line = release::ProgressLine("[1/3] a-long-file-name-that-needs-room.bin",
                                                 512 * 1024, 1024 * 1024, 1s, 60);
  EXPECT_LT(line.size(), 60u) << line;
  EXPECT_NE(line.find("512.0 KiB / 1.0 MiB  512.0 KiB/s  0:01 left"), std::string::npos) << line;
  EXPECT_NE(line.find("[#"), std::string::npos) << line;

  // A total of -1 means the size is unknown. The line then shows only the bytes and the rate: 2048
  // bytes over 2 s is 1.0 KiB/s, with no bar and no time left.
  const std::string unknown = release::ProgressLine("x", 2048, -1, 2s, 80);
  EXPECT_EQ(unknown, "x 2.0 KiB  1.0 KiB/s");
  // 3725 s is 1 hour, 2 minutes and 5 seconds.
  EXPECT_EQ(release::HumanDuration(3725s), "1:02:05");
}

}  // namespace
