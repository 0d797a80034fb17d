// The system's code page on Windows is the ANSI code page (CP_ACP), the one
// every "A" function speaks; the text goes through UTF-16, the system's own
// text, with MultiByteToWideChar and WideCharToMultiByte.
#include <windows.h>

#include "platform/SystemText.hpp"
#include "platform/SystemText_win32.hpp"

namespace platform {

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int wide_length = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), length, nullptr,
                        nullptr);
  return utf8;
}

std::wstring WideFromCodePage(unsigned code_page, std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Without MB_ERR_INVALID_CHARS a byte that is no character becomes the
  // code page's default character instead of failing the whole text.
  const int length = ::MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8FromSystemText(std::string_view text) {
  return Utf8FromWide(WideFromCodePage(CP_ACP, text));
}

}  // namespace platform
