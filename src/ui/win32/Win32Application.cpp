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

constexpr wchar_t kApplicationWindowClass[] = L"TApplication";

HICON LoadAppIcon(int side) {
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
}

}  // namespace

// The application window is never used for itself: what reaches it from the
// taskbar goes on to the main window.
struct TWin32Application::ApplicationWindowProcedure {
  static LRESULT CALLBACK Run(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(
                            reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<TWin32Application*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    HWND main_window = self != nullptr ? self->main_window_ : nullptr;
    if (main_window != nullptr) {
      switch (message) {
        case WM_SETFOCUS:
          // Activated from the taskbar: the main window, or the box that
          // keeps it disabled, takes the activation.
          if (!IsIconic(window)) {
            SetActiveWindow(IsWindowEnabled(main_window) ? main_window
                                                         : GetLastActivePopup(main_window));
          }
          return 0;
        case WM_CLOSE:
          // The taskbar entry's close closes the main window, which asks to quit.
          PostMessageW(main_window, WM_CLOSE, 0, 0);
          return 0;
        case WM_SYSCOMMAND:
          // Not every system hides the owned windows with their owner, nor
          // shows them again: the main window goes and comes with the entry.
          if ((wparam & 0xFFF0) == SC_MINIMIZE) {
            self->Minimize();
            return 0;
          }
          if ((wparam & 0xFFF0) == SC_RESTORE) {
            // Shown first, so that the activation that comes with the
            // restore can pass on to it (WM_SETFOCUS above).
            ShowWindow(main_window, SW_SHOWNA);
            break;
          }
          break;
        default:
          break;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
};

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
      small_icon_(LoadAppIcon(GetSystemMetrics(SM_CXSMICON))) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &ApplicationWindowProcedure::Run;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = icon_;
  window_class.hIconSm = small_icon_;
  window_class.lpszClassName = kApplicationWindowClass;
  RegisterClassExW(&window_class);
  // No size, at the centre of the screen: the window is there for the
  // taskbar (which lists only windows shown and owned by none), not to be
  // seen. A popup is not widened to fit its caption bar.
  application_window_ = CreateWindowExW(
      0, kApplicationWindowClass, wide_title_.c_str(),
      WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
      GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr,
      GetModuleHandleW(nullptr), this);
  if (application_window_ != nullptr) {
    SendMessageW(application_window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(application_window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
  }
}

TWin32Application::~TWin32Application() {
  if (application_window_ != nullptr) DestroyWindow(application_window_);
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

void TWin32Application::Minimize() {
  if (application_window_ == nullptr) return;
  if (main_window_ != nullptr) ShowWindow(main_window_, SW_HIDE);
  ShowWindow(application_window_, SW_MINIMIZE);
}

void TWin32Application::Run(TMainWindow& window) {
  // The taskbar entry comes with the application window, before the main window.
  if (application_window_ != nullptr) ShowWindow(application_window_, SW_SHOWNOACTIVATE);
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
