// The program's entry: start-up, the main loop and shut-down. A run that
// shows its window ends with exit status 0, whatever the chain did; one
// that cannot get that far tells the person why (in the error box, or on
// standard error without a display) and ends with status 1. The window
// toolkit is the system's own: GTK on Linux, Win32 on Windows (linked as a
// windowed program, so no console opens).
#include <cstdio>
#include <exception>
#include <string>

#include "ChainEffects.hpp"
#include "MainFrm.hpp"
#include "SignedManifest.hpp"
#include "UpdateServerHost.hpp"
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

// The chain, the form and the window, from start-up to shut-down.
void Run(ToolkitApplication& application) {
  // An installation that replaced this very program could not remove the
  // old image while it still ran; that run is over now.
  platform::RemoveLeftoversOfKilledRuns(platform::ProgramFolder());
  TSystemEffects effects;
  TMainForm form(application, effects, platform::ProgramFolder(), UpdateBaseURL,
                 signed_manifest::ParsePublicKeys(UpdatePublicKeys()), UpdateProduct());
  MainForm = &form;
  {
    toolkit::TMainWindow window(application, form.Controls());
    application.Run(window);
  }
  MainForm = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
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
      Run(application);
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
  return 0;
}
