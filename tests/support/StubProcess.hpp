// Running the main-program stand-in (Tolvier.exe, see programs/TolvierStub.cpp
// and programs/TolvierStub_win32.cpp) from a test, and reading the marks it
// leaves. The mark's fields differ by system; pid, argc, exe and cwd are on
// both.
#pragma once

#include <chrono>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

/// `path`, a path of the machine the tests were built on, as this system
/// names it: the Windows build runs under Wine, where the Linux root it was
/// built in is a drive of its own. Never fails beyond std::bad_alloc.
std::string PathOnThisSystem(const std::string& path);

#ifdef TOLVIER_STUB_PATH
/// The stand-in's full path as this system names it.
inline std::string StubPath() { return PathOnThisSystem(TOLVIER_STUB_PATH); }
#endif

/// One mark line of the stand-in, as its fields (pid, ppid, sid, argc, argv0,
/// exe, cwd, stdin, stdout, stderr).
using StubMark = std::map<std::string, std::string>;

/// Every mark line in the file `path`, in the order written; empty when the
/// file is missing.
std::vector<StubMark> ReadStubMarks(const std::string& path);

/// Waits up to `limit` for the file `path` to hold at least `count` complete
/// mark lines; returns them (fewer when the time ran out).
std::vector<StubMark> WaitForStubMarks(const std::string& path, std::size_t count,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20));

/// The environment a started stand-in gets: `inherited` ("NAME=value" each)
/// less the stand-in's own settings, with its marks going to `mark` and a
/// lifetime longer than any test. Never fails beyond std::bad_alloc.
std::vector<std::string> StubEnvironment(const std::vector<std::string>& inherited,
                                         const std::string& mark);

/// A process identifier of the system, wide enough for every system's.
using ProcessId = long long;

/// Sets the environment variable `name` to `value` for this process and the
/// programs it starts from now on.
void SetProcessEnvironment(const std::string& name, const std::string& value);

/// Waits up to `limit` for the process `pid` to be gone (or, where the
/// system keeps an ended process until its parent collects it, to have
/// ended: a process that is not the caller's child cannot be collected by
/// it). Returns true when it is.
bool WaitUntilProcessEnds(ProcessId pid,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

/// Ends the process `pid` at once, if it still runs; reports nothing.
void KillProcessById(ProcessId pid);

/// A child process running the program `path`, started by the name `argv0`
/// (the path when empty) and no argument, its marks going to `mark`; ended
/// and collected when destroyed. Throws std::runtime_error when it cannot be
/// started.
class RunningStub {
 public:
  RunningStub(const std::string& path, const std::string& mark, std::string argv0 = "");
  ~RunningStub();
  RunningStub(const RunningStub&) = delete;
  RunningStub& operator=(const RunningStub&) = delete;

  ProcessId pid() const;

  /// Waits up to `limit` for the child to end; how it ended (the system's
  /// own figure: a wait status, an exit code), or nothing while it still
  /// runs.
  std::optional<int> WaitForEnd(std::chrono::milliseconds limit);

  /// True when the child has not ended.
  bool Running() { return !WaitForEnd(std::chrono::milliseconds(0)); }

 private:
  struct Child;
  std::unique_ptr<Child> child_;
  std::optional<int> status_;
};

/// True when the ending `status` (RunningStub::WaitForEnd) is the one that
/// StopProcessByName gives.
bool EndedAsStopped(const std::optional<int>& status);

}  // namespace test_support
