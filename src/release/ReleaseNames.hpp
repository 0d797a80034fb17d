// The rules a published file name must keep so that the updater fetches it
// from the address the publisher means and installs it under the same name.
// The updater uses a listed name exactly as it reads it: it sends the bytes
// to the server unencoded and writes them to disk unconverted, so every name
// that a server or a file system would read differently is refused here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePage.hpp"

namespace release {

/// The system whose updater a release is made for. The files do not tell:
/// the publisher says so (Windows unless told otherwise, as the product's
/// updater is a Windows program). Each system carries the code page its
/// updater walks names in, so that no rule has to work it out again.
class TargetSystem {
 public:
  /// The updater reads names as code page 936 (GBK) bytes, and the names
  /// must be valid Windows file names.
  static const TargetSystem kWindows;
  /// The updater runs under a UTF-8 locale; names must be valid UTF-8.
  static const TargetSystem kLinux;

  /// True for Windows, whose file-name rules then apply.
  constexpr bool IsWindows() const { return windows_; }
  /// The code page in which this system's updater walks names: 936 on
  /// Windows, a single-byte walk (UTF-8) on Linux.
  constexpr platform::CodePage code_page() const { return code_page_; }

  friend constexpr bool operator==(const TargetSystem&, const TargetSystem&) = default;

 private:
  constexpr TargetSystem(bool windows, platform::CodePage code_page)
      : windows_(windows), code_page_(code_page) {}

  bool windows_;
  platform::CodePage code_page_;
};

inline constexpr TargetSystem TargetSystem::kWindows{true, platform::CodePage::kDoubleByte936};
inline constexpr TargetSystem TargetSystem::kLinux{false, platform::CodePage::kSingleByte};

/// The manifest's folder separator.
inline constexpr char kSeparator = '\\';

/// Every reason why the updater on `system` would not fetch `name` (as
/// listed in the manifest, folder parts separated by "\") from the address
/// the name stands for, or not save it under that name: each a lowercase
/// English clause such as "holds a space: ...", meant to follow the name.
/// Empty when the name is fine. That the name lies in a subfolder is not
/// judged here (see HasFolderPart). Never fails.
std::vector<std::string> NameProblems(std::string_view name, TargetSystem system);

/// True when the updater on `system` would most likely show `name` garbled:
/// a Windows release whose name holds bytes above 0x7F that form valid
/// UTF-8, as names written on a Linux machine do (GBK reads them as other
/// characters, though it may accept the bytes). Never fails.
bool LooksMisencoded(std::string_view name, TargetSystem system);

/// The folder part of `name` ("skin" for "skin\theme.dat"), empty when the
/// name is a file of the top folder. Separators are found with the rules
/// of `system`'s code page; "/" counts as one, as the updater sends it so.
std::string FolderPart(std::string_view name, TargetSystem system);

/// What a file in a subfolder costs on the machines that lack the folder,
/// as a clause to follow the name ("lies in the folder skin: ..."): the
/// updater creates no folders, so it can neither save the file below its
/// update folder nor copy it in. Empty when `name` lies in the top folder.
/// The one text of this finding for every command. Never fails.
std::string SubfolderFinding(std::string_view name, TargetSystem system);

/// True when `name` is the main program's file at the top of the program
/// folder, its letters in any case, as the updater finds running instances.
bool IsMainProgram(std::string_view name);

/// The release's names in the order they are listed: byte order, the main
/// program last, so that a copy that fails part way never leaves a new main
/// program beside old files. Never fails.
std::vector<std::string> ListingOrder(std::vector<std::string> names);

}  // namespace release
