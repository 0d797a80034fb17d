#include "MainFrm.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <string_view>

#include "ResumableFetch.hpp"
#include "RetryPolicy.hpp"
#include "SignedFileOnDisk.hpp"
#include "Texts.hpp"
#include "UpdateFiles.hpp"
#include "platform/ByteText.hpp"
#include "platform/DownloadFile.hpp"
#include "platform/Exceptions.hpp"
#include "platform/FileCopy.hpp"
#include "platform/Folders.hpp"
#include "platform/Leftovers.hpp"
#include "platform/MemoryStream.hpp"
#include "platform/ProfileFile.hpp"
#include "platform/ProgramFolder.hpp"
#include "platform/ProgramStart.hpp"
#include "platform/SystemText.hpp"

using namespace update_files;

TMainForm* MainForm = nullptr;

namespace {

// How often the window is serviced while a retry waits: as often as a
// network wait services it.
constexpr std::chrono::milliseconds kRetryServiceSlice{50};

/// An entry of the file list that would write outside the program folder;
/// `entry` is as the manifest has it, in the system's code page.
class EUnsafeListedName : public std::runtime_error {
 public:
  explicit EUnsafeListedName(const std::string& entry)
      : std::runtime_error(texts::kUnsafeListedName + platform::Utf8FromSystemText(entry)) {}
};

}  // namespace

TMainForm::TMainForm(ui::TApplication& application, TChainEffects& effects,
                     std::string program_folder, std::string base_url,
                     std::vector<platform::PublicKey> public_keys, std::string product,
                     std::vector<std::string> manifest_mirrors)
    : IdHTTP1(&IdAntiFreeze1),
      IdAntiFreeze1([&application] { application.ProcessMessages(); }),
      Button1(texts::kCheckButton),
      application_(application),
      effects_(effects),
      program_folder_(std::move(program_folder)),
      base_url_(std::move(base_url)),
      public_keys_(std::move(public_keys)),
      product_(std::move(product)),
      manifest_mirrors_(std::move(manifest_mirrors)),
      download_http_(&IdAntiFreeze1) {
  Button1.OnClick = [this] { Button1Click(); };
  // One connection carries every file from one server, rather than a new
  // one (a round trip, or more on a distant server) for each file.
  download_http_.KeepAlive = true;
}

std::string TMainForm::Path(const std::string& name) const {
  return platform::FullPath(program_folder_, name);
}

void TMainForm::Button1Click() {
  IdAntiFreeze1.OnlyWhenIdle = false;
  Button1.SetVisible(false);
  CheckVersion();
}

void TMainForm::CheckVersion() {
  platform::TMemoryStream buffer;
  switch (FetchManifest(buffer)) {
    case ManifestFetch::kUnreachable:
      application_.ShowMessage(texts::kCheckNetworkError);
      return;
    case ManifestFetch::kRefused:
      application_.ShowMessage(texts::kManifestCheckFailed);
      Deletedir(kUpdateFolder);
      Button1.SetVisible(true);
      return;
    case ManifestFetch::kTrusted:
      break;
  }
  // The saved copy holds these very bytes, so the offer is read from them:
  // whether the program folder can be written is known before the first
  // write. A newer version it cannot take is installed by a raised
  // instance; with none, nothing needs to be written there at all.
  const bool newer = NewerVersionOffered(platform::TProfileText(buffer.View()));
  const bool may_write = raised_run_ || !effects_.RaisedRightsNeeded(program_folder_);
  if (newer && !may_write) {
    buffer.Clear();
    UpdateWithRaisedRights();
    return;
  }
  if (may_write) {
    platform::CreateFolder(Path(kUpdateFolder));
    buffer.SaveToFile(Path(kSavedManifest));
  }
  buffer.Clear();

  if (newer) {
    application_.ShowMessage(texts::kNewVersionFound);
    UpdateStart();
  } else {
    application_.ShowMessage(texts::kAlreadyNewest);
    Deletedir(kUpdateFolder);
    Button1.SetVisible(true);
  }
}

bool TMainForm::NewerVersionOffered(const platform::TProfileText& manifest) const {
  const std::string installed =
      platform::TIniFile(Path(kVersionFile)).ReadString("update", "Version", "");
  return IsNewerVersion(manifest.ReadString("update", "Version", ""), installed);
}

