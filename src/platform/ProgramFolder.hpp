// The program folder: the folder of the running updater. Every file and
// folder the updater touches is addressed by a full path built from it, so
// the working folder never matters.
#pragma once

#include <string>
#include <string_view>

#include "platform/CodePage.hpp"

namespace platform {

/// The full path of the running executable, as the system reports it.
/// Returns empty text when the system does not tell it.
std::string ExecutablePath();

/// The folder separator of this system, which every folder text ends with.
char FolderSeparator();

/// A name written as in the update manifest (parts separated by backslashes)
/// in this system's own form: the backslashes that separate parts become
/// FolderSeparator(); a backslash that is the second byte of a double-byte
/// character of `code_page` is kept. Every other byte is kept as it is.
std::string NativeName(std::string_view manifest_name, CodePage code_page);

/// The folder that holds the running executable, ending with
/// FolderSeparator(): ExecutablePath() cut after its last separator. Returns
/// empty text when the system does not tell the executable's path.
std::string ProgramFolder();

/// The full path of a name written as in the update manifest: `folder`
/// (ending with a separator) followed by NativeName(`name`), where a run of
/// separators ("/" and FolderSeparator()) counts as one, written as
/// FolderSeparator(), the separator that ends `folder` included: "\\a.txt"
/// gives the same path as "a.txt", and "skin\\\\a.txt" or "skin/a.txt" the
/// same as "skin\\a.txt", as they do on Windows. The second byte of a
/// double-byte character of `code_page` is never taken for a separator.
/// Never fails.
std::string FullPath(std::string_view folder, std::string_view name,
                     CodePage code_page = SystemCodePage());

/// True when `path` lies strictly inside `folder` (a folder text ending
/// with FolderSeparator()): it starts with `folder`, has something after it,
/// and none of its parts after `folder` is "." or "..".
bool LiesInside(std::string_view path, std::string_view folder);

}  // namespace platform
