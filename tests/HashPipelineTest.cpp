// The hash pipeline gives the system's SHA-256 of what it was given, in
// whatever pieces, both on a thread of its own and on its caller's.
#include "HashPipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/TempFolder.hpp"

namespace {

TEST(HashPipeline, EveryPieceSizeGivesTheSystemsDigestOnEitherThread) {
  // 5 MiB + 3 bytes in which no piece repeats another, so that a piece
  // hashed twice, skipped or out of order changes the digest.
  const std::string body = test_support::PseudorandomBytes((std::size_t{5} << 20) + 3);
  const platform::Sha256Digest expected = platform::Sha256Of(body);
  const std::vector<std::vector<std::size_t>> piecings = {
      {1, 7, 65536, 3},
      {THashPipeline::kAheadBytes + 1, 1},  // one piece beyond the lag allowed goes alone
      {body.size()},
      {},  // nothing at all
  };
  for (const THashPipeline::Runs runs :
       {THashPipeline::Runs::kBeside, THashPipeline::Runs::kOnCaller}) {
    for (const auto& sizes : piecings) {
      THashPipeline hash(runs);
      EXPECT_EQ(hash.RunsBeside(), runs == THashPipeline::Runs::kBeside);
      std::size_t at = 0;
      for (std::size_t i = 0; !sizes.empty() && at < body.size(); ++i) {
        const std::size_t size = std::min(sizes[i % sizes.size()], body.size() - at);
        hash.Add(body.data() + at, size);
        at += size;
      }
      EXPECT_EQ(hash.Finish(), sizes.empty() ? platform::Sha256Of("") : expected)
          << sizes.size() << " sizes";
    }
  }
}

TEST(HashPipeline, DroppedUnfinishedWithoutWaitingForItsQueue) {
  const std::string piece(1 << 20, 'x');
  THashPipeline hash;
  for (int i = 0; i < 8; ++i) hash.Add(piece.data(), piece.size());
  // Its end joins the thread: a test that hangs or crashes here fails.
}

}  // namespace
