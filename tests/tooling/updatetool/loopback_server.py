"""A small update server in this process, for scenarios that must see or
hold back each request (nginx serves the others)."""

import functools
import http.server
import threading

from .waiting import APPEAR, Failure


class UpdateServer:
    """Serves a folder on 127.0.0.1:port and records each request's path."""

    def __init__(self, root, port):
        self.requests = []
        # A GET is answered once this is set: a test clears it to keep the
        # program waiting on the network.
        self.release = threading.Event()
        self.release.set()
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            # HTTP/1.1 leaves closing the connection to the client, so the
            # port is not left with connections in TIME_WAIT that would keep
            # the next test's server from binding it.
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append(("GET", self.path))
                if not server.release.wait(timeout=APPEAR):
                    return  # the test gave up; answer nothing
                super().do_GET()

            def do_HEAD(self):
                server.requests.append(("HEAD", self.path))
                super().do_HEAD()

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        try:
            self.httpd = http.server.ThreadingHTTPServer(
                ("127.0.0.1", port), functools.partial(Handler, directory=root))
        except OSError as error:
            raise Failure(f"cannot listen on 127.0.0.1:{port}: {error}")
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(timeout=10)
