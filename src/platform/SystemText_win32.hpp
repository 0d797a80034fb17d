// The Windows side of the program's one encoding (see SystemText.hpp): the
// system's Unicode text, UTF-16, as the program's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// `text`, known to be in `code_page` (CP_ACP, CP_UTF8), in UTF-16. Never
/// fails: a byte that is no character there becomes the code page's default
/// character (U+FFFD for UTF-8).
std::wstring WideFromCodePage(unsigned code_page, std::string_view text);

/// `wide`, UTF-16 as the system's "W" functions give it, in UTF-8. Never
/// fails: an unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace platform
