"""The blocking client."""

import asyncio
import socket
import time
from collections import deque
from typing import (Any, Callable, Deque, Iterator, List, Optional, Set,
                    Tuple, Type, TypeVar, Union, cast)

from . import _commands as c
from . import _protocol as p
from ._batch import Batch, Outcome
from ._events import Backoff, ClientState, E, Handlers, default_encoding
from ._exchange import (Echo, Exchange, framing_question, info_of,
                        info_question, resync)
from ._menu import Menu
from ._protocol import DesktopInfo, PluginInfo, Request, SettingValue, T
from .errors import (CannotConnect, ConnectionClosed, NotAuthorized,
                     QuayportError, ShellGone, Timeout, never_let_in,
                     refused)

DEFAULT_HOST = "127.0.0.1"
DEFAULT_PORT = 25225
#: Seconds to wait for a connection and for each reply (quayctl's --timeout
#: has the same default, 5000 ms).
DEFAULT_TIMEOUT = 5.0
#: Seconds the desktop user may take to answer the authorization prompt.
DEFAULT_AUTHORIZE_TIMEOUT = 60.0
#: Seconds a client with reconnect=True keeps trying to connect again.
DEFAULT_RECONNECT_TIMEOUT = 60.0

_READ_CHUNK = 65536

X = TypeVar("X")


def prompt_open(name: str, timeout: float) -> Timeout:
    """The Timeout for an AUTHORIZE that was not answered: the client
    cannot tell a prompt from a busy shell, so the text names both."""
    return Timeout(f"the desktop user has not answered for {name!r} within "
                   f"{timeout:g} s (the prompt is still open, or the shell "
                   f"was busy)")


def not_answered(request: Request[Any], wait: float,
                 authorized: bool) -> Timeout:
    """The Timeout for a command that got no answer in time."""
    hint = "" if authorized else \
        " (this client has not authorized: connect with name=...)"
    return Timeout(f"no reply to {request.text!r} within {wait:g} s{hint}")


