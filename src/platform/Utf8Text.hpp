// Unicode rules for UTF-8 text, as the system knows them. The updater never
// converts names between character sets; these serve the one place where a
// name is shown changed: the application title.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// True when `text` is well-formed UTF-8: no stray or missing continuation
/// byte, no over-long form, no surrogate, nothing above U+10FFFF, and no NUL
/// byte. Empty text is well-formed. Never fails.
bool IsUtf8(std::string_view text);

/// `text` (well-formed UTF-8, see IsUtf8) with every character in lower case
/// by the Unicode rules; characters without a lower case stay, and a
/// character may change its length in bytes. Text that is not well-formed
/// gives an unspecified result. Never fails beyond std::bad_alloc.
std::string Utf8LowerCase(std::string_view text);

}  // namespace platform
