// The hidden file is a FileReplacement (see FileLayer_win32.hpp),
// "~update-<process>-<n>.tmp" beside the final name, made with CREATE_NEW,
// hidden, and held open without sharing while the body arrives. Commit
// gives it normal attributes, as a saved file always had, and moves it over
// the final name with MOVEFILE_REPLACE_EXISTING alone: a download is worth
// nothing after a crash, so nothing is flushed or written through for it.
//
// The final name is checked before the first byte is written, so that a
// save bound to fail fails as the body starts: a folder, a read-only, hidden
// or system file gives ERROR_ACCESS_DENIED, as CreateFileA with
// CREATE_ALWAYS would; a file that another process holds open is found by
// opening it for writing, without sharing and without changing it.
#include <windows.h>

#include <optional>

#include "platform/DownloadFile.hpp"
#include "platform/Exceptions.hpp"
#include "platform/FileLayer_win32.hpp"

namespace platform {

namespace {

[[noreturn]] void ThrowCannotCreate(const std::string& path, DWORD error) {
  throw CannotCreate(path, static_cast<int>(error));
}

}  // namespace

struct TDownloadFile::Hidden {
  explicit Hidden(const std::string& path)
      : file(path, [this](const std::string& hidden) -> DWORD {
          handle = ::CreateFileA(hidden.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN, nullptr);
          if (handle == INVALID_HANDLE_VALUE) error = ::GetLastError();
          return handle == INVALID_HANDLE_VALUE ? error : 0;
        }) {}
  // Closed before the replacement goes, which may then remove the file.
  ~Hidden() { Close(); }
  bool Close() {
    if (handle == INVALID_HANDLE_VALUE) return true;
    const HANDLE open = handle;
    handle = INVALID_HANDLE_VALUE;
    return ::CloseHandle(open) != 0;
  }

  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  win32::FileReplacement file;
};

void TDownloadFile::HiddenCloser::operator()(Hidden* hidden) const noexcept { delete hidden; }

TDownloadFile::HiddenFile TDownloadFile::MakeHidden(const std::string& path) {
  if (const std::optional<DWORD> attributes = win32::AttributesOf(path)) {
    if ((*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
      ThrowCannotCreate(path, ERROR_ACCESS_DENIED);
    }
    const HANDLE probe = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND) ThrowCannotCreate(path, error);
    } else {
      ::CloseHandle(probe);
    }
  }
  HiddenFile hidden(new Hidden(path));
  if (!hidden->file.ok()) {
    ThrowCannotCreate(path, hidden->error != 0 ? hidden->error : ERROR_PATH_NOT_FOUND);
  }
  return hidden;
}

bool TDownloadFile::WriteHidden(Hidden& hidden, const char* data, std::size_t size) {
  return win32::WriteAll(hidden.handle, data, size) == 0;
}

bool TDownloadFile::CloseHidden(Hidden& hidden) { return hidden.Close(); }

int TDownloadFile::PutHiddenInPlace(Hidden& hidden) {
  return hidden.file.Commit(FILE_ATTRIBUTE_NORMAL, false) ? 0
                                                          : static_cast<int>(::GetLastError());
}

}  // namespace platform
