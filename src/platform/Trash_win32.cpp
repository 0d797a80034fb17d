#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/Trash.hpp"

namespace platform {

namespace {

// "正在删除文件夹 " in code page 936, the title the shell's progress window
// would carry; the shell shows it only with FOF_SIMPLEPROGRESS, which is not
// asked for.
constexpr char kProgressTitle[] = "\xD5\xFD\xD4\xDA\xC9\xBE\xB3\xFD\xCE\xC4\xBC\xFE\xBC\xD0 ";

}  // namespace

// SHFileOperationA with FO_DELETE: with FOF_ALLOWUNDO and a full path the
// folder goes to the Recycle Bin where its drive has one, and is deleted
// outright where it has none. FOF_NOCONFIRMATION and FOF_NOERRORUI: no
// question and no error box; the shell's own progress window, without an
// owner, may show while it works (no FOF_SILENT). The source is a list of
// names ended by an empty one, hence the second NUL.
void MoveToTrash(const std::string& path) {
  std::string source = path;
  source.append(2, '\0');
  SHFILEOPSTRUCTA operation{};
  operation.hwnd = nullptr;
  operation.wFunc = FO_DELETE;
  operation.pFrom = source.c_str();
  operation.pTo = nullptr;
  operation.fFlags = FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI;
  static_assert((FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI) == 0x0450);
  operation.fAnyOperationsAborted = FALSE;
  operation.hNameMappings = nullptr;
  operation.lpszProgressTitle = kProgressTitle;
  ::SHFileOperationA(&operation);
}

}  // namespace platform
