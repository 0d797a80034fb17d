// The Windows build of the main-program stand-in (see TolvierStub.cpp for
// what it is for). When started it:
// 1. appends one line, its mark, to the file named by the environment
//    variable TOLVIER_STUB_MARK when that is set and not empty, otherwise
//    `started.mark` in the folder of its own executable, with one write to a
//    file opened for appending, so instances started together never mix
//    their lines. Fields are separated by a tab, each `key=value`:
//      version=<the version it was built as: TOLVIER_STUB_VERSION, default "1.0">
//      pid=<process id>
//      ppid=<the process id of its parent, as the process list names it>
//      argc=<number of arguments, argv[0] included>
//      argv0=<argv[0]>
//      exe=<full path of its executable, from GetModuleFileNameA>
//      cwd=<working folder>
//      console=<"none" when it has no console, else "own">
//      arg<n>=<argv[n]>, for n from 1 up: the arguments as a program's main
//        reads them from its command line (a program started as another
//        one's stand-in shows what it was given)
//    and a final "\n"; tabs and line breaks in values are written as '?'.
// 2. then sleeps until it is stopped or TOLVIER_STUB_SECONDS (0 to 3600;
//    default 60) have passed, and exits with status 0.
// Exit status 2 (at once) when the mark cannot be written.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdlib>
#include <string>

// Two builds of the stand-in, an old and a new release, tell themselves apart
// by this; the tests build the second with another value.
#ifndef TOLVIER_STUB_VERSION
#define TOLVIER_STUB_VERSION "1.0"
#endif

namespace {

std::string Sanitized(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = '?';
  }
  return text;
}

std::string Executable() {
  char buffer[4096];
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return length == 0 || length >= sizeof buffer ? "?" : std::string(buffer, length);
}

std::string CurrentFolder() {
  char buffer[4096];
  const DWORD length = ::GetCurrentDirectoryA(sizeof buffer, buffer);
  return length == 0 || length >= sizeof buffer ? "?" : std::string(buffer, length);
}

std::string Arguments(int argc, char** argv) {
  std::string fields;
  for (int n = 1; n < argc; ++n) fields += "\targ" + std::to_string(n) + "=" + Sanitized(argv[n]);
  return fields;
}

DWORD ParentId() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Process32First(snapshot, &entry); more;
       more = ::Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  ::CloseHandle(snapshot);
  return parent;
}

std::string MarkPath(const std::string& executable) {
  const char* named = std::getenv("TOLVIER_STUB_MARK");
  if (named != nullptr && *named != '\0') return named;
  return executable.substr(0, executable.find_last_of("\\/") + 1) + "started.mark";
}

DWORD SecondsToSleep() {
  const char* text = std::getenv("TOLVIER_STUB_SECONDS");
  if (text == nullptr || *text == '\0') return 60;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  return *end == '\0' && seconds >= 0 && seconds <= 3600 ? static_cast<DWORD>(seconds) : 60;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string executable = Executable();
  const std::string line =
      std::string("version=") + TOLVIER_STUB_VERSION +
      "\tpid=" + std::to_string(::GetCurrentProcessId()) + "\tppid=" + std::to_string(ParentId()) +
      "\targc=" + std::to_string(argc) + "\targv0=" + Sanitized(argc > 0 ? argv[0] : "") +
      "\texe=" + Sanitized(executable) + "\tcwd=" + Sanitized(CurrentFolder()) +
      "\tconsole=" + (::GetConsoleWindow() != nullptr ? "own" : "none") + Arguments(argc, argv) +
      "\n";

  const HANDLE mark = ::CreateFileA(MarkPath(executable).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  const bool complete =
      ::WriteFile(mark, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
      written == line.size();
  if (!::CloseHandle(mark) || !complete) return 2;

  ::Sleep(SecondsToSleep() * 1000);
  return 0;
}
