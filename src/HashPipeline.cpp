#include "HashPipeline.hpp"

#include <system_error>

// On a fast link the updater's thread is busy receiving and writing, and a
// SHA-256 on that thread as well takes about as long again; on a second
// thread it overlaps the transfer. The pieces wait for it in copies, at most
// kAheadBytes of them, so that a hash slower than the link (an old machine, a
// slow system hash) holds the download back a few milliseconds at a time
// rather than letting memory grow with the file. Buffers are reused: a fresh
// one per piece would cost a page fault per page.

THashPipeline::THashPipeline(Runs runs) {
  if (runs == Runs::kOnCaller) return;
  try {
    worker_.emplace([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the bytes are hashed as they are added.
  }
}

THashPipeline::~THashPipeline() {
  if (!worker_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  worker_->join();
}

void THashPipeline::Add(const char* data, std::size_t size) {
  if (!worker_) {
    sha_.Update(data, size);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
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

platform::Sha256Digest THashPipeline::Finish() {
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

void THashPipeline::Run() {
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
