// A folder of the tool's own below the system's temporary folder, where a
// fetched manifest is saved and read back as the updater does it.
#pragma once

#include <string>
#include <string_view>

namespace release {

class ScratchFolder {
 public:
  /// Creates a new, empty folder with a random name below the system's
  /// temporary folder. Throws std::runtime_error naming the folder when it
  /// cannot be created.
  ScratchFolder();
  /// Removes the folder with everything in it; failures are ignored.
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  /// The folder, ending with the system's folder separator, as the
  /// updater's program folder does.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace release
