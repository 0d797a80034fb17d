#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "platform/Leftovers.hpp"

namespace platform {

namespace {

// The names FileReplacement gives its hidden files: "." + the target's name +
// ".update-<process>-<n>". A file of this form is ours and nobody else's.
constexpr std::string_view kMarker = ".update-";

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process that made the hidden file `name`, or 0 when the name is not
// of that form.
pid_t WriterOf(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return 0;
  const std::size_t marker = name.rfind(kMarker);
  if (marker == std::string_view::npos || marker < 2) return 0;
  const std::string_view numbers = name.substr(marker + kMarker.size());
  const std::size_t dash = numbers.find('-');
  if (dash == std::string_view::npos) return 0;
  const std::string_view process = numbers.substr(0, dash);
  if (!IsDigits(process) || !IsDigits(numbers.substr(dash + 1))) return 0;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(process.data(), process.data() + process.size(), pid);
  return error == std::errc() && end == process.data() + process.size() ? pid : 0;
}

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
    const pid_t writer = WriterOf(entry->d_name);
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