// The raised instance carries out the update with its own window and boxes;
// this one waits, then starts the main program itself when the update
// stopped it, so that the main program never runs with raised rights. When
// no update could run at all, the user is told here, once.
void TMainForm::UpdateWithRaisedRights() {
  using platform::RaisedRunOutcome;
  switch (effects_.RunRaised(program_folder_, [this] { application_.ProcessMessages(); })) {
    case RaisedRunOutcome::kInstalled:
    case RaisedRunOutcome::kMainProgramStopped:
      effects_.StartMainProgram(Path(kMainProgram));
      application_.Terminate();
      return;
    case RaisedRunOutcome::kMainProgramUntouched:
      application_.Terminate();
      return;
    default:
      application_.ShowMessage(texts::kInstallFailed);
      return;
  }
}

platform::RaisedRunOutcome TMainForm::RaisedOutcome() const {
  using platform::RaisedRunOutcome;
  if (installed_) return RaisedRunOutcome::kInstalled;
  return main_program_stopped_ ? RaisedRunOutcome::kMainProgramStopped
                               : RaisedRunOutcome::kMainProgramUntouched;
}

// An updater without keys takes the manifest of its one server, as it
// always did. A signing one trusts the signature, not the server: it may take
// the manifest from any address it was built with, the first whose manifest
// passes, and refuses a manifest above the bound unread.
TMainForm::ManifestFetch TMainForm::FetchManifest(platform::TMemoryStream& buffer) {
  if (public_keys_.empty()) {
    try {
      platform::TIdHTTP http(&IdAntiFreeze1);
      http.Get(FileAddress(base_url_, kManifestName), buffer);
    } catch (...) {
      return ManifestFetch::kUnreachable;
    }
    manifest_source_ = base_url_;
    return ManifestFetch::kTrusted;
  }
  std::vector<std::string> addresses{base_url_};
  addresses.insert(addresses.end(), manifest_mirrors_.begin(), manifest_mirrors_.end());
  ManifestFetch outcome = ManifestFetch::kUnreachable;
  for (const std::string& address : addresses) {
    buffer.Clear();
    try {
      platform::TIdHTTP http(&IdAntiFreeze1);
      signed_manifest::TManifestStream bounded(buffer);
      http.Get(FileAddress(address, kManifestName), bounded);
    } catch (const signed_manifest::EManifestTooLarge&) {
      outcome = ManifestFetch::kRefused;
      continue;
    } catch (...) {
      continue;
    }
    if (ManifestTrusted(buffer.View())) {
      manifest_source_ = address;
      return ManifestFetch::kTrusted;
    }
    outcome = ManifestFetch::kRefused;
  }
  buffer.Clear();
  return outcome;
}

// A signing updater keeps its verdict: the signed digests check each file
// of the run.
bool TMainForm::ManifestTrusted(std::string_view manifest) {
  signed_manifest_ =
      signed_manifest::Verify(manifest, public_keys_, std::chrono::system_clock::now(), product_);
  return signed_manifest_->Accepted();
}

void TMainForm::UpdateStart() {
  IdAntiFreeze1.OnlyWhenIdle = false;
  const platform::TIniFile saved(Path(kSavedManifest));
  // What is downloaded and installed is what was verified: a saved manifest
  // that reads otherwise is refused as an unverified one.
  if (signed_manifest_ && !signed_manifest::ReadsAsVerified(saved, *signed_manifest_)) {
    application_.ShowMessage(texts::kManifestCheckFailed);
    Deletedir(kUpdateFolder);
    Button1.SetVisible(true);
    return;
  }
  const FileList list = FileList::Read(saved);
  const int announced_count = list.AnnouncedCount();
  if (const auto unsafe = list.FirstUnsafeEntry()) throw EUnsafeListedName(*unsafe);
  platform::CreateFolder(Path(kUpdateFolder));

  const std::vector<std::string> walk = list.Walk();
  RemoveLeftovers(kUpdateFolderPrefix, walk);
  std::vector<std::string> to_install;
  for (std::size_t index = 0; index < walk.size(); ++index) {
    const std::string& name = walk[index];
    const std::string label = texts::DownloadLabel(announced_count, index + 1);
    const signed_manifest::FileDigest* digest =
        signed_manifest_ ? &*signed_manifest_->digests[index] : nullptr;
    if (digest) {
      // The signed size and SHA-256 prove a file already on the disk: a
      // target this release leaves as it is, or a file that an earlier run
      // fetched before it failed, need not cross the network again.
      RunProgressBar(ProgressLength(digest->size));
      const bool in_place = signed_manifest::HoldsSignedBytes(Path(name), *digest);
      if (in_place ||
          signed_manifest::HoldsSignedBytes(Path(kUpdateFolderPrefix + name), *digest)) {
        Label1.SetCaption(label);
        if (!in_place) to_install.push_back(name);
        continue;
      }
    }
    // A signing updater keeps what a broken download brought, named for the
    // signed bytes it is to become, so that the next run continues it.
    platform::TDownloadFile file(Path(kUpdateFolderPrefix + name),
                                 digest ? platform::HexText(digest->sha256) : std::string());
    try {
      if (digest) {
        FetchSigned(name, file, *digest);
      } else {
        const std::string address = FileAddress(base_url_, name);
        IdHTTP1.Head(address);
        RunProgressBar(IdHTTP1.Response.ContentLength);
        platform::TIdHTTP http(&IdAntiFreeze1);
        http.Get(address, file);
      }
    } catch (const signed_manifest::EFileCheckFailed&) {
      file.Discard();
      application_.ShowMessage(texts::kFileCheckFailed);
      return;
    } catch (const platform::EStreamError&) {
      // The body arrives straight into its file, so a save can fail while it
      // flows: that is no network failure but the save's own error, shown
      // once the label counts the file, as when a whole body is saved.
      file.Discard();
      Label1.SetCaption(label);
      throw;
    } catch (...) {
      if (!digest) file.Discard();
      application_.ShowMessage(texts::kDownloadNetworkError);
      return;
    }
    Label1.SetCaption(label);
    file.Commit();
    to_install.push_back(name);
  }
  // Only what this release changes is installed.
  Install(to_install);
}

