"""A poor network on loopback: an HTTP/1.1 proxy between the updater and the
update server (nginx) that throttles what it sends to the client, cuts
connections after a seeded random number of bytes, adds a distant server's
round trip, and on request plays a broken server (one that ignores Range,
lies in Content-Range, or is down for files).

The proxy reads each request head from the client and each answer head from
the server, so it can rewrite both; bodies are relayed by their
Content-Length (nginx gives it for files and its own pages), by their chunks,
or up to the server's close. A client connection keeps one connection to the
server for as long as both stay open, so keep-alive passes through.

Every wait is bounded: sockets time out after IDLE seconds, heads are at most
HEAD_LIMIT bytes, and stop() ends every thread within a few seconds.

By hand (Ctrl-C ends it and prints what it saw):
    python3 -m updatetool.poornet 28713 8080 --rate 2M --cut 1M 8M --delay 0.1
"""

import fcntl
import random
import socket
import struct
import termios
import threading
import time

# Seconds a connection may sit silent before the proxy closes it (nginx's
# own keep-alive time-out): a client waiting out a retry pause stays served.
IDLE = 75.0
# The largest request or answer head accepted; a longer one closes the connection.
HEAD_LIMIT = 64 * 1024
# Bytes relayed per send: small enough that throttling and cuts are precise.
SLICE = 16 * 1024
# Answers that never carry a body, whatever their headers say.
BODILESS_STATUSES = (204, 304)


class Closed(Exception):
    """The other side closed or reset, the proxy cut, or a head was malformed."""


class Pace:
    """A link of `rate` bytes per second shared by all connections (None:
    unthrottled): take(n) returns once n more bytes may go out."""

    def __init__(self, rate):
        self.rate = rate
        self.lock = threading.Lock()
        self.next_free = time.monotonic()

    def take(self, count, stopping):
        if not self.rate:
            return
        with self.lock:
            now = time.monotonic()
            self.next_free = max(self.next_free, now) + count / self.rate
            wait = self.next_free - now - count / self.rate
        # The wait is bounded by one slice's time per connection ahead of us.
        if wait > 0:
            stopping.wait(wait)


