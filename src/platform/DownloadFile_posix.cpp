// The hidden file is a FileReplacement (see FileLayer_posix.hpp): named
// "." + the final name + ".update-<process>-<n>", made with O_EXCL and the
// bits 0666 less the umask, as a saved file always was; a replaced file
// passes its owner and bits on to it. The rename in Commit is not followed by
// any fsync: a download is worth nothing after a crash, and the copies that
// install it make their own files durable.
//
// The final name is checked before the first byte is written, so that a
// save bound to fail fails as the body starts, not after the whole of it has
// crossed the network: a read-only file (no write bit for anybody, refused
// even to root, as on Windows) gives EACCES, a folder EISDIR.
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "platform/DownloadFile.hpp"
#include "platform/Exceptions.hpp"
#include "platform/FileLayer_posix.hpp"

namespace platform {

struct TDownloadFile::Hidden {
  explicit Hidden(const std::string& path, const struct stat* replaced)
      : file(path, replaced, 0666) {}
  posix::FileReplacement file;
};

TDownloadFile::TDownloadFile(std::string path) : path_(std::move(path)) {}

TDownloadFile::~TDownloadFile() = default;

void TDownloadFile::Open() {
  struct stat status {};
  const bool exists = ::stat(path_.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) throw CannotCreate(path_, EISDIR);
  if (exists && S_ISREG(status.st_mode) && posix::IsReadOnly(status.st_mode)) {
    throw CannotCreate(path_, EACCES);
  }
  auto hidden = std::make_unique<Hidden>(path_, exists && S_ISREG(status.st_mode) ? &status : nullptr);
  if (!hidden->file.ok()) throw CannotCreate(path_, errno);
  hidden_ = std::move(hidden);
}

void TDownloadFile::Write(const char* data, std::size_t size) {
  if (committed_) return;
  if (!hidden_) Open();
  if (!posix::WriteAll(hidden_->file.fd(), data, size)) {
    Discard();
    throw EWriteError();
  }
  size_ += size;
}

void TDownloadFile::Commit() {
  if (committed_) return;
  if (!hidden_) Open();
  // A write error that only the close reports is a write error still.
  if (!hidden_->file.Finish(std::nullopt)) {
    Discard();
    throw EWriteError();
  }
  if (!hidden_->file.PutInPlace()) {
    const int error = errno;
    Discard();
    throw CannotCreate(path_, error);
  }
  committed_ = true;
}

void TDownloadFile::Discard() noexcept { hidden_.reset(); }

}  // namespace platform
