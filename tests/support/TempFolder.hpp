// A program folder of its own for each test: a fresh temporary folder,
// removed with everything in it when the test ends.
#pragma once

#include <cstddef>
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
