#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/Exceptions.hpp"
#include "platform/FileLayer_posix.hpp"
#include "platform/ProfileFile.hpp"

// A write goes through a hidden file in the same folder that is renamed over
// the profile file (see FileLayer_posix.hpp): a reader never sees the file
// cut short, and one that opened it before the write keeps the old content.
// The replaced file keeps its permission bits and, where allowed, its owner
// and group; a new file gets the bits 0666 less the umask, as creating it
// directly would. A file without any write permission bit is read-only for
// every caller, root included.
namespace platform::profile_file_os {

namespace {

// A link is written through, so that a version file kept elsewhere and linked
// into the program folder stays where it is. A dangling link is replaced.
std::string WriteTarget(const std::string& path) {
  struct stat link_status {};
  if (::lstat(path.c_str(), &link_status) != 0 || !S_ISLNK(link_status.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

}  // namespace

ReadResult ReadProfileBytes(const std::string& path, std::string& content) {
  content.clear();
  const posix::FileDescriptor file = posix::OpenForReading(path);
  if (!file.valid()) {
    return errno == ENOENT || errno == ENOTDIR ? ReadResult::kMissing : ReadResult::kUnreadable;
  }
  if (!posix::ReadAll(file.get(), content)) {
    content.clear();
    return ReadResult::kUnreadable;
  }
  return ReadResult::kRead;
}

void ReplaceProfileBytes(const std::string& path, std::string_view content) {
  const std::string target = WriteTarget(path);
  struct stat old_status {};
  const bool exists = ::stat(target.c_str(), &old_status) == 0;
  // Judged from the bits, not from access(): the updater may run as root,
  // who could write a file that the user has made read-only.
  if (exists && posix::IsReadOnly(old_status.st_mode)) {
    throw EIniFileException(path);
  }
  if (exists && !S_ISREG(old_status.st_mode)) throw EIniFileException(path);

  posix::FileReplacement replacement(target, exists ? &old_status : nullptr, 0666);
  if (!replacement.ok() || !posix::WriteAll(replacement.fd(), content.data(), content.size()) ||
      !replacement.Commit(std::nullopt)) {
    throw EIniFileException(path);
  }
}

}  // namespace platform::profile_file_os