class Client(ClientState):
    """One connection to Quayport. Not safe to share between threads.

    Every command method sends one command, waits until the plugin has run
    it and returns its result as a Python value; an error reply raises
    CommandError. After authorizing (or before the first command) the client
    asks for framed mode, in which every command gets exactly one reply and
    commands may be pipelined (batch()); with a plugin that does not know it,
    a command that answers nothing is followed by an echo check that tells
    when it has run. Notifications that arrive meanwhile are kept for
    events(), next_event(), wait_for() and the handlers of on().

    A command that gets no reply within `timeout` seconds raises Timeout
    and leaves the client usable (see Timeout); with reconnect=True a
    connection the shell closed is made again, reported by a Reconnected
    event and to on_reconnect() with the menus it lost.
    """

    def __init__(self, sock: socket.socket, *, timeout: float = DEFAULT_TIMEOUT,
                 encoding: Optional[str] = None, framing: bool = True,
                 address: Optional["tuple[str, int]"] = None,
                 reconnect: bool = False,
                 reconnect_timeout: float = DEFAULT_RECONNECT_TIMEOUT,
                 authorize_timeout: float = DEFAULT_AUTHORIZE_TIMEOUT) -> None:
        self._socket: Optional[socket.socket] = sock
        self._buffer = bytearray()
        self._events: Deque[p.Event] = deque()
        self._handlers = Handlers()
        self._main_running = False
        self.timeout = timeout  #: seconds to wait for each reply
        #: the codec of the shell's texts (default: the ANSI code page on
        #: Windows, UTF-8 elsewhere)
        self.encoding = encoding or default_encoding()
        #: ask for framed mode (False: always read framing, as old clients)
        self.framing = framing
        self._framed: Optional[bool] = None
        #: QuayportInfo()'s answer once asked (None inside: not told)
        self._info: Optional[Tuple[Optional[PluginInfo]]] = None
        self._echo = Echo(self.encoding)
        self._address = address
        #: connect again when the shell closed the connection (needs the
        #: address that connect() gives)
        self.reconnect = reconnect and address is not None
        self.reconnect_timeout = reconnect_timeout
        self.authorize_timeout = authorize_timeout
        self._name: Optional[str] = None
        self._subscriptions: Set[str] = {p.BB_BROADCAST}
        self._gone = False
        #: framed: replies still to come for commands that timed out
        self._owed = 0
        #: read framing: a command timed out, and its answer may still come
        self._unsynced = False
        self._init_menus()

    # ---- Connection ----------------------------------------------------------

    @property
    def closed(self) -> bool:
        """True once the connection ended (closed by either side)."""
        return self._socket is None

    def close(self) -> None:
        """Closes the connection; later commands raise ConnectionClosed."""
        if self._socket is not None:
            self._socket.close()
            self._socket = None

    def __enter__(self) -> "Client":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def authorize(self, name: str,
                  timeout: float = DEFAULT_AUTHORIZE_TIMEOUT) -> None:
        """Introduces this client as `name`; raises NotAuthorized when the
        desktop user refuses it (a refused connection stays refused), or
        Timeout when the user does not answer within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            request = c.authorize(self.encoding, name,
                                  max(deadline - time.monotonic(), 0.001))
            self._prepare(request)
            if self._framed:  # let in already: AUTHORIZE only answers
                self._call(request)
                break
            try:
                self._exchange(request)
                break
            except NotAuthorized:
                if name == "Unidentified":
                    self.close()
                    raise never_let_in(name) from None
                if self._refused(deadline):
                    self.close()  # the plugin refuses every later text
                    raise refused(name) from None
            except Timeout:
                self.close()  # the answer may still come
                raise prompt_open(name, timeout) from None
            if time.monotonic() >= deadline:
                self.close()
                raise prompt_open(name, timeout)
        self._name = name
        try:
            self._negotiate()
        except Timeout:
            self.close()
            raise

    def _refused(self, deadline: float) -> bool:
        """After NOT AUTHORIZED: True for a refused client, which answers
        it to every text; False for one still undecided, whose name's
        prompt is open for another connection (the plugin ignores its
        other texts)."""
        _, check = self._echo.probe()
        self._send_bytes(check)
        wait = min(deadline, time.monotonic() + self.timeout)
        while True:
            text = self._read_text(wait)
            if text is None:
                return False
            if not p.is_notification_text(text):
                return True

    # ---- Events --------------------------------------------------------------

    def next_event(self, timeout: Optional[float] = None) -> Optional[p.Event]:
        """The next notification: one kept earlier, or the next to arrive
        within `timeout` seconds (None: wait as long as it takes; 0: only
        what has arrived already). None when none came in time; ShellGone
        when the shell closed the connection, ConnectionClosed when this
        side did."""
        if self._events:
            return self._events.popleft()
        deadline = None if timeout is None else time.monotonic() + timeout
        text = self._event_text(deadline)
        if text is not None:
            self._events.append(p.parse_event(text))
        # A connection made again meanwhile put its Reconnected first.
        return self._events.popleft() if self._events else None

    def events(self) -> Iterator[p.Event]:
        """Every notification, in order of arrival, until the connection
        ends (gone tells whether the shell ended it). Commands may be sent
        between two events."""
        while True:
            try:
                event = self.next_event()
            except ConnectionClosed:
                return
            if event is not None:
                yield event

    def wait_for(self, event_type: Type[E],
                 condition: Optional[Callable[[E], bool]] = None,
                 timeout: Optional[float] = None) -> Optional[E]:
        """The first event of `event_type` (for which `condition` is true)
        within `timeout` seconds, or None. Other events are kept, in order,
        for events(), next_event() and main()."""
        def fits(event: p.Event) -> bool:
            return isinstance(event, event_type) and (
                condition is None or condition(event))

        for index, event in enumerate(self._events):
            if fits(event):
                del self._events[index]
                return event  # type: ignore[return-value]
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            text = self._event_text(deadline)
            if text is None:
                return None
            event = p.parse_event(text)
            if fits(event):
                return event  # type: ignore[return-value]
            self._events.append(event)

    def on(self, event_type: Type[E], handler: Callable[[E], Any]) -> None:
        """Calls `handler(event)` for every event of `event_type`
        (Broadcast, Reconfigure, DesktopChange, LateReply, or Event for all)
        that main() takes."""
        self._handlers.add(event_type, handler)

    def main(self, timeout: Optional[float] = None) -> None:
        """Hands every event to its handlers (on()) until main_quit() is
        called by a handler or `timeout` seconds have passed (None: no
        limit). Raises ShellGone when the shell closes the connection (with
        reconnect=True it connects again and goes on)."""
        deadline = None if timeout is None else time.monotonic() + timeout
        self._main_running = True
        try:
            while self._main_running:
                left = None if deadline is None else \
                    max(0.0, deadline - time.monotonic())
                event = self.next_event(left)
                if event is None:
                    return
                for handler in self._handlers.matching(event):
                    handler(event)
        finally:
            self._main_running = False

    # ---- Batches and menus ---------------------------------------------------

    def batch(self) -> Batch:
        """A batch: its command methods queue commands, send() (or the end
        of a `with` block) sends them all, in framed mode in one write, and
        returns their results in order."""
        return Batch(self.encoding, self._run_batch)

    def menu(self, title: str, menu_id: Optional[str] = None,
             popup: bool = True) -> Menu:
        """A new menu for a `with` block, deleted at its end together with
        every submenu made through it (see Menu)."""
        if menu_id is None:
            number = self.make_menu(title)
        else:
            number = self.make_named_menu(title, menu_id, popup)
        return Menu(self, number)

    # ---- Any command -----------------------------------------------------

    def command(self, text: str) -> Optional[str]:
        """Sends `text` as it stands (no quoting, no check of its words) and
        returns its answer as the plugin sent it, ERROR: texts included;
        None for a command that answered nothing (read framing, known once
        the echo check came back). Framed, every command has its one reply:
        "OK" for one that answers nothing on success. NOT AUTHORIZED raises
        NotAuthorized; Framing(...) is refused (ValueError), since the client
        keeps the connection's framing itself."""
        return self._call(c.command(self.encoding, text))

    # ---- Host queries --------------------------------------------------------

    def get_bb_version(self) -> str:
        """The shell's version text."""
        return self._call(c.get_bb_version(self.encoding))

    def get_bb_wnd(self) -> int:
        """The shell's main window handle (signed)."""
        return self._call(c.get_bb_wnd(self.encoding))

    def get_os_info(self) -> str:
        """The system description."""
        return self._call(c.get_os_info(self.encoding))

    def get_desktop_info(self) -> DesktopInfo:
        """The desktops."""
        return self._call(c.get_desktop_info(self.encoding))

    def style_path(self, style: Optional[str] = None) -> str:
        """The path the shell gives for `style`; None (the default) asks for
        the current style. "NULL" in any case means the same to the shell, so
        it is refused as a style name."""
        return self._call(c.style_path(self.encoding, style))

    def broam(self, text: str) -> None:
        """Hands the bro@m `text` (beginning with "@") to the shell; returns
        once the shell has handled it. A client subscribed to BB_BROADCAST
        (as every new client is) gets it back as an event."""
        return self._call(c.broam(self.encoding, text))

    # ---- Settings access -----------------------------------------------------

    def read_bool(self, file: str, key: str, default: bool = False) -> bool:
        """The boolean at `key` (with its colon) of settings file `file`."""
        return self._call(c.read_bool(self.encoding, file, key, default))

    def read_int(self, file: str, key: str, default: int = 0) -> int:
        """The integer at `key` of settings file `file`."""
        return self._call(c.read_int(self.encoding, file, key, default))

    def read_string(self, file: str, key: str, default: str = "") -> str:
        """The text at `key` of settings file `file`."""
        return self._call(c.read_string(self.encoding, file, key, default))

    def read_color(self, file: str, key: str, default: str = "#000000") -> int:
        """The colour as the shell's number (0x00BBGGRR); `default` is a
        colour text such as "#rrggbb"."""
        return self._call(c.read_color(self.encoding, file, key, default))

    def read_value(self, file: str, key: str,
                   position: int = -1) -> SettingValue:
        """SettingValue(value, position): the value at `position` (-1: the
        first) and the position as the shell moved it."""
        return self._call(c.read_value(self.encoding, file, key, position))

    def write_bool(self, file: str, key: str, value: bool) -> None:
        """Stores a boolean at `key` of settings file `file`."""
        return self._call(c.write_bool(self.encoding, file, key, value))

    def write_int(self, file: str, key: str, value: int) -> None:
        """Stores an integer at `key` of settings file `file`."""
        return self._call(c.write_int(self.encoding, file, key, value))

    def write_string(self, file: str, key: str, value: str) -> None:
        """Stores a text at `key` of settings file `file`."""
        return self._call(c.write_string(self.encoding, file, key, value))

    def write_color(self, file: str, key: str, value: int) -> None:
        """Stores the colour `value`, the shell's number (0x00BBGGRR)."""
        return self._call(c.write_color(self.encoding, file, key, value))

    # ---- Menus (ids are this connection's own, from 0) -------------------

    def make_menu(self, title: str) -> int:
        """A new menu; its id."""
        return self._call(c.make_menu(self.encoding, title))

    def make_named_menu(self, title: str, menu_id: str,
                        popup: bool = True) -> int:
        """A new menu the shell knows by `menu_id`; its id."""
        return self._call(c.make_named_menu(self.encoding, title, menu_id,
                                            popup))

    def make_sub_menu(self, parent: int, child: int, title: str) -> None:
        """Adds menu `child` to menu `parent` as a submenu item."""
        return self._call(c.make_sub_menu(self.encoding, parent, child, title))

    def make_menu_nop(self, menu: int, title: str) -> None:
        """Adds an item that does nothing (a label or separator)."""
        return self._call(c.make_menu_nop(self.encoding, menu, title))

    def make_menu_item(self, menu: int, title: str, command: str,
                       checked: bool = False) -> None:
        """Adds an item that sends the bro@m `command` when picked."""
        return self._call(c.make_menu_item(self.encoding, menu, title,
                                           command, checked))

    def make_menu_item_int(self, menu: int, title: str, command: str,
                           value: int, minimum: int, maximum: int) -> None:
        """Adds an item that edits an integer from `minimum` to `maximum`."""
        return self._call(c.make_menu_item_int(
            self.encoding, menu, title, command, value, minimum, maximum))

    def make_menu_item_string(self, menu: int, title: str, command: str,
                              initial: str = "") -> None:
        """Adds an item that edits a text."""
        return self._call(c.make_menu_item_string(self.encoding, menu, title,
                                                  command, initial))

    def show_menu(self, menu: int) -> None:
        """Shows the menu; it stays and may be shown again."""
        return self._call(c.show_menu(self.encoding, menu))

    def del_menu(self, menu: int) -> None:
        """Deletes the menu from the shell."""
        return self._call(c.del_menu(self.encoding, menu))

    # ---- Subscriptions -----------------------------------------------------

    def subscribe(self, name: str) -> None:
        """Forward the shell message `name` (BB_BROADCAST, BB_RECONFIGURE or
        BB_DESKTOPINFO, any case) to this client as events."""
        self._call(c.subscribe(self.encoding, name))
        self._subscriptions.add(p.subscription_name(name))

    def unsubscribe(self, name: str) -> None:
        """Stop forwarding the shell message `name`."""
        self._call(c.unsubscribe(self.encoding, name))
        self._subscriptions.discard(p.subscription_name(name))

    # ---- Sending and receiving -----------------------------------------------

    def _call(self, request: Request[T]) -> T:
        outcome = self._run([request])[0]
        if isinstance(outcome, BaseException):
            raise outcome
        return cast(T, outcome)

    def _run_batch(self, requests: List[Request[Any]]) -> List[Outcome]:
        return self._run(requests)

    def _run(self, requests: List[Request[Any]]) -> List[Outcome]:
        """Runs `requests` in order; each one's result or error (CommandError,
        NotAuthorized). Failures of the connection raise."""
        self._prepare(requests[0])
        if self._framed:
            outcomes = self._run_framed(requests)
        else:
            outcomes = [self._outcome(lambda: self._exchange(request))
                        for request in requests]
        self._track_menus(requests, outcomes)
        return outcomes

    def _outcome(self, run: Callable[[], X]) -> Union[X, QuayportError]:
        try:
            return run()
        except NotAuthorized as error:
            self.close()  # the plugin refuses every later text as well
            return error
        except (Timeout, ConnectionClosed):
            raise
        except QuayportError as error:
            return error

    def _prepare(self, first: Request[Any]) -> None:
        """Connects again when allowed and needed, and asks for framed mode
        before the first command that is no AUTHORIZE."""
        if self.reconnect and self._socket is not None:
            try:
                self._read_ready()
            except ShellGone:
                pass
        if self._socket is None and self.reconnect and self._gone:
            self._connect_again()
        if self._socket is None:
            raise ConnectionClosed("the connection is closed")
        if self._framed is None and not first.text.startswith("AUTHORIZE "):
            self._negotiate(first)

    def _negotiate(self, pending: Optional[Request[Any]] = None) -> None:
        """Asks QuayportInfo() and then, where the plugin has it (or does
        not say), for framed mode; the answers set plugin_info() and framed.
        `pending` is the command that waits, named by a Timeout. After a
        Timeout framed stays None and the next command asks again, after a
        resync (late answers are taken by its check)."""
        if self._framed is not None:
            return
        if not self.framing:
            self._framed = False
            return
        if self._unsynced:
            self._converse(resync(self._echo, self.timeout),
                           pending or p.Request(p.INFO_REQUEST, self.encoding),
                           self.timeout)
            self._unsynced = False
        if self._info is None:
            question = info_question(self._echo, self.timeout)
            assert question.request is not None
            self._converse(question, pending or question.request,
                           self.timeout)
            self._info = (info_of(question),)
        exchange = framing_question(True, self._info[0], self._echo,
                                    self.timeout)
        if exchange is None:
            self._framed = False
            return
        assert exchange.request is not None
        self._converse(exchange, pending or exchange.request, self.timeout)
        self._framed = exchange.framing_answered

    def plugin_info(self) -> Optional[PluginInfo]:
        """The plugin's version and opt-in features (QuayportInfo()), asked
        once per connection (with framing=True, when asking for framed
        mode); None for a plugin that does not tell them."""
        if self._info is None:
            self._prepare(c.quayport_info(self.encoding))
        if self._info is None:
            self._info = (p.parse_info(
                self._call(c.quayport_info(self.encoding)) or ""),)
        return self._info[0]

    def _exchange(self, request: Request[T]) -> T:
        wait = self.timeout if request.timeout is None else request.timeout
        if self._unsynced:
            self._converse(resync(self._echo, wait), request, wait)
            self._unsynced = False
        exchange = Exchange(request, self._echo, time.monotonic(), wait)
        self._converse(exchange, request, wait)
        return exchange.outcome()

    def _converse(self, exchange: Exchange[Any], named: Request[Any],
                  wait: float) -> None:
        for data in exchange.start(time.monotonic()):
            self._send_bytes(data)
        while not exchange.done:
            text = self._read_text(exchange.wake_time())
            if text is not None:
                if not exchange.feed(text):
                    self._events.append(p.parse_event(text))
                continue
            now = time.monotonic()
            if now >= exchange.deadline:
                # The answer may still come: the next command resyncs first.
                self._unsynced = True
                raise not_answered(named, wait, self._name is not None or
                                   self._framed is not None)
            check = exchange.due(now)
            if check is not None:
                self._send_bytes(check)

    def _run_framed(self, requests: List[Request[Any]]) -> List[Outcome]:
        self._send_bytes(b"".join(request.wire(framed=True)
                                    for request in requests))
        outcomes: List[Outcome] = []
        for index, request in enumerate(requests):
            wait = self.timeout if request.timeout is None else request.timeout
            try:
                text = self._reply(request, wait)
            except Timeout:
                # Every text gets its one reply, in order: those of this
                # command and the ones after it are dropped when they come.
                self._owed += len(requests) - index
                raise
            outcomes.append(self._outcome(lambda: request.result(text)))
        return outcomes

    def _reply(self, request: Request[Any], wait: float) -> str:
        """Framed mode: the next text that is no notification and no late
        reply of a command that timed out."""
        deadline = time.monotonic() + wait
        while True:
            text = self._read_text(deadline)
            if text is None:
                raise not_answered(request, wait, True)
            if p.is_notification_text(text):
                self._events.append(p.parse_event(text))
            elif self._owed > 0:
                self._owed -= 1
            else:
                return text

    def _send_bytes(self, data: bytes) -> None:
        if self._socket is None:
            raise ConnectionClosed("the connection is closed")
        try:
            self._socket.sendall(data)
        except OSError as error:
            self._lost()
            raise ShellGone(f"sending failed: {error}") from error

    def _event_text(self, deadline: Optional[float]) -> Optional[str]:
        """The next text for an event wait; connects again after the shell
        closed the connection when reconnect is on."""
        while True:
            try:
                if self._socket is None and self.reconnect and self._gone:
                    self._connect_again()
                text = self._read_text(deadline)
                # A late token of an echo check (a command timed out)
                # is no event.
                if text is None or not self._echo.is_token(text):
                    return text
            except ShellGone:
                if not self.reconnect:
                    raise

    def _read_text(self, deadline: Optional[float]) -> Optional[str]:
        """The next NUL-ended text without its NUL; None at `deadline`."""
        while True:
            end = self._buffer.find(b"\0")
            if end >= 0:
                data = bytes(self._buffer[:end])
                del self._buffer[:end + 1]
                return data.decode(self.encoding, "surrogateescape")
            if self._socket is None:
                raise ShellGone("the shell closed the connection") \
                    if self._gone else ConnectionClosed(
                        "the connection is closed")
            # Past the deadline, what the socket holds already is still
            # taken (a wait of 0 does not block).
            wait = None if deadline is None else \
                max(0.0, deadline - time.monotonic())
            if not self._receive(wait):
                return None

    def _read_ready(self) -> None:
        """Takes what has arrived without waiting, so that a connection the
        shell closed is known before a command is sent on it."""
        if self._receive(0.0):
            while self._receive(0.0):
                pass

    def _receive(self, wait: Optional[float]) -> bool:
        """Receives what arrives within `wait` seconds; False on timeout."""
        assert self._socket is not None
        try:
            self._socket.settimeout(wait)
            chunk = self._socket.recv(_READ_CHUNK)
        except (socket.timeout, BlockingIOError):
            return False
        except OSError as error:
            self._lost()
            raise ShellGone(f"the connection failed: {error}") from error
        if not chunk:
            self._lost()
            raise ShellGone("the shell closed the connection")
        self._buffer += chunk
        return True

    def _lost(self) -> None:
        """The shell ended the connection: keep the events it sent."""
        self.close()
        self._gone = True
        while b"\0" in self._buffer:
            end = self._buffer.index(b"\0")
            text = bytes(self._buffer[:end]).decode(self.encoding,
                                                    "surrogateescape")
            del self._buffer[:end + 1]
            if p.is_notification_text(text):
                self._events.append(p.parse_event(text))
        self._buffer.clear()

    def _connect_again(self) -> None:
        """Connects to the same address again, authorizes with the same name,
        asks for framing and restores the subscriptions."""
        assert self._address is not None
        backoff = Backoff(self.reconnect_timeout)
        while True:
            try:
                sock = open_socket(*self._address, self.timeout)
                break
            except CannotConnect as error:
                time.sleep(backoff.delay(error))
        self._socket = sock
        self._gone = False
        self._buffer.clear()
        self._echo = Echo(self.encoding)
        self._framed = None
        self._info = None
        self._owed = 0
        self._unsynced = False
        subscriptions = set(self._subscriptions)
        if self._name is not None:
            self.authorize(self._name, self.authorize_timeout)
        self._subscriptions = {p.BB_BROADCAST}
        for name in sorted(subscriptions - self._subscriptions):
            self.subscribe(name)
        if p.BB_BROADCAST not in subscriptions:
            self.unsubscribe(p.BB_BROADCAST)
        event = self._reconnected()
        self._events.append(event)
        for callback in list(self._reconnect_callbacks):
            callback(event)


