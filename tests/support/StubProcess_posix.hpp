// What only a POSIX system tells of a child process: its wait status.
// Included by *PosixTest.cpp files only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace test_support {

/// Waits up to `limit` for the child `pid` to end and collects it; its wait
/// status, or nothing when it still runs (or is no child of the caller).
std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds limit);

/// True when the wait status says the process was ended by SIGKILL.
bool KilledBySigkill(const std::optional<int>& status);

}  // namespace test_support
