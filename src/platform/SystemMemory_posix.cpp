// The available memory is "MemAvailable" of /proc/meminfo, the kernel's own
// estimate (free memory plus what caches would give back); where the file
// lacks it, the free pages of sysconf(_SC_AVPHYS_PAGES). Linux does not
// bound the address space of a process below the memory it may be given.
#include <unistd.h>

#include <cstdio>

#include "platform/SystemMemory.hpp"

namespace platform {

// MemAvailable is the kernel's own estimate of what can be allocated before
// the system starts swapping or killing; the free pages alone (kernels
// before 3.14, other systems) undercount it, which only makes the bound
// stricter.
std::uint64_t AvailableMemory() {
  if (std::FILE* meminfo = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    unsigned long long kibibytes = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, meminfo) != nullptr) {
      found = std::sscanf(line, "MemAvailable: %llu kB", &kibibytes) == 1;
    }
    std::fclose(meminfo);
    if (found) return static_cast<std::uint64_t>(kibibytes) * 1024;
  }
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace platform
