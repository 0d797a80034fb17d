// Making a release: the manifest update.ini for every file of a release
// folder, written only when the updater would fetch and install every file
// under the name it is listed with, and offer the version to the users of
// the previous release.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SignedManifest.hpp"
#include "UpdateFiles.hpp"
#include "platform/Crypto.hpp"
#include "release/ReleaseNames.hpp"

namespace release {

/// How long a signed manifest is taken by default: long enough that a
/// vendor who publishes every quarter never sees a release run out between
/// two, short enough that an old signed release replayed to hold users back
/// stops working within one quarter.
inline constexpr int kDefaultExpiryDays = 90;

/// What to make.
struct MakeOptions {
  /// The release folder, as this system writes paths.
  std::string folder;
  /// The version the manifest offers.
  std::string version;
  /// The previous release's manifest: a file, or the address of the live
  /// update.ini (or of the base address, ending with "/").
  std::optional<std::string> previous;
  /// The system the release is for.
  TargetSystem system = TargetSystem::kWindows;
  /// Files in subfolders are published with a warning instead of refused.
  bool allow_subfolders = false;
  /// Key files (of WriteSigningKey) to sign the manifest with, each adding
  /// a signature; none: an unsigned manifest, as an updater without keys
  /// needs none.
  std::vector<std::string> signing_keys;
  /// Without signing keys the release is refused: the tool serves signing
  /// updaters, which refuse an unsigned manifest.
  bool signature_required = false;
  /// With signing keys: the manifest is refused by signing updaters this
  /// many days after it is made; none: never (with a warning).
  std::optional<int> expires_days = kDefaultExpiryDays;
  /// With signing keys: the product the release is signed for.
  std::optional<std::string> product;
  /// The base address of the updaters this tool serves: a --previous
  /// address elsewhere gets a warning. Empty: none is known.
  std::string updater_base_url;
  /// With signing keys: further base addresses ("http://host/folder/") that
  /// signing updaters may take the files from, in this order, after the
  /// update base address.
  std::vector<std::string> mirrors;
};

/// How MakeRelease ended.
enum class MakeOutcome {
  kWritten,  ///< update.ini was written.
  kRefused,  ///< The release breaks a rule; nothing was written.
  kNotDone,  ///< The folder, the previous release or the disk failed; nothing was written.
};

struct MakeResult {
  MakeOutcome outcome = MakeOutcome::kNotDone;
  /// One line each, naming the file (or the version) and the reason.
  std::vector<std::string> errors;
  /// What was allowed but needs the publisher's attention.
  std::vector<std::string> warnings;
  /// The listed names, in list order.
  std::vector<std::string> names;
  /// The manifest's bytes (also when refused, as far as they could be made).
  std::string manifest;
  /// The full path of the manifest written.
  std::string manifest_path;
};

/// The most files one manifest can list.
inline constexpr int kMaxFiles = update_files::FileList::kEntries;

/// The manifest for `version` listing `names` in the order given: "[update]",
/// "Version=", "[updatelist]", "upN=" lines, each ended with CR LF, nothing
/// else. Never fails.
std::string ComposeManifest(std::string_view version, const std::vector<std::string>& names);

/// Every reason why `version` cannot be published: empty, above 2047 bytes,
/// a line break, or text that the profile rules would read differently.
/// Never fails.
std::vector<std::string> VersionProblems(std::string_view version);

/// Appends to the unsigned manifest `manifest` the digest section of the
/// files `names` below `folder` (after the lines of `heading`) and a
/// signature by each of `keys`. Throws std::runtime_error naming a listed
/// file that cannot be read, or the step of the system's cryptography that
/// failed.
std::string SignManifest(std::string manifest, const std::filesystem::path& folder,
                         const std::vector<std::string>& names, TargetSystem system,
                         const std::vector<platform::KeyPair>& keys,
                         const signed_manifest::DigestHeading& heading);

/// Lists the release folder, checks every rule, and writes update.ini into
/// the folder when nothing is wrong (through a temporary file renamed over
/// it, so a reader never sees half a manifest). Never throws: every failure
/// is an outcome with its errors.
MakeResult MakeRelease(const MakeOptions& options);

}  // namespace release
