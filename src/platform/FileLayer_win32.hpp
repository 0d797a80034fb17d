// Putting new content in the place of a file in one step, for the parts of
// this system that write into the program folder (file copies, profile
// files). Included by *_win32.cpp files only.
//
// The content is made as a hidden file beside the target, named
// "~update-<process>-<n>.tmp" (short, so that it fits within MAX_PATH
// wherever the target does), flushed to the disk, given the
// attributes the target is to have, and then moved over the target with
// MoveFileExA (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH): the
// target is at every moment either the old file or the complete new one, even
// if the process is killed midway (only the hidden file may then be left).
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::win32 {

/// The attributes a file keeps through a replacement: those a program may
/// set. Read-only is among them; the writers refuse such a target before.
inline constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                         FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

/// GetFileAttributesA of `path`, or nothing when there is no file or folder
/// at `path` (or it cannot be looked at).
std::optional<DWORD> AttributesOf(const std::string& path);

/// The name FileReplacement gives the hidden file beside its target (a
/// name, no folder): "~update-<process>-<n>.tmp". Never fails beyond
/// std::bad_alloc.
std::string HiddenReplacementName(DWORD process, unsigned n);

/// The process that made the hidden file named `name` (a name, no folder),
/// when `name` has the form of HiddenReplacementName (letters in any case,
/// as the file system matches them); 0 when it has another form. A file of
/// that form is the updater's and nobody else's. Never fails.
DWORD WriterOfHiddenReplacement(std::string_view name);

/// The full path under which an old file is kept aside while its
/// replacement is not yet final: beside `target` (a full path), named
/// "~update-<process>-<n>.old." followed by the target's own name, so that
/// a run that finds it left behind knows where it belongs. Never fails
/// beyond std::bad_alloc.
std::string AsideName(const std::string& target, DWORD process, unsigned n);

/// An old file kept aside, as its name (a name, no folder) tells it.
struct Aside {
  /// The process that kept it aside.
  DWORD writer = 0;
  /// The name (no folder) of the target it belongs to, in the same folder.
  std::string target_name;
};

/// What the name `name` (a name, no folder) of AsideName's form tells
/// (letters of its own part in any case, as the file system matches them);
/// nothing when it has another form or names no target. Never fails beyond
/// std::bad_alloc.
std::optional<Aside> AsideOf(std::string_view name);

class FileReplacement {
 public:
  /// Makes the hidden file beside `target` (a full path; no folder is ever
  /// created) by calling `make` with its full path. `make` must create the
  /// file whole, failing when a file of that name exists already, and return
  /// 0 or the system's error code; a name that is taken is stepped over, and
  /// whatever a failed `make` left under a name that was free is removed.
  /// ok() tells whether the hidden file was made.
  FileReplacement(const std::string& target, const std::function<DWORD(const std::string&)>& make);
  /// Takes `kept` (a full path beside `target`) as the hidden file, by
  /// calling `make` with it once: `make` opens it, keeping what it holds, or
  /// creates it. Unlike a hidden file of its own, it stays when the object
  /// goes without a commit, for a later object to take up. ok() tells
  /// whether `make` succeeded.
  FileReplacement(const std::string& target, const std::string& kept,
                  const std::function<DWORD(const std::string&)>& make);
  /// Removes the hidden file unless it was committed or is a kept one.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool ok() const { return made_; }

  /// Gives the hidden file `attributes` (of kKeptAttributes; none: as it was
  /// made) and moves it over the target, the move on the disk before it
  /// returns unless `write_through` is false. Returns false on any failure
  /// (GetLastError tells why); the target is then as it was and the hidden
  /// file gone.
  bool Commit(std::optional<DWORD> attributes, bool write_through = true);

 private:
  std::string target_;
  std::string hidden_;
  bool made_ = false;
  bool committed_ = false;
  bool kept_ = false;
};

/// Owns an open file handle (INVALID_HANDLE_VALUE for none) and closes it on
/// every way out, the error paths included.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  /// Closes the handle now; false when the system reports an error, which
  /// some file systems keep for the close of a written file.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

/// Writes all `size` bytes of `data` to the open file `file`, in pieces of at
/// most 1 GiB (one WriteFile takes at most a DWORD count, and very large
/// single writes can fail for lack of system resources). Returns 0, or the
/// system's error code (ERROR_WRITE_FAULT for a write that made no progress).
DWORD WriteAll(HANDLE file, const char* data, std::size_t size);

/// Writes all of `content` to a new file at `path` (CREATE_NEW, hidden) and
/// flushes it to the disk. Returns 0, or the system's error code.
DWORD WriteNewFile(const std::string& path, std::string_view content);

}  // namespace platform::win32
