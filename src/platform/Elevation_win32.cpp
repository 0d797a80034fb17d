// Raised rights on Windows, where User Account Control keeps them back.
//
// The try: a file "~update-rights-<process>.tmp" made with CREATE_NEW,
// replaced by a second one of the same kind with MoveFileExA
// (MOVEFILE_REPLACE_EXISTING), and removed, all in the program folder.
// Rights are missing only when a step fails with ERROR_ACCESS_DENIED; any
// other failure (a full disk, a missing folder) is no matter of rights, and
// asking for them would not help: the update then fails where it writes.
//
// The run: ShellExecuteExW with the verb "runas" (the system's consent
// prompt, owned by the caller's active window), SEE_MASK_NOCLOSEPROCESS for
// the process handle, SEE_MASK_FLAG_NO_UI so that a failure shows no box of
// the shell's (the caller shows its own). ERROR_CANCELLED is the user's no.
// The caller's windows stay serviced through MsgWaitForMultipleObjects, and
// the outcome is the process's exit code (GetExitCodeProcess): a process of
// lower rights can neither write it nor end the raised one with a code of
// its choosing.
//
// Links: FILE_ATTRIBUTE_REPARSE_POINT marks every symbolic link, junction
// and mount point; the update folder and everything below it is walked with
// FindFirstFileA, which reports an entry's own attributes without entering it.
// A file's count of names comes from GetFileInformationByHandle on a handle
// opened for no access at all, which any file grants.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/Elevation.hpp"
#include "platform/SystemText_win32.hpp"

namespace platform {

namespace {

constexpr DWORD kServiceEveryMs = 50;

// The process's own name for a try, so that two updaters never share one.
std::string TryName(const std::string& folder, int which) {
  return folder + "~update-rights-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(which) + ".tmp";
}

// 0, or the error of making the file `path` anew.
DWORD MakeNewFile(const std::string& path) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  ::CloseHandle(file);
  return 0;
}

// One argument as the C runtime and CommandLineToArgvW read it back: quoted,
// with the backslashes before a quote (the folder's last one) doubled.
std::string Quoted(const std::string& argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

bool HasOneName(const std::string& path) {
  const HANDLE file =
      ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(file, &information) != 0;
  ::CloseHandle(file);
  return known && information.nNumberOfLinks == 1;
}

bool HoldsNoLink(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  bool clean = true;
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      clean = false;
    } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      clean = HoldsNoLink(folder + "\\" + name);
    } else {
      clean = HasOneName(folder + "\\" + name);
    }
  } while (clean && ::FindNextFileA(search, &entry));
  const bool complete = !clean || ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(search);
  return clean && complete;
}

}  // namespace

bool CanRaiseRights() { return true; }

bool RaisedRightsNeeded(const std::string& folder) {
  const std::string first = TryName(folder, 1);
  const std::string second = TryName(folder, 2);
  DWORD error = MakeNewFile(first);
  if (error == 0) error = MakeNewFile(second);
  if (error == 0 && !::MoveFileExA(second.c_str(), first.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = ::GetLastError();
  }
  if (error == 0 && !::DeleteFileA(first.c_str())) error = ::GetLastError();
  ::DeleteFileA(first.c_str());
  ::DeleteFileA(second.c_str());
  return error == ERROR_ACCESS_DENIED;
}

bool NoLinkLeadsOut(const std::string& program_folder, const std::string& update_folder_name) {
  const std::string update_folder = program_folder + update_folder_name;
  const DWORD attributes = ::GetFileAttributesA(update_folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;
  return HoldsNoLink(update_folder);
}

RaisedRunOutcome RunRaised(const std::string& executable, const std::string& program_folder,
                           const std::function<void()>& service) {
  std::string parameters;
  for (const std::string& argument : RaisedRunArguments(program_folder)) {
    parameters += (parameters.empty() ? "" : " ") + Quoted(argument);
  }
  const std::wstring file = WideFromCodePage(CP_ACP, executable);
  const std::wstring wide_parameters = WideFromCodePage(CP_ACP, parameters);
  SHELLEXECUTEINFOW run{};
  run.cbSize = sizeof run;
  run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  run.hwnd = ::GetActiveWindow();
  run.lpVerb = L"runas";
  run.lpFile = file.c_str();
  run.lpParameters = wide_parameters.c_str();
  run.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&run)) {
    return ::GetLastError() == ERROR_CANCELLED ? RaisedRunOutcome::kDeclined
                                               : RaisedRunOutcome::kNotStarted;
  }
  // Without a handle the run cannot be followed: what it did stays unknown.
  if (run.hProcess == nullptr) return RaisedRunOutcome::kUnknown;
  for (;;) {
    const DWORD woken =
        ::MsgWaitForMultipleObjects(1, &run.hProcess, FALSE, kServiceEveryMs, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) break;
    if (service) service();
  }
  DWORD status = STILL_ACTIVE;
  const bool ended = ::WaitForSingleObject(run.hProcess, 0) == WAIT_OBJECT_0 &&
                     ::GetExitCodeProcess(run.hProcess, &status);
  ::CloseHandle(run.hProcess);
  return ended ? OutcomeOfExitStatus(status) : RaisedRunOutcome::kUnknown;
}

}  // namespace platform
