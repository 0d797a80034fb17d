// The check of a downloaded file against its signed size and SHA-256, fed
// the way a download feeds it: pieces of every size, some larger than the
// bytes the hash may lag behind, and files that end early or are dropped.
#include "SignedDownload.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempFolder.hpp"

namespace {

using signed_manifest::EFileCheckFailed;
using signed_manifest::FileDigest;
using signed_manifest::TFileCheck;

// 12 MiB + 5 bytes in which no piece repeats another, so that a piece
// hashed twice, skipped or out of order changes the digest.
std::string Body() { return test_support::PseudorandomBytes((std::size_t{12} << 20) + 5); }

FileDigest DigestOf(const std::string& bytes) {
  return FileDigest{bytes.size(), platform::Sha256Of(bytes)};
}

// Feeds `body` in pieces of the sizes given, round and round.
void Feed(TFileCheck& check, const std::string& body, const std::vector<std::size_t>& sizes) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < body.size(); ++i) {
    const std::size_t size = std::min(sizes[i % sizes.size()], body.size() - at);
    check.Take(body.data() + at, size);
    at += size;
  }
}

TEST(SignedDownload, EveryPieceSizeGivesTheSignedDigest) {
  const std::string body = Body();
  const std::vector<std::vector<std::size_t>> piecings = {
      {1, 7, 65536, 3},
      {256 << 10},
      {5 << 20, 1},  // larger than the lag the hash is allowed
      {body.size()},
  };
  for (const auto& sizes : piecings) {
    TFileCheck check(DigestOf(body));
    Feed(check, body, sizes);
    EXPECT_NO_THROW(check.Finish()) << sizes.front();
  }
}

TEST(SignedDownload, ChangedShortOrLongBodiesAreRefused) {
  const std::string body = Body();
  std::string changed = body;
  changed[changed.size() - 1] ^= 1;

  TFileCheck differs(DigestOf(body));
  Feed(differs, changed, {256 << 10});
  EXPECT_THROW(differs.Finish(), EFileCheckFailed);

  TFileCheck short_by_one(DigestOf(body));
  Feed(short_by_one, body.substr(0, body.size() - 1), {256 << 10});
  EXPECT_THROW(short_by_one.Finish(), EFileCheckFailed);

  // The byte past the signed size is refused as it comes, not at the end.
  TFileCheck longer(DigestOf(body));
  Feed(longer, body, {256 << 10});
  EXPECT_THROW(longer.Take("x", 1), EFileCheckFailed);
  EXPECT_NO_THROW(longer.Finish());
}

TEST(SignedDownload, ADroppedCheckEndsWithoutFinishing) {
  const std::string body = Body();
  for (const std::size_t fed : {std::size_t{0}, std::size_t{1}, body.size() / 2}) {
    TFileCheck check(DigestOf(body));
    check.Take(body.data(), fed);
  }  // each destroyed with its hash behind: no hang, no crash
}

}  // namespace
