#include "ui/win32/MessageBox.hpp"

#include <windows.h>

namespace ui::win32 {

void OnMessageBoxShown(HWND owner, bool close_at_once) {
  // The owner is disabled while the box is open; the box is its one
  // enabled popup.
  HWND box = GetWindow(owner, GW_ENABLEDPOPUP);
  if (box == nullptr || box == owner) return;
  SetDlgItemTextW(box, IDOK, L"OK");
  if (close_at_once) EndDialog(box, IDOK);
}

}  // namespace ui::win32
