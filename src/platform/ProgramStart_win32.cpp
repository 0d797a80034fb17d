#include <windows.h>

#include <vector>

#include "platform/CodePage.hpp"
#include "platform/ProgramStart.hpp"

namespace platform {

namespace {

std::string FullPathOf(const std::string& path) {
  const DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::vector<char> buffer(needed);
  const DWORD length = ::GetFullPathNameA(path.c_str(), needed, buffer.data(), nullptr);
  if (length == 0 || length >= needed) return {};
  return std::string(buffer.data(), length);
}

}  // namespace

// CreateProcessA with the program named both as the file to run and as the
// whole command line (quoted, so that blanks in the folder do not split it),
// no handles inherited, a window shown normally, and the program's own
// folder as its working folder. No DETACHED_PROCESS: a console program
// would then run with no console and so show no window at all; the caller,
// a windowed program, has no console to share, so a console program gets a
// console of its own. CREATE_NEW_PROCESS_GROUP: a Ctrl+C meant for the
// caller does not reach it. Both handles are closed at once, so nothing
// ties the program to the caller, which is not told when it ends.
bool StartProgram(const std::string& path) {
  if (path.empty()) return false;
  const std::string full_path = FullPathOf(path);
  if (full_path.empty()) return false;
  // A backslash that is the second byte of a double-byte character ends no folder.
  const std::string_view name = FileNamePart(full_path, "\\/", SystemCodePage());
  const std::string folder = full_path.substr(0, full_path.size() - name.size());
  std::string command_line = "\"" + full_path + "\"";

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(full_path.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

// A program is one by its name here; no bit of the file says so.
void MakeRunnable(const std::string&) {}

}  // namespace platform
