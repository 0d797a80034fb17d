// The application object on Win32: the title, the icon, the message loops
// (the main loop, the loop of each box, and the servicing of the window
// during network waits) and the quit request, which is the thread's
// WM_QUIT message.
#pragma once

#include <string>

#include "ui/Application.hpp"

struct HICON__;
struct HWND__;
struct tagMSG;

namespace ui::win32 {

class TMainWindow;

/// Registers the common controls the window uses (the progress bar among
/// them, in the version the application manifest asks for). Takes no
/// command-line options and leaves `argc` and `argv` alone. Returns false
/// when the controls cannot be registered; no window can be made then.
bool InitToolkit(int* argc, char*** argv);

/// The application object. One per process, made after InitToolkit
/// succeeded and before the main window, on the thread that runs every
/// window of the program.
class TWin32Application final : public ui::TApplication {
 public:
  /// Takes the title from the running executable's file name (by
  /// TitleFromExecutable; empty when the system does not tell the path),
  /// loads the icon resource MAINICON (null when the executable has none)
  /// and makes the application window: hidden from sight (no size), it
  /// carries the title and the icon and owns the taskbar entry, and the main
  /// window is owned by it. Without it (the system refused it) the main
  /// window has the taskbar entry itself.
  TWin32Application();
  ~TWin32Application() override;
  TWin32Application(const TWin32Application&) = delete;
  TWin32Application& operator=(const TWin32Application&) = delete;

  /// The system's message box, with no icon and the button "OK", owned by
  /// the main window, which is disabled while it is open. See
  /// ui::TApplication for when it closes by itself.
  void ShowMessage(const std::string& text) override;
  /// The system's message box with the stop icon and the system's own button.
  void ShowErrorBox(const std::string& text) override;
  void ProcessMessages() override;
  /// Posts WM_QUIT to the thread's queue (PostQuitMessage(0)).
  void Terminate() override;
  bool Terminated() const override;

  /// The 32 × 32 icon and its small form for the caption bar (null when the
  /// executable has no MAINICON). Owned by the application.
  HICON__* Icon() const { return icon_; }
  HICON__* SmallIcon() const { return small_icon_; }

  /// The window the boxes are owned by and the keyboard rules apply to;
  /// null before there is one and after it is gone.
  void SetMainWindow(HWND__* window) { main_window_ = window; }

  /// The application window, the owner of the main window; null when it
  /// could not be made.
  HWND__* ApplicationWindow() const { return application_window_; }

  /// Minimises the program as a whole: the application window goes to the
  /// taskbar and takes the main window (and any box) out of sight with it.
  void Minimize();

  /// The main loop: shows `window`, then takes and dispatches the thread's
  /// messages until the application is quitting, which happens only once
  /// the message whose handling made the quit request (a click, say) has
  /// been handled.
  void Run(TMainWindow& window);

 private:
  /// Takes a pending WM_QUIT out of the queue; the application is then quitting.
  void TakeQuitMessage();
  /// Hands one message to the keyboard rules of the main window (Enter and
  /// Space press the focused button, Tab moves the focus) or to its window.
  void Dispatch(const tagMSG& message);
  /// Shows a system message box and returns when it has gone.
  void RunBox(const std::string& text, unsigned style, bool closes_when_quitting);

  struct ApplicationWindowProcedure;

  std::string title_;
  std::wstring wide_title_;
  HICON__* icon_ = nullptr;
  HICON__* small_icon_ = nullptr;
  HWND__* application_window_ = nullptr;
  HWND__* main_window_ = nullptr;
  bool quitting_ = false;
};

}  // namespace ui::win32
