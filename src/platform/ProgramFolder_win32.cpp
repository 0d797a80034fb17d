#include <windows.h>

#include <string>

#include "platform/ProgramFolder.hpp"

namespace platform {

// GetModuleFileNameA cuts the path to fit the buffer without failing (it
// only sets ERROR_INSUFFICIENT_BUFFER), so the buffer grows until the whole
// path fits. Long paths ("\\?\" form) may exceed MAX_PATH; 32767 is the
// longest path the system has.
std::string ExecutablePath() {
  constexpr DWORD kLongestPath = 32768;
  for (DWORD size = MAX_PATH + 1; size <= 2 * kLongestPath; size *= 2) {
    std::string buffer(size, '\0');
    const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), size);
    if (length == 0) return {};
    if (length < size) {
      buffer.resize(length);
      return buffer;
    }
  }
  return {};
}

char FolderSeparator() { return '\\'; }

// The manifest writes names with the system's own separator already.
std::string NativeName(std::string_view manifest_name, CodePage) {
  return std::string(manifest_name);
}

}  // namespace platform
