#include "release/ScratchFolder.hpp"

#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/ProgramFolder.hpp"

namespace release {

ScratchFolder::ScratchFolder() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) throw std::runtime_error("no temporary folder: " + error.message());
  std::random_device random;
  // A random name is tried a few times: create_directory reports whether
  // the folder is new, so a name taken by someone else is never shared.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path folder =
        base / ("update-release-" + std::to_string(random()) + std::to_string(random()));
    if (std::filesystem::create_directory(folder, error)) {
      path_ = folder.string() + platform::FolderSeparator();
      return;
    }
  }
  throw std::runtime_error("no folder could be created below " + base.string() +
                           (error ? ": " + error.message() : std::string()));
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace release
