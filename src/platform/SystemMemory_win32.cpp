// The available memory is GlobalMemoryStatusEx's ullAvailPhys, bounded by
// ullAvailVirtual, the free address space of this process.
#include <windows.h>

#include "platform/SystemMemory.hpp"

namespace platform {

// The physical memory that can be had without paging out; the commit limit
// (ullAvailPageFile) would allow far more than the machine can hold. A
// 32-bit process cannot place more than its own free address space, which
// is far less than the physical memory of most machines it runs on.
std::uint64_t AvailableMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return status.ullAvailPhys < status.ullAvailVirtual ? status.ullAvailPhys
                                                      : status.ullAvailVirtual;
}

}  // namespace platform
