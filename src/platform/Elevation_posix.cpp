// No raised rights here: a process has the rights it was started with, and
// nothing asks the user for more. The update folder's links are found with
// std::filesystem, which reports a symbolic link without following it, and
// a file's count of names (hard links).
#include <filesystem>
#include <system_error>

#include "platform/Elevation.hpp"

namespace platform {

bool CanRaiseRights() { return false; }

bool RaisedRightsNeeded(const std::string&) { return false; }

bool NoLinkLeadsOut(const std::string& program_folder, const std::string& update_folder_name) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path update_folder = fs::path(program_folder) / update_folder_name;
  const fs::file_status status = fs::symlink_status(update_folder, error);
  if (status.type() == fs::file_type::not_found) return true;
  if (error || fs::is_symlink(status)) return false;
  if (!fs::is_directory(status)) return true;
  fs::recursive_directory_iterator entry(update_folder, error);
  for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    if (entry->is_symlink(error)) return false;
    if (entry->is_regular_file(error) && entry->hard_link_count(error) != 1) return false;
  }
  return !error;
}

RaisedRunOutcome RunRaised(const std::string&, const std::string&, const std::function<void()>&) {
  return RaisedRunOutcome::kNotStarted;
}

}  // namespace platform
