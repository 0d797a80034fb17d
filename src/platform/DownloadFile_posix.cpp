// The hidden file is a FileReplacement (see FileLayer_posix.hpp): named
// "." + the final name + ".update-<process>-<n>", made with O_EXCL and the
// bits 0666 less the umask, as a saved file always was; a replaced file
// passes its owner and bits on to it. The rename in Commit is not followed by
// any fsync: a download is worth nothing after a crash, and the copies that
// install it make their own files durable.
//
// A kept body's hidden file is ".update-kept-<tag>" beside the final name,
// opened to append and locked (flock) while a run writes it; the next run
// continues it.
//
// The final name is checked before the first byte is written, so that a
// save bound to fail fails as the body starts, not after the whole of it has
// crossed the network: a read-only file (no write bit for anybody, refused
// even to root, as on Windows) gives EACCES, a folder EISDIR.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/DownloadFile.hpp"
#include "platform/Exceptions.hpp"
#include "platform/FileLayer_posix.hpp"

namespace platform {

struct TDownloadFile::Hidden {
  Hidden(const std::string& path, const struct stat* replaced) : file(path, replaced, 0666) {}
  Hidden(const std::string& path, const struct stat* replaced, const std::string& kept)
      : file(path, replaced, 0666, kept) {}
  posix::FileReplacement file;
};

void TDownloadFile::HiddenCloser::operator()(Hidden* hidden) const noexcept { delete hidden; }

namespace {

// The status of the file that the final name `path` holds, when it holds a
// regular one; throws EFCreateError when that name may not be replaced.
std::optional<struct stat> ReplacedFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  if (S_ISDIR(status.st_mode)) throw CannotCreate(path, EISDIR);
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  if (posix::IsReadOnly(status.st_mode)) throw CannotCreate(path, EACCES);
  return status;
}

}  // namespace

TDownloadFile::HiddenFile TDownloadFile::MakeHidden(const std::string& path) {
  const std::optional<struct stat> replaced = ReplacedFile(path);
  HiddenFile hidden(new Hidden(path, replaced ? &*replaced : nullptr));
  if (!hidden->file.ok()) throw CannotCreate(path, errno);
  return hidden;
}

// A kept body's hidden file is named for what it will hold, not for the
// process that writes it, so that the next run finds it.
std::string TDownloadFile::KeptName(const std::string& kept_tag) {
  return ".update-kept-" + kept_tag;
}

TDownloadFile::HiddenFile TDownloadFile::MakeKept(const std::string& path, const std::string& kept,
                                                  bool afresh) {
  const std::optional<struct stat> replaced = ReplacedFile(path);
  HiddenFile hidden(new Hidden(path, replaced ? &*replaced : nullptr, kept));
  if (!hidden->file.ok()) {
    if (errno == EWOULDBLOCK) return nullptr;
    throw CannotCreate(path, errno);
  }
  if (afresh && ::ftruncate(hidden->file.fd(), 0) != 0) throw CannotCreate(path, errno);
  return hidden;
}

bool TDownloadFile::WriteHidden(Hidden& hidden, const char* data, std::size_t size) {
  return posix::WriteAll(hidden.file.fd(), data, size);
}

bool TDownloadFile::CloseHidden(Hidden& hidden) { return hidden.file.Finish(std::nullopt); }

int TDownloadFile::PutHiddenInPlace(Hidden& hidden) { return hidden.file.PutInPlace() ? 0 : errno; }

}  // namespace platform
