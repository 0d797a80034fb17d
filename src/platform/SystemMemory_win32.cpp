#include <windows.h>

#include "platform/SystemMemory.hpp"

namespace platform {

// The physical memory that can be had without paging out; the commit limit
// (ullAvailPageFile) would allow far more than the machine can hold.
std::uint64_t AvailableMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return status.ullAvailPhys;
}

}  // namespace platform
