// The peer of the start-up benchmark under Wine: a plain Win32 window with
// what the updater's window holds (the same caption, a progress bar, a label
// and the check button), in the system's default font and without a
// manifest, shown as soon as its controls exist. Closing it ends it.
#include <windows.h>
// After windows.h, whose types it uses.
#include <commctrl.h>

#include <string>

#include "Texts.hpp"
#include "ui/win32/WideText.hpp"

namespace {

LRESULT CALLBACK PeerProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = PeerProcedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = L"Win32Peer";
  RegisterClassW(&window_class);

  // The updater's size: a client area of 359 x 82.
  RECT frame{0, 0, 359, 82};
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  AdjustWindowRect(&frame, style, FALSE);
  const std::wstring caption = ui::win32::WideFromUtf8(texts::kWindowCaption);
  HWND window = CreateWindowExW(0, L"Win32Peer", caption.c_str(), style, CW_USEDEFAULT,
                                CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 8, 8, 343, 17, window, nullptr,
                  instance, nullptr);
  CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 8, 32, 343, 16, window, nullptr,
                  instance, nullptr);
  CreateWindowExW(0, L"BUTTON", ui::win32::WideFromUtf8(texts::kCheckButton).c_str(),
                  WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 140, 52, 80, 24, window, nullptr, instance,
                  nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
