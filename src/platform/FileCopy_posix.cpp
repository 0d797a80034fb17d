#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/FileCopy.hpp"
#include "platform/FileLayer_posix.hpp"

// The copy goes through a hidden file beside the target that is renamed over
// it (see FileLayer_posix.hpp), so the target is never seen half written.
// The hidden files of a batch are made durable by one syncfs(2) per file
// system before the first rename, not by an fsync each, and every folder
// that got a new name by one fsync after the last.
//
// Permissions: a replaced target keeps its permission bits (an executable
// stays executable) and, as far as the caller may set them, its owner and
// group; a new target takes the source's permission bits (the process's
// umask does not apply).
//
// A symbolic link as target: the link itself is replaced by the new file, as
// a rename does, and the file it pointed to is left alone; its permission
// bits, owner and read-only state are taken from the file it points to (from
// the source when it points nowhere).
//
// Read-only: a target without any write permission bit is never replaced,
// even by a caller with root rights.
namespace platform {

namespace {

// Large enough that a big file takes few system calls, small enough that one
// call never runs for long.
constexpr std::size_t kRangeChunk = std::size_t{1} << 30;
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

bool CopyByReadWrite(int from, int to) {
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!posix::WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) return false;
  }
}

// copy_file_range lets the kernel move the data (or share the blocks, on file
// systems that can), without a round trip through this process. Where it
// cannot serve (across file systems on older kernels, unsupported file
// systems), the plain loop carries on from the same file offsets.
bool CopyContent(int from, int to) {
  for (;;) {
    const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, kRangeChunk, 0);
    if (moved > 0) continue;
    if (moved == 0) {
      // Some file systems (those of the kernel's own files) report nothing
      // to copy instead of an error; one read tells whether the end was
      // really reached.
      return CopyByReadWrite(from, to);
    }
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EPERM) {
      return CopyByReadWrite(from, to);
    }
    return false;
  }
}

}  // namespace

// The old file is kept aside by a second name, a hard link: the target
// keeps its name all the while, so a kill never leaves it missing, and
// putting the old file back is one rename that gives back the very same
// file, its bits, owner and times included. Where the file system has no
// hard links, a copy of the old file serves, with its bits, owner and times.
// Either is named as any hidden file of a replacement, so that one left by a
// killed run goes as they do: its target is always there, old or new.
namespace {

bool CopyBackup(const std::string& target, const std::string& backup) {
  const posix::FileDescriptor in = posix::OpenForReading(target);
  struct stat status {};
  if (!in.valid() || ::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  posix::FileDescriptor out(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.valid()) return false;
  [[maybe_unused]] const bool owner_kept =
      ::fchown(out.get(), status.st_uid, status.st_gid) == 0;
  const timespec times[2] = {status.st_atim, status.st_mtim};
  if (!CopyContent(in.get(), out.get()) || ::fchmod(out.get(), status.st_mode & 07777) != 0 ||
      ::futimens(out.get(), times) != 0 || !out.Close()) {
    ::unlink(backup.c_str());
    return false;
  }
  return true;
}

// The hidden name the old file of `target` gets; empty when none could be
// given (no link and no copy could be made).
std::string KeepAside(const std::string& target) {
  static unsigned counter = 0;
  const std::string folder = posix::FolderOf(target);
  const std::string name = target.substr(folder.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string aside =
        folder + posix::HiddenReplacementName(name, ::getpid(), counter++);
    if (::link(target.c_str(), aside.c_str()) == 0) return aside;
    if (errno == EEXIST) continue;
    if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK || errno == EXDEV) {
      if (CopyBackup(target, aside)) return aside;
      if (errno == EEXIST) continue;
    }
    break;
  }
  return {};
}

}  // namespace

struct FileCopyBatch::Copy {
  explicit Copy(const std::string& target, const struct stat* replaced)
      : target(target), folder(posix::FolderOf(target)), file(target, replaced, 0600) {}
  std::string target;
  std::string folder;
  posix::FileReplacement file;
  // The old file's hidden name once it is kept aside; empty for a new target.
  std::string aside;
  bool placed = false;
};

FileCopyBatch::FileCopyBatch() = default;

FileCopyBatch::~FileCopyBatch() {
  if (placed_) Undo();
}

