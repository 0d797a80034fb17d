// update-release: the publisher's side of the updater. `make` writes a
// release's update.ini, `check` fetches a published release as the updater
// would. Both run on the updater's own code, so that what they accept is what
// the updater does.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "platform/CodePage.hpp"
#include "release/CheckPrinter.hpp"
#include "release/ReleaseCheck.hpp"
#include "release/ReleaseMake.hpp"
#include "release/ReleaseManifest.hpp"
#include "release/Terminal.hpp"

namespace {

// The exit statuses, the same for both commands.
constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kNotDone = 3;

constexpr char kProgram[] = "update-release";

constexpr char kMakeFooter[] = R"(
Writes RELEASE_FOLDER/update.ini listing every file below the folder (but
update.ini), sorted by name with Tolvier.exe last, and offering --version.
It writes nothing, and names every file and reason, when the updater would
not fetch and install a file under its listed name, when the release holds
more than 100 files, when the version is empty, longer than 2047 bytes or
not newer byte by byte than --previous, or when a file lies in a subfolder
(unless --allow-subfolders).

--system says which updater the release is for, as the files cannot tell:
windows (the default) reads names as code page 936 (GBK) bytes and needs
Windows file names; linux reads them as UTF-8.

Exit status: 0 written; 1 refused, nothing written; 2 wrong arguments;
3 the folder, the previous release or the disk failed, nothing written.)";

constexpr char kCheckFooter[] = R"(
Does what the updater does against BASE_ADDRESS, with its own HTTP client:
GET of update.ini, then for each listed file a HEAD and a GET. Prints per
file the HEAD's status and Content-Length, the GET's status and the bytes it
delivered, the time taken, and what is wrong; then what the updater shows a
user on --installed (no version.ini when not given). On a terminal a progress
line shows the bytes, the rate and the time left.

Exit status: 0 every user would update cleanly; 1 some user would see a
failure or get other files than --against holds; 2 wrong arguments;
3 the check could not run (--against unreadable).)";

int Make(const release::MakeOptions& options) {
  const release::MakeResult result = release::MakeRelease(options);
  for (const std::string& warning : result.warnings) {
    std::cerr << kProgram << ": warning: " << warning << '\n';
  }
  for (const std::string& error : result.errors) std::cerr << kProgram << ": " << error << '\n';
  switch (result.outcome) {
    case release::MakeOutcome::kWritten:
      std::cout << "wrote " << result.manifest_path << ": version " << options.version << ", "
                << result.names.size() << " files\n";
      for (std::size_t i = 0; i < result.names.size(); ++i) {
        std::cout << "  up" << i + 1 << "=" << result.names[i] << '\n';
      }
      return kOk;
    case release::MakeOutcome::kRefused:
      std::cerr << kProgram << ": refused (" << result.errors.size()
                << (result.errors.size() == 1 ? " problem" : " problems") << "); nothing written\n";
      return kRefused;
    case release::MakeOutcome::kNotDone:
      break;
  }
  std::cerr << kProgram << ": nothing written\n";
  return kNotDone;
}

int Check(const release::CheckOptions& options) {
  if (platform::AsciiUpperCase(options.base_url.substr(0, 7)) != "HTTP://") {
    std::cerr << kProgram << ": check: " << options.base_url
              << " is no http:// address; the updater speaks plain http only\n";
    return kUsage;
  }
  const bool terminal = release::StandardOutputIsTerminal();
  release::CheckPrinter printer(std::cout, terminal ? release::StandardOutputColumns() : 0);
  try {
    const release::CheckReport report = release::RunCheck(options, printer);
    release::PrintSummary(std::cout, report, options.installed);
    return report.AnyFailure() ? kRefused : kOk;
  } catch (const std::exception& error) {
    std::cerr << kProgram << ": check: " << error.what() << '\n';
    return kNotDone;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Makes and checks releases for the Quenlark updater.", kProgram);
  app.require_subcommand(1);
  app.footer(
      "\nExit status: 0 ok; 1 refused or failed (see each command); 2 wrong arguments; 3 the "
      "work could not be done.\nEach command has --help.");

  const std::map<std::string, release::TargetSystem> systems = {
      {"windows", release::TargetSystem::kWindows}, {"linux", release::TargetSystem::kLinux}};
  std::string make_system = "windows", check_system = "windows";

  release::MakeOptions make;
  std::string previous;
  CLI::App* make_command = app.add_subcommand("make", "Write RELEASE_FOLDER/update.ini.");
  make_command->add_option("RELEASE_FOLDER", make.folder, "The folder of the release's files")
      ->required();
  make_command->add_option("--version", make.version, "The version the release offers")->required();
  CLI::Option* previous_option = make_command->add_option(
      "--previous", previous,
      "The previous release's update.ini: a file, or its http:// address (a base address "
      "ending with / gets update.ini)");
  make_command
      ->add_option("--system", make_system, "The updater the release is for: windows or linux")
      ->check(CLI::IsMember({"windows", "linux"}))
      ->capture_default_str();
  make_command->add_flag("--allow-subfolders", make.allow_subfolders,
                         "Publish files in subfolders, with a warning of what they need");
  make_command->footer(kMakeFooter);

  release::CheckOptions check;
  std::string against;
  CLI::App* check_command =
      app.add_subcommand("check", "Fetch a published release as the updater does.");
  check_command
      ->add_option("BASE_ADDRESS", check.base_url,
                   "The update base address, http://host[:port]/path/")
      ->required();
  CLI::Option* against_option = check_command->add_option(
      "--against", against, "A local release folder the served files must equal");
  check_command->add_option("--installed", check.installed,
                            "The installed version whose user's view is told");
  check_command
      ->add_option("--system", check_system, "The updater the release is for: windows or linux")
      ->check(CLI::IsMember({"windows", "linux"}))
      ->capture_default_str();
  check_command->add_flag("--allow-subfolders", check.allow_subfolders,
                          "Files in subfolders are warnings, not failures: every machine has "
                          "those folders");
  check_command->footer(kCheckFooter);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error, std::cout, std::cerr);
    return status == 0 ? kOk : kUsage;
  }

  if (*make_command) {
    make.system = systems.at(make_system);
    if (*previous_option) make.previous = previous;
    return Make(make);
  }
  check.system = systems.at(check_system);
  if (*against_option) check.against = against;
  return Check(check);
}
