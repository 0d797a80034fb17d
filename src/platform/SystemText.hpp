// The one encoding of everything a person reads. Every message, caption,
// label and exception text of the program is UTF-8, whichever system it runs
// on. Text that the system gives or keeps in its own code page (a path, a
// name listed in the manifest, a profile value) is converted exactly once,
// by Utf8FromSystemText, where it is put into such a text; the window
// bindings then convert UTF-8 and nothing else, and never guess.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// `text`, bytes of the system's code page (the one its file names are
/// spelled in; where that is plain ASCII, UTF-8 is taken, as such names
/// are by convention), in UTF-8. Never fails: a byte that is no character
/// of the code page becomes U+FFFD.
std::string Utf8FromSystemText(std::string_view text);

}  // namespace platform
