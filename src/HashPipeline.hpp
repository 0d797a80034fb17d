// A SHA-256 that runs beside its caller: the pieces handed to it are copied
// into a bounded queue and hashed on a thread of its own, so that hashing a
// download costs the download next to no time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Crypto.hpp"

class THashPipeline {
 public:
  /// How far the hash may lag behind the caller, in bytes copied for it.
  static constexpr std::size_t kAheadBytes = std::size_t{2} << 20;

  /// Where the hashing is done: on a thread of the pipeline's own, or on
  /// the caller's, piece by piece as they are added.
  enum class Runs { kBeside, kOnCaller };

  /// Starts the hashing thread for kBeside; where the system gives no
  /// thread, the pipeline runs on the caller as for kOnCaller. Throws
  /// platform::CryptoError when the system has no SHA-256.
  explicit THashPipeline(Runs runs = Runs::kBeside);
  /// Drops what is still queued and waits for the thread. Never fails.
  ~THashPipeline();
  THashPipeline(const THashPipeline&) = delete;
  THashPipeline& operator=(const THashPipeline&) = delete;

  /// Hashes `size` more bytes, or queues a copy of them; waits while the
  /// queue holds kAheadBytes (a larger piece still goes, alone). Throws
  /// platform::CryptoError when the hash has failed, on this piece or an
  /// earlier one; std::bad_alloc.
  void Add(const char* data, std::size_t size);

  /// Waits until every piece is hashed and gives the digest. Throws
  /// platform::CryptoError as Add does. Call once.
  platform::Sha256Digest Finish();

  /// True when the hashing runs on a thread of its own. Never fails.
  bool RunsBeside() const { return worker_.has_value(); }

 private:
  void Run();

  platform::Sha256 sha_;  // made before the thread, which alone uses it until Finish
  std::mutex mutex_;
  std::condition_variable work_;  // a piece is queued, or the end is asked
  std::condition_variable room_;  // a piece is hashed, or the hash failed
  std::deque<std::vector<char>> queue_;
  std::vector<std::vector<char>> spare_;
  std::size_t ahead_ = 0;
  bool finishing_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::optional<std::thread> worker_;  // last: started once the rest is made
};
