/*
 * Derives the free space a download leaves: 1 % of the disk, clamped to a range.
 */
#include "platform/DiskSpace.hpp"

#include <algorithm>

namespace platform {

std::uint64_t DownloadReserve(std::uint64_t total) {
  constexpr std::uint64_t kLeastReserve = std::uint64_t{256} << 20;
  // For a 512 MiB disk, max(256 MiB, about 5 MiB) is 256 MiB, then min with 128 MiB gives 128 MiB;
  // for a 100 GiB disk the result is 1 GiB.
  return std::min(std::max(kLeastReserve, total / 100), total / 4);
}

}  // namespace platform
