// The order every system keeps: the final name is checked and the hidden
// file made only when the first bytes arrive (or at Commit for an empty
// body), any failure drops the hidden file before it throws, and only a
// file closed without error is put in place.
#include "platform/DownloadFile.hpp"

#include "platform/Exceptions.hpp"

namespace platform {

TDownloadFile::TDownloadFile(std::string path) : path_(std::move(path)) {}

TDownloadFile::~TDownloadFile() = default;

void TDownloadFile::Write(const char* data, std::size_t size) {
  if (committed_) return;
  if (!hidden_) hidden_ = MakeHidden(path_);
  if (!WriteHidden(*hidden_, data, size)) {
    Discard();
    throw EWriteError();
  }
  size_ += size;
}

void TDownloadFile::Commit() {
  if (committed_) return;
  if (!hidden_) hidden_ = MakeHidden(path_);
  // A write error that only the close reports is a write error still.
  if (!CloseHidden(*hidden_)) {
    Discard();
    throw EWriteError();
  }
  if (const int error = PutHiddenInPlace(*hidden_); error != 0) {
    Discard();
    throw CannotCreate(path_, error);
  }
  committed_ = true;
}

void TDownloadFile::Discard() noexcept { hidden_.reset(); }

}  // namespace platform
