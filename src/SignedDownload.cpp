#include "SignedDownload.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace signed_manifest {

// On a fast link the updater's thread is busy receiving and writing, and a
// SHA-256 on that thread as well takes about as long again; on a second
// thread it overlaps the transfer. The pieces wait for it in copies, at most
// kAheadBytes of them, so that a hash slower than the link (an old machine, a
// slow system hash) holds the download back a few milliseconds at a time
// rather than letting memory grow with the file. Buffers are reused: a fresh
// one per piece would cost a page fault per page.
class TFileCheck::Hasher {
 public:
  static constexpr std::size_t kAheadBytes = std::size_t{2} << 20;

  Hasher() {
    try {
      worker_.emplace([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: the bytes are hashed as they are taken.
    }
  }

  ~Hasher() {
    if (!worker_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_one();
    worker_->join();
  }

  void Add(const char* data, std::size_t size) {
    if (!worker_) {
      sha_.Update(data, size);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // One piece larger than the bound still goes, alone.
    room_.wait(lock, [&] { return failure_ || ahead_ == 0 || ahead_ + size <= kAheadBytes; });
    if (failure_) std::rethrow_exception(failure_);
    std::vector<char> piece;
    if (!spare_.empty()) {
      piece = std::move(spare_.back());
      spare_.pop_back();
    }
    piece.assign(data, data + size);
    queue_.push_back(std::move(piece));
    ahead_ += size;
    lock.unlock();
    work_.notify_one();
  }

  platform::Sha256Digest Finish() {
    if (worker_) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
      }
      work_.notify_one();
      worker_->join();
      worker_.reset();
      if (failure_) std::rethrow_exception(failure_);
    }
    return sha_.Finish();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      work_.wait(lock, [&] { return stopping_ || finishing_ || !queue_.empty(); });
      if (stopping_ || queue_.empty()) return;
      std::vector<char> piece = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        sha_.Update(piece.data(), piece.size());
      } catch (...) {
        lock.lock();
        failure_ = std::current_exception();
        room_.notify_one();
        return;
      }
      lock.lock();
      ahead_ -= piece.size();
      spare_.push_back(std::move(piece));
      room_.notify_one();
    }
  }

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

TFileCheck::TFileCheck(const FileDigest& expected)
    : expected_(expected), hasher_(std::make_unique<Hasher>()) {}

TFileCheck::~TFileCheck() = default;

void TFileCheck::Take(const char* data, std::size_t size) {
  if (size > expected_.size - taken_) {
    throw EFileCheckFailed("more than the signed " + std::to_string(expected_.size) + " bytes");
  }
  hasher_->Add(data, size);
  taken_ += size;
}

void TFileCheck::Finish() {
  if (taken_ != expected_.size) {
    throw EFileCheckFailed(std::to_string(taken_) + " bytes, not the signed " +
                           std::to_string(expected_.size));
  }
  if (hasher_->Finish() != expected_.sha256) {
    throw EFileCheckFailed("the SHA-256 differs from the signed one");
  }
}

}  // namespace signed_manifest
