#include "release/ReleaseMake.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "MirrorList.hpp"
#include "UpdateFiles.hpp"
#include "platform/ProfileFile.hpp"
#include "release/PathText.hpp"
#include "release/ReleaseManifest.hpp"
#include "release/SigningKey.hpp"

namespace release {

namespace fs = std::filesystem;

namespace {

struct Listing {
  std::vector<std::string> names;
  std::vector<std::string> errors;  // rules broken by what lies in the folder
  std::string failure;              // the folder could not be read
};

// The manifest name of a file below `root`: its parts joined with "\".
std::string ManifestName(const fs::path& relative) {
  std::string name;
  for (const fs::path& part : relative) {
    if (!name.empty()) name += kSeparator;
    name += PathText(part);
  }
  return name;
}

// The release's own manifest, the one file of the folder never listed: the
// file system tells whether a name is its name (on Windows "Update.INI" is,
// on Linux it is another file, which the updater could not tell apart).
bool IsTheManifest(const fs::path& root, const fs::path& file) {
  std::error_code error;
  return file == root / update_files::kManifestName ||
         fs::equivalent(file, root / update_files::kManifestName, error);
}

// The text of the file at `path` when it is small enough to be a key file,
// else nothing.
std::optional<std::string> SmallFileText(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > kMaxKeyFileBytes) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (!file) return std::nullopt;
  return text;
}

// Why the file `file` must never be published, when it must not: a key
// file that signs (given to --sign, under whatever name, or any file that
// reads as one) would hand every user the private key.
std::string KeyFileFinding(const fs::path& file, const std::vector<std::string>& signing_keys) {
  for (const std::string& key : signing_keys) {
    std::error_code error;
    if (fs::equivalent(file, PathOf(key), error)) {
      return "the signing key given to --sign: publishing it gives every user the private key";
    }
  }
  const std::optional<std::string> text = SmallFileText(file);
  if (text && IsSigningKeyText(*text)) {
    return "a signing key file of update-release keygen: publishing it gives every user the "
           "private key. Keep key files outside the release folder";
  }
  return {};
}

Listing ListFolder(const fs::path& root, TargetSystem system,
                   const std::vector<std::string>& signing_keys) {
  Listing listing;
  std::error_code error;
  if (!fs::is_directory(root, error)) {
    listing.failure = "the release folder " + PathText(root) + " is no folder";
    return listing;
  }
  fs::recursive_directory_iterator entry(root, fs::directory_options::none, error);
  for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    const fs::path relative = entry->path().lexically_relative(root);
    const std::string name = ManifestName(relative);
    // A "\" inside one name on disk would read as a folder separator.
    const std::string part = PathText(relative.filename());
    if (platform::BackslashesToSlashes(part, system.code_page()).find('/') != std::string::npos) {
      listing.errors.push_back(name + ": the name \"" + part +
                               "\" on disk holds '\\', which the updater takes for a folder "
                               "separator");
      if (entry->is_directory(error)) entry.disable_recursion_pending();
      continue;
    }
    std::error_code kind_error;
    // Hidden files are a tool's, a version control's or this program's own
    // (.update.ini.new), never meant for users.
    if (part.starts_with('.')) {
      const bool folder = entry->is_directory(kind_error);
      listing.errors.push_back(name + ": a hidden " + (folder ? "folder" : "file") +
                               " (its name begins with '.'), which no release means to "
                               "publish: move it out of the release folder");
      if (folder) entry.disable_recursion_pending();
      continue;
    }
    if (entry->is_symlink(kind_error) && entry->is_directory(kind_error)) {
      listing.errors.push_back(name +
                               ": a link to a folder, which this tool does not follow: copy "
                               "the folder in");
    } else if (entry->is_directory(kind_error)) {
      continue;
    } else if (entry->is_regular_file(kind_error)) {
      if (IsTheManifest(root, entry->path())) continue;
      if (std::string finding = KeyFileFinding(entry->path(), signing_keys); !finding.empty()) {
        listing.errors.push_back(name + ": " + finding);
      } else {
        listing.names.push_back(name);
      }
    } else {
      listing.errors.push_back(name + ": neither a file nor a folder (a broken link, a pipe...)");
    }
  }
  if (error)
    listing.failure =
        "the release folder " + PathText(root) + " cannot be read: " + error.message();
  return listing;
}

