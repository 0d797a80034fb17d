// The hidden file is a FileReplacement (see FileLayer_win32.hpp),
// "~update-<process>-<n>.tmp" beside the final name, made with CREATE_NEW,
// hidden, and held open without sharing while the body arrives. Commit
// gives it normal attributes, as a saved file always had, and moves it over
// the final name with MOVEFILE_REPLACE_EXISTING alone: a download is worth
// nothing after a crash, so nothing is flushed or written through for it.
//
// A kept body's hidden file is "~update-kept-<tag>.tmp" beside the final
// name, opened to append and shared for reading only while a run writes
// it; the next run continues it.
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
      : file(path, [this](const std::string& hidden) { return Open(hidden, 0, CREATE_NEW); }) {}
  // Others may read a kept file while it is written, as this run reads it
  // back itself, but none may write it.
  Hidden(const std::string& path, const std::string& kept)
      : file(path, kept, [this](const std::string& hidden) {
          return Open(hidden, FILE_SHARE_READ, OPEN_ALWAYS);
        }) {}
  // Closed before the replacement goes, which may then remove the file.
  ~Hidden() { Close(); }
  DWORD Open(const std::string& hidden, DWORD sharing, DWORD disposition) {
    handle = ::CreateFileA(hidden.c_str(), GENERIC_WRITE, sharing, nullptr, disposition,
                           FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) error = ::GetLastError();
    return handle == INVALID_HANDLE_VALUE ? error : 0;
  }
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

namespace {

// Throws EFCreateError when the final name `path` may not be replaced.
void CheckReplaceable(const std::string& path) {
  const std::optional<DWORD> attributes = win32::AttributesOf(path);
  if (!attributes) return;
  if ((*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                      FILE_ATTRIBUTE_SYSTEM)) != 0) {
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

}  // namespace

TDownloadFile::HiddenFile TDownloadFile::MakeHidden(const std::string& path) {
  CheckReplaceable(path);
  HiddenFile hidden(new Hidden(path));
  if (!hidden->file.ok()) {
    ThrowCannotCreate(path, hidden->error != 0 ? hidden->error : ERROR_PATH_NOT_FOUND);
  }
  return hidden;
}

// A kept body's hidden file is named for what it will hold, not for the
// process that writes it, so that the next run finds it.
std::string TDownloadFile::KeptName(const std::string& kept_tag) {
  return "~update-kept-" + kept_tag + ".tmp";
}

TDownloadFile::HiddenFile TDownloadFile::MakeKept(const std::string& path, const std::string& kept,
                                                  bool afresh) {
  CheckReplaceable(path);
  HiddenFile hidden(new Hidden(path, kept));
  if (!hidden->file.ok()) {
    if (hidden->error == ERROR_SHARING_VIOLATION) return nullptr;
    ThrowCannotCreate(path, hidden->error != 0 ? hidden->error : ERROR_PATH_NOT_FOUND);
  }
  // Writes go after the bytes held, or over none of them.
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(hidden->handle, start, nullptr, afresh ? FILE_BEGIN : FILE_END) ||
      (afresh && !::SetEndOfFile(hidden->handle))) {
    ThrowCannotCreate(path, ::GetLastError());
  }
  return hidden;
}

bool TDownloadFile::WriteHidden(Hidden& hidden, const char* data, std::size_t size) {
  return win32::WriteAll(hidden.handle, data, size) == 0;
}

bool TDownloadFile::CloseHidden(Hidden& hidden) { return hidden.Close(); }

int TDownloadFile::PutHiddenInPlace(Hidden& hidden) {
  return hidden.file.Commit(FILE_ATTRIBUTE_NORMAL, false) ? 0 : static_cast<int>(::GetLastError());
}

}  // namespace platform
