#include "release/PathText.hpp"

namespace release {

// File names here are bytes; the standard library keeps them as they are.
std::string PathText(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path PathOf(std::string_view text) { return std::filesystem::path(text); }

}  // namespace release
