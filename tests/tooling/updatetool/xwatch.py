"""The top-level windows of an X display watched from a client of its own,
with timestamps taken as the server's events arrive, for measuring a real
program from outside without touching it:

- when each window is mapped (MapNotify, which the root window reports to
  whoever selects SubstructureNotify on it);
- keys sent to a window through XTEST, as a keyboard would;
- on request, the window pinged every few milliseconds with the window
  manager's _NET_WM_PING. A GTK window answers a ping from its event loop
  only (the toolkit sends it back to the root window), so the longest time
  without an answer is the longest time the program left its window
  unserviced: each answer's delay after its ping bounds that time from
  below, to within the pinging interval, whether or not this client was
  itself held up. A ping is one small client message for the program to
  read and one to send back.

Times are time.monotonic() seconds (CLOCK_MONOTONIC, as for the rest of the
run). Needs python-xlib (Debian's python3-xlib, so Debian's /usr/bin/python3).
Everything runs on one thread of this object's, which is the only user of
its X connection."""

import os
import queue
import select
import threading
import time

from .waiting import Failure


class XWatch:
    """A watcher on the display `display_name` (":N"). Raises ImportError
    without python-xlib and Xlib's errors when the display cannot be
    opened; close() ends it."""

    def __init__(self, display_name):
        from Xlib import X, display
        from Xlib.ext import xtest
        self._X = X
        self._xtest = xtest
        self.x = display.Display(display_name)
        self.root = self.x.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.x.flush()
        self._utf8 = self.x.intern_atom("UTF8_STRING")
        self._net_name = self.x.intern_atom("_NET_WM_NAME")
        self._protocols = self.x.intern_atom("WM_PROTOCOLS")
        self._ping = self.x.intern_atom("_NET_WM_PING")
        self._return = self.x.keysym_to_keycode(0xFF0D)  # XK_Return
        self._changed = threading.Condition()
        self.events = []  # (time, "map", window id, caption or None)
        self._pinged = None  # (window, interval, next time) while pinging
        self._sent = {}  # serial of each ping to the time it was sent
        self._answers = []  # (sent, answered) of each answered ping
        self._commands = queue.Queue()
        self._wake_read, self._wake_write = os.pipe()
        self._stop = False
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    # --- on the caller's thread ---

    def wait_map(self, caption, after, timeout):
        """(time, window id) of the first window captioned `caption` mapped
        after the time `after`; raises Failure after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for when, kind, window, name in self.events:
                    if kind == "map" and when > after and name == caption:
                        return when, window
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f'no window "{caption}" shown within {timeout:.0f} s')
                self._changed.wait(left)

    def press_return(self, window):
        """Gives `window` the keyboard focus and presses Return there; the
        time the key went to the server."""
        def press():
            X = self._X
            self.x.create_resource_object("window", window).set_input_focus(
                X.RevertToParent, X.CurrentTime)
            self._xtest.fake_input(self.x, X.KeyPress, self._return)
            self._xtest.fake_input(self.x, X.KeyRelease, self._return)
            self.x.flush()
            return time.monotonic()
        return self._call(press)

    def start_pings(self, window, interval):
        """Pings `window` every `interval` seconds from now on."""
        def start():
            self._sent, self._answers = {}, []
            self._pinged = (window, interval, time.monotonic())
        self._call(start)

    def stop_pings(self):
        """Stops pinging; ((sent, answered) of every answered ping, the
        longest time between two pings sent) since start_pings: the second
        tells how much this client was held up itself."""
        def stop():
            self._pinged = None
            sent = sorted(self._sent.values())
            pause = max((b - a for a, b in zip(sent, sent[1:])), default=0.0)
            return list(self._answers), pause
        return self._call(stop)

    def close(self):
        self._stop = True
        os.write(self._wake_write, b"x")
        self._thread.join(timeout=5)
        os.close(self._wake_read)
        os.close(self._wake_write)
        self.x.close()

    def _call(self, function):
        done = queue.Queue()
        self._commands.put((function, done))
        os.write(self._wake_write, b"x")
        ok, value = done.get(timeout=30)
        if not ok:
            raise value
        return value

    # --- on the watcher's thread ---

    def _loop(self):
        while not self._stop:
            timeout = 0.1
            if self._pinged:
                timeout = max(0.0, self._pinged[2] - time.monotonic())
            readable = select.select([self.x.fileno(), self._wake_read], [], [], timeout)[0]
            if self._wake_read in readable:
                os.read(self._wake_read, 4096)
            self._run_commands()
            self._read_events()
            if self._pinged and time.monotonic() >= self._pinged[2]:
                self._send_ping()

    def _run_commands(self):
        while True:
            try:
                function, done = self._commands.get_nowait()
            except queue.Empty:
                return
            try:
                done.put((True, function()))
            except Exception as error:  # handed to the caller
                done.put((False, error))

    def _read_events(self):
        X = self._X
        while self.x.pending_events():
            event = self.x.next_event()
            now = time.monotonic()
            if event.type == X.ClientMessage and event.client_type == self._protocols:
                serial = event.data[1][1]
                if event.data[1][0] == self._ping and serial in self._sent:
                    self._answers.append((self._sent[serial], now))
            elif event.type == X.MapNotify and not event.override:
                self._note(now, "map", event.window.id, self._caption(event.window))

    def _note(self, when, kind, window, caption):
        with self._changed:
            self.events.append((when, kind, window, caption))
            self._changed.notify_all()

    def _caption(self, window):
        try:
            value = window.get_full_property(self._net_name, self._utf8)
        except Exception:  # the window may be gone already
            return None
        return value.value.decode("utf-8", "replace") if value else None

    def _send_ping(self):
        from Xlib import protocol
        window, interval, _ = self._pinged
        serial = len(self._sent) + 1
        target = self.x.create_resource_object("window", window)
        event = protocol.event.ClientMessage(
            window=target, client_type=self._protocols,
            data=(32, [self._ping, serial, window, 0, 0]))
        target.send_event(event, event_mask=self._X.NoEventMask)
        self.x.flush()
        self._sent[serial] = time.monotonic()
        # A watcher held up sends the next one an interval later, not a burst.
        self._pinged = (window, interval, time.monotonic() + interval)
