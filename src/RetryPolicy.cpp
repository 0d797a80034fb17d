/*
 * Sorts HTTP failures into those worth repeating and the rest, and schedules the further tries of
 * one file. A budget of tries grows with the signed size, and a count of fruitless tries in a row
 * sets each pause and ends the schedule at kFruitlessTries.
 */
#include "RetryPolicy.hpp"

#include <algorithm>

namespace retry {

bool IsTransient(const platform::HttpError& error) {
  if (const auto* status = dynamic_cast<const platform::HttpStatusError*>(&error)) {
    const int code = status->StatusCode();
    // A status that carries a Location is never transient, whatever its code.
    return !status->HasLocation() && (code == 408 || code == 429 || (code >= 500 && code <= 599));
  }
  return dynamic_cast<const platform::HttpResolveError*>(&error) ||
         dynamic_cast<const platform::HttpConnectError*>(&error) ||
         dynamic_cast<const platform::HttpConnectTimeout*>(&error) ||
         dynamic_cast<const platform::HttpSendError*>(&error) ||
         dynamic_cast<const platform::HttpHeaderError*>(&error) ||
         dynamic_cast<const platform::HttpBodyError*>(&error) ||
         dynamic_cast<const platform::HttpReadTimeout*>(&error);
}

// A file of 3 MiB and a few bytes gets 7 + 3 = 10 further tries.
TRetrySchedule::TRetrySchedule(std::uint64_t signed_size, std::chrono::milliseconds first_pause)
    : tries_left_(kFruitlessTries - 1 + signed_size / kBytesPerExtraTry),
      first_pause_(first_pause) {}

std::optional<std::chrono::milliseconds> TRetrySchedule::AfterFailure(bool progressed) {
  fruitless_ = progressed ? 0 : fruitless_ + 1;
  if (tries_left_ == 0 || fruitless_ >= kFruitlessTries) return std::nullopt;
  --tries_left_;
  if (fruitless_ == 0) return std::chrono::milliseconds(0);
  const std::chrono::milliseconds longest = first_pause_ * (kLongestPause / kFirstPause);
  // The pause doubles with each fruitless try and is capped at 30 first pauses: by default the
  // third in a row waits 4 s.
  return std::min(first_pause_ * (std::int64_t{1} << (fruitless_ - 1)), longest);
}

}  // namespace retry
