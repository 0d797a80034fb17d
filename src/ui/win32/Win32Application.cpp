#include "ui/win32/Win32Application.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <commctrl.h>

#include "platform/ProgramFolder.hpp"
#include "ui/win32/MainWindow.hpp"
#include "ui/win32/MessageBox.hpp"
#include "ui/win32/WideText.hpp"

namespace ui::win32 {

namespace {

// Messages that keep arriving while they are handled (a timer, repaints)
// must not keep the network operation that is waiting from resuming.
constexpr int kMostMessagesPerService = 10000;

HICON LoadAppIcon(int side) {
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
}

}  // namespace

bool InitToolkit(int*, char***) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS;
  return InitCommonControlsEx(&controls) != FALSE;
}

TWin32Application::TWin32Application()
    : title_(ui::TitleFromExecutable(platform::ExecutablePath())),
      wide_title_(WideFromAnsi(title_)),
      icon_(LoadAppIcon(GetSystemMetrics(SM_CXICON))),
      small_icon_(LoadAppIcon(GetSystemMetrics(SM_CXSMICON))) {}

TWin32Application::~TWin32Application() {
  if (small_icon_ != nullptr) DestroyIcon(small_icon_);
  if (icon_ != nullptr) DestroyIcon(icon_);
}


void TWin32Application::ShowMessage(const std::string& text) { RunBox(text, MB_OK, true); }

void TWin32Application::ShowErrorBox(const std::string& text) {
  RunBox(text, MB_OK | MB_ICONSTOP, false);
}

void TWin32Application::ProcessMessages() {
  MSG message;
  for (int handled = 0;
       handled < kMostMessagesPerService && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
       ++handled) {
    if (message.message == WM_QUIT) {
      quitting_ = true;
      continue;
    }
    Dispatch(message);
  }
}

void TWin32Application::Terminate() { PostQuitMessage(0); }

bool TWin32Application::Terminated() const { return quitting_; }

void TWin32Application::Run(TMainWindow& window) {
  window.Show();
  // GetMessage returns only after the message it took before is handled, so
  // a quit request made in a click handler ends the loop after the handler.
  while (!quitting_) {
    MSG message;
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
      quitting_ = true;
      break;
    }
    Dispatch(message);
  }
}

void TWin32Application::TakeQuitMessage() {
  MSG message;
  if (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) quitting_ = true;
}

void TWin32Application::Dispatch(const MSG& message) {
  MSG copy = message;
  if (main_window_ != nullptr && IsDialogMessageW(main_window_, &copy)) return;
  TranslateMessage(&copy);
  DispatchMessageW(&copy);
}

void TWin32Application::RunBox(const std::string& text, unsigned style, bool closes_when_quitting) {
  // The system's box ends at once when its loop meets WM_QUIT. A pending
  // quit request is taken here instead, so that the error box still waits
  // for the user and the message box closes by the one rule below.
  TakeQuitMessage();
  if (closes_when_quitting && main_window_ != nullptr) {
    PostMessageW(main_window_, kMessageBoxShown, quitting_ ? 1 : 0, 0);
  }
  const UINT modality = main_window_ != nullptr ? MB_APPLMODAL : MB_TASKMODAL;
  MessageBoxW(main_window_, WideFromUtf8(text).c_str(), wide_title_.c_str(), style | modality);
  TakeQuitMessage();
}

}  // namespace ui::win32
