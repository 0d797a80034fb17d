#include <windows.h>

#include "platform/FileLayer_win32.hpp"
#include "platform/Leftovers.hpp"

namespace platform {

namespace {

// A process that may not be asked (another user's, one with higher rights)
// runs; one that is asked runs until it has an exit code. An identifier the
// system no longer knows belongs to nobody.
bool IsGone(DWORD id) {
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD exit_code = STILL_ACTIVE;
  const bool gone = ::GetExitCodeProcess(process, &exit_code) != 0 && exit_code != STILL_ACTIVE;
  ::CloseHandle(process);
  return gone;
}

class FileSearch {
 public:
  explicit FileSearch(const std::string& pattern)
      : handle_(::FindFirstFileA(pattern.c_str(), &found_)) {}
  ~FileSearch() {
    if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
  }
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  const WIN32_FIND_DATAA& found() const { return found_; }
  bool Next() { return ::FindNextFileA(handle_, &found_) != 0; }

 private:
  WIN32_FIND_DATAA found_{};
  HANDLE handle_;
};

}  // namespace

// The pattern only narrows the search (it also matches short 8.3 names):
// every name found is checked in full. A hidden file is read-only when the
// replaced target was, so that attribute goes before the file does; links
// and folders are never touched.
void RemoveLeftoversOfKilledRuns(const std::string& folder) {
  FileSearch search(folder + "~update-*.tmp");
  if (!search.ok()) return;
  const DWORD self = ::GetCurrentProcessId();
  do {
    const WIN32_FIND_DATAA& found = search.found();
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    const DWORD writer = win32::WriterOfHiddenReplacement(found.cFileName);
    if (writer == 0 || writer == self || !IsGone(writer)) continue;
    const std::string path = folder + found.cFileName;
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::DeleteFileA(path.c_str())) {
      // Left as it was, read-only attribute included.
      ::SetFileAttributesA(path.c_str(), found.dwFileAttributes);
    }
  } while (search.Next());
}

}  // namespace platform
