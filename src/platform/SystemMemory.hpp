// How much memory the system can give this process now, to bound what an
// answer from the network may make it hold.
#pragma once

#include <cstdint>

namespace platform {

/// The bytes of physical memory the system reports as available for new
/// allocations without swapping (free memory plus what caches would give
/// back, where the system counts that), but never more than the free address
/// space of this process where the system tells it (which bounds a 32-bit
/// one to a few GiB at most). Falls back to the free memory alone; returns 0
/// when it cannot tell at all. Never fails.
std::uint64_t AvailableMemory();

}  // namespace platform
