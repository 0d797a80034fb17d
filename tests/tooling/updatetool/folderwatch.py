"""The first change in a folder, timestamped from outside: a thread of its
own waits on the kernel's inotify for any file of the folder being created,
written, renamed into it or removed, and keeps the time.monotonic() of the
first. It watches that one folder, not the folders below it."""

import ctypes
import os
import select
import threading
import time

IN_MODIFY = 0x002
IN_CLOSE_WRITE = 0x008
IN_MOVED_FROM = 0x040
IN_MOVED_TO = 0x080
IN_CREATE = 0x100
IN_DELETE = 0x200
CHANGES = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE


class FirstChange:
    """Watches `folder` from now until close(); `first` is the time of its
    first change, or None. Raises OSError when the folder cannot be watched."""

    def __init__(self, folder):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if libc.inotify_add_watch(self.fd, os.fsencode(folder), CHANGES) < 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, f"inotify_add_watch {folder}")
        self.first = None
        self._stop = False
        self._thread = threading.Thread(target=self._wait, daemon=True)
        self._thread.start()

    def _wait(self):
        while not self._stop and self.first is None:
            if select.select([self.fd], [], [], 0.1)[0]:
                now = time.monotonic()
                os.read(self.fd, 65536)  # which change it was does not matter
                self.first = now

    def close(self):
        self._stop = True
        self._thread.join(timeout=5)
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
