#include "platform/Leftovers.hpp"

namespace platform {

// CopyFileA writes no hidden file beside its target, so a killed copy leaves
// nothing of its own to clear.
void RemoveLeftoversOfKilledRuns(const std::string&) {}

}  // namespace platform
