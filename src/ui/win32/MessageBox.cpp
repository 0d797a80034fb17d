#include "ui/win32/MessageBox.hpp"

#include <windows.h>

namespace ui::win32 {

namespace {

struct BoxSearch {
  HWND owner;
  HWND box;
};

// Stops at the first dialog of the search's owner. A named function: only
// one declared CALLBACK has the system's calling convention on 32-bit Windows.
BOOL CALLBACK StopAtOwnedDialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<BoxSearch*>(data);
  wchar_t class_name[16] = {};
  GetClassNameW(window, class_name, 16);
  if (GetWindow(window, GW_OWNER) == search->owner && lstrcmpW(class_name, L"#32770") == 0) {
    search->box = window;
    return FALSE;
  }
  return TRUE;
}

// The open box is a dialog of this thread owned by `owner`. It may not be
// visible yet: the system shows a box once its loop first finds the queue
// empty, after the message that brought us here.
HWND FindBox(HWND owner) {
  BoxSearch search{owner, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), StopAtOwnedDialog, reinterpret_cast<LPARAM>(&search));
  return search.box;
}

}  // namespace

void OnMessageBoxShown(HWND owner, bool close_at_once) {
  HWND box = FindBox(owner);
  if (box == nullptr) return;
  SetDlgItemTextW(box, IDOK, L"OK");
  if (close_at_once) EndDialog(box, IDOK);
}

}  // namespace ui::win32
