"""Debian's nginx as the update server, with a configuration of its own."""

import os
import shutil
import subprocess
import time
import urllib.request

from .ports import accepts, free_port
from .processes import end_process


def nginx_binary():
    """nginx on PATH, else /usr/sbin/nginx; None when neither is there."""
    found = shutil.which("nginx")
    if found:
        return found
    return "/usr/sbin/nginx" if os.access("/usr/sbin/nginx", os.X_OK) else None


class Nginx:
    """nginx serving `root` on 127.0.0.1:`port`, its configuration filled in
    from `template` (@USER@, @RUN@, @ROOT@, @PORT@, @LIMIT_RATE@,
    @KEEPALIVE_TIMEOUT@: seconds, 0 ends each connection after its answer),
    with its pid, logs and temporary folders below `run`."""

    def __init__(self, template, run, root, port, limit_rate="0", keepalive_timeout="0"):
        self.run = run
        self.root = root
        self.port = port
        os.makedirs(os.path.join(run, "temp"), exist_ok=True)
        with open(template, encoding="utf-8") as f:
            conf = f.read()
        # As root, nginx would hand the work to the user nobody, who may not
        # read a private temporary folder.
        conf = (conf.replace("@USER@", "user root;" if os.geteuid() == 0 else "")
                .replace("@RUN@", run).replace("@ROOT@", root)
                .replace("@PORT@", str(port)).replace("@LIMIT_RATE@", limit_rate)
                .replace("@KEEPALIVE_TIMEOUT@", keepalive_timeout))
        self.conf = os.path.join(run, "nginx.conf")
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write(conf)
        self.access_log = os.path.join(run, "access.log")
        self.error_log = os.path.join(run, "error.log")
        self.output = os.path.join(run, "nginx.out")
        self.process = None

    @property
    def pid(self):
        return self.process.pid if self.process else None

    def start(self, token_file=None, timeout=10):
        """Starts nginx and returns True once it serves: once it accepts
        connections, or with `token_file` (a name below the root), once it
        answers with that file's content, which tells our nginx from another
        program on the port. When it ends or does not serve within `timeout`
        seconds it is ended and False is returned."""
        token = None
        if token_file:
            with open(os.path.join(self.root, token_file), encoding="utf-8") as f:
                token = f.read()
        with open(self.output, "ab") as out:
            self.process = subprocess.Popen(
                [nginx_binary(), "-p", self.run + "/", "-c", self.conf, "-e", self.error_log],
                stdout=out, stderr=out, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        while self.process.poll() is None and time.monotonic() < deadline:
            if self._serves(token_file, token):
                return True
            time.sleep(0.1)
        self.stop()
        return False

    def _serves(self, token_file, token):
        if token_file is None:
            return accepts(self.port)
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/{token_file}",
                                        timeout=2) as answer:
                return answer.read().decode("utf-8", "replace") == token
        except OSError:
            return False

    def stop(self):
        """Ends nginx when it runs."""
        if self.process and self.process.poll() is None:
            end_process(self.process.pid)

    def requests(self):
        """The lines of the access log, without their line ends."""
        if not os.path.exists(self.access_log):
            return []
        with open(self.access_log, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f]


def start_on_free_port(template, run, root, token_file, attempts, on_retry,
                       keepalive_timeout="0"):
    """nginx started on a free port chosen anew for each of `attempts`
    attempts (another program may take a port between its choice and nginx
    binding it): the Nginx serving `token_file`, or None when no attempt
    worked. `on_retry(port, attempt)` is called after each failed attempt."""
    token = os.path.basename(os.path.dirname(run.rstrip("/")))
    with open(os.path.join(root, token_file), "w", encoding="utf-8") as f:
        f.write(token + "\n")
    for attempt in range(1, attempts + 1):
        port = free_port()
        server = Nginx(template, run, root, port, keepalive_timeout=keepalive_timeout)
        if server.start(token_file, timeout=5):
            return server
        on_retry(port, attempt)
    return None
