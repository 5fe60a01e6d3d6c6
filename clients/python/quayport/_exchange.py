"""One command's exchange in read framing, without I/O, shared by both
clients.

In read framing one network read of the plugin is one command, and a command
that succeeds may answer nothing. So after such a command the client sends
an echo check, a read whose default is a token of its own (`ReadString` of a
file that cannot exist): the plugin handles texts in order, so once the
token comes back the command has run. Should the check have reached the
plugin in the same read as the command (the shell was busy), it was cut off
by the command's NUL and never answers: a fresh check with a fresh token is
sent after a short wait, longer each time. Only the latest token ends the
wait, so that nothing of this client is still on its way when the next
command goes out; earlier tokens that come late are dropped. An "ERROR: "
text that comes before the token is the command's answer.

After a command's Timeout its answer may still come, and would be taken for
the next command's. So the client first resynchronizes: an exchange without
a command (resync()), an echo check alone, retried the same way; once its
token came, what came before it is late and kept as events.

Before asking for framed mode the client asks QuayportInfo() with a check
behind it: a plugin that answers tells its version and features, and when
they hold Framing the request for framed mode needs no check (its answer is
sure). An older plugin answers nothing, and then the check after
Framing("NUL") tells.

The same check learns whether the plugin knows framed mode: sent after
Framing("NUL"), its token comes after the quoted "NUL" of a plugin that
switched, and alone from one that does not know the command.
"""

import itertools
import os
import time
from typing import Generic, List, Optional

from . import _protocol as p
from ._protocol import PluginInfo, Request, T
from .errors import NotAuthorized

#: The settings file of the check: no such file can exist (the name is not
#: valid on Windows, and its folder is not there anywhere else).
ECHO_FILE = "|quayport echo|/no such file"
#: Seconds from the command to its first check: a check sent at once would
#: mostly reach the plugin in the same read as the command, and be cut off.
FIRST_CHECK = 0.002
#: Seconds before the first fresh check, doubled for each further one up to
#: the last.
FIRST_RETRY = 0.02
LAST_RETRY = 0.25

_connections = itertools.count(1)


class Echo:
    """The tokens of one connection: unique to this process and
    connection."""

    def __init__(self, encoding: str):
        self.encoding = encoding
        self._prefix = f'"quayport-echo-{os.getpid()}-{next(_connections)}-'
        self._count = itertools.count(1)

    def probe(self) -> "tuple[str, bytes]":
        """(the reply that answers it, the bytes of a fresh check)."""
        token = f"{self._prefix[1:]}{next(self._count)}"
        request = Request(p.call_text(
            "ReadString", p.string_arg(ECHO_FILE, "file"), '"echo:"',
            p.string_arg(token, "token")), self.encoding, p.QUOTED)
        return f'"{token}"', request.wire()

    def is_token(self, text: str) -> bool:
        """True for the answer to any check of this connection."""
        return text.startswith(self._prefix)


class Exchange(Generic[T]):
    """One command in read framing: send start()'s bytes, then feed() every
    text that arrives and send what due() returns, until done; outcome()
    then gives the result or raises the command's error."""

    def __init__(self, request: Optional[Request[T]], echo: Echo, now: float,
                 timeout: float, negotiates: bool = False):
        self.request = request
        self.deadline = now + timeout
        self.framing_answered = False  #: the quoted "NUL" came
        self._echo = echo
        self._negotiates = negotiates
        self._answer: Optional[str] = None
        self._expected: Optional[str] = None
        self._retry = FIRST_RETRY
        self.next_check = float("inf")  #: when due() sends a fresh check
        self.done = False

    def start(self, now: float) -> List[bytes]:
        """The writes that begin the exchange, each sent on its own."""
        if self.request is None:
            self.next_check = now  # the check alone, at once
            return []
        if self.request.silent:
            self.next_check = now + FIRST_CHECK
        return [self.request.wire()]

    def _check(self, now: float) -> bytes:
        self._expected, data = self._echo.probe()
        self.next_check = now + self._retry
        self._retry = min(self._retry * 2, LAST_RETRY)
        return data

    def due(self, now: float) -> Optional[bytes]:
        """The first check, or a fresh one once the latest did not come
        back in time."""
        if self.done or now < self.next_check:
            return None
        return self._check(now)

    def wake_time(self) -> float:
        """When to call due() or give up, whichever comes first."""
        return min(self.deadline, self.next_check)

    def feed(self, text: str) -> bool:
        """Takes `text` when it belongs to this exchange (True); anything
        else is an event."""
        if self._echo.is_token(text):
            if text == self._expected:
                self.done = True
            return True  # a late token of an earlier check is dropped
        if self._negotiates and text == p.FRAMING_ANSWER:
            self.framing_answered = True
            # Asked of a plugin that said it has framed mode (sure_framing),
            # the answer is sure and ends the wait.
            if self.request is not None and not self.request.silent:
                self.done = True
            return True
        if self._answer is None and self.request is not None and \
                self.request.claims(text):
            self._answer = text
            # A refused client gets NOT AUTHORIZED for every text, the
            # check's too.
            if not self.request.silent or text == "NOT AUTHORIZED":
                self.done = True
            return True
        return False

    def outcome(self) -> T:
        """REQUIRES: done. The result, or raises the error answered."""
        if self._answer is None or self.request is None:
            return None  # type: ignore[return-value]  # a silent command
        return self.request.result(self._answer)


def resync(echo: Echo, timeout: float) -> "Exchange[None]":
    """The exchange that tells when nothing of the client is on its way any
    more: an echo check alone (after a Timeout in read framing)."""
    return Exchange(None, echo, time.monotonic(), timeout)


def negotiation(wanted: bool, echo: Echo,
                timeout: float) -> "Optional[Exchange[None]]":
    """The exchange that asks for framed mode (framing_answered tells the
    answer once done), or None when framed mode is not `wanted`."""
    if not wanted:
        return None
    request: Request[None] = Request(p.FRAMING_REQUEST, echo.encoding)
    return Exchange(request, echo, time.monotonic(), timeout,
                    negotiates=True)


def info_question(echo: Echo, timeout: float) -> "Exchange[Optional[str]]":
    """The exchange that asks QuayportInfo(), answered or not (info_of())."""
    request: Request[Optional[str]] = Request(p.INFO_REQUEST, echo.encoding,
                                              raw=True)
    return Exchange(request, echo, time.monotonic(), timeout)


def info_of(exchange: "Exchange[Optional[str]]") -> Optional[PluginInfo]:
    """REQUIRES: done. The plugin's info, or None from a plugin without
    QuayportInfo."""
    try:
        text = exchange.outcome()
    except NotAuthorized:
        return None
    return None if text is None else p.parse_info(text)


def _framing_answer(text: str) -> Optional[bool]:
    return True if text == p.FRAMING_ANSWER else None


def framing_question(wanted: bool, info: Optional[PluginInfo], echo: Echo,
                     timeout: float) -> "Optional[Exchange[None]]":
    """After QuayportInfo(): the exchange that asks for framed mode, None
    when it is not wanted or the plugin said it has none. Without info
    (an older plugin), negotiation()'s, with its check."""
    if not wanted or (info is not None and not info.has("Framing")):
        return None
    if info is None:
        return negotiation(wanted, echo, timeout)
    request: Request[None] = Request(
        p.FRAMING_REQUEST, echo.encoding,
        _framing_answer)  # type: ignore[arg-type]
    return Exchange(request, echo, time.monotonic(), timeout,
                    negotiates=True)
