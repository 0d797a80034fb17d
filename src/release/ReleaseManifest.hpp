// A manifest read exactly as the updater reads it: its bytes saved as
// "update\update.ini" below a program folder, every value then read from
// that file with the profile rules.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "SignedManifest.hpp"
#include "UpdateFiles.hpp"
#include "release/ReleaseNames.hpp"

namespace release {

/// What the updater reads from one manifest.
struct Manifest {
  /// The bytes as received or found on disk.
  std::string bytes;
  /// Section update, key Version: the offered version.
  std::string version;
  /// Section updatelist, up1 to up100.
  update_files::FileList list;
};

/// Reads `bytes` as the updater reads a manifest it has received: saved in
/// a scratch program folder, then read back. Throws std::runtime_error (or
/// a platform::EStreamError) when the scratch folder cannot be written.
Manifest ManifestFromBytes(std::string_view bytes);

/// Reads the manifest file at `path` (a path of this system). Throws
/// std::runtime_error naming the file when it is missing or unreadable.
Manifest ReadManifestFile(const std::string& path);

/// True when `text` is a web address ("http://" or "https://", any case)
/// rather than a file.
bool IsWebAddress(std::string_view text);

/// The manifest's address for `text`: a base address (ending with "/") is
/// followed by "update.ini", by the updater's address rule; any other
/// address is taken as the manifest's own. Never fails.
std::string ManifestAddress(std::string_view text);

/// GETs the manifest at `address` with the updater's HTTP client, settings
/// and all. Throws platform::HttpError (a std::runtime_error) when the
/// updater's GET would fail, std::runtime_error when it cannot be read back.
Manifest FetchManifest(const std::string& address);

/// Where the listed name `name` lies below the local release folder
/// `folder`, by the rules for names of `system`. Never fails.
std::filesystem::path ListedFilePath(const std::filesystem::path& folder, const std::string& name,
                                     TargetSystem system);

/// The size and SHA-256 of the file at `path`; nothing when it cannot be
/// read to its end. Throws platform::CryptoError when the system's hash fails.
std::optional<signed_manifest::FileDigest> DigestOfFile(const std::filesystem::path& path);

}  // namespace release
