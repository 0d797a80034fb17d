// The message box and the error box are the system's own; what the program
// adds to the message box is done from inside the box's own loop, by a
// message the box's owner receives once the box is up.
#pragma once

struct HWND__;

namespace ui::win32 {

/// Posted to the main window just before a message box opens; the box's
/// loop delivers it once the box exists. WPARAM is 1 when the box is to
/// close by itself at once, 0 otherwise.
inline constexpr unsigned kMessageBoxShown = 0x8000 + 1;  // WM_APP + 1

/// Handles kMessageBoxShown for `owner`: gives the open message box the
/// button text "OK" (the system's box would speak the system's language)
/// and, when `close_at_once`, ends it as if OK had been pressed. Does
/// nothing when `owner` has no open box.
void OnMessageBoxShown(HWND__* owner, bool close_at_once);

}  // namespace ui::win32
