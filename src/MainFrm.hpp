// The main window and the update chain: the check, the download and the
// installation, in the order a person sees them happen.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ChainEffects.hpp"
#include "RetryPolicy.hpp"
#include "SignedManifest.hpp"
#include "platform/AntiFreeze.hpp"
#include "platform/Crypto.hpp"
#include "platform/DownloadFile.hpp"
#include "platform/Elevation.hpp"
#include "platform/HttpClient.hpp"
#include "platform/ProfileFile.hpp"
#include "ui/Application.hpp"
#include "ui/Controls.hpp"

class TMainForm {
 public:
  /// `program_folder` ends with the folder separator; every name is resolved
  /// against it. `base_url` is the update base address, ending with "/".
  /// With `public_keys` the form is a signing updater: it takes only a
  /// manifest signed by one of them, and installs only files whose size and
  /// SHA-256 the signed manifest gives; without, it checks no signature.
  /// With a `product` too, it takes only a manifest signed for that product.
  /// A signing updater asks `manifest_mirrors` (base addresses, each a whole
  /// copy of the release folder) for the manifest, in order, when
  /// `base_url` gives none that passes; an updater without keys ignores
  /// them. Whatever the chain does beyond the files of the program folder
  /// goes through `effects`. The application and the effects must outlive
  /// the form.
  TMainForm(ui::TApplication& application, TChainEffects& effects, std::string program_folder,
            std::string base_url, std::vector<platform::PublicKey> public_keys = {},
            std::string product = {}, std::vector<std::string> manifest_mirrors = {});

  ui::TProgressBar ProgressBar1;
  /// The window's own client: the download's HEAD requests go through it, so
  /// cookies set by one HEAD answer go back with the later ones.
  platform::TIdHTTP IdHTTP1;
  platform::TIdAntiFreeze IdAntiFreeze1;
  ui::TButton Button1;
  ui::TLabel Label1;
  /// A signing updater's first pause before trying a failed download again
  /// (retry::kFirstPause unless a test shortens it; later pauses grow from it).
  std::chrono::milliseconds RetryPause = retry::kFirstPause;

  /// The controls a window shows. Never fails.
  ui::TFormControls Controls() { return {Label1, ProgressBar1, Button1}; }

  /// The check button's handler: starts the whole chain and returns when it is over.
  void Button1Click();
  /// Fetches the manifest, saves it and decides whether to update.
  void CheckVersion();
  /// Downloads every listed file, then installs them and restarts the main program.
  void UpdateStart();
  /// Removes the folder `name` (relative to the program folder) with
  /// everything in it, to the trash; only ever a folder inside the program
  /// folder. Reports nothing.
  void Deletedir(const std::string& name);

  /// Makes this the instance that runs with raised rights for another: it
  /// never asks for rights itself and never starts the main program, which
  /// is left to the instance that asked (see RaisedOutcome).
  void ServeRaisedRun() { raised_run_ = true; }
  /// How the update of a raised run has gone so far, for the instance that
  /// asked for it.
  platform::RaisedRunOutcome RaisedOutcome() const;

 private:
  std::string Path(const std::string& name) const;
  enum class ManifestFetch { kTrusted, kRefused, kUnreachable };
  ManifestFetch FetchManifest(platform::TMemoryStream& buffer);
  bool ManifestTrusted(std::string_view manifest);
  std::vector<std::string> FileSources() const;
  void RunProgressBar(int content_length);
  static int ProgressLength(std::uint64_t size);
  void FetchSigned(const std::string& name, platform::TDownloadFile& file,
                   const signed_manifest::FileDigest& digest);
  bool WaitToRetry(std::chrono::milliseconds pause);
  void Install(const std::vector<std::string>& walk);
  void StartMainProgramAgain();
  void RemoveLeftovers(const std::string& prefix, const std::vector<std::string>& walk) const;
  bool NewerVersionOffered(const platform::TProfileText& manifest) const;
  void UpdateWithRaisedRights();

  ui::TApplication& application_;
  TChainEffects& effects_;
  const std::string program_folder_;
  const std::string base_url_;
  const std::vector<platform::PublicKey> public_keys_;
  const std::string product_;
  const std::vector<std::string> manifest_mirrors_;
  /// The base address whose manifest this run took.
  std::string manifest_source_;
  /// A signing updater's verdict on the manifest of this run, with the
  /// signed digests of its files; empty in an updater without keys.
  std::optional<signed_manifest::Verification> signed_manifest_;
  /// A signing updater's client for the files of a run, keeping its
  /// connection from one file to the next.
  platform::TIdHTTP download_http_;
  /// The last position given to the bar in this run, -1 before the first.
  int last_position_set_ = -1;
  /// A raised run's record (see ServeRaisedRun).
  bool raised_run_ = false;
  bool main_program_stopped_ = false;
  bool installed_ = false;
};

/// The main window, from its creation at start-up to shut-down (the
/// program's base address, UpdateBaseURL, is in UpdateServerHost.hpp).
extern TMainForm* MainForm;
