/*
 * Converts the program's texts to UTF-16, each through platform::WideFromCodePage with the code
 * page of its encoding.
 */
#include "ui/win32/WideText.hpp"

#include <windows.h>

#include "platform/SystemText_win32.hpp"

namespace ui::win32 {

std::wstring WideFromAnsi(std::string_view text) {
  return platform::WideFromCodePage(CP_ACP, text);
}

std::wstring WideFromUtf8(std::string_view text) {
  return platform::WideFromCodePage(CP_UTF8, text);
}

}  // namespace ui::win32