def connect_failure(host: str, port: int, error: Exception) -> CannotConnect:
    """The CannotConnect for what a connection attempt raised."""
    if isinstance(error, (socket.timeout, asyncio.TimeoutError)):
        reason = "timed out"
    else:
        reason = getattr(error, "strerror", None) or str(error)
    return CannotConnect(f"cannot connect to {host}:{port}: {reason}")


def open_socket(host: str, port: int, timeout: float) -> socket.socket:
    """A TCP connection to `host`:`port` with Nagle's delay off."""
    try:
        sock = socket.create_connection((host, port), timeout=timeout)
    except OSError as error:
        raise connect_failure(host, port, error) from error
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def connect(host: str = DEFAULT_HOST, port: int = DEFAULT_PORT, *,
            name: Optional[str] = None, timeout: float = DEFAULT_TIMEOUT,
            authorize_timeout: float = DEFAULT_AUTHORIZE_TIMEOUT,
            encoding: Optional[str] = None, framing: bool = True,
            reconnect: bool = False,
            reconnect_timeout: float = DEFAULT_RECONNECT_TIMEOUT) -> Client:
    """Connects to Quayport and, with `name`, authorizes as that client.

    Raises CannotConnect, NotAuthorized (the name was refused; its `stored`
    tells whether the refusal stands), Timeout (no answer in time) or
    ConnectionClosed. `timeout` is the seconds to wait for the connection
    and for each reply (DEFAULT_TIMEOUT, 5 s, as quayctl's --timeout); a
    command's Timeout leaves the client usable. `encoding` is that of the
    shell's texts (default: the ANSI code page on Windows, UTF-8
    elsewhere). `framing=False` never asks for framed mode (nor the
    plugin's QuayportInfo(), until plugin_info()). With `reconnect=True`,
    once the shell closed the connection the next command or event wait
    connects again (for up to `reconnect_timeout` seconds), authorizes with
    the same name and subscribes to the same messages; the menus made
    before are reported as lost (Reconnected, on_reconnect()).
    """
    client = Client(open_socket(host, port, timeout), timeout=timeout,
                    encoding=encoding, framing=framing, address=(host, port),
                    reconnect=reconnect, reconnect_timeout=reconnect_timeout,
                    authorize_timeout=authorize_timeout)
    if name is not None:
        try:
            client.authorize(name, authorize_timeout)
        except BaseException:
            client.close()
            raise
    return client
