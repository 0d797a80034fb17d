#include <windows.h>

#include <climits>

#include "release/PathText.hpp"

namespace release {

// The file system keeps names in UTF-16; the ANSI functions the updater
// uses convert them with the ANSI code page, and so does this.
std::string PathText(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int wide_length = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, text.data(), length, nullptr, nullptr);
  return text;
}

std::filesystem::path PathOf(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int text_length = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), text_length, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), text_length, wide.data(), length);
  return std::filesystem::path(wide);
}

}  // namespace release
