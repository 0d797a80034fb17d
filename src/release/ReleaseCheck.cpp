#include "release/ReleaseCheck.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "MirrorList.hpp"
#include "UpdateFiles.hpp"
#include "platform/AntiFreeze.hpp"
#include "platform/ByteText.hpp"
#include "platform/Crypto.hpp"
#include "platform/HttpClient.hpp"
#include "platform/MemoryStream.hpp"
#include "release/PathText.hpp"
#include "release/ReleaseManifest.hpp"
#include "release/UpdaterRun.hpp"

namespace release {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string RequestError(const std::exception& error) {
  if (const auto* status = dynamic_cast<const platform::HttpStatusError*>(&error)) {
    const int code = status->StatusCode();
    if (status->HasLocation()) {
      return "answered " + std::to_string(code) +
             " with a \"Location\" header, which the updater never follows";
    }
    return "answered " + std::to_string(code) + ", outside 200 to 299";
  }
  if (dynamic_cast<const platform::HttpBodyError*>(&error)) {
    return std::string("short body: ") + error.what();
  }
  return error.what();
}

struct Fetched {
  int status = 0;
  std::uint64_t bytes = 0;
  std::string error;
  std::string sha256;
  std::string body;  // kept for the manifest only
};

// A GET as the updater makes it: a new client for the one request. The
// anti-freeze, which the updater uses to service its window, here tells the
// observer how far the body has come.
Fetched Get(const std::string& address, CheckObserver& observer, bool keep_body) {
  Fetched fetched;
  platform::TMemoryStream buffer;
  platform::TIdAntiFreeze progress([&] { observer.BytesArrived(buffer.Size()); });
  progress.OnlyWhenIdle = false;
  platform::TIdHTTP http(&progress);
  try {
    http.Get(address, buffer);
    fetched.sha256 = platform::HexText(platform::Sha256Of(buffer.View()));
    if (keep_body) fetched.body = std::string(buffer.View());
  } catch (const std::exception& error) {
    fetched.error = RequestError(error);
  }
  fetched.status = http.Response.ResponseCode;
  fetched.bytes = http.Response.BodyBytes;
  return fetched;
}

std::string Short(const std::string& digest) { return digest.substr(0, 16); }

void CompareWithRelease(FileCheck& file, const std::optional<fs::path>& against,
                        TargetSystem system) {
  if (!against || !file.Fetched()) return;
  const fs::path local = file.entry == 0 ? *against / update_files::kManifestName
                                         : ListedFilePath(*against, file.name, system);
  const std::optional<signed_manifest::FileDigest> local_digest = DigestOfFile(local);
  const std::optional<std::string> local_sha =
      local_digest ? std::optional(platform::HexText(local_digest->sha256)) : std::nullopt;
  if (!local_sha) {
    file.failures.push_back("not in the release folder (" + PathText(local) + ")");
  } else if (*local_sha != file.sha256) {
    file.failures.push_back("the served bytes differ from " + PathText(local) + " (sha256 " +
                            Short(file.sha256) + "… served, " + Short(*local_sha) + "… local)");
  }
}

// True when the fetched file has the size and SHA-256 that the signed
// manifest gives for it.
bool SignedAlike(const FileCheck& file, const signed_manifest::Verification& signature) {
  const auto& digest = signature.digests[static_cast<std::size_t>(file.entry - 1)];
  return digest && digest->size == file.get_bytes &&
         platform::HexText(digest->sha256) == file.sha256;
}

std::string WithFinalSlash(std::string base_url) {
  if (base_url.empty() || base_url.back() != '/') base_url += '/';
  return base_url;
}

// The release folder the served files are compared with, when one is given.
std::optional<fs::path> ReleaseFolder(const CheckOptions& options) {
  if (!options.against) return std::nullopt;
  fs::path against = PathOf(*options.against);
  std::error_code error;
  if (!fs::is_directory(against, error)) {
    throw std::runtime_error("the release folder " + *options.against + " is no folder");
  }
  return against;
}

void TakeAnswer(FileCheck& file, const Fetched& fetched) {
  file.get_status = fetched.status;
  file.get_bytes = fetched.bytes;
  file.get_error = fetched.error;
  file.sha256 = fetched.sha256;
}

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// The manifest's GET, told in `manifest`; its body is kept for reading.
Fetched GetManifest(const std::string& base_url, CheckObserver& observer, FileCheck& manifest) {
  manifest.name = update_files::kManifestName;
  manifest.address = update_files::FileAddress(base_url, update_files::kManifestName);
  const Clock::time_point start = Clock::now();
  Fetched fetched = Get(manifest.address, observer, true);
  manifest.elapsed = Since(start);
  TakeAnswer(manifest, fetched);
  if (!manifest.Fetched()) {
    manifest.failures.push_back("the manifest cannot be fetched: " + manifest.get_error +
                                "; every user sees the network error");
  }
  return fetched;
}

// What the updater's walk of the list fetches, and the entry for which it
// refuses the whole list.
struct ListedFiles {
  std::vector<std::string> walk;
  std::optional<std::string> unsafe_entry;
};

// A signed manifest that runs out soon stops every signing updater then;
// one that never does can be replayed for ever.
void WarnOfExpiry(const signed_manifest::Verification& signature, CheckReport& report) {
  if (!signature.expires) {
    report.warnings.push_back(
        "the signed manifest never expires: whoever keeps a copy can serve it for ever, "
        "holding users on this version (make --sign writes an expiry unless --no-expiry)");
    return;
  }
  const auto left = *signature.expires - std::chrono::system_clock::now();
  if (left < std::chrono::days(7)) {
    report.warnings.push_back(
        "the signed manifest expires at " + signed_manifest::ExpiryText(*signature.expires) +
        ", within a week: signing updaters refuse it from then on; publish it signed again "
        "before");
  }
}

// Reads the fetched manifest as the updater does, and tells in `report`
// what of it fails every user.
ListedFiles ReadList(const std::string& body, const CheckOptions& options, CheckReport& report) {
  const Manifest read = ManifestFromBytes(body);
  ListedFiles listed{read.list.Walk(), read.list.FirstUnsafeEntry()};
  report.manifest_read = true;
  report.offered_version = read.version;
  report.announced_count = read.list.AnnouncedCount();
  if (!options.public_keys.empty()) {
    report.signature = signed_manifest::Verify(body, options.public_keys,
                                               std::chrono::system_clock::now(), options.product);
    if (!report.signature->Accepted()) {
      report.failures.push_back("a signing updater refuses the manifest: " +
                                report.signature->reason);
    } else {
      WarnOfExpiry(*report.signature, report);
    }
  }
  if (read.version.empty()) {
    report.failures.push_back(
        "the manifest offers no version (section [update], key Version): no user is offered "
        "the release");
  }
  if (listed.unsafe_entry) {
    report.failures.push_back("the updater refuses the whole list for its entry " +
                              *listed.unsafe_entry + ": every user sees an error box");
  }
  const int walked = static_cast<int>(listed.walk.size());
  if (walked < report.announced_count) {
    report.failures.push_back("the list has a gap at up" + std::to_string(walked + 1) + ": the " +
                              std::to_string(report.announced_count - walked) +
                              " entries behind it are never downloaded, though the label counts "
                              "them");
  }
  return listed;
}

// The HEAD and the GET of the walk's file `index`, as the updater makes them.
FileCheck FetchFile(std::size_t index, const std::vector<std::string>& walk,
                    const std::string& base_url, platform::TIdHTTP& head_client,
                    CheckObserver& observer) {
  FileCheck file;
  file.entry = static_cast<int>(index + 1);
  file.name = walk[index];
  file.address = update_files::FileAddress(base_url, file.name);
  const Clock::time_point start = Clock::now();
  try {
    head_client.Head(file.address);
  } catch (const std::exception& error) {
    file.head_error = RequestError(error);
  }
  file.head_status = head_client.Response.ResponseCode;
  file.head_length = head_client.Response.ContentLength;
  observer.FileStarted(index, walk.size(), file.name, file.head_length);
  const Fetched fetched = Get(file.address, observer, false);
  file.elapsed = Since(start);
  TakeAnswer(file, fetched);
  return file;
}

// What is wrong with the fetched `file`: its name, its folder, its answers,
// and its bytes against the signed manifest of `report`.
void JudgeFile(FileCheck& file, const CheckOptions& options, const CheckReport& report) {
  for (const std::string& problem : NameProblems(file.name, options.system)) {
    file.failures.push_back("the name " + problem);
  }
  if (std::string finding = SubfolderFinding(file.name, options.system); !finding.empty()) {
    (options.allow_subfolders ? file.warnings : file.failures).push_back(std::move(finding));
  }
  if (!file.head_error.empty()) file.failures.push_back("HEAD " + file.head_error);
  if (!file.get_error.empty()) file.failures.push_back("GET " + file.get_error);
  if (file.Fetched()) {
    if (file.head_length < 0) {
      file.warnings.push_back(
          "the HEAD answer gives no usable Content-Length: the progress bar stays still");
    } else if (static_cast<std::uint64_t>(file.head_length) != file.get_bytes) {
      file.warnings.push_back("HEAD announced " + std::to_string(file.head_length) +
                              " bytes, but GET delivered " + std::to_string(file.get_bytes));
    }
  }
  if (report.signature && report.signature->Accepted() && file.Fetched() &&
      !SignedAlike(file, *report.signature)) {
    const auto& digest = *report.signature->digests[static_cast<std::size_t>(file.entry - 1)];
    file.failures.push_back("differs from the signed manifest (" + std::to_string(digest.size) +
                            " bytes, sha256 " + Short(platform::HexText(digest.sha256)) +
                            "…): a signing updater refuses it");
  }
}

// Every mirror must serve every file of the walk as signed: those the signed
// manifest lists, and the manifest mirrors the updaters were built with,
// which must serve the very manifest too. One that does not fails no user
// (a signing updater refuses what it serves and goes on to the next server)
// but spoils what it is for, so it is told as a warning of the release.
void CheckMirrors(const std::vector<std::string>& walk, const std::vector<std::string>& built_in,
                  const std::string& manifest, CheckReport& report) {
  // The mirrors' transfers are not shown as the release's own files are.
  CheckObserver quiet;
  if (!report.signature || !report.signature->Accepted()) return;
  struct Mirror {
    std::string name;
    std::string address;
    bool serves_manifest;
  };
  std::vector<Mirror> mirrors;
  for (std::size_t m = 0; m < report.signature->mirrors.size(); ++m) {
    mirrors.push_back(
        {signed_manifest::kMirrorKey + std::to_string(m + 1), report.signature->mirrors[m], false});
  }
  for (const std::string& address : built_in) mirrors.push_back({"manifest mirror", address, true});
  const auto warn = [&report](const std::string& name, const std::string& address,
                              const std::string& problem, const char* what) {
    report.warnings.push_back(name + " " + address + ": " + problem +
                              ": signing updaters take the " + what + " from the next server");
  };
  for (const auto& [name, address, serves_manifest] : mirrors) {
    if (serves_manifest) {
      const std::string manifest_address =
          update_files::FileAddress(address, update_files::kManifestName);
      const Fetched fetched = Get(manifest_address, quiet, true);
      if (!fetched.error.empty()) {
        warn(name, manifest_address, "GET " + fetched.error, "manifest");
      } else if (fetched.body != manifest) {
        warn(name, manifest_address, "differs from the update server's", "manifest");
      }
    }
    for (std::size_t i = 0; i < walk.size(); ++i) {
      FileCheck file;
      file.entry = static_cast<int>(i + 1);
      file.address = update_files::FileAddress(address, walk[i]);
      TakeAnswer(file, Get(file.address, quiet, false));
      if (!file.get_error.empty()) {
        warn(name, file.address, "GET " + file.get_error, "file");
      } else if (!SignedAlike(file, *report.signature)) {
        warn(name, file.address, "differs from the signed manifest", "file");
      }
    }
  }
}

}  // namespace