// A signing updater knows what each byte must be, so a download that breaks
// is not lost and any server may serve it: the bytes kept are continued from
// where they stopped; a failure that may pass moves on to the next mirror,
// and once every one has failed it is tried again after a growing pause. A
// server that cannot serve the file (another failure, or bytes that fail
// the check) is not asked for it again, though bytes joined from several
// answers are first fetched whole once more.
void TMainForm::FetchSigned(const std::string& name, platform::TDownloadFile& file,
                            const signed_manifest::FileDigest& digest) {
  std::vector<std::string> sources = FileSources();
  std::size_t source = 0;
  // False once no source is left.
  const auto give_up_source = [&] {
    sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(source));
    if (sources.empty()) return false;
    source %= sources.size();
    return true;
  };
  signed_manifest::TResumableFetch fetch(file, digest);
  retry::TRetrySchedule schedule(digest.size, RetryPause);
  bool fetched_whole_again = false;
  for (;;) {
    const std::uint64_t held = fetch.Held();
    try {
      fetch.Try(download_http_, FileAddress(sources[source], name));
      fetch.Finish();
      return;
    } catch (const signed_manifest::EFileCheckFailed&) {
      if (!fetch.Pieced() || fetched_whole_again) {
        if (!give_up_source()) throw;
        fetched_whole_again = false;
      } else {
        fetched_whole_again = true;
      }
      fetch.StartOver();
    } catch (const platform::HttpError& error) {
      const bool range_refused = dynamic_cast<const platform::HttpRangeError*>(&error) != nullptr;
      if (!range_refused && !retry::IsTransient(error)) {
        if (!give_up_source()) throw;
        continue;
      }
      const bool progressed = !range_refused && fetch.Held() > held;
      if (!progressed && source + 1 < sources.size()) {
        ++source;
        continue;
      }
      if (!progressed) source = 0;
      const auto pause = schedule.AfterFailure(progressed);
      if (!pause || !WaitToRetry(*pause)) throw;
    }
  }
}

// The server whose manifest was taken comes first: the others of the build
// may be down. Then the mirrors the signed part lists, then the other
// addresses of the build, each once.
std::vector<std::string> TMainForm::FileSources() const {
  std::vector<std::string> sources{manifest_source_};
  const auto add = [&sources](const std::vector<std::string>& more) {
    for (const std::string& address : more) {
      if (std::find(sources.begin(), sources.end(), address) == sources.end()) {
        sources.push_back(address);
      }
    }
  };
  add(signed_manifest_->mirrors);
  add({base_url_});
  add(manifest_mirrors_);
  return sources;
}

// The window is serviced through the pause as through a network wait; a
// close asked meanwhile ends the waiting, and with it the download.
bool TMainForm::WaitToRetry(std::chrono::milliseconds pause) {
  if (pause.count() == 0) return !application_.Terminated();
  using Clock = std::chrono::steady_clock;
  const std::string caption = Label1.Caption();
  const Clock::time_point until = Clock::now() + pause;
  for (Clock::time_point now = Clock::now(); !application_.Terminated() && now < until;
       now = Clock::now()) {
    const auto seconds_left = std::chrono::ceil<std::chrono::seconds>(until - now).count();
    const std::string counting = texts::RetryLabel(seconds_left);
    if (Label1.Caption() != counting) Label1.SetCaption(counting);
    application_.ProcessMessages();
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetryServiceSlice, until - now));
  }
  Label1.SetCaption(caption);
  return !application_.Terminated();
}