class Head:
    """A request or answer head: its first line and its headers in order."""

    def __init__(self, raw):
        lines = raw.decode("latin-1").split("\r\n")
        self.first = lines[0]
        self.headers = []
        for line in lines[1:]:
            if not line:
                continue
            name, sep, value = line.partition(":")
            if not sep:
                raise Closed(f"malformed header line {line!r}")
            self.headers.append((name.strip(), value.strip()))

    def get(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def drop(self, *names):
        lowered = [name.lower() for name in names]
        self.headers = [(k, v) for k, v in self.headers if k.lower() not in lowered]

    def set(self, name, value):
        self.drop(name)
        self.headers.append((name, value))

    def encode(self):
        lines = [self.first] + [f"{k}: {v}" for k, v in self.headers]
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


class Reader:
    """Buffered reads from a socket, each bounded by the socket's time-out."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def fill(self):
        try:
            data = self.sock.recv(SLICE)
        except OSError as error:
            raise Closed(str(error))
        if not data:
            raise Closed("closed")
        self.buffer += data

    def head(self):
        """The next head, or Closed (also when the peer closed cleanly between heads)."""
        return Head(self.until(b"\r\n\r\n", "head"))

    def line(self):
        return self.until(b"\r\n", "line")

    def until(self, end, what):
        """The bytes up to the next `end`, taken with it from the buffer; at
        most HEAD_LIMIT of them are waited for."""
        while end not in self.buffer:
            if len(self.buffer) > HEAD_LIMIT:
                raise Closed(f"{what} too long")
            self.fill()
        taken, _, self.buffer = self.buffer.partition(end)
        return taken

    def some(self, most):
        """Up to `most` bytes (at least one)."""
        if not self.buffer:
            self.fill()
        data, self.buffer = self.buffer[:most], self.buffer[most:]
        return data

    def until_close(self):
        """Up to SLICE bytes, or b"" once the peer closed."""
        if self.buffer:
            data, self.buffer = self.buffer, b""
            return data
        try:
            return self.sock.recv(SLICE)
        except OSError:
            return b""


def unsent(sock):
    """Bytes sent on `sock` that the peer has not acknowledged yet."""
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]


def reset(sock):
    """Closes `sock` abruptly: the peer sees a reset, not an orderly end.
    What was sent is first let go to the peer (a second at most): a reset
    throws away what still waits in the send queue, and the bytes counted
    as sent are then the bytes the peer had."""
    deadline = time.monotonic() + 1.0
    try:
        while unsent(sock) and time.monotonic() < deadline:
            time.sleep(0.005)
    except OSError:
        pass
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


class PoorNetwork:
    """The proxy on 127.0.0.1:`listen_port` in front of 127.0.0.1:`upstream_port`.

    rate: bytes per second sent to clients, shared by all connections (None:
        unthrottled).
    cut_min, cut_max: each client connection is cut (reset) once it has been
        sent a number of bytes drawn in [cut_min, cut_max] (None: never). The
        draws come from random.Random(seed), one per connection in the order
        they are accepted: the same seed and the same connections, the same cuts.
    cut_limit: at most this many cuts in all (None: no limit); later
        connections are never cut.
    request_delay: seconds waited before each request is forwarded, and once
        more when a connection opens: a distant server's round trip, which a
        new connection pays once for its handshake and each request once.
    ignore_range: the Range and If-Range headers are dropped, so the server
        answers 200 with the whole file, as one that ignores Range would.
    wrong_content_range: the Content-Range of each 206 starts one byte later
        than the bytes it carries, as a broken server might claim.
    shifted_range: a ranged request is asked of the server this many bytes
        earlier, and the answer is labelled as what the client asked: the
        Content-Range is right and the body holds the wrong bytes.
    files_down: requests for any path but update.ini get this answer instead
        of being forwarded: an HTTP status (503 ...) or "reset" (the
        connection is reset), as a base server that is down for its files.

    Counters, safe to read at any time: bytes_to_client (heads and bodies
    sent to clients), connections, cuts, and requests, the list of
    (method, path, Range header or None) as the clients sent them.
    """

    def __init__(self, listen_port, upstream_port, rate=None, cut_min=None, cut_max=None,
                 seed=1, request_delay=0.0, cut_limit=None, ignore_range=False,
                 wrong_content_range=False, shifted_range=0, files_down=None):
        if (cut_min is None) != (cut_max is None):
            raise ValueError("cut_min and cut_max go together")
        self.listen_port = listen_port
        self.upstream_port = upstream_port
        self.cut_min, self.cut_max, self.cut_limit = cut_min, cut_max, cut_limit
        self.random = random.Random(seed)
        self.request_delay = request_delay
        self.ignore_range = ignore_range
        self.wrong_content_range = wrong_content_range
        self.shifted_range = shifted_range
        self.files_down = files_down
        self.pace = Pace(rate)
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.listener = None
        self.threads = []
        self.sockets = set()
        self.bytes_to_client = 0
        self.connections = 0
        self.cuts = 0
        self._requests = []

    @property
    def requests(self):
        with self.lock:
            return list(self._requests)

    # --- life ---

    def start(self):
        """Listens and returns; raises OSError when the port is taken."""
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            listener.bind(("127.0.0.1", self.listen_port))
            listener.listen(64)
        except OSError:
            listener.close()
            raise
        listener.settimeout(0.2)
        self.listener = listener
        self._spawn(self._accept_loop)
        return self

    def stop(self):
        """Closes the listener and every connection, and waits for the
        threads (a few seconds at most). Idempotent."""
        self.stopping.set()
        with self.lock:
            sockets = list(self.sockets)
            self.sockets.clear()
        for sock in sockets:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        deadline = time.monotonic() + 5
        for thread in list(self.threads):
            if thread is not threading.current_thread():
                thread.join(max(0.0, deadline - time.monotonic()))
        for sock in sockets:
            sock.close()
        if self.listener:
            self.listener.close()
            self.listener = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *_):
        self.stop()

    def _spawn(self, target, *args):
        thread = threading.Thread(target=target, args=args, daemon=True)
        with self.lock:
            self.threads = [t for t in self.threads if t.is_alive()] + [thread]
        thread.start()

    def _track(self, sock):
        sock.settimeout(IDLE)
        with self.lock:
            if self.stopping.is_set():
                sock.close()
                raise Closed("stopping")
            self.sockets.add(sock)
        return sock

    def _forget(self, sock, abrupt=False):
        with self.lock:
            self.sockets.discard(sock)
        if abrupt:
            reset(sock)
        else:
            sock.close()

    def _accept_loop(self):
        while not self.stopping.is_set():
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return  # the listener was closed
            with self.lock:
                self.connections += 1
                budget = None
                if self.cut_min is not None and (self.cut_limit is None
                                                 or self.cuts < self.cut_limit):
                    budget = self.random.randint(self.cut_min, self.cut_max)
            try:
                self._track(client)
            except Closed:
                return
            self._spawn(self._serve, client, budget)

    # --- one client connection ---

    def _serve(self, client, budget):
        connection = Connection(self, client, budget)
        try:
            self.stopping.wait(self.request_delay)
            while not self.stopping.is_set() and connection.exchange():
                pass
        except Closed:
            pass
        finally:
            connection.close()

    def _send(self, connection, data):
        """Sends `data` to the client at the link's pace; cuts the connection
        where its budget runs out (raising Closed)."""
        for start in range(0, len(data), SLICE):
            piece = data[start:start + SLICE]
            cut = connection.budget is not None and len(piece) >= connection.budget
            if cut:
                with self.lock:
                    cut = self.cut_limit is None or self.cuts < self.cut_limit
                    if cut:
                        self.cuts += 1
                if cut:
                    piece = piece[:connection.budget]
                else:
                    connection.budget = None
            self.pace.take(len(piece), self.stopping)
            try:
                connection.client.sendall(piece)
            except OSError as error:
                raise Closed(str(error))
            with self.lock:
                self.bytes_to_client += len(piece)
            if connection.budget is not None:
                connection.budget -= len(piece)
            if cut:
                connection.abrupt = True
                raise Closed("cut")


class Connection:
    """One client connection and its connection to the server."""

    def __init__(self, proxy, client, budget):
        self.proxy = proxy
        self.client = client
        self.budget = budget
        self.abrupt = False
        self.from_client = Reader(client)
        self.server = None
        self.from_server = None

    def close(self):
        self._close_server()
        self.proxy._forget(self.client, self.abrupt)

    def _close_server(self):
        if self.server:
            self.proxy._forget(self.server)
            self.server = None

    def _open_server(self):
        sock = socket.create_connection(("127.0.0.1", self.proxy.upstream_port), timeout=10)
        self.server = self.proxy._track(sock)
        self.from_server = Reader(self.server)

    def exchange(self):
        """Relays one request and its answer; False when the connection is
        to close after it."""
        proxy = self.proxy
        request = self.from_client.head()
        method, path = (request.first.split(" ") + ["", ""])[:2]
        with proxy.lock:
            proxy._requests.append((method, path, request.get("Range")))
        proxy.stopping.wait(proxy.request_delay)
        if proxy.files_down is not None and not path.endswith("/update.ini"):
            return self._answer_down(method)

        asked_from = None
        if proxy.ignore_range:
            request.drop("Range", "If-Range")
        elif proxy.shifted_range and (request.get("Range") or "").startswith("bytes="):
            first = request.get("Range")[len("bytes="):].split("-")[0]
            if first.isdigit() and int(first) > 0:
                asked_from = int(first)
                request.set("Range", f"bytes={max(0, asked_from - proxy.shifted_range)}-")
        body_length = int(request.get("Content-Length") or 0)
        request_body = self.from_client.some(body_length) if body_length else b""
        while len(request_body) < body_length:
            request_body += self.from_client.some(body_length - len(request_body))

        answer = self._forward(request.encode() + request_body)
        status = int((answer.first.split(" ") + ["0", "0"])[1])
        keep = (answer.get("Connection") or "").lower() != "close" and \
            (request.get("Connection") or "").lower() != "close"
        drop_after = None  # answer bytes the client is not given, when the range is shifted
        if status == 206 and proxy.wrong_content_range:
            unit, _, rest = (answer.get("Content-Range") or "").partition(" ")
            span, _, size = rest.partition("/")
            first, _, last = span.partition("-")
            if first.isdigit():
                answer.set("Content-Range", f"{unit} {int(first) + 1}-{last}/{size}")
        if status == 206 and asked_from is not None:
            span, _, size = (answer.get("Content-Range") or "").partition(" ")[2].partition("/")
            first, _, last = span.partition("-")
            if first.isdigit() and last.isdigit():
                wanted = int(last) + 1 - asked_from
                answer.set("Content-Range", f"bytes {asked_from}-{last}/{size}")
                answer.set("Content-Length", str(wanted))
                drop_after = wanted
        proxy._send(self, answer.encode())

        if method == "HEAD" or status in BODILESS_STATUSES or 100 <= status < 200:
            return keep
        if (answer.get("Transfer-Encoding") or "").lower() == "chunked":
            self._relay_chunks()
            return keep
        length = answer.get("Content-Length")
        if length is None:  # the body ends where the server closes
            while True:
                data = self.from_server.until_close()
                if not data:
                    return False
                proxy._send(self, data)
        self._relay(int(length) if drop_after is None else drop_after)
        if drop_after is not None:
            # What the server sent beyond the shown length was not given:
            # the server's connection is out of step and goes.
            self._close_server()
        return keep

    def _forward(self, data):
        """Sends a request to the server and returns the answer's head; a
        kept connection the server closed meanwhile is opened again once."""
        for attempt in (1, 2):
            fresh = self.server is None
            if fresh:
                self._open_server()
            try:
                self.server.sendall(data)
                return self.from_server.head()
            except (OSError, Closed):
                self._close_server()
                if fresh or attempt == 2:
                    raise Closed("the server did not answer")
        raise Closed("unreachable")

    def _relay(self, length):
        while length > 0:
            data = self.from_server.some(min(length, SLICE))
            length -= len(data)
            self.proxy._send(self, data)

    def _relay_chunks(self):
        # Chunks go through as they are; at most one chunk per SLICE read.
        while True:
            line = self.from_server.line()
            self.proxy._send(self, line + b"\r\n")
            size = int(line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                break
            self._relay(size + 2)
        while True:  # trailers, up to the empty line
            line = self.from_server.line()
            self.proxy._send(self, line + b"\r\n")
            if not line:
                return

    def _answer_down(self, method):
        if self.proxy.files_down == "reset":
            self.abrupt = True
            raise Closed("down")
        status = int(self.proxy.files_down)
        body = f"{status}\n".encode()
        head = (f"HTTP/1.1 {status} Down\r\nContent-Type: text/plain\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode()
        if method == "HEAD":
            body = b""
        self.proxy._send(self, head + body)
        return True


def _size(text):
    """A byte count with an optional k/M/G suffix (powers of 1024)."""
    scale = {"k": 1024, "m": 1024 ** 2, "g": 1024 ** 3}.get(text[-1:].lower(), 1)
    return int(float(text[:-1] if scale > 1 else text) * scale)


def main():
    import argparse
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("listen_port", type=int)
    parser.add_argument("upstream_port", type=int)
    parser.add_argument("--rate", type=_size, help="bytes per second, e.g. 2M")
    parser.add_argument("--cut", nargs=2, type=_size, metavar=("MIN", "MAX"),
                        help="cut each connection after MIN..MAX bytes, e.g. 1M 8M")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--delay", type=float, default=0.0, help="seconds per request")
    parser.add_argument("--cut-limit", type=int, help="cut at most this many connections")
    parser.add_argument("--ignore-range", action="store_true")
    parser.add_argument("--wrong-content-range", action="store_true")
    parser.add_argument("--shifted-range", type=_size, default=0, metavar="BYTES")
    parser.add_argument("--files-down", help="an HTTP status, or reset")
    args = parser.parse_args()
    cut = args.cut or (None, None)
    proxy = PoorNetwork(args.listen_port, args.upstream_port, rate=args.rate, cut_min=cut[0],
                        cut_max=cut[1], seed=args.seed, request_delay=args.delay,
                        cut_limit=args.cut_limit, ignore_range=args.ignore_range,
                        wrong_content_range=args.wrong_content_range,
                        shifted_range=args.shifted_range, files_down=args.files_down)
    proxy.start()
    print(f"127.0.0.1:{args.listen_port} -> 127.0.0.1:{args.upstream_port}; Ctrl-C ends")
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass
    finally:
        proxy.stop()
    for request in proxy.requests:
        print(*request)
    print(f"{proxy.connections} connections, {proxy.cuts} cuts, "
          f"{proxy.bytes_to_client} bytes to clients")


if __name__ == "__main__":
    main()
