// The system's own messages for the file errors that the tests provoke, as
// the error texts quote them (platform::SystemErrorMessage). The errors
// differ by system: Windows reports a missing folder on the way and a file
// standing where a folder should be alike, and a folder opened as a file
// as "access denied".
//
// MissingFolderMessage: a folder on the way to the file is missing.
// FileAsFolderMessage:  a file stands where a folder on the way should be.
// ReadOnlyMessage:      the file is read-only.
// FolderAsFileMessage:  the name is a folder's.
#pragma once

#include <string>

#include "platform/Exceptions.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace test_support {

#ifdef _WIN32
inline std::string MissingFolderMessage() {
  return platform::SystemErrorMessage(ERROR_PATH_NOT_FOUND);
}
inline std::string FileAsFolderMessage() {
  return platform::SystemErrorMessage(ERROR_PATH_NOT_FOUND);
}
inline std::string ReadOnlyMessage() { return platform::SystemErrorMessage(ERROR_ACCESS_DENIED); }
inline std::string FolderAsFileMessage() {
  return platform::SystemErrorMessage(ERROR_ACCESS_DENIED);
}
#else
// Spelled out, so that a wrong choice of message shows here too.
inline std::string MissingFolderMessage() { return "No such file or directory"; }
inline std::string FileAsFolderMessage() { return "Not a directory"; }
inline std::string ReadOnlyMessage() { return "Permission denied"; }
inline std::string FolderAsFileMessage() { return "Is a directory"; }
#endif

}  // namespace test_support
