// The program's entry: start-up, the main loop and shut-down. A run that
// shows its window ends with exit status 0, whatever the chain did; one
// that cannot get that far tells the person why (in the error box, or on
// standard error without a display) and ends with status 1. A raised run
// (see platform/Elevation.hpp) ends with the status that tells the instance
// that asked for it how the update went. The window toolkit is the system's
// own: GTK on Linux, Win32 on Windows (linked as a windowed program, so no
// console opens).
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "ChainEffects.hpp"
#include "MainFrm.hpp"
#include "SignedManifest.hpp"
#include "UpdateFiles.hpp"
#include "UpdateServerHost.hpp"
#include "platform/Elevation.hpp"
#include "platform/Leftovers.hpp"
#include "platform/ProgramFolder.hpp"
#ifdef _WIN32
#include "ui/win32/MainWindow.hpp"
#include "ui/win32/Win32Application.hpp"
namespace toolkit = ui::win32;
using ToolkitApplication = ui::win32::TWin32Application;
#else
#include "ui/gtk/GtkApplication.hpp"
#include "ui/gtk/MainWindow.hpp"
namespace toolkit = ui::gtk;
using ToolkitApplication = ui::gtk::TGtkApplication;
#endif

namespace {

constexpr int kStartFailed = 1;

// What a raised run may not start with: a command line or an update folder
// it refuses, or a program folder that even its rights cannot write. Nothing
// when it may go on (and for every other run).
std::optional<platform::RaisedRunOutcome> RaisedRunRefusal(platform::CommandLine command_line,
                                                           const std::string& program_folder) {
  using platform::RaisedRunOutcome;
  if (command_line == platform::CommandLine::kRefused) return RaisedRunOutcome::kRefused;
  if (command_line != platform::CommandLine::kRaisedRun) return std::nullopt;
  if (!platform::NoLinkLeadsOut(program_folder, update_files::kUpdateFolder)) {
    return RaisedRunOutcome::kRefused;
  }
  if (platform::RaisedRightsNeeded(program_folder)) return RaisedRunOutcome::kNoRights;
  return std::nullopt;
}

// The chain, the form and the window, from start-up to shut-down; how the
// update went, for a raised run.
platform::RaisedRunOutcome Run(ToolkitApplication& application, const std::string& program_folder,
                               bool raised_run) {
  // An installation that replaced this very program could not remove the
  // old image while it still ran; that run is over now.
  platform::RemoveLeftoversOfKilledRuns(program_folder);
  TSystemEffects effects;
  TMainForm form(application, effects, program_folder, UpdateBaseURL,
                 signed_manifest::ParsePublicKeys(UpdatePublicKeys()), UpdateProduct(),
                 UpdateManifestMirrors());
  MainForm = &form;
  {
    toolkit::TMainWindow window(application, form.Controls());
    if (raised_run) {
      // The user pressed the check button in the instance that asked: the
      // check starts here at once.
      form.ServeRaisedRun();
      window.Show();
      ui::RunHandler(application, form.Button1.OnClick);
    }
    application.Run(window);
  }
  MainForm = nullptr;
  return form.RaisedOutcome();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program_folder = platform::ProgramFolder();
  // Only a system that raises rights has a command line to read.
  const platform::CommandLine command_line =
      platform::CanRaiseRights()
          ? platform::ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                      program_folder)
          : platform::CommandLine::kPlain;
  if (const auto refusal = RaisedRunRefusal(command_line, program_folder)) {
    return platform::ExitStatusOf(*refusal);
  }
  const bool raised_run = command_line == platform::CommandLine::kRaisedRun;
  // A raised run that fails to start ends with kStartFailed, which the
  // instance that asked takes for an unknown outcome.
  platform::RaisedRunOutcome outcome = platform::RaisedRunOutcome::kUnknown;
  try {
    if (!toolkit::InitToolkit(&argc, &argv)) {
      std::fputs("update: cannot open the display\n", stderr);
      return kStartFailed;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "update: %s\n", error.what());
    return kStartFailed;
  }
  try {
    ToolkitApplication application;
    try {
      outcome = Run(application, program_folder, raised_run);
    } catch (const std::exception& error) {
      // A key built in wrongly, or a window that cannot be made: the person
      // who started the updater is the only one who can be told.
      application.ShowErrorBox(ui::ErrorBoxText(error.what()));
      return kStartFailed;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "update: %s\n", error.what());
    return kStartFailed;
  }
  // The named global is emptied at shut-down although nothing reads it after.
  UpdateBaseURL.clear();
  return raised_run ? platform::ExitStatusOf(outcome) : 0;
}
