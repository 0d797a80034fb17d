// File handling shared by the system's parts that read or write files:
// owned descriptors, reading and writing whole, the read-only rule, and
// putting new content in the place of a file in one step. Included by
// *_posix.cpp files only.
//
// A replacement writes the content to a hidden file beside the target, named
// "." + the target's name + ".update-<process>-<n>", flushes it to the disk
// and renames it over the target: the target is at every moment either the
// old file or the complete new one, even if the process is killed midway
// (only the hidden file may then be left). The rename replaces a symbolic
// link itself; a writer that must write through a link resolves it first.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::posix {

/// An open file descriptor, closed when the object goes (a negative number
/// holds nothing).
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  /// The descriptor, or a negative number when none is held. Never fails.
  int get() const { return fd_; }
  /// True while a descriptor is held. Never fails.
  bool valid() const { return fd_ >= 0; }

  /// Closes the descriptor now. Returns false when the close reports an error
  /// (some file systems report a failed write only then) or nothing was held;
  /// the descriptor is given up either way.
  bool Close();

 private:
  int fd_;
};

/// Opens `path` for reading (close-on-exec). The descriptor holds nothing
/// when it cannot be opened; errno then tells why.
FileDescriptor OpenForReading(const std::string& path);

/// True when `mode` lets nobody write the file. Such a file counts as
/// read-only for every writer and every caller, root included, as the
/// read-only attribute does on Windows: the bits tell what its owner meant.
inline bool IsReadOnly(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

/// Reads from `fd` until its end, appending to `content`; stops early once
/// `content` holds `limit` bytes. Goes on after interrupted reads. Returns
/// false when a read fails (`content` then holds what came before).
bool ReadAll(int fd, std::string& content, std::size_t limit = SIZE_MAX);

/// Writes all `size` bytes, going on after interrupted or partial writes.
/// Returns false when a write fails or makes no progress.
bool WriteAll(int fd, const char* data, std::size_t size);

/// The name FileReplacement gives the hidden file beside a target named
/// `target_name` (a name, no folder): "." + the first 200 bytes of
/// `target_name` + ".update-<process>-<n>", within the 255 bytes a name may
/// have. Never fails beyond std::bad_alloc.
std::string HiddenReplacementName(std::string_view target_name, pid_t process, unsigned n);

/// The process that made the hidden file named `name` (a name, no folder),
/// when `name` has the form of HiddenReplacementName with a target's name of
/// at least one byte; 0 when it has another form. A file of that form is the
/// updater's and nobody else's. Never fails.
pid_t WriterOfHiddenReplacement(std::string_view name);

/// The folder part of `path`, up to and with its last "/"; empty when it has
/// none. Never fails beyond std::bad_alloc.
std::string FolderOf(const std::string& path);

/// The folder `folder` (as FolderOf gives it; empty: the working folder),
/// opened for reading, as fsync and syncfs of a folder need; the descriptor
/// is not valid when the folder cannot be opened. Never fails.
FileDescriptor OpenFolder(const std::string& folder);

class FileReplacement {
 public:
  /// Makes the hidden file beside `target` (a full path) with the permission
  /// bits `create_mode` less the umask; no folder is ever created. `replaced`
  /// is the status of the file the target names when it exists, else
  /// nullptr. ok() tells whether the hidden file was made.
  FileReplacement(const std::string& target, const struct stat* replaced, mode_t create_mode);
  /// Takes `kept` (a full path beside `target`) as the hidden file: opened
  /// to append to the bytes it holds, or made as above when it is missing,
  /// and locked so that no other process takes it up at the same time.
  /// Unlike a hidden file of its own, it stays when the object goes without
  /// a commit, for a later object to take up. ok() tells whether it was
  /// opened; when another process holds it, errno is EWOULDBLOCK.
  FileReplacement(const std::string& target, const struct stat* replaced, mode_t create_mode,
                  const std::string& kept);
  /// Closes the hidden file and, unless committed or kept, removes it.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  /// True when the hidden file was made. Never fails.
  bool ok() const { return file_.valid(); }
  /// The hidden file, open for writing; negative when it was not made.
  int fd() const { return file_.get(); }

  /// The hidden file's full path; empty when it was not made. Never fails.
  const std::string& hidden() const { return hidden_; }

  /// Gives the hidden file the replaced file's owner and group (as far as the
  /// caller may: a file it cannot give away stays its own) and permission
  /// bits, or `new_mode` for a new target (none: as made), flushes it to the
  /// disk, renames it over the target and flushes the folder. Returns false
  /// on any failure; the target is then as it was and the hidden file gone.
  bool Commit(std::optional<mode_t> new_mode);

  /// Commit in two halves, for a caller that makes many replacements
  /// durable with one flush of its own between them. Finish gives the
  /// hidden file its owner and bits as Commit does and closes it, flushing
  /// it to the disk first only when `flush` is set; false on any failure
  /// (the hidden file then goes with the object).
  bool Finish(std::optional<mode_t> new_mode, bool flush = false);
  /// Renames the finished hidden file over the target; flushes nothing.
  /// False on any failure, the target then as it was.
  bool PutInPlace();

 private:
  std::string target_;
  std::string hidden_;
  std::optional<struct stat> replaced_;
  FileDescriptor file_;
  bool committed_ = false;
  bool kept_ = false;
};

}  // namespace platform::posix
