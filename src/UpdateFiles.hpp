// The update files: the names in the program folder, the file list of the
// manifest, and the order of versions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePage.hpp"
#include "platform/ProfileFile.hpp"

namespace update_files {

/// Names relative to the program folder, written as in the manifest.
inline constexpr char kVersionFile[] = "version.ini";
inline constexpr char kUpdateFolder[] = "update";
inline constexpr char kSavedManifest[] = "update\\update.ini";
inline constexpr char kMainProgram[] = "Tolvier.exe";
/// The manifest's name below the update base address.
inline constexpr char kManifestName[] = "update.ini";
/// What a downloaded file's name is put under, below the program folder.
inline constexpr char kUpdateFolderPrefix[] = "update\\";

/// True when `offered` sorts above `installed`: byte by byte as unsigned
/// values, a text that is the beginning of the other being the smaller.
/// Empty text is smaller than any other, so an empty offer is never newer.
bool IsNewerVersion(std::string_view offered, std::string_view installed);

/// The manifest's file list: the entries up1 to up100 of section updatelist.
class FileList {
 public:
  static constexpr int kEntries = 100;

  /// Reads all 100 entries, once each, in ascending order.
  static FileList Read(const platform::TIniFile& manifest);
  /// The same, from a manifest's bytes in memory.
  static FileList Read(const platform::TProfileText& manifest);

  /// The entries every walk visits: from entry 1 up to the first empty one,
  /// entry 100 at most.
  std::vector<std::string> Walk() const;

  /// The number of non-empty entries among all 100, those behind a gap included.
  int AnnouncedCount() const;

  /// The first entry of the walk whose name IsSafeListedName refuses (one
  /// that would leave the folder it is put under), as "upN=name", each byte
  /// below 0x20 and 0x7F written as "\xNN" (two capital hex digits).
  std::optional<std::string> FirstUnsafeEntry() const;

  std::array<std::string, kEntries> entries;
};

/// True when a listed name, put under a folder as FullPath puts it, names
/// something strictly below that folder on every system the updater serves.
/// Refused: a name that holds a NUL (a system call would cut it there), a CR
/// or an LF; any ":" (a drive, a stream); a part ".." or any other part made
/// of dots and blanks alone with two dots or more (Windows drops the dots and
/// blanks that end a part); and a name with no part besides "." and empty
/// ones (it names the folder itself). Leading and repeated separators are
/// allowed: the folder's own separator already stands there, and a run of
/// separators counts as one. Separators ("\" and "/") are found by the rules
/// of `code_page`.
bool IsSafeListedName(std::string_view name,
                      platform::CodePage code_page = platform::SystemCodePage());

/// The address of the manifest or of a listed file: `base_url` followed
/// directly by `name`, nothing inserted, converted or encoded between them
/// (the HTTP client later sends each backslash as "/"). Never fails.
std::string FileAddress(std::string_view base_url, std::string_view name);

}  // namespace update_files
