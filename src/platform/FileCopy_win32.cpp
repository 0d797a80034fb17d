#include <windows.h>

#include "platform/FileCopy.hpp"
#include "platform/FileReplacement_win32.hpp"

namespace platform {

namespace {

// CopyFileA leaves the data in the system's cache; it must be on the disk
// before the copy takes the target's name. A read-only copy (of a read-only
// source) is opened for that only after its attribute is lifted.
DWORD FlushToDisk(const std::string& path) {
  if (!::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN)) return ::GetLastError();
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  const bool flushed = ::FlushFileBuffers(file) != 0;
  const DWORD error = flushed ? 0 : ::GetLastError();
  ::CloseHandle(file);
  return error;
}

}  // namespace

// CopyFileA onto an existing file refuses a read-only, hidden or system
// target; so does this copy, before anything is written. A replaced target
// keeps its own attributes; a new one gets the source's, as CopyFileA gives
// them.
bool CopyFileReplacing(const std::string& source, const std::string& target) {
  const std::optional<DWORD> source_attributes = win32::AttributesOf(source);
  if (!source_attributes || (*source_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  const std::optional<DWORD> target_attributes = win32::AttributesOf(target);
  if (target_attributes &&
      (*target_attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                             FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
    return false;
  }

  std::optional<DWORD> copy_attributes;
  DWORD refusal = 0;
  {
    win32::FileReplacement copy(target, [&](const std::string& hidden) -> DWORD {
      // Fail-if-exists: the copy never takes over a file that is there already.
      if (!::CopyFileA(source.c_str(), hidden.c_str(), TRUE)) return refusal = ::GetLastError();
      copy_attributes = win32::AttributesOf(hidden);
      return FlushToDisk(hidden);
    });
    if (copy.ok()) {
      if (copy.Commit(target_attributes ? *target_attributes
                                        : copy_attributes.value_or(FILE_ATTRIBUTE_NORMAL))) {
        return true;
      }
      refusal = ::GetLastError();
    }
  }
  // The replacement in one step was refused where the system's own copy
  // would still write: a target that another program holds open, letting
  // others write to it but not rename or delete it, or a folder where the
  // user may overwrite files but not create them. The target is then
  // written in place; any other failure (a full disk, say) leaves it alone.
  const bool refused = refusal == ERROR_ACCESS_DENIED || refusal == ERROR_SHARING_VIOLATION;
  return refused && target_attributes && ::CopyFileA(source.c_str(), target.c_str(), FALSE) != 0;
}

}  // namespace platform
