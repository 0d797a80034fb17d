#include "platform/ProgramFolder.hpp"

namespace platform {

std::string ProgramFolder() {
  const std::string executable = ExecutablePath();
  // Under a double-byte code page the separator byte may also be the second
  // byte of a character in a folder's name; only a real separator ends it.
  const char separator[] = {FolderSeparator(), '\0'};
  return std::string(FolderPart(executable, separator, SystemCodePage()));
}

// A run of separators is one, as on Windows, and the folder's own last
// separator starts the run: a name written with a leading "\\" names the same
// file as one without, and the path shows it, written with this system's
// own separator. Only character starts are looked at, so the second byte of
// a double-byte character is never dropped nor taken for a separator.
std::string FullPath(std::string_view folder, std::string_view name, CodePage code_page) {
  const std::string native = NativeName(name, code_page);
  const char separator = FolderSeparator();
  const auto is_separator = [separator](char c) { return c == separator || c == '/'; };
  std::string path(folder);
  bool after_separator = !folder.empty() && is_separator(folder.back());
  for (std::size_t i = 0; i < native.size();) {
    const std::size_t length = CharacterLength(native, i, code_page);
    const bool separator_here = length == 1 && is_separator(native[i]);
    if (!separator_here) {
      path.append(native, i, length);
    } else if (!after_separator) {
      path += separator;
    }
    after_separator = separator_here;
    i += length;
  }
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
