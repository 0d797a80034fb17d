#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

#include "platform/ProcessSnapshot.hpp"

namespace platform {

namespace {

// The creation time names one process together with its identifier, which
// the system hands out again once a process has ended. 0 when the process
// may not be asked (one with higher rights) or has ended.
std::uint64_t CreationTime(HANDLE process) {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &creation, &exit, &kernel, &user)) return 0;
  return (std::uint64_t{creation.dwHighDateTime} << 32) | creation.dwLowDateTime;
}

std::uint64_t CreationTime(DWORD id) {
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return 0;
  const std::uint64_t time = CreationTime(process);
  ::CloseHandle(process);
  return time;
}

}  // namespace

// The ToolHelp snapshot lists every process of the session and the system;
// its ANSI entry gives the executable's file name only (no folder) in the
// ANSI code page, at most 260 bytes, which is the executable text here.
std::vector<ProcessEntry> SnapshotProcesses() {
  std::vector<ProcessEntry> entries;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return entries;
  const DWORD self = ::GetCurrentProcessId();
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more;
       more = ::Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == self) continue;
    const std::size_t length = strnlen(entry.szExeFile, sizeof entry.szExeFile);
    entries.push_back({entry.th32ProcessID, std::string(entry.szExeFile, length),
                       CreationTime(entry.th32ProcessID)});
  }
  ::CloseHandle(snapshot);
  std::sort(entries.begin(), entries.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.id < b.id; });
  return entries;
}

// A process handle pins the process it was opened for: once its creation
// time matches the snapshot's, TerminateProcess can only reach that one.
// Where the creation time may not be read, the right to terminate alone
// has to do.
bool KillProcess(const ProcessEntry& entry) {
  if (entry.id == 0) return false;
  HANDLE process =
      ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.id);
  bool checked = process != nullptr;
  if (process == nullptr) process = ::OpenProcess(PROCESS_TERMINATE, FALSE, entry.id);
  if (process == nullptr) return false;
  bool accepted = false;
  if (!checked || entry.start_time == 0 || CreationTime(process) == entry.start_time) {
    // Exit code 0; the process ends asynchronously.
    accepted = ::TerminateProcess(process, 0) != 0;
  }
  ::CloseHandle(process);
  return accepted;
}

}  // namespace platform
