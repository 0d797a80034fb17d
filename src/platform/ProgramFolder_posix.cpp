#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/ProgramFolder.hpp"

namespace platform {

// The kernel's link to the running executable names the file itself, whatever
// the folder or name the program was started by.
std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

char FolderSeparator() { return '/'; }

// A backslash is an ordinary byte of a file name here, so the manifest's
// separators must be turned into the system's before a name becomes a path.
std::string NativeName(std::string_view manifest_name, CodePage code_page) {
  return BackslashesToSlashes(manifest_name, code_page);
}

}  // namespace platform
