"""The blocking client."""

import asyncio
import socket
import time
from collections import deque
from typing import Deque, Iterator, Optional

from . import _protocol as p
from ._commands import Commands
from .errors import CannotConnect, ConnectionClosed, NotAuthorized, Timeout

DEFAULT_HOST = "127.0.0.1"
DEFAULT_PORT = 25225
#: Seconds to wait for a connection and for each reply.
DEFAULT_TIMEOUT = 5.0
#: Seconds the desktop user may take to answer the authorization prompt.
DEFAULT_AUTHORIZE_TIMEOUT = 60.0
#: Seconds a command that answers nothing on success is given to report an
#: error; also the pause that keeps it apart from the next command.
DEFAULT_SETTLE = 0.1

_READ_CHUNK = 65536


class Client(Commands):
    """One connection to Quayport. Not safe to share between threads.

    Every command method sends one command, waits for its reply and returns
    it as a Python value. A command that answers nothing on success waits
    `settle` seconds and raises if an error arrives meanwhile. Notifications
    that arrive meanwhile are kept and come out of events() / next_event().
    """

    def __init__(self, sock: socket.socket, *, timeout: float = DEFAULT_TIMEOUT,
                 settle: float = DEFAULT_SETTLE, encoding: str = "utf-8"):
        self._socket: Optional[socket.socket] = sock
        self._buffer = bytearray()
        self._events: Deque[p.Event] = deque()
        self.timeout = timeout  #: seconds to wait for each reply
        self.settle = settle  #: seconds a silent command waits for an error
        self.encoding = encoding

    # ---- Connection ----------------------------------------------------------

    @property
    def closed(self) -> bool:
        return self._socket is None

    def close(self) -> None:
        if self._socket is not None:
            self._socket.close()
            self._socket = None

    def __enter__(self) -> "Client":
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    def authorize(self, name: str,
                  timeout: float = DEFAULT_AUTHORIZE_TIMEOUT) -> None:
        """Introduces this client as `name`; raises NotAuthorized when the
        desktop user refuses it (a refused connection stays refused)."""
        self._call(self._authorize_request(name, timeout))

    # ---- Events --------------------------------------------------------------

    def next_event(self, timeout: Optional[float] = None) -> Optional[p.Event]:
        """The next notification: one kept earlier, or the next to arrive
        within `timeout` seconds (None: wait as long as it takes; 0: only
        what has arrived already). None when none came in time;
        ConnectionClosed when the connection ended."""
        if self._events:
            return self._events.popleft()
        deadline = None if timeout is None else time.monotonic() + timeout
        text = self._read_text(deadline)
        return None if text is None else p.parse_event(text)

    def events(self) -> Iterator[p.Event]:
        """Every notification, in order of arrival, until the connection
        ends. Commands may be sent between two events."""
        while True:
            try:
                yield self.next_event()
            except ConnectionClosed:
                return

    # ---- Framing -------------------------------------------------------------

    def _call(self, request: p.Request):
        self._send_bytes(request.data)
        if request.silent:
            wait = self.settle
        else:
            wait = self.timeout if request.timeout is None else request.timeout
        deadline = time.monotonic() + wait
        while True:
            text = self._read_text(deadline)
            if text is None:
                break
            if request.claims(text):
                return self._result(request, text)
            self._events.append(p.parse_event(text))
            # Past the deadline only texts already received are looked at,
            # so a stream of notifications cannot hold the deadline off.
            if time.monotonic() >= deadline and b"\0" not in self._buffer:
                break
        if request.silent:
            return None  # settled: no error came
        self.close()  # a late reply would be taken for the next command's
        raise Timeout(f"no reply to {request.text!r} within {wait:g} s "
                      "(not authorized yet?)")

    def _result(self, request: p.Request, text: str):
        try:
            return request.result(text)
        except NotAuthorized:
            self.close()  # the plugin refuses every later text as well
            raise

    def _send_bytes(self, data: bytes) -> None:
        if self._socket is None:
            raise ConnectionClosed("the connection is closed")
        try:
            self._socket.sendall(data)
        except OSError as error:
            self.close()
            raise ConnectionClosed(f"sending failed: {error}") from error

    def _read_text(self, deadline: Optional[float]) -> Optional[str]:
        """The next NUL-ended text without its NUL; None at `deadline`."""
        while True:
            end = self._buffer.find(b"\0")
            if end >= 0:
                data = bytes(self._buffer[:end])
                del self._buffer[:end + 1]
                return data.decode(self.encoding, "surrogateescape")
            if self._socket is None:
                raise ConnectionClosed("the connection is closed")
            # Past the deadline, what the socket holds already is still
            # taken (a wait of 0 does not block).
            wait = None if deadline is None else \
                max(0.0, deadline - time.monotonic())
            if not self._receive(wait):
                return None

    def _receive(self, wait: Optional[float]) -> bool:
        """Receives what arrives within `wait` seconds; False on timeout."""
        assert self._socket is not None
        try:
            self._socket.settimeout(wait)
            chunk = self._socket.recv(_READ_CHUNK)
        except (socket.timeout, BlockingIOError):
            return False
        except OSError as error:
            self.close()
            raise ConnectionClosed(f"the connection failed: {error}") from error
        if not chunk:
            self.close()
            raise ConnectionClosed("the shell closed the connection")
        self._buffer += chunk
        return True


def connect_failure(host: str, port: int, error: Exception) -> CannotConnect:
    """The CannotConnect for what a connection attempt raised."""
    if isinstance(error, (socket.timeout, asyncio.TimeoutError)):
        reason = "timed out"
    else:
        reason = getattr(error, "strerror", None) or str(error)
    return CannotConnect(f"cannot connect to {host}:{port}: {reason}")


def open_socket(host: str, port: int, timeout: float) -> socket.socket:
    try:
        sock = socket.create_connection((host, port), timeout=timeout)
    except OSError as error:
        raise connect_failure(host, port, error) from error
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def connect(host: str = DEFAULT_HOST, port: int = DEFAULT_PORT, *,
            name: Optional[str] = None, timeout: float = DEFAULT_TIMEOUT,
            authorize_timeout: float = DEFAULT_AUTHORIZE_TIMEOUT,
            settle: float = DEFAULT_SETTLE, encoding: str = "utf-8") -> Client:
    """Connects to Quayport and, with `name`, authorizes as that client.

    Raises CannotConnect, NotAuthorized (the name was refused), Timeout (no
    answer in time) or ConnectionClosed. `encoding` is that of the shell's
    texts ("mbcs" for the ANSI code page on Windows).
    """
    client = Client(open_socket(host, port, timeout), timeout=timeout,
                    settle=settle, encoding=encoding)
    if name is not None:
        try:
            client.authorize(name, authorize_timeout)
        except BaseException:
            client.close()
            raise
    return client
