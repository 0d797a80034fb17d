"""Loopback ports: choosing a free one and asking whether one is in use."""

import socket


def free_port():
    """A port on 127.0.0.1 that nothing was bound to a moment ago; another
    program may take it before the caller does."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def nothing_listens(port):
    """Whether a connection to 127.0.0.1:`port` is refused: no server would
    answer a client there."""
    with socket.socket() as probe:
        probe.settimeout(2)
        return probe.connect_ex(("127.0.0.1", port)) != 0


def accepts(port):
    """Whether something accepts connections on 127.0.0.1:`port`."""
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0
