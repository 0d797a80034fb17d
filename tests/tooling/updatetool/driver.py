"""The window-driver interface: what the scenarios do with the updater's
windows, whatever drives them. A driver starts the updater, finds its main
window and message boxes, presses the check button and the boxes' OK, reads
what they show, closes the window and takes screenshots. `gtk_driver` drives
the GTK build under X; a build for another system gets a driver of its own
implementing the abstract methods here."""

import abc
import subprocess

from .processes import end_process
from .waiting import APPEAR, Failure, check, wait_for


class UpdaterDriver(abc.ABC):
    """One run of the updater, driven from outside as a person would."""

    def __init__(self):
        self.process = None  # the updater's subprocess.Popen, once started

    # --- what each driver implements ---

    @abc.abstractmethod
    def start(self, executable, cwd, env=None, output=None):
        """Starts the updater `executable` in `cwd` with environment `env`
        (None: this one's), its output going to the open file `output` (None:
        discarded); returns and keeps its subprocess.Popen. Raises OSError
        when it cannot be started."""

    @abc.abstractmethod
    def wait_main_window(self, timeout=APPEAR):
        """Waits until the main window is shown and can be read and driven;
        raises Failure after `timeout` seconds."""

    @abc.abstractmethod
    def main_window_shown(self):
        """Whether the main window found by wait_main_window is still shown."""

    @abc.abstractmethod
    def check_button_showing(self):
        """Whether the check button is shown; raises Failure when the window
        holds no single check button or it is captioned otherwise."""

    @abc.abstractmethod
    def press_check_button(self):
        """Presses Enter in the main window, where the check button has the
        focus. Raises Failure when the button is not shown."""

    @abc.abstractmethod
    def click_check_button(self):
        """Clicks the middle of the check button. Raises Failure when it is
        not shown."""

    @abc.abstractmethod
    def label_text(self):
        """The text of the main window's label; raises Failure when there is
        no single label."""

    @abc.abstractmethod
    def box_text(self):
        """The text of the message box shown now (its lines joined by line
        ends), or None when none is shown."""

    @abc.abstractmethod
    def press_box_ok(self, timeout=APPEAR):
        """Presses OK (Enter) on the message box shown now and waits until
        that box is gone or the updater ended; raises Failure when no box is
        shown or it stays for `timeout` seconds."""

    @abc.abstractmethod
    def close_main_window(self):
        """Asks the main window to close, as its close button does. Raises
        Failure when the window does not take the request."""

    @abc.abstractmethod
    def screenshot(self, path):
        """Saves the whole screen as it is now to the PNG file `path`;
        returns whether that worked."""

    # --- the same for every driver ---

    def running(self):
        """Whether the updater still runs."""
        return self.process is not None and self.process.poll() is None

    def wait_exit(self, timeout):
        """The updater's exit status once it ended (negative: the signal that
        ended it); raises Failure when it still runs after `timeout` s."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the updater did not end within {timeout:.0f} s") from None

    def end(self):
        """Ends the updater when it still runs."""
        if self.running():
            end_process(self.process.pid)

    def wait_box(self, expected):
        """Waits for a message box and checks that it says `expected`."""
        text = wait_for(f'the message box "{expected}"', self.box_text)
        check(text == expected, f'the message box says "{text}", expected "{expected}"')

    def dismiss_box(self, expected, shot=None):
        """Waits for the box saying `expected`, calls `shot` (when given)
        while it is shown, presses OK and waits until it is gone."""
        self.wait_box(expected)
        if shot:
            shot()
        self.press_box_ok()
