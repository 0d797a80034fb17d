/*
 * Builds one update chain per test: a temporary program folder, a loopback server that serves the
 * release under kServerFolder, a headless application and the main form wired to them. The public
 * constructors all delegate to one private constructor, which also gives the process its own
 * trash. The Publish calls set what the server answers. Click runs the form's check button, and
 * Requests reads back what the server was asked, with the server folder cut off.
 */
#include "support/ChainFixture.hpp"

#include "platform/Folders.hpp"
#include "platform/ProgramFolder.hpp"
#include "support/OwnTrash.hpp"
#include "ui/Application.hpp"

namespace test_support {

namespace {

// Made with the program's own folder call: a name in the system's code page
// is taken as those bytes, whatever the C++ library would make of it.
std::string MadeProgramFolder(const TempFolder& folder, const std::string& name) {
  // An empty name makes the temporary folder itself the program folder.
  if (name.empty()) return folder.path();
  const std::string path = folder.path() + name;
  platform::CreateFolder(path);
  return path + platform::FolderSeparator();
}

}  // namespace

Chain::Chain(std::vector<platform::PublicKey> public_keys,
             std::vector<std::string> manifest_mirrors)
    : Chain(nullptr, std::string(), std::move(public_keys), std::move(manifest_mirrors)) {}

Chain::Chain(const std::string& program_folder_name, std::vector<platform::PublicKey> public_keys)
    : Chain(nullptr, program_folder_name, std::move(public_keys), {}) {}

Chain::Chain(TChainEffects& own_effects) : Chain(&own_effects, std::string(), {}, {}) {}

// The form is declared after folder, server, app and effects, so all of them are built before it
// uses them here.
Chain::Chain(TChainEffects* own_effects, const std::string& program_folder_name,
             std::vector<platform::PublicKey> public_keys,
             std::vector<std::string> manifest_mirrors)
    : form(app, own_effects != nullptr ? *own_effects : effects,
           MadeProgramFolder(folder, program_folder_name), server.Url(kServerFolder),
           std::move(public_keys), {}, std::move(manifest_mirrors)) {
  // Runs in every chain before any test step; each call after the first does nothing.
  UseOwnTrash();
}

void Chain::Publish(std::string_view name, test_support::Answer answer) {
  server.Route(kServerFolder + std::string(name), std::move(answer));
}

void Chain::PublishManifest(std::string_view text) {
  Publish("update.ini", test_support::Answer::Ok(std::string(text)));
}

std::string ReleaseManifest(std::string_view version, const std::vector<std::string>& names) {
  // For example, ("2.0", {"a", "skin/b"}) gives
  // "[update]\r\nVersion=2.0\r\n[updatelist]\r\nup1=a\r\nup2=skin/b\r\n", numbered from 1.
  std::string manifest = "[update]\r\nVersion=" + std::string(version) + "\r\n[updatelist]\r\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    manifest += "up" + std::to_string(i + 1) + "=" + names[i] + "\r\n";
  }
  return manifest;
}

void Chain::PublishRelease(std::string_view version, const std::vector<std::string>& names) {
  PublishManifest(ReleaseManifest(version, names));
}

void Chain::Click() { ui::RunHandler(app, form.Button1.OnClick); }

std::vector<std::string> Chain::Requests() const {
  std::vector<std::string> requests;
  for (const test_support::RecordedRequest& request : server.Requests()) {
    std::string target = request.target;
    // A target outside the server folder is kept whole; kServerFolder + "update.ini" becomes
    // "update.ini", so the entry reads "GET update.ini".
    if (target.starts_with(kServerFolder)) target.erase(0, std::string_view(kServerFolder).size());
    requests.push_back(request.method + " " + target);
  }
  return requests;
}

}  // namespace test_support
