// The permission bits and type of a file, for tests of what the system's
// file layer keeps or sets.
#pragma once

#include <sys/stat.h>

#include <string>

namespace test_support {

/// The type and permission bits of `path` itself (a link is not followed);
/// 0 when there is nothing at `path`.
inline mode_t ModeOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode;
}

}  // namespace test_support
