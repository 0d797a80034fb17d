// GetDiskFreeSpaceExA: the free bytes it reports first are those available
// to the caller, quotas included.
#include <windows.h>

#include "platform/DiskSpace.hpp"

namespace platform {

std::optional<DiskSpace> DiskSpaceOf(const std::string& folder) {
  ULARGE_INTEGER free_to_caller{};
  ULARGE_INTEGER total{};
  if (!::GetDiskFreeSpaceExA(folder.c_str(), &free_to_caller, &total, nullptr) ||
      total.QuadPart == 0) {
    return std::nullopt;
  }
  return DiskSpace{free_to_caller.QuadPart, total.QuadPart};
}

}  // namespace platform
