// A stand-in is started with CreateProcessA and an environment block of its
// own (GetEnvironmentStringsA less the stand-in's settings), ended with
// TerminateProcess and waited for with WaitForSingleObject; how it ended is
// its exit code (GetExitCodeProcess). StopProcessByName ends a program by
// TerminateProcess with exit code 0. The Linux root the tests were built in
// is drive Z: under Wine.
#include <windows.h>

#include <stdexcept>

#include "support/StubProcess.hpp"

namespace test_support {

std::string PathOnThisSystem(const std::string& path) {
  if (!path.empty() && path.front() == '/') return "Z:" + path;
  return path;
}

void SetProcessEnvironment(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableA(name.c_str(), value.c_str());
}

bool WaitUntilProcessEnds(ProcessId pid, std::chrono::milliseconds limit) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;
  const bool ended =
      ::WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

void KillProcessById(ProcessId pid) {
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  ::TerminateProcess(process, 1);
  ::CloseHandle(process);
}

bool EndedAsStopped(const std::optional<int>& status) { return status && *status == 0; }

struct RunningStub::Child {
  HANDLE process = nullptr;
  DWORD pid = 0;
};

RunningStub::RunningStub(const std::string& path, const std::string& mark, std::string argv0)
    : child_(std::make_unique<Child>()) {
  std::vector<std::string> inherited;
  if (char* block = ::GetEnvironmentStringsA()) {
    for (const char* variable = block; *variable != '\0';
         variable += std::char_traits<char>::length(variable) + 1) {
      inherited.emplace_back(variable);
    }
    ::FreeEnvironmentStringsA(block);
  }
  std::string environment;
  for (const std::string& variable : StubEnvironment(inherited, mark)) {
    environment += variable + '\0';
  }
  environment += '\0';
  std::string command = "\"" + (argv0.empty() ? path : argv0) + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                        environment.data(), nullptr, &startup, &started)) {
    throw std::runtime_error("CreateProcessA failed for " + path);
  }
  ::CloseHandle(started.hThread);
  child_->process = started.hProcess;
  child_->pid = started.dwProcessId;
}

RunningStub::~RunningStub() {
  if (!status_) {
    ::TerminateProcess(child_->process, 1);
    WaitForEnd(std::chrono::seconds(10));
  }
  ::CloseHandle(child_->process);
}

ProcessId RunningStub::pid() const { return child_->pid; }

std::optional<int> RunningStub::WaitForEnd(std::chrono::milliseconds limit) {
  if (!status_ && ::WaitForSingleObject(child_->process, static_cast<DWORD>(limit.count())) ==
                      WAIT_OBJECT_0) {
    DWORD code = 0;
    if (::GetExitCodeProcess(child_->process, &code)) status_ = static_cast<int>(code);
  }
  return status_;
}

}  // namespace test_support
