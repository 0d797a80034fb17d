// Texts for the Win32 controls, which take UTF-16. The program's own texts
// are UTF-8; names that come from the manifest or the disk (a file name in
// an error message, say) are bytes of the system's ANSI code page. A text
// may hold both, so each part is converted by its own rule.
#pragma once

#include <string>
#include <string_view>

namespace ui::win32 {

/// `text` in UTF-16 for display. Every complete, well-formed UTF-8 sequence
/// (ASCII included) is read as UTF-8; every other byte, together with the
/// trail byte that follows an ANSI lead byte, is read in the system's ANSI
/// code page (CP_ACP). Never fails: a byte that neither rule can read shows
/// as the code page's default character.
std::wstring WideText(std::string_view text);

/// `text`, known to be bytes of the system's ANSI code page (a file name
/// as the system reports it), in UTF-16. Never fails.
std::wstring WideFromAnsi(std::string_view text);

/// `text`, known to be UTF-8, in UTF-16; an ill-formed sequence becomes
/// U+FFFD. Never fails.
std::wstring WideFromUtf8(std::string_view text);

}  // namespace ui::win32
