// A stand-in is started with fork and execve, its environment built before
// the fork so that the child only calls exec; it is ended with SIGKILL and
// collected with waitpid. A process that is not the caller's child counts
// as ended once /proc/<pid>/stat shows it gone or a zombie (state "Z").
// StopProcessByName ends a program with SIGKILL.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/StubProcess.hpp"
#include "support/StubProcess_posix.hpp"

namespace test_support {

std::string PathOnThisSystem(const std::string& path) { return path; }

void SetProcessEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

bool WaitUntilProcessEnds(ProcessId pid, std::chrono::milliseconds limit) {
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

void KillProcessById(ProcessId pid) { ::kill(static_cast<pid_t>(pid), SIGKILL); }

std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool KilledBySigkill(const std::optional<int>& status) {
  return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL;
}

bool EndedAsStopped(const std::optional<int>& status) { return KilledBySigkill(status); }

struct RunningStub::Child {
  pid_t pid = -1;
};

RunningStub::RunningStub(const std::string& path, const std::string& mark, std::string argv0)
    : child_(std::make_unique<Child>()) {
  if (argv0.empty()) argv0 = path;
  std::vector<std::string> inherited;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    inherited.emplace_back(*variable);
  }
  std::vector<std::string> environment = StubEnvironment(inherited, mark);
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  char* const argv[] = {argv0.data(), nullptr};
  child_->pid = ::fork();
  if (child_->pid < 0) throw std::runtime_error("fork failed");
  if (child_->pid == 0) {
    ::execve(path.c_str(), argv, envp.data());
    ::_exit(127);
  }
}

RunningStub::~RunningStub() {
  if (!status_) {
    ::kill(child_->pid, SIGKILL);
    WaitForEnd(std::chrono::seconds(10));
  }
}

ProcessId RunningStub::pid() const { return child_->pid; }

std::optional<int> RunningStub::WaitForEnd(std::chrono::milliseconds limit) {
  if (!status_) status_ = WaitForChild(child_->pid, limit);
  return status_;
}

}  // namespace test_support