bool FileCopyBatch::Add(const std::string& source, const std::string& target) {
  const posix::FileDescriptor in = posix::OpenForReading(source);
  if (!in.valid()) return false;
  struct stat source_status {};
  if (::fstat(in.get(), &source_status) != 0 || !S_ISREG(source_status.st_mode)) return false;

  // The target's properties are those of the file it names, through a link.
  struct stat target_status {};
  bool replacing = false;
  if (::stat(target.c_str(), &target_status) == 0) {
    if (!S_ISREG(target_status.st_mode)) return false;
    if (posix::IsReadOnly(target_status.st_mode)) return false;
    replacing = true;
  } else if (errno != ENOENT) {
    return false;
  }

  // Made only in an existing folder, never creating one; readable by nobody
  // else until it has its final permission bits.
  auto copy = std::make_unique<Copy>(target, replacing ? &target_status : nullptr);
  if (!copy->file.ok() || !CopyContent(in.get(), copy->file.fd())) return false;
  // The disk starts on this copy while the next ones are made, so that the
  // one flush below finds little left to write. Only a hint: the flush
  // alone makes the copy durable.
  ::sync_file_range(copy->file.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (!copy->file.Finish(source_status.st_mode & 07777)) return false;
  copies_.push_back(std::move(copy));
  return true;
}

namespace {

// Each folder of the batch opened once, for its file system's flush and its own.
std::vector<posix::FileDescriptor> OpenFolders(const std::vector<std::string>& paths) {
  std::vector<std::string> folders;
  std::vector<posix::FileDescriptor> folder_fds;
  for (const std::string& path : paths) {
    const std::string folder = posix::FolderOf(path);
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    folder_fds.push_back(posix::OpenFolder(folder));
  }
  return folder_fds;
}

}  // namespace

// One syncfs for each file system the copies lie on (nearly always one)
// puts every copy, its bits and its name on the disk in one go, where an
// fsync per file would wait for the disk once for each. The renames follow
// only then, so a crash can never leave a target named but empty; each
// folder is flushed once afterwards, to make the new names themselves last.
bool FileCopyBatch::PutInPlace() {
  std::vector<std::string> targets;
  for (const auto& copy : copies_) targets.push_back(copy->target);
  const std::vector<posix::FileDescriptor> folder_fds = OpenFolders(targets);
  std::vector<dev_t> flushed;
  for (const posix::FileDescriptor& folder_fd : folder_fds) {
    struct stat status {};
    bool ok = folder_fd.valid() && ::fstat(folder_fd.get(), &status) == 0;
    if (ok && std::find(flushed.begin(), flushed.end(), status.st_dev) == flushed.end()) {
      ok = ::syncfs(folder_fd.get()) == 0;
      flushed.push_back(status.st_dev);
    }
    if (!ok) {
      copies_.clear();
      return false;
    }
  }

  placed_ = true;
  for (const auto& copy : copies_) {
    struct stat status {};
    const bool has_old = ::lstat(copy->target.c_str(), &status) == 0;
    if (has_old) copy->aside = KeepAside(copy->target);
    if ((has_old && copy->aside.empty()) || !copy->file.PutInPlace()) {
      if (!copy->aside.empty()) ::unlink(copy->aside.c_str());
      Undo();
      return false;
    }
    copy->placed = true;
  }
  for (const posix::FileDescriptor& folder_fd : folder_fds) ::fsync(folder_fd.get());
  return true;
}

void FileCopyBatch::Undo() {
  for (auto copy = copies_.rbegin(); copy != copies_.rend(); ++copy) {
    if (!(*copy)->placed) continue;
    if ((*copy)->aside.empty()) {
      ::unlink((*copy)->target.c_str());
    } else {
      ::rename((*copy)->aside.c_str(), (*copy)->target.c_str());
    }
  }
  std::vector<std::string> targets;
  for (const auto& copy : copies_) targets.push_back(copy->target);
  for (const posix::FileDescriptor& folder_fd : OpenFolders(targets)) ::fsync(folder_fd.get());
  copies_.clear();
  placed_ = false;
}

void FileCopyBatch::Commit() {
  for (const auto& copy : copies_) {
    if (!copy->aside.empty()) ::unlink(copy->aside.c_str());
  }
  copies_.clear();
  placed_ = false;
}

bool CopyFileReplacing(const std::string& source, const std::string& target) {
  FileCopyBatch copy;
  if (!copy.Add(source, target) || !copy.PutInPlace()) return false;
  copy.Commit();
  return true;
}

}  // namespace platform
