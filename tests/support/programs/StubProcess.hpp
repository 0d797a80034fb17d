// Running the main-program stand-in (Tolvier.exe, see TolvierStub.cpp and
// TolvierStub_win32.cpp) from a test, and reading the marks it leaves. The
// mark's fields differ by system; pid, argc, exe and cwd are on both.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

#ifdef TOLVIER_STUB_PATH
/// The stand-in's full path as this system names it: the Windows build runs
/// under Wine, where the Linux root it was built in is drive Z:.
inline std::string StubPath() {
  const std::string path = TOLVIER_STUB_PATH;
#ifdef _WIN32
  if (path.front() == '/') return "Z:" + path;
#endif
  return path;
}
#endif

/// One mark line of the stand-in, as its fields (pid, ppid, sid, argc, argv0,
/// exe, cwd, stdin, stdout, stderr).
using StubMark = std::map<std::string, std::string>;

/// Every mark line in the file `path`, in the order written; empty when the
/// file is missing.
inline std::vector<StubMark> ReadStubMarks(const std::string& path) {
  std::vector<StubMark> marks;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    StubMark mark;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) {
      const std::size_t equals = field.find('=');
      if (equals != std::string::npos) mark[field.substr(0, equals)] = field.substr(equals + 1);
    }
    marks.push_back(std::move(mark));
  }
  return marks;
}

/// Waits up to `limit` for the file `path` to hold at least `count` complete
/// mark lines; returns them (fewer when the time ran out).
inline std::vector<StubMark> WaitForStubMarks(
    const std::string& path, std::size_t count,
    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<StubMark> marks = ReadStubMarks(path);
  while (marks.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    marks = ReadStubMarks(path);
  }
  return marks;
}

#ifdef _WIN32
/// A process identifier of the system.
using ProcessId = DWORD;

/// Sets the environment variable `name` to `value` for this process and the
/// programs it starts from now on.
inline void SetProcessEnvironment(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableA(name.c_str(), value.c_str());
}

/// Waits up to `limit` for the process `pid` to be gone. Returns true when it is.
inline bool WaitUntilProcessEnds(ProcessId pid,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended =
      ::WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

/// Ends the process `pid` at once, if it still runs; reports nothing.
inline void KillProcessById(ProcessId pid) {
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (process == nullptr) return;
  ::TerminateProcess(process, 1);
  ::CloseHandle(process);
}
#else
/// A process identifier of the system.
using ProcessId = pid_t;

/// Sets the environment variable `name` to `value` for this process and the
/// programs it starts from now on.
inline void SetProcessEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

/// Waits up to `limit` for the process `pid` to be gone or a zombie (a
/// process that is not the caller's child cannot be collected by it).
/// Returns true when it is.
inline bool WaitUntilProcessEnds(pid_t pid,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    std::getline(stat, content);
    const std::size_t close = content.rfind(')');
    if (!stat || close == std::string::npos || content.substr(close + 2, 1) == "Z") return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

/// Ends the process `pid` at once, if it still runs; reports nothing.
inline void KillProcessById(ProcessId pid) { ::kill(pid, SIGKILL); }

/// Waits up to `limit` for the child `pid` to end and collects it; its wait
/// status, or nothing when it still runs (or is no child of the caller).
inline std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
#endif

#ifdef _WIN32
/// A child process running the program `path` with no arguments, its marks
/// going to `mark`; ended when destroyed.
class RunningStub {
 public:
  RunningStub(const std::string& path, const std::string& mark) {
    // The environment block of this process, less the stand-in's own
    // settings, with the mark and a lifetime longer than any test.
    std::string environment;
    if (char* block = ::GetEnvironmentStringsA()) {
      for (const char* variable = block; *variable != '\0';
           variable += std::char_traits<char>::length(variable) + 1) {
        const std::string text(variable);
        if (!text.starts_with("TOLVIER_STUB_")) environment += text + '\0';
      }
      ::FreeEnvironmentStringsA(block);
    }
    environment += "TOLVIER_STUB_MARK=" + mark + '\0';
    environment += "TOLVIER_STUB_SECONDS=60" + std::string(1, '\0');
    environment += '\0';
    std::string command = "\"" + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                          environment.data(), nullptr, &startup, &started)) {
      throw std::runtime_error("CreateProcessA failed for " + path);
    }
    ::CloseHandle(started.hThread);
    process_ = started.hProcess;
    pid_ = started.dwProcessId;
  }
  ~RunningStub() {
    if (!status_) {
      ::TerminateProcess(process_, 1);
      WaitForEnd(std::chrono::seconds(10));
    }
    ::CloseHandle(process_);
  }
  RunningStub(const RunningStub&) = delete;
  RunningStub& operator=(const RunningStub&) = delete;

  ProcessId pid() const { return pid_; }

  /// Waits up to `limit` for the child to end; its exit code, or nothing
  /// while it still runs.
  std::optional<int> WaitForEnd(std::chrono::milliseconds limit) {
    if (!status_ &&
        ::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0) {
      DWORD code = 0;
      if (::GetExitCodeProcess(process_, &code)) status_ = static_cast<int>(code);
    }
    return status_;
  }

  /// True when the child has not ended.
  bool Running() { return !WaitForEnd(std::chrono::milliseconds(0)); }

 private:
  HANDLE process_ = nullptr;
  ProcessId pid_ = 0;
  std::optional<int> status_;
};

/// True when the ending `status` (RunningStub::WaitForEnd) is the one that
/// StopProcessByName gives: on Windows, exit code 0 by TerminateProcess.
inline bool EndedAsStopped(const std::optional<int>& status) { return status && *status == 0; }
#else
/// A child process running the program `path` with the single argument
/// `argv0`, its marks going to `mark`; killed and collected when destroyed.
class RunningStub {
 public:
  RunningStub(const std::string& path, const std::string& mark, std::string argv0 = "")
      : argv0_(argv0.empty() ? path : std::move(argv0)) {
    // Built before the fork: the child only calls exec.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text(*variable);
      if (!text.starts_with("TOLVIER_STUB_")) environment.push_back(text);
    }
    environment.push_back("TOLVIER_STUB_MARK=" + mark);
    environment.push_back("TOLVIER_STUB_SECONDS=60");
    std::vector<char*> envp;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    char* const argv[] = {argv0_.data(), nullptr};
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::execve(path.c_str(), argv, envp.data());
      ::_exit(127);
    }
  }
  ~RunningStub() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      WaitForEnd(std::chrono::seconds(10));
    }
  }
  RunningStub(const RunningStub&) = delete;
  RunningStub& operator=(const RunningStub&) = delete;

  pid_t pid() const { return pid_; }

  /// Waits up to `limit` for the child to end; its wait status, or nothing
  /// while it still runs.
  std::optional<int> WaitForEnd(std::chrono::milliseconds limit) {
    if (!status_) status_ = WaitForChild(pid_, limit);
    return status_;
  }

  /// True when the child has not ended (and so was not collected).
  bool Running() { return !WaitForEnd(std::chrono::milliseconds(0)); }

 private:
  std::string argv0_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

/// True when the wait status says the process was ended by SIGKILL.
inline bool KilledBySigkill(const std::optional<int>& status) {
  return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL;
}

/// True when the ending `status` (RunningStub::WaitForEnd) is the one that
/// StopProcessByName gives: on POSIX systems, SIGKILL.
inline bool EndedAsStopped(const std::optional<int>& status) { return KilledBySigkill(status); }
#endif

}  // namespace test_support
