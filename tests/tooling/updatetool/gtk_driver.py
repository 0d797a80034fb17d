"""The GTK build of the updater under X, driven from outside: windows are
found by caption and pid and given keys and clicks with xdotool, read through
the accessibility bus (AT-SPI, pyatspi) and sent window-manager messages with
python-xlib; screenshots come from ImageMagick's import. Run inside a private
session bus (`dbus-run-session`) with NO_AT_BRIDGE=0, so that the program's
accessibility bus can be read."""

import subprocess

from .driver import UpdaterDriver
from .processes import run
from .texts import BOX_CAPTION, CAPTION, CHECK_BUTTON
from .waiting import APPEAR, check, wait_for

# The check button's place and size in the main window (x, y, width, height).
CHECK_BUTTON_EXTENTS = (136, 48, 89, 25)


def screenshot(path, window=None):
    """Saves the X window `window` (None: the whole screen) to `path`;
    returns whether import succeeded."""
    return subprocess.run(["import", "-window", "root" if window is None else str(window), path],
                          capture_output=True, timeout=20).returncode == 0


class Desktop:
    """What a person sees of one program: its windows by caption, their
    controls, keys, clicks. Raises ImportError without pyatspi or
    python-xlib, Xlib's errors when the display cannot be opened."""

    def __init__(self):
        import pyatspi  # imported here so that a run without a display skips first
        from Xlib import display as xdisplay
        self.pyatspi = pyatspi
        self.x = xdisplay.Display()
        self.pid = 0  # the program looked at, once started

    # X windows (xdotool finds them; python-xlib reads their properties).
    def x_windows(self, name_regex):
        """The visible windows of the program captioned as `name_regex` says."""
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                              str(self.pid), "--name", name_regex],
                             capture_output=True, text=True, timeout=30).stdout.split()
        return [int(wid) for wid in out]

    def x_window(self, name_regex):
        found = self.x_windows(name_regex)
        return found[0] if found else None

    def geometry(self, wid):
        out = run("xdotool", "getwindowgeometry", "--shell", str(wid))
        values = dict(line.split("=", 1) for line in out.split())
        return (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))

    def window(self, wid):
        return self.x.create_resource_object("window", wid)

    def send_close(self, wid):
        """The window manager's close request (WM_DELETE_WINDOW), as the close
        button, the system menu and Alt+F4 send it."""
        from Xlib import X, protocol
        window = self.window(wid)
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        check(delete in (window.get_wm_protocols() or []),
              "the window does not take the close request")
        event = protocol.event.ClientMessage(
            window=window, client_type=self.x.intern_atom("WM_PROTOCOLS"),
            data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.x.flush()

    def press(self, wid, key):
        run("xdotool", "windowfocus", "--sync", str(wid))
        run("xdotool", "key", key)

    def click(self, wid, x, y):
        run("xdotool", "mousemove", "--window", str(wid), str(x), str(y))
        run("xdotool", "click", "1")

    # AT-SPI: the texts and states the windows show.
    def top_level(self, name):
        """The visible top-level window of the program captioned `name`."""
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is None or app.get_process_id() != self.pid:
                continue
            app.clearCache()
            for child in range(app.childCount):
                window = app.getChildAtIndex(child)
                if window is not None and window.name == name and \
                        window.getState().contains(self.pyatspi.STATE_SHOWING):
                    return window
        return None

    def descendants(self, root, role):
        # Names and states come from a cache that only events would refresh,
        # and nothing here listens to events: read them afresh.
        root.clearCache()
        found = []
        self._walk(root, role, found, 0)
        return found

    def _walk(self, node, role, found, depth):
        check(depth < 20, "the accessible tree is deeper than any window of ours")
        for index in range(node.childCount):
            child = node.getChildAtIndex(index)
            if child is None:
                continue
            if child.getRole() == role:
                found.append(child)
            self._walk(child, role, found, depth + 1)

    def only(self, root, role, what):
        found = self.descendants(root, role)
        check(len(found) == 1, f"expected one {what}, found {len(found)}")
        return found[0]

    def states(self, accessible):
        return accessible.getState()

    def texts(self, root):
        return [label.name for label in self.descendants(root, self.pyatspi.ROLE_LABEL)]

    def extents(self, accessible):
        box = accessible.queryComponent().getExtents(self.pyatspi.WINDOW_COORDS)
        return (box.x, box.y, box.width, box.height)


class GtkDriver(UpdaterDriver):
    """The GTK build's windows, through a Desktop."""

    def __init__(self):
        super().__init__()
        self.desktop = Desktop()
        self.pyatspi = self.desktop.pyatspi
        self.main_window_id = None
        self.frame = None

    def start(self, executable, cwd, env=None, output=None):
        target = output if output is not None else subprocess.DEVNULL
        self.process = subprocess.Popen([executable], cwd=cwd, env=env,
                                        stdin=subprocess.DEVNULL, stdout=target, stderr=target)
        self.desktop.pid = self.process.pid
        return self.process

    def wait_main_window(self, timeout=APPEAR):
        self.main_window_id = wait_for("the updater's window",
                                       lambda: self.desktop.x_window("^Quenlark "), timeout)
        self.frame = wait_for("the window on the accessibility bus",
                              lambda: self.desktop.top_level(CAPTION), timeout)

    def main_window_shown(self):
        return self.desktop.x_window("^Quenlark ") == self.main_window_id

    def check_button(self):
        """The check button's accessible."""
        return self.desktop.only(self.frame, self.pyatspi.ROLE_PUSH_BUTTON, "check button")

    def check_button_showing(self):
        button = self.check_button()
        check(button.name == CHECK_BUTTON, f"the button says {button.name!r}")
        return self.desktop.states(button).contains(self.pyatspi.STATE_VISIBLE)

    def press_check_button(self):
        check(self.check_button_showing(), f'the button "{CHECK_BUTTON}" is not shown')
        self.desktop.press(self.main_window_id, "Return")

    def click_check_button(self):
        check(self.check_button_showing(), f'the button "{CHECK_BUTTON}" is not shown')
        x, y, width, height = CHECK_BUTTON_EXTENTS
        self.desktop.click(self.main_window_id, x + width // 2, y + height // 2)

    def label_text(self):
        return self.desktop.only(self.frame, self.pyatspi.ROLE_LABEL, "label").name

    def box_text(self):
        box = self.desktop.top_level(BOX_CAPTION)
        texts = [text for text in self.desktop.texts(box) if text] if box is not None else []
        return "\n".join(texts) if texts else None

    def box_window_id(self):
        """The X window of the message box shown now, or None."""
        return self.desktop.x_window(f"^{BOX_CAPTION}$")

    def press_box_ok(self, timeout=APPEAR):
        box_id = wait_for("the message box's X window", self.box_window_id, timeout)
        self.desktop.press(box_id, "Return")
        wait_for("the message box to close",
                 lambda: not self.running() or self.box_window_id() != box_id, timeout)

    def close_main_window(self):
        self.desktop.send_close(self.main_window_id)

    def screenshot(self, path):
        return screenshot(path)
