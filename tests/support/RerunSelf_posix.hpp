// This test program started again as a process of its own, running one of its
// disabled tests: for runs that need what the test process itself must not
// have (a limited address space, a private mount, a kill in mid-run).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace test_support {

/// Starts this test program again, running only `test` (disabled tests
/// included), behind `wrapper`: a command and its arguments that end by
/// running the program and the arguments that follow (empty: the program
/// runs directly). The child has this process's environment plus
/// `variables` ("NAME=value"); its standard output and error are appended to
/// the file `log`. Returns the child's process id, or -1 when it could not be
/// started (the wrapper's command not found, for one).
pid_t StartSelf(const std::vector<std::string>& wrapper, const std::string& test,
                const std::vector<std::string>& variables, const std::string& log);

/// How a child of RunSelf ended.
struct SelfRun {
  /// False when the child could not be started; nothing else is then set.
  bool started = false;
  /// False when it was still running at the limit and was killed.
  bool ended = false;
  /// The wait status (for WIFEXITED and the like) once ended.
  int status = 0;
  /// All it wrote, read from the log after the end or the kill.
  std::string output;
};

/// StartSelf, then waits for the child's end for at most `limit`; a child
/// still running then is killed. Never throws on the child's failure: the
/// caller judges `SelfRun`.
SelfRun RunSelf(const std::vector<std::string>& wrapper, const std::string& test,
                const std::vector<std::string>& variables, const std::string& log,
                std::chrono::seconds limit);

}  // namespace test_support
