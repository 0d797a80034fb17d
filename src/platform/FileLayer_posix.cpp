#include "platform/FileLayer_posix.hpp"

#include <fcntl.h>
#include <locale.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/Exceptions.hpp"
#include "platform/Leftovers.hpp"

namespace platform {

// SystemErrorMessage takes an errno value; strerror_l in the C locale gives
// its text.
//
// The error texts quote the system's message inside a sentence of their
// own, so its own closing period and line end go. The sentence is English
// whatever the user's language, so the system's part is taken from the C
// locale, never from LC_MESSAGES: a box must not switch language mid-text.
std::string SystemErrorMessage(int error_number) {
  // Made once and kept for the process's life; strerror_l with it needs no
  // lock and is unaffected by any setlocale elsewhere.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string message = c_locale != static_cast<locale_t>(0)
                            ? std::string(::strerror_l(error_number, c_locale))
                            : std::string(std::strerror(error_number));
  while (!message.empty() &&
         (static_cast<unsigned char>(message.back()) <= ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

namespace posix {

namespace {

// Keeps the hidden name within the 255 bytes a file name may have.
constexpr std::size_t kMaxNameInHidden = 200;
constexpr std::string_view kHiddenMarker = ".update-";
// Names already taken (left by a killed run, say) are stepped over.
constexpr int kAttempts = 100;
constexpr std::size_t kReadChunk = 16384;

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string HiddenReplacementName(std::string_view target_name, pid_t process, unsigned n) {
  std::string name = ".";
  name.append(target_name.substr(0, kMaxNameInHidden));
  name.append(kHiddenMarker);
  name += WriterMark(static_cast<std::uint64_t>(process), n);
  return name;
}

// The marker is searched from the end: a target's own name may hold it.
pid_t WriterOfHiddenReplacement(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return 0;
  const std::size_t marker = name.rfind(kHiddenMarker);
  if (marker == std::string_view::npos || marker < 2) return 0;
  return static_cast<pid_t>(
      WriterInMark(name.substr(marker + kHiddenMarker.size()), std::numeric_limits<pid_t>::max()));
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool FileDescriptor::Close() {
  if (fd_ < 0) return false;
  const int fd = fd_;
  fd_ = -1;
  // Not retried on EINTR: the descriptor is released whatever close reports.
  return ::close(fd) == 0;
}

FileDescriptor OpenForReading(const std::string& path) {
  return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Files of the kernel's own (/proc) report a size of 0, so every file is read
// until a read gives nothing rather than up to its reported size.
bool ReadAll(int fd, std::string& content, std::size_t limit) {
  char buffer[kReadChunk];
  while (content.size() < limit) {
    const std::size_t wanted = std::min(sizeof buffer, limit - content.size());
    const ssize_t got = ::read(fd, buffer, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// The kernel caps a single write (at about 2 GiB) and a signal may cut one
// short: the rest follows as long as each write makes progress.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

FileDescriptor OpenFolder(const std::string& folder) {
  return FileDescriptor(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

FileReplacement::FileReplacement(const std::string& target, const struct stat* replaced,
                                 mode_t create_mode)
    : target_(target) {
  if (replaced != nullptr) replaced_ = *replaced;
  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  if (name.empty()) return;
  static unsigned counter = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    hidden_ = folder + HiddenReplacementName(name, ::getpid(), counter++);
    // O_EXCL: the hidden file never takes over a file that is there already.
    file_ = FileDescriptor(
        ::open(hidden_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode));
    if (file_.valid() || errno != EEXIST) break;
  }
  if (!file_.valid()) hidden_.clear();
}

FileReplacement::FileReplacement(const std::string& target, const struct stat* replaced,
                                 mode_t create_mode, const std::string& kept)
    : target_(target), hidden_(kept), kept_(true) {
  if (replaced != nullptr) replaced_ = *replaced;
  // O_NOFOLLOW: a link planted under the kept name is refused, never
  // written through.
  file_ = FileDescriptor(
      ::open(kept.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, create_mode));
  if (file_.valid() && ::flock(file_.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    file_.Close();
    errno = error;
  }
  if (!file_.valid()) hidden_.clear();
}

FileReplacement::~FileReplacement() {
  file_.Close();
  if (!committed_ && !kept_ && !hidden_.empty()) ::unlink(hidden_.c_str());
}

bool FileReplacement::Commit(std::optional<mode_t> new_mode) {
  if (!Finish(new_mode, true) || !PutInPlace()) return false;

  // Makes the new name itself lasting; the replacement is complete either way.
  const FileDescriptor folder_fd = OpenFolder(FolderOf(target_));
  if (folder_fd.valid()) ::fsync(folder_fd.get());
  return true;
}

bool FileReplacement::Finish(std::optional<mode_t> new_mode, bool flush) {
  if (!file_.valid()) return false;
  if (replaced_) {
    // Before the mode, since a change of owner clears the set-id bits.
    [[maybe_unused]] const bool owner_kept =
        ::fchown(file_.get(), replaced_->st_uid, replaced_->st_gid) == 0 ||
        ::fchown(file_.get(), static_cast<uid_t>(-1), replaced_->st_gid) == 0;
    new_mode = replaced_->st_mode & 07777;
  }
  if (new_mode && ::fchmod(file_.get(), *new_mode) != 0) return false;
  // On the disk, bits included, before it takes the target's name, so that a
  // crash cannot leave the target named but empty.
  if (flush && ::fsync(file_.get()) != 0) return false;
  // Some file systems report a write error only when the file is closed.
  return file_.Close();
}

bool FileReplacement::PutInPlace() {
  if (hidden_.empty() || committed_ || file_.valid()) return false;
  if (::rename(hidden_.c_str(), target_.c_str()) != 0) return false;
  committed_ = true;
  return true;
}

}  // namespace posix

}  // namespace platform
