// The update chain in a temporary program folder, against the loopback
// server, with the headless application recording what a person would see.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "MainFrm.hpp"
#include "platform/Crypto.hpp"
#include "support/TempFolder.hpp"
#include "support/TestHttpServer.hpp"
#include "ui/HeadlessApplication.hpp"

namespace test_support {

/// The folder of the update server that holds the manifest and its files.
inline constexpr char kServerFolder[] = UPDATE_SERVER_FOLDER;

/// What a person would have seen, as ui::THeadlessApplication records it.
inline std::string Message(std::string_view text) { return "message: " + std::string(text); }
inline std::string ClosedByItself(std::string_view text) {
  return "message (closed by itself): " + std::string(text);
}
inline std::string Error(std::string_view text) { return "error: " + std::string(text); }

/// A manifest offering `version` with these names as up1, up2, ..., each
/// line ended by CR LF.
std::string ReleaseManifest(std::string_view version, const std::vector<std::string>& names);

/// One program folder, one server and one window, made afresh for each use.
class Chain {
 public:
  /// With `public_keys` the window is a signing updater, which asks
  /// `manifest_mirrors` for the manifest when the server gives none.
  explicit Chain(std::vector<platform::PublicKey> public_keys = {},
                 std::vector<std::string> manifest_mirrors = {});
  /// The program folder is the folder `program_folder_name` (in the
  /// system's code page) made inside `folder`, not `folder` itself.
  explicit Chain(const std::string& program_folder_name,
                 std::vector<platform::PublicKey> public_keys = {});
  /// The chain's effects go to `own_effects` (which must outlive the chain)
  /// in place of `effects`, for a test that stands in for some of them.
  explicit Chain(TChainEffects& own_effects);

  /// Serves `answer` for the file `name` (written with "/") of the release.
  void Publish(std::string_view name, test_support::Answer answer);
  /// Serves `text` as the manifest update.ini.
  void PublishManifest(std::string_view text);
  /// Serves a manifest offering `version` with these names as up1, up2, ...
  void PublishRelease(std::string_view version, const std::vector<std::string>& names);
  /// Presses the check button, as the message loop dispatches a click.
  void Click();
  /// Every request so far as "METHOD name", the name relative to the
  /// server's folder ("GET update.ini", "HEAD skin/a.dat").
  std::vector<std::string> Requests() const;

  TempFolder folder;
  test_support::TestHttpServer server;
  ui::THeadlessApplication app;
  /// The chain's effects done for real: tests of stopping and starting the
  /// main program watch real processes.
  TSystemEffects effects;
  TMainForm form;

 private:
  Chain(TChainEffects* own_effects, const std::string& program_folder_name,
        std::vector<platform::PublicKey> public_keys, std::vector<std::string> manifest_mirrors);
};

/// A test with a chain of its own; tables of cases make a Chain per case.
class ChainTest : public ::testing::Test, public Chain {};

}  // namespace test_support
