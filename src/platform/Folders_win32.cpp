#include <windows.h>

#include "platform/Folders.hpp"

namespace platform {

// No security attributes: the folder gets those inherited from its parent.
bool CreateFolder(const std::string& path) {
  return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
}

}  // namespace platform
