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
  Hidden(const std::string& path, const struct stat* replaced) : file(path, replaced, 0666) {}
  posix::FileReplacement file;
};

void TDownloadFile::HiddenCloser::operator()(Hidden* hidden) const noexcept { delete hidden; }

TDownloadFile::HiddenFile TDownloadFile::MakeHidden(const std::string& path) {
  struct stat status {};
  const bool exists = ::stat(path.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) throw CannotCreate(path, EISDIR);
  if (exists && S_ISREG(status.st_mode) && posix::IsReadOnly(status.st_mode)) {
    throw CannotCreate(path, EACCES);
  }
  HiddenFile hidden(new Hidden(path, exists && S_ISREG(status.st_mode) ? &status : nullptr));
  if (!hidden->file.ok()) throw CannotCreate(path, errno);
  return hidden;
}

bool TDownloadFile::WriteHidden(Hidden& hidden, const char* data, std::size_t size) {
  return posix::WriteAll(hidden.file.fd(), data, size);
}

bool TDownloadFile::CloseHidden(Hidden& hidden) { return hidden.file.Finish(std::nullopt); }

int TDownloadFile::PutHiddenInPlace(Hidden& hidden) { return hidden.file.PutInPlace() ? 0 : errno; }

}  // namespace platform
