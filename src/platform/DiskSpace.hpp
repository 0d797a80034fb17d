// How much room a disk has left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

/// The room of the disk (the file system, the volume) that holds a folder.
struct DiskSpace {
  /// Bytes the calling process may still write there.
  std::uint64_t free = 0;
  /// The disk's whole size in bytes.
  std::uint64_t total = 0;
};

/// The room of the disk that holds `folder` (a full path to an existing
/// folder, ending with the folder separator or not). Nothing when the system
/// cannot tell (a missing folder, a file system that reports no figures).
/// Never fails beyond std::bad_alloc.
std::optional<DiskSpace> DiskSpaceOf(const std::string& folder);

/// The free space a download leaves on its disk, whatever its size: the
/// larger of 256 MiB and 1 % of `total`, so that the system and its other
/// programs keep room to write (swap, temporary files, their own data),
/// but never more than a quarter of `total`, so that a small disk can still
/// be updated. Never fails.
std::uint64_t DownloadReserve(std::uint64_t total);

}  // namespace platform
