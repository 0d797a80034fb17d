#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Leftovers.hpp"
#include "platform/FileLayer_posix.hpp"

namespace platform {

namespace {

// A process that is gone can't be asked; one that runs (ours or another's,
// the number taken again) answers or refuses, and then keeps its file.
bool IsGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

void RemoveLeftoversOfKilledRuns(const std::string& folder) {
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return;
  DIR* dir = ::fdopendir(folder_fd);
  if (dir == nullptr) {
    ::close(folder_fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t writer = posix::WriterOfHiddenReplacement(entry->d_name);
    if (writer == 0 || writer == ::getpid() || !IsGone(writer)) continue;
    struct stat status {};
    if (::fstatat(folder_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    ::unlinkat(folder_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace platform
