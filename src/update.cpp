// The program's entry: start-up, the main loop and shut-down. Whatever
// happens, the process ends with exit status 0. The window toolkit is the
// system's own: GTK on Linux, Win32 on Windows (linked as a windowed
// program, so no console opens).
#include <cstdio>

#include "MainFrm.hpp"
#include "SignedManifest.hpp"
#include "UpdateServerHost.hpp"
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

int main(int argc, char** argv) {
  try {
    if (!toolkit::InitToolkit(&argc, &argv)) {
      std::fputs("update: cannot open the display\n", stderr);
      return 0;
    }
    ToolkitApplication application;
    {
      TMainForm form(application, platform::ProgramFolder(), UpdateBaseURL,
                     signed_manifest::ParsePublicKeys(UpdatePublicKeys()));
      MainForm = &form;
      {
        toolkit::TMainWindow window(application, form);
        application.Run(window);
      }
      MainForm = nullptr;
    }
    // The named global is emptied at shut-down although nothing reads it after.
    UpdateBaseURL.clear();
  } catch (...) {
    // Nothing is left to report to: the exit status stays 0.
    MainForm = nullptr;
  }
  return 0;
}
