// statvfs(3): f_bavail counts the blocks an ordinary process may still use
// (those kept for root left out), so a download stops where the user's
// other programs would start to fail.
#include <sys/statvfs.h>

#include "platform/DiskSpace.hpp"

namespace platform {

std::optional<DiskSpace> DiskSpaceOf(const std::string& folder) {
  struct statvfs status {};
  if (::statvfs(folder.c_str(), &status) != 0 || status.f_blocks == 0) return std::nullopt;
  const std::uint64_t block = status.f_frsize != 0 ? status.f_frsize : status.f_bsize;
  return DiskSpace{static_cast<std::uint64_t>(status.f_bavail) * block,
                   static_cast<std::uint64_t>(status.f_blocks) * block};
}

}  // namespace platform
