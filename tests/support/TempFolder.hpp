// A program folder of its own for each test: a fresh temporary folder,
// removed with everything in it when the test ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace test_support {

/// The whole content of the file `path`; throws std::runtime_error when it
/// cannot be read.
std::string ReadFile(const std::string& path);

/// `size` bytes that look random, the same on every call: content that no
/// copy or cut of a file could produce by chance.
std::string PseudorandomBytes(std::size_t size);

class TempFolder {
 public:
  /// A new folder below `base`, or below the system's temporary folder
  /// ($TMPDIR, else /tmp; on Windows %TMP%) when empty.
  explicit TempFolder(const std::string& base = "");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  /// The folder, ending with the system's separator ("/", on Windows "\\").
  const std::string& path() const { return path_; }
  /// The full path of `name` (written with "/") inside the folder, with the
  /// system's separator.
  std::string operator/(std::string_view name) const;

  /// Writes `content` as the file `name`, creating no folder.
  void Write(std::string_view name, std::string_view content) const;
  /// The content of the file `name`; throws std::runtime_error when it is missing.
  std::string Read(std::string_view name) const;
  /// Writes the file `name` of `size` bytes (at least tail's): zeros, as a
  /// hole where the file system allows, so that even a file of several GiB
  /// takes no room, then `tail` as its last bytes. Throws std::runtime_error
  /// or std::filesystem::filesystem_error when it cannot.
  void WriteSparse(std::string_view name, std::uint64_t size, std::string_view tail) const;
  /// Up to `length` bytes of the file `name` from byte `offset` on (fewer
  /// at its end); throws std::runtime_error when it cannot be read.
  std::string ReadAt(std::string_view name, std::uint64_t offset, std::size_t length) const;
  /// The size of the file `name`; throws std::filesystem::filesystem_error
  /// when it is missing.
  std::uint64_t SizeOf(std::string_view name) const;
  bool Exists(std::string_view name) const;
  void MakeFolder(std::string_view name) const;
  /// Makes the file `name` read-only for everyone, as the system's own
  /// tools would; the folder's removal undoes it.
  void MakeReadOnly(std::string_view name) const;
  /// The names of the entries in the folder `name` inside it (the folder
  /// itself when empty), hidden ones included.
  std::set<std::string> Names(std::string_view name = "") const;

 private:
  std::string path_;
};

}  // namespace test_support