// The bar counts steps of a 32-bit length, as the server's "Content-Length"
// gives it; a larger signed size fills it as the largest such length would.
int TMainForm::ProgressLength(std::uint64_t size) {
  return static_cast<int>(std::min<std::uint64_t>(size, std::numeric_limits<std::int32_t>::max()));
}

// The bar's maximum is the file's step count, so the bar ends the file's
// steps full. A file without steps (no length, or one below 5) keeps the bar
// where the last file left it: its maximum is one more than the last
// position, never below 0. The positions 1 up to the step count follow one
// another with nothing between them, so only the last can ever be seen: the
// bar is set straight to it.
void TMainForm::RunProgressBar(int content_length) {
  const int steps = content_length / 5;
  if (steps > 0) {
    ProgressBar1.SetMax(steps);
    ProgressBar1.SetPosition(steps);
    last_position_set_ = steps;
  } else {
    ProgressBar1.SetMax(last_position_set_ + 1);
  }
}

// A failed installation gives back the program it stopped, running; a
// raised instance leaves that start to the instance that asked for it.
void TMainForm::StartMainProgramAgain() {
  if (main_program_stopped_ && !raised_run_) effects_.StartMainProgram(Path(kMainProgram));
}

void TMainForm::Install(const std::vector<std::string>& walk) {
  application_.ShowMessage(texts::kDownloadDone);
  // What stopped is started again if the installation fails: here, or by
  // the first instance of a raised run.
  main_program_stopped_ = effects_.StopMainProgram(kMainProgram);
  // The only grace the stopped instances get to let go of their files.
  effects_.Sleep(std::chrono::milliseconds(1000));
  RemoveLeftovers("", walk);

  // The listed files replace their targets all together or not at all, and
  // the version is recorded as part of the same step: whatever fails, the
  // user gets back the program they had, running again.
  platform::FileCopyBatch copies;
  bool copied = true;
  for (const std::string& name : walk) {
    copied = copied && copies.Add(Path(kUpdateFolderPrefix + name), Path(name));
  }
  if (!copied || !copies.PutInPlace()) {
    StartMainProgramAgain();
    application_.ShowMessage(texts::kInstallFailed);
    return;
  }
  const std::string version =
      platform::TIniFile(Path(kSavedManifest)).ReadString("update", "Version", "");
  try {
    platform::TIniFile(Path(kVersionFile)).WriteString("update", "version", version);
  } catch (...) {
    copies.Undo();
    StartMainProgramAgain();
    throw;
  }
  copies.Commit();
  installed_ = true;
  // The main program may come new with this release, saved as data; it
  // must run when it is started again below.
  const std::string main_program = Path(kMainProgram);
  if (std::any_of(walk.begin(), walk.end(),
                  [&](const std::string& name) { return Path(name) == main_program; })) {
    platform::MakeRunnable(main_program);
  }

  application_.ShowMessage(texts::kUpdateSucceeded);
  Deletedir(kUpdateFolder);
  // A raised instance leaves the start to the instance that asked for it.
  if (!raised_run_) effects_.StartMainProgram(Path(kMainProgram));
  application_.Terminate();
}

// A run killed while it downloaded or replaced files may have left hidden
// files beside their targets; this run writes to the same folders, so they
// are cleared there: in the folder `prefix` names (the program folder or the
// update folder) and in every listed file's own folder below it.
void TMainForm::RemoveLeftovers(const std::string& prefix,
                                const std::vector<std::string>& walk) const {
  std::set<std::string> folders{Path(prefix)};
  const std::string separator(1, platform::FolderSeparator());
  for (const std::string& name : walk) {
    const std::string path = Path(prefix + name);
    const std::string folder(platform::FolderPart(path, separator, platform::SystemCodePage()));
    if (platform::LiesInside(folder, program_folder_)) folders.insert(folder);
  }
  for (const std::string& folder : folders) platform::RemoveLeftoversOfKilledRuns(folder);
}

void TMainForm::Deletedir(const std::string& name) {
  const std::string path = Path(name);
  if (platform::LiesInside(path, program_folder_)) effects_.MoveToTrash(path);
}
