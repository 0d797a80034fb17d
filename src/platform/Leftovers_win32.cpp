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

void RemoveFile(const std::string& path, DWORD attributes) {
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!::DeleteFileA(path.c_str())) {
    // Left as it was, read-only attribute included.
    ::SetFileAttributesA(path.c_str(), attributes);
  }
}

bool IsPlainFile(const WIN32_FIND_DATAA& found) {
  return (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

// The patterns only narrow the search (they also match short 8.3 names):
// every name found is checked in full. A hidden file is read-only when the
// replaced target was, so that attribute goes before the file does; links
// and folders are never touched.
//
// An old file kept aside belongs back in its place when its target is
// missing: the run was killed between moving it aside and moving the new
// file in. Where the target is there (old or new, whole either way) the old
// file is no longer wanted.
void RemoveLeftoversOfKilledRuns(const std::string& folder) {
  const DWORD self = ::GetCurrentProcessId();
  FileSearch copies(folder + "~update-*.tmp");
  if (copies.ok()) {
    do {
      const WIN32_FIND_DATAA& found = copies.found();
      if (!IsPlainFile(found)) continue;
      const DWORD writer = win32::WriterOfHiddenReplacement(found.cFileName);
      if (writer == 0 || writer == self || !IsGone(writer)) continue;
      RemoveFile(folder + found.cFileName, found.dwFileAttributes);
    } while (copies.Next());
  }
  FileSearch asides(folder + "~update-*.old.*");
  if (asides.ok()) {
    do {
      const WIN32_FIND_DATAA& found = asides.found();
      if (!IsPlainFile(found)) continue;
      const std::optional<win32::Aside> aside = win32::AsideOf(found.cFileName);
      if (!aside || aside->writer == self || !IsGone(aside->writer)) continue;
      const std::string path = folder + found.cFileName;
      const std::string target = folder + aside->target_name;
      if (!win32::AttributesOf(target)) {
        ::MoveFileExA(path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
      } else {
        RemoveFile(path, found.dwFileAttributes);
      }
    } while (asides.Next());
  }
}

}  // namespace platform
