// Texts for the Win32 controls, which take UTF-16. Every text the program
// gives a control or a box is UTF-8 (see platform/SystemText.hpp); only the
// application title, taken from the executable's path, is in the system's
// ANSI code page. Each is converted by the one rule of its encoding.
#pragma once

#include <string>
#include <string_view>

namespace ui::win32 {

/// `text`, known to be bytes of the system's ANSI code page (a file name
/// as the system reports it), in UTF-16. Never fails.
std::wstring WideFromAnsi(std::string_view text);

/// `text`, known to be UTF-8, in UTF-16; an ill-formed sequence becomes
/// U+FFFD. Never fails.
std::wstring WideFromUtf8(std::string_view text);

}  // namespace ui::win32
