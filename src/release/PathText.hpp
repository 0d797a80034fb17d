// Paths as text in the bytes the updater uses for names. The standard
// library's narrow text of a path is UTF-8 on Windows, where the updater
// reads and writes names in the ANSI code page (936 on its users' systems).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace release {

/// The text of `path` in the updater's bytes: on Windows in the system's
/// ANSI code page, where a character the code page lacks becomes "?" (a
/// sign no Windows name holds, so such a name is refused where it is
/// checked); elsewhere the bytes as they are. Never fails beyond
/// std::bad_alloc.
std::string PathText(const std::filesystem::path& path);

/// The path that `text` (bytes as PathText gives them) names. Bytes that
/// are no text of the code page are taken as the system takes them in a
/// file name. Never fails beyond std::bad_alloc.
std::filesystem::path PathOf(std::string_view text);

}  // namespace release
