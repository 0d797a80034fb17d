// When a signing updater tries a download again: which failures pass with
// time (a poor or overloaded link) and how long it waits before the next
// try, within bounds in count and time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/HttpErrors.hpp"

namespace retry {

/// The most tries in a row that bring no new byte.
inline constexpr int kFruitlessTries = 8;
/// The pause after the first fruitless try; it doubles after each further
/// one, up to kLongestPause: 1, 2, 4, 8, 16, 30, 30 s, 91 s in all.
inline constexpr std::chrono::milliseconds kFirstPause{1000};
inline constexpr std::chrono::milliseconds kLongestPause{30000};
/// A file may take one try more for each of its signed MiB, beyond
/// kFruitlessTries, however many of them brought bytes.
inline constexpr std::uint64_t kBytesPerExtraTry = std::uint64_t{1} << 20;

/// True for a failure that may pass when the same request is made again:
/// the name not resolved, the connection refused, broken or timed out, an
/// answer or body cut short, and the statuses 408, 429 and 5xx. False for
/// everything else (a malformed address, memory exhausted, any other
/// status). Never fails.
bool IsTransient(const platform::HttpError& error);

/// The tries of one file. A try that failed after bringing new bytes is
/// followed at once: the link works, only the connection was lost. One that
/// brought none is followed after a growing pause.
class TRetrySchedule {
 public:
  /// `signed_size` is the file's signed size; `first_pause` stands for
  /// kFirstPause (and scales kLongestPause with it) so that a test can
  /// shorten the pauses.
  explicit TRetrySchedule(std::uint64_t signed_size,
                          std::chrono::milliseconds first_pause = kFirstPause);

  /// After a failed try that brought new bytes (`progressed`) or none: the
  /// pause before the next try, or nothing when the tries are spent. Never
  /// fails.
  std::optional<std::chrono::milliseconds> AfterFailure(bool progressed);

 private:
  std::uint64_t tries_left_;
  std::chrono::milliseconds first_pause_;
  int fruitless_ = 0;
};

}  // namespace retry