bool CheckReport::AnyFailure() const {
  if (!failures.empty() || !manifest.failures.empty()) return true;
  for (const FileCheck& file : files) {
    if (!file.failures.empty()) return true;
  }
  return false;
}

CheckReport RunCheck(const CheckOptions& options, CheckObserver& observer) {
  const std::string base_url = WithFinalSlash(options.base_url);
  const std::optional<fs::path> against = ReleaseFolder(options);
  CheckReport report;
  if (!options.updater_base_url.empty() && base_url != WithFinalSlash(options.updater_base_url)) {
    report.warnings.push_back("the updater asks " + options.updater_base_url + ", not " + base_url +
                              ": what is served here reaches no user of it");
  }
  const Fetched manifest = GetManifest(base_url, observer, report.manifest);
  CompareWithRelease(report.manifest, against, options.system);
  observer.ManifestChecked(report.manifest);
  ListedFiles listed;
  if (report.manifest.Fetched()) listed = ReadList(manifest.body, options, report);
  observer.ListRead(listed.walk);

  // The window's client: every HEAD goes through it, so cookies that one
  // HEAD answer sets go back with the later ones.
  platform::TIdHTTP head_client(nullptr);
  for (std::size_t i = 0; i < listed.walk.size(); ++i) {
    FileCheck file = FetchFile(i, listed.walk, base_url, head_client, observer);
    JudgeFile(file, options, report);
    CompareWithRelease(file, against, options.system);
    observer.FileChecked(file);
    report.files.push_back(std::move(file));
  }
  CheckMirrors(listed.walk, options.manifest_mirrors, manifest.body, report);

  // What a user sees is what the updater's own chain does with the release.
  std::vector<std::string> folders;
  if (options.allow_subfolders) {
    for (const std::string& name : listed.walk) {
      if (std::string folder = FolderPart(name, options.system); !folder.empty()) {
        folders.push_back(std::move(folder));
      }
    }
  }
  UpdaterRun run =
      RunUpdater(base_url, options.installed, options.public_keys, options.product, folders);
  report.user_sees = std::move(run.user_sees);
  report.user_updated = run.updated;
  report.fetched_by_updater = run.fetched;
  return report;
}

}  // namespace release