// The names that one Windows file would take: equal but for the case of
// their letters, the manifest's own name among them.
void SameFileOnWindows(const std::vector<std::string>& names, std::vector<std::string>& errors) {
  std::map<std::string, std::vector<std::string>> by_folded;
  by_folded[platform::AsciiUpperCase(update_files::kManifestName)].push_back(
      update_files::kManifestName);
  for (const std::string& name : names) by_folded[platform::AsciiUpperCase(name)].push_back(name);
  for (const auto& [folded, group] : by_folded) {
    if (group.size() < 2) continue;
    std::string joined;
    for (const std::string& name : group) joined += (joined.empty() ? "" : " and ") + name;
    errors.push_back(joined + ": one and the same file on Windows, whose names ignore case");
  }
}

bool WriteReplacing(const fs::path& target, const std::string& bytes, std::string& failure) {
  const fs::path temporary = target.parent_path() / ".update.ini.new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      failure = "cannot write " + PathText(temporary);
      return false;
    }
  }
  std::error_code error;
  fs::rename(temporary, target, error);
  if (error) {
    fs::remove(temporary, error);
    failure = "cannot write " + PathText(target) + ": " + error.message();
    return false;
  }
  return true;
}

}  // namespace

std::string ComposeManifest(std::string_view version, const std::vector<std::string>& names) {
  std::string manifest = "[update]\r\nVersion=";
  manifest += version;
  manifest += "\r\n[updatelist]\r\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    manifest += "up" + std::to_string(i + 1) + "=" + names[i] + "\r\n";
  }
  return manifest;
}

std::vector<std::string> VersionProblems(std::string_view version) {
  std::vector<std::string> problems;
  if (version.empty()) {
    problems.push_back(
        "the version is empty: an empty version is never newer, so no user would be offered the "
        "release");
    return problems;
  }
  if (version.size() > platform::TIniFile::kMaxValueBytes) {
    problems.push_back("the version is " + std::to_string(version.size()) +
                       " bytes long; the updater reads only its first 2047");
  }
  if (version.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    problems.push_back("the version holds a line break or NUL byte, which ends its manifest line");
  }
  return problems;
}

std::string SignManifest(std::string manifest, const std::filesystem::path& folder,
                         const std::vector<std::string>& names, TargetSystem system,
                         const std::vector<platform::KeyPair>& keys,
                         const signed_manifest::DigestHeading& heading) {
  std::vector<signed_manifest::FileDigest> digests;
  for (const std::string& name : names) {
    const fs::path path = ListedFilePath(folder, name, system);
    const std::optional<signed_manifest::FileDigest> digest = DigestOfFile(path);
    if (!digest) {
      throw std::runtime_error(name + ": cannot be read (" + PathText(path) +
                               "), so it cannot be signed");
    }
    digests.push_back(*digest);
  }
  manifest += signed_manifest::DigestSection(digests, heading);
  manifest += signed_manifest::SignatureSection(manifest, keys);
  // Read back as a signing updater will: every key's signature must pass.
  std::vector<platform::PublicKey> public_keys;
  for (const platform::KeyPair& key : keys) public_keys.push_back(key.public_key);
  const signed_manifest::Verification check = signed_manifest::Verify(
      manifest, public_keys, std::chrono::system_clock::now(), heading.product.value_or(""));
  if (!check.Accepted() || check.signed_by.size() != keys.size()) {
    throw std::runtime_error("the signed manifest does not verify: " + check.reason);
  }
  return manifest;
}

