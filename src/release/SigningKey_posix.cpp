// The key file is made with open(O_CREAT | O_EXCL) and mode 0600, so that an
// existing file is never replaced and no one but the owner may read it at
// any moment (the umask can only take rights away).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "release/SigningKey.hpp"

namespace release::signing_key_os {

std::string CreateOwnerOnlyFile(const std::string& path, const std::string& content) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file < 0) {
    return errno == EEXIST ? "exists already; it is never overwritten" : std::strerror(errno);
  }
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t got = ::write(file, content.data() + written, content.size() - written);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    written += static_cast<std::size_t>(got);
  }
  const int error = written == content.size() ? 0 : errno;
  if (::close(file) != 0 || error != 0) {
    ::unlink(path.c_str());
    return error ? std::strerror(error) : "cannot be written";
  }
  return "";
}

}  // namespace release::signing_key_os
