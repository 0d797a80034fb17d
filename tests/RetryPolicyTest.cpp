// Which download failures a signing updater tries again, and the bounds of
// its tries.
#include "RetryPolicy.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::HttpStatusError;

// Each row pairs an error with the answer IsTransient must give. Every connection, send, header,
// body and timeout failure is transient. Status errors with false as the third argument are
// transient for 500 through 599, 408 and 429, but not for 403, 404 or 600. With true as the third
// argument, even 503 is not transient. The base HttpError and the address, out-of-memory and range
// errors are not transient either.
TEST(RetryPolicy, OnlyFailuresThatMayPassAreTransient) {
  struct Case {
    // Held as shared_ptr to the base type so one array can mix the derived error types and pass
    // each one to IsTransient as an HttpError reference.
    std::shared_ptr<platform::HttpError> error;
    bool transient;
  } cases[] = {
      {std::make_shared<platform::HttpResolveError>("x"), true},
      {std::make_shared<platform::HttpConnectError>("x"), true},
      {std::make_shared<platform::HttpConnectTimeout>("x"), true},
      {std::make_shared<platform::HttpSendError>("x"), true},
      {std::make_shared<platform::HttpHeaderError>("x"), true},
      {std::make_shared<platform::HttpBodyError>("x"), true},
      {std::make_shared<platform::HttpReadTimeout>("x"), true},
      {std::make_shared<HttpStatusError>("x", 500, false), true},
      {std::make_shared<HttpStatusError>("x", 503, false), true},
      {std::make_shared<HttpStatusError>("x", 599, false), true},
      {std::make_shared<HttpStatusError>("x", 408, false), true},
      {std::make_shared<HttpStatusError>("x", 429, false), true},
      {std::make_shared<HttpStatusError>("x", 503, true), false},
      {std::make_shared<HttpStatusError>("x", 404, false), false},
      {std::make_shared<HttpStatusError>("x", 403, false), false},
      {std::make_shared<HttpStatusError>("x", 600, false), false},
      {std::make_shared<HttpStatusError>("x", 302, true), false},
      {std::make_shared<platform::HttpAddressError>("x"), false},
      {std::make_shared<platform::HttpOutOfMemory>("x"), false},
      {std::make_shared<platform::HttpRangeError>("x"), false},
      {std::make_shared<platform::HttpError>("x"), false},
  };
  for (const Case& c : cases) {
    // The type name is streamed only so that a failing row can be told apart from the others.
    EXPECT_EQ(retry::IsTransient(*c.error), c.transient) << typeid(*c.error).name();
  }
}

TEST(RetryPolicy, FruitlessTriesWaitLongerAndEndAtTheBound) {
  // A size of 100 bytes is under one MiB, so it earns no extra tries. The loop collects pauses
  // until AfterFailure returns an empty optional. The pause doubles from 1 s and is capped at 30
  // s: 1, 2, 4, 8, 16, then 32 cut to 30, and 30 again.
  retry::TRetrySchedule schedule(100);
  std::vector<std::chrono::milliseconds> pauses;
  while (const auto pause = schedule.AfterFailure(false)) pauses.push_back(*pause);
  // Eight tries in all, 91 s of pauses between them.
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
  // Seven pauses lie between eight tries, so the pause count plus one must equal kFruitlessTries.
  EXPECT_EQ(static_cast<int>(pauses.size()) + 1, retry::kFruitlessTries);
}

TEST(RetryPolicy, ATryThatBroughtBytesIsFollowedAtOnceAndRestartsTheCount) {
  // The second argument sets the first pause, so the doubling shows in milliseconds: 1 ms, then 2
  // ms.
  retry::TRetrySchedule schedule(100, 1ms);
  EXPECT_EQ(schedule.AfterFailure(false), 1ms);
  EXPECT_EQ(schedule.AfterFailure(false), 2ms);
  // A failure after bytes arrived gives a zero pause and resets the doubling, so the next
  // fruitless failure starts again at 1 ms.
  EXPECT_EQ(schedule.AfterFailure(true), 0ms);
  EXPECT_EQ(schedule.AfterFailure(false), 1ms);

  // However many tries bring bytes, a file gets one try per signed MiB
  // beyond the first eight.
  for (const std::uint64_t mib : {0, 1, 40}) {
    // Sizes of 0, 1 MiB and 40 MiB. With every failure bringing bytes, the loop runs until the
    // schedule refuses. For example, 40 MiB must allow kFruitlessTries plus 40 tries.
    retry::TRetrySchedule progressing(mib << 20);
    // Starts at 1 for the first try, which comes before any failure.
    std::uint64_t tries = 1;
    while (progressing.AfterFailure(true)) ++tries;
    EXPECT_EQ(tries, retry::kFruitlessTries + mib) << mib;
  }
}

}  // namespace