namespace {

// Files in folders: refused, or published with one warning per folder.
void JudgeFolders(const MakeOptions& options, MakeResult& result) {
  std::map<std::string, std::vector<std::string>> by_folder;
  for (const std::string& name : result.names) {
    const std::string folder = FolderPart(name, options.system);
    if (!folder.empty()) by_folder[folder].push_back(name);
  }
  for (const auto& [folder, names] : by_folder) {
    if (options.allow_subfolders) {
      const std::string others =
          names.size() > 1 ? " (and the other files of " + folder + ")" : std::string();
      result.warnings.push_back(
          names.front() + others + ": " + SubfolderFinding(names.front(), options.system) +
          ". Publish such files only when every machine already has both folders.");
    } else {
      for (const std::string& name : names) {
        result.errors.push_back(name + ": " + SubfolderFinding(name, options.system) +
                                "; --allow-subfolders publishes it anyway (read its warning)");
      }
    }
  }
}

// The rules the listed names must keep, one by one and together.
void JudgeNames(const MakeOptions& options, MakeResult& result) {
  std::vector<std::string>& errors = result.errors;
  if (result.names.size() > static_cast<std::size_t>(kMaxFiles)) {
    errors.push_back("the release holds " + std::to_string(result.names.size()) +
                     " files; the updater reads only up1 to up100, so at most 100 files");
  }
  for (const std::string& name : result.names) {
    for (const std::string& problem : NameProblems(name, options.system)) {
      errors.push_back(name + ": " + problem);
    }
    if (LooksMisencoded(name, options.system)) {
      errors.push_back(name +
                       ": reads as UTF-8, but the updater on Windows reads names as code page "
                       "936 (GBK) and would save it under other characters; give the file its "
                       "GBK name (README: \"Names beyond ASCII\"), or --system linux for Linux");
    }
  }
  if (options.system.IsWindows()) SameFileOnWindows(result.names, errors);
  JudgeFolders(options, result);
  if (result.names.empty()) result.warnings.push_back("the release lists no files");
}

// The version must be newer than the previous release's. False when the
// previous release cannot be read, which ends the making.
bool JudgeAgainstPrevious(const MakeOptions& options, MakeResult& result) {
  if (IsWebAddress(*options.previous) && !options.updater_base_url.empty() &&
      ManifestAddress(*options.previous) != ManifestAddress(options.updater_base_url)) {
    result.warnings.push_back("--previous " + *options.previous +
                              " is not where the updater asks: it fetches " +
                              ManifestAddress(options.updater_base_url));
  }
  try {
    const Manifest previous = IsWebAddress(*options.previous)
                                  ? FetchManifest(ManifestAddress(*options.previous))
                                  : ReadManifestFile(*options.previous);
    if (!update_files::IsNewerVersion(options.version, previous.version)) {
      result.errors.push_back("the version \"" + options.version +
                              "\" is not newer, byte by byte, than the previous release's \"" +
                              previous.version +
                              "\": its users would be told they have the newest version (bytes "
                              "compare one by one from the left, so \"1.10\" is below \"1.9\")");
    }
    return true;
  } catch (const std::exception& failure) {
    result.errors.push_back("the previous release cannot be read: " + std::string(failure.what()));
    return false;
  }
}

// Reads the composed manifest back as the updater will, to be sure that
// what is offered and listed is exactly what was meant. False when it
// cannot be read back at all, which ends the making.
bool ReadBackAsTheUpdater(const MakeOptions& options, MakeResult& result) {
  std::vector<std::string>& errors = result.errors;
  try {
    const Manifest read_back = ManifestFromBytes(result.manifest);
    if (read_back.version != options.version) {
      errors.push_back("the version \"" + options.version + "\" reads back as \"" +
                       read_back.version +
                       "\" under the profile rules (blanks around it, or "
                       "enclosing quotation marks, are taken off)");
    }
    const std::vector<std::string> walk = read_back.list.Walk();
    for (std::size_t i = 0; i < result.names.size(); ++i) {
      const std::string got = i < walk.size() ? walk[i] : "";
      if (got != result.names[i]) {
        errors.push_back(result.names[i] + ": reads back from the manifest as \"" + got + "\"");
      }
    }
    return true;
  } catch (const std::exception& failure) {
    errors.push_back("the manifest cannot be read back: " + std::string(failure.what()));
    return false;
  }
}

// Each listed update.exe must carry a public key the release is signed
// with, as the text it was built with: an updater without them would take
// the next release unsigned, or signed by someone else. Lacking all of them
// refuses the release (once installed, it cannot be taken back); lacking
// some of them (a key being rotated) is a warning.
void JudgeShippedUpdaters(const MakeOptions& options, const fs::path& root,
                          const std::vector<platform::KeyPair>& keys, MakeResult& result) {
  for (const std::string& name : result.names) {
    const std::string folder = FolderPart(name, options.system);
    const std::string file = name.substr(folder.empty() ? 0 : folder.size() + 1);
    if (platform::AsciiUpperCase(file) != "UPDATE.EXE") continue;
    std::ifstream stream(ListedFilePath(root, name, options.system), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(stream), {}};
    std::vector<std::string> missing;
    for (const platform::KeyPair& key : keys) {
      const std::string text = signed_manifest::PublicKeyText(key.public_key);
      if (bytes.find(text) == std::string::npos) missing.push_back(text);
    }
    if (missing.empty()) continue;
    if (missing.size() == keys.size()) {
      result.errors.push_back(
          name +
          ": an updater built without the public key of any --sign key: once "
          "installed it takes releases unsigned or signed by others; build it with "
          "-DUPDATE_PUBLIC_KEYS=<the public key>");
    } else {
      result.warnings.push_back(name + ": an updater without the public key " + missing.front() +
                                (missing.size() > 1 ? " (and others)" : "") +
                                " of a --sign key: its users take no release signed only by it");
    }
  }
}

// Signs the manifest with every key of the options. False when a key
// cannot be read, a shipped updater lacks every key, or the signed manifest
// does not verify.
bool SignWithTheKeys(const MakeOptions& options, const fs::path& root, MakeResult& result) {
  try {
    std::vector<platform::KeyPair> keys;
    for (const std::string& path : options.signing_keys) keys.push_back(ReadSigningKey(path));
    JudgeShippedUpdaters(options, root, keys, result);
    if (!result.errors.empty()) {
      result.outcome = MakeOutcome::kRefused;
      return false;
    }
    signed_manifest::DigestHeading heading;
    heading.product = options.product;
    heading.mirrors = options.mirrors;
    if (options.expires_days) {
      heading.expires = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
                        std::chrono::days(*options.expires_days);
    } else {
      result.warnings.push_back(
          "the signed manifest never expires (--no-expiry): whoever keeps a copy can serve it "
          "for ever, holding users on this version");
    }
    result.manifest =
        SignManifest(result.manifest, root, result.names, options.system, keys, heading);
    return true;
  } catch (const std::exception& failure) {
    result.errors.push_back(failure.what());
    return false;
  }
}

void WriteManifest(const fs::path& root, MakeResult& result) {
  const fs::path target = root / update_files::kManifestName;
  std::string failure;
  if (!WriteReplacing(target, result.manifest, failure)) {
    result.errors.push_back(failure);
    return;
  }
  result.manifest_path = PathText(target);
  result.outcome = MakeOutcome::kWritten;
}

}  // namespace

