#include "platform/ProgramFolder.hpp"

namespace platform {

std::string ProgramFolder() {
  const std::string executable = ExecutablePath();
  // Under a double-byte code page the separator byte may also be the second
  // byte of a character in a folder's name; only a real separator ends it.
  const char separator[] = {FolderSeparator(), '\0'};
  const std::string_view name = FileNamePart(executable, separator, SystemCodePage());
  if (name.size() == executable.size()) return {};
  return executable.substr(0, executable.size() - name.size());
}

std::string FullPath(std::string_view folder, std::string_view name, CodePage code_page) {
  std::string path(folder);
  path += NativeName(name, code_page);
  return path;
}

bool LiesInside(std::string_view path, std::string_view folder) {
  const char separator = FolderSeparator();
  if (folder.empty() || folder.back() != separator || !path.starts_with(folder)) {
    return false;
  }
  std::string_view rest = path.substr(folder.size());
  if (rest.empty()) return false;
  while (!rest.empty()) {
    const std::size_t end = rest.find(separator);
    const std::string_view part = rest.substr(0, end);
    if (part == "." || part == "..") return false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace platform
