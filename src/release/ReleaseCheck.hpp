// Checking a published release: the requests of the updater, made with its
// own HTTP client against the live server, with what each answer was and
// what a user of the updater would see.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SignedManifest.hpp"
#include "platform/Crypto.hpp"
#include "release/ReleaseNames.hpp"

namespace release {

/// What to check.
struct CheckOptions {
  /// The update base address, "http://host[:port]/path/"; a missing final
  /// "/" is added.
  std::string base_url;
  /// A local release folder whose update.ini and files the served ones must
  /// equal byte for byte.
  std::optional<std::string> against;
  /// The version of the machine whose user's view is told; empty text is a
  /// machine without version.ini.
  std::string installed;
  /// The system the release is for (the rules for names).
  TargetSystem system = TargetSystem::kWindows;
  /// Files in subfolders count as warnings, not failures: the publisher
  /// knows every machine has those folders.
  bool allow_subfolders = false;
  /// The base address built into the updaters this tool serves: another
  /// base_url gets a warning, as no such updater asks there. Empty: none is
  /// known.
  std::string updater_base_url;
  /// The keys of the signing updater whose view is told; none: an updater
  /// without keys, which checks no signature.
  std::vector<platform::PublicKey> public_keys;
  /// The product those updaters are built for; empty: any.
  std::string product;
  /// The base addresses those updaters ask for the manifest when base_url
  /// gives none (each a whole copy of the release folder); none: no such.
  std::vector<std::string> manifest_mirrors;
};

/// One file's requests: the manifest's GET, or a listed file's HEAD and GET.
struct FileCheck {
  /// n of the entry "upN"; 0 for the manifest.
  int entry = 0;
  std::string name;
  std::string address;
  /// The HEAD's status code (0: no answer, or no HEAD made, as for the manifest).
  int head_status = 0;
  /// The HEAD answer's "Content-Length" as the updater reads it (-1: none).
  std::int32_t head_length = -1;
  /// Empty when the HEAD succeeded by the updater's rule.
  std::string head_error;
  /// The GET's status code (0: no answer).
  int get_status = 0;
  /// The body bytes the GET delivered, also when it then failed.
  std::uint64_t get_bytes = 0;
  /// Empty when the GET succeeded by the updater's rule.
  std::string get_error;
  /// The time both requests took.
  std::chrono::milliseconds elapsed{0};
  /// The SHA-256 of the body, when the GET succeeded.
  std::string sha256;
  /// What makes a user's update fail, or install other bytes than meant.
  std::vector<std::string> failures;
  /// What is wrong but shows no user a failure.
  std::vector<std::string> warnings;

  bool Fetched() const { return head_error.empty() && get_error.empty(); }
};

/// Told of each step while the check runs, to show it as it happens.
class CheckObserver {
 public:
  virtual ~CheckObserver() = default;
  /// The manifest's GET is over.
  virtual void ManifestChecked(const FileCheck& /*manifest*/) {}
  /// The list is known: the names the updater's walk fetches.
  virtual void ListRead(const std::vector<std::string>& /*walk*/) {}
  /// File `index` (from 0) of `count` begins; `expected` is the HEAD's
  /// length, -1 when unknown.
  virtual void FileStarted(std::size_t /*index*/, std::size_t /*count*/,
                           const std::string& /*name*/, std::int64_t /*expected*/) {}
  /// The GET has stored `bytes` bytes so far.
  virtual void BytesArrived(std::uint64_t /*bytes*/) {}
  /// The file's requests are over.
  virtual void FileChecked(const FileCheck& /*file*/) {}
};

/// Everything a check found.
struct CheckReport {
  FileCheck manifest;
  /// The manifest arrived and was read.
  bool manifest_read = false;
  std::string offered_version;
  /// With public keys: what the signing updater's check of the manifest found.
  std::optional<signed_manifest::Verification> signature;
  /// The non-empty entries among up1 to up100.
  int announced_count = 0;
  /// The walk's files, in list order.
  std::vector<FileCheck> files;
  /// Failures and warnings of the release as a whole.
  std::vector<std::string> failures;
  std::vector<std::string> warnings;
  /// What the updater's own chain showed and did for a user at the
  /// installed version, step by step (see UpdaterRun::user_sees).
  std::vector<std::pair<std::string, std::string>> user_sees;
  /// The listed files that chain fetched before it ended.
  std::size_t fetched_by_updater = 0;
  /// True when the user of the installed version ends with the new version.
  bool user_updated = false;

  /// True when some user would see a failure or install other bytes.
  bool AnyFailure() const;
};

/// Runs the check in two rounds. First each answer, to show it: GET of the
/// manifest with a new client; the list read as the updater reads it; for
/// each file of the walk, in list order, a HEAD through one client kept for
/// all HEADs (its cookies go along, as with the updater's window client)
/// and a GET with a new client; every file is requested even after one
/// fails, to show them all; when the signed manifest is accepted, a GET of
/// every file from every mirror it lists, each one that fails or differs
/// from its digest a warning of the release. Then the updater's own chain, once, as the user
/// of `installed` would run it (RunUpdater). Never throws for anything the
/// server does; throws std::runtime_error when `against` cannot be read or
/// no scratch folder can be made.
CheckReport RunCheck(const CheckOptions& options, CheckObserver& observer);

}  // namespace release