MakeResult MakeRelease(const MakeOptions& options) {
  MakeResult result;
  const fs::path root = PathOf(options.folder);
  if (options.signature_required && options.signing_keys.empty()) {
    result.errors.push_back(
        "this update-release serves signing updaters (built with UPDATE_PUBLIC_KEYS), which "
        "refuse an unsigned manifest: give --sign KEYFILE, or --unsigned for updaters built "
        "without keys");
    result.outcome = MakeOutcome::kRefused;
    return result;
  }
  if (options.product && !signed_manifest::IsProductName(*options.product)) {
    result.errors.push_back("the product \"" + *options.product +
                            "\" is no product name: 1 to 64 letters, digits, '.', '_' or '-'");
    result.outcome = MakeOutcome::kRefused;
    return result;
  }
  Listing listing = ListFolder(root, options.system, options.signing_keys);
  if (!listing.failure.empty()) {
    result.errors.push_back(listing.failure);
    return result;
  }
  result.names = ListingOrder(std::move(listing.names));
  result.errors = std::move(listing.errors);
  JudgeNames(options, result);
  for (const std::string& problem : VersionProblems(options.version)) {
    result.errors.push_back(problem);
  }
  if (options.previous && !JudgeAgainstPrevious(options, result)) return result;

  result.manifest = ComposeManifest(options.version, result.names);
  if (result.errors.empty() && !ReadBackAsTheUpdater(options, result)) return result;
  if (!result.errors.empty()) {
    result.outcome = MakeOutcome::kRefused;
    return result;
  }
  if (!options.signing_keys.empty() && !SignWithTheKeys(options, root, result)) return result;
  WriteManifest(root, result);
  return result;
}

}  // namespace release
