#include <windows.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/Exceptions.hpp"
#include "platform/FileLayer_win32.hpp"
#include "platform/ProfileFile.hpp"

namespace platform::profile_file_os {

// Shared for reading and writing: a profile file that another program holds
// open (an editor, the main program) is still read, as the system's own
// profile functions read it.
ReadResult ReadProfileBytes(const std::string& path, std::string& content) {
  content.clear();
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::kMissing
                                                                          : ReadResult::kUnreadable;
  }
  // A file larger than the process can hold (a few GiB in a 32-bit one)
  // cannot be read whole: unreadable, like one that fails to read, and
  // refused before any of it is read when its size alone tells so.
  LARGE_INTEGER size{};
  ReadResult result = ReadResult::kRead;
  if (::GetFileSizeEx(file, &size) &&
      static_cast<std::uint64_t>(size.QuadPart) > content.max_size()) {
    result = ReadResult::kUnreadable;
  }
  char buffer[16384];
  try {
    while (result == ReadResult::kRead) {
      DWORD got = 0;
      if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
        result = ReadResult::kUnreadable;
        break;
      }
      if (got == 0) break;
      content.append(buffer, got);
    }
  } catch (const std::bad_alloc&) {
    result = ReadResult::kUnreadable;
  } catch (const std::length_error&) {
    result = ReadResult::kUnreadable;
  }
  if (result != ReadResult::kRead) content = std::string();
  ::CloseHandle(file);
  return result;
}

// The read-only attribute is what the user sets to keep a file as it is;
// the system's profile writer refuses such a file, and so does this one.
// The file keeps its other attributes (hidden, system, archive).
void ReplaceProfileBytes(const std::string& path, std::string_view content) {
  const std::optional<DWORD> attributes = win32::AttributesOf(path);
  if (attributes && (*attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    throw EIniFileException(path);
  }
  win32::FileReplacement replacement(
      path, [&](const std::string& hidden) { return win32::WriteNewFile(hidden, content); });
  if (!replacement.ok() || !replacement.Commit(attributes ? *attributes : FILE_ATTRIBUTE_ARCHIVE)) {
    throw EIniFileException(path);
  }
}

}  // namespace platform::profile_file_os
