"""The asyncio client: the same commands as quayport.Client, as coroutines.

    async with quayport.aio.connect(port=25225, name="myscript") as shell:
        print(await shell.get_bb_version())
        await shell.subscribe("BB_DESKTOPINFO")
        async for event in shell.events():
            ...

A reader task takes every text off the connection at once: a reply goes to
the command that waits for it, everything else to the events. In framed mode
concurrent commands are pipelined on the one connection (each is sent at
once; the replies come in order); in read framing they run one at a time, in
the order they are awaited.
"""

import asyncio
import inspect
import socket
import time
from collections import deque
from typing import (Any, AsyncIterator, Callable, Deque, Generator, List,
                    Optional, Set, Tuple, Type)

from . import _commands as c
from . import _protocol as p
from ._events import Backoff, ClientState, E, Handlers, default_encoding
from ._exchange import (Echo, Exchange, framing_question, info_of,
                        info_question, resync)
from ._protocol import DesktopInfo, PluginInfo, Request, SettingValue, T
from .client import (DEFAULT_AUTHORIZE_TIMEOUT, DEFAULT_HOST, DEFAULT_PORT,
                     DEFAULT_RECONNECT_TIMEOUT, DEFAULT_TIMEOUT,
                     connect_failure, not_answered, prompt_open)
from .errors import (CannotConnect, CommandError, ConnectionClosed,
                     NotAuthorized, ShellGone, Timeout, never_let_in, refused)


class AsyncClient(ClientState):
    """One connection to Quayport for asyncio code (see quayport.Client)."""

    def __init__(self, reader: asyncio.StreamReader,
                 writer: asyncio.StreamWriter, *,
                 timeout: float = DEFAULT_TIMEOUT,
                 encoding: Optional[str] = None,
                 framing: bool = True,
                 address: Optional["tuple[str, int]"] = None,
                 reconnect: bool = False,
                 reconnect_timeout: float = DEFAULT_RECONNECT_TIMEOUT,
                 authorize_timeout: float = DEFAULT_AUTHORIZE_TIMEOUT) -> None:
        self._reader = reader
        self._writer = writer
        self.timeout = timeout  #: seconds to wait for each reply
        self.encoding = encoding or default_encoding()  #: as Client.encoding
        self.framing = framing  #: as Client.framing
        self._framed: Optional[bool] = None
        #: as Client._info
        self._info: Optional[Tuple[Optional[PluginInfo]]] = None
        self._echo = Echo(self.encoding)
        self._name: Optional[str] = None
        self._lock = asyncio.Lock()
        self._events: Deque[p.Event] = deque()
        self._arrived = asyncio.Event()
        self._handlers = Handlers()
        self._main_running = False
        self._replies: Deque["asyncio.Future[str]"] = deque()
        self._exchange: Optional[Exchange[Any]] = None
        self._exchange_done: Optional["asyncio.Future[None]"] = None
        self._closed = False
        self._gone = False
        self._address = address
        #: as Client.reconnect
        self.reconnect = reconnect and address is not None
        self.reconnect_timeout = reconnect_timeout
        self.authorize_timeout = authorize_timeout
        self._subscriptions: Set[str] = {p.BB_BROADCAST}
        #: read framing: a command timed out, and its answer may still come
        self._unsynced = False
        self._init_menus()
        self._reconnecting = asyncio.Lock()
        self._reading = asyncio.get_running_loop().create_task(self._read_all())

    @property
    def closed(self) -> bool:
        """True once the connection ended."""
        return self._closed

    async def close(self) -> None:
        """Closes the connection; later commands raise ConnectionClosed."""
        self._reading.cancel()
        await asyncio.gather(self._reading, return_exceptions=True)
        self._writer.close()
        try:
            await self._writer.wait_closed()
        except OSError:
            pass

    async def __aenter__(self) -> "AsyncClient":
        return self

    async def __aexit__(self, *exc_info: object) -> None:
        await self.close()

    async def authorize(self, name: str,
                        timeout: float = DEFAULT_AUTHORIZE_TIMEOUT) -> None:
        """As Client.authorize."""
        deadline = time.monotonic() + timeout
        while True:
            request = c.authorize(self.encoding, name,
                                  max(deadline - time.monotonic(), 0.001))
            await self._ensure_connected()
            if self._closed:
                raise ConnectionClosed("the connection is closed")
            if self._framed:  # let in already: AUTHORIZE only answers
                await self._call(request)
                break
            try:
                async with self._lock:
                    await self._exchange_read(request, keep_open=True)
                break
            except NotAuthorized:
                if name == "Unidentified":
                    await self.close()
                    raise never_let_in(name) from None
                if await self._refused(deadline):
                    await self.close()
                    raise refused(name) from None
            except Timeout:
                await self.close()  # the answer may still come
                raise prompt_open(name, timeout) from None
            if time.monotonic() >= deadline:
                await self.close()
                raise prompt_open(name, timeout)
        self._name = name
        try:
            async with self._lock:
                await self._negotiate(None)
        except Timeout:
            await self.close()
            raise

    async def _refused(self, deadline: float) -> bool:
        """As Client._refused: an echo check that only a refused client
        answers (with NOT AUTHORIZED)."""
        _, check = self._echo.probe()
        done: "asyncio.Future[None]" = \
            asyncio.get_running_loop().create_future()
        # Takes the first reply, NOT AUTHORIZED, as an AUTHORIZE would.
        listener = Exchange(c.authorize(self.encoding, "", 1.0), self._echo,
                            time.monotonic(), 1.0)
        self._exchange, self._exchange_done = listener, done
        try:
            await self._write([check], done)
            wait = min(deadline - time.monotonic(), self.timeout)
            await asyncio.wait_for(asyncio.shield(done), max(wait, 0.0))
            return True
        except asyncio.TimeoutError:
            return False
        finally:
            self._exchange, self._exchange_done = None, None

    # ---- Events --------------------------------------------------------------

    async def next_event(self,
                         timeout: Optional[float] = None) -> Optional[p.Event]:
        """As Client.next_event."""
        return await self.wait_for(p.Event.__args__, None,  # type: ignore
                                   timeout)

    async def events(self) -> AsyncIterator[p.Event]:
        """Every notification until the connection ends."""
        while True:
            try:
                event = await self.next_event()
            except ConnectionClosed:
                return
            if event is not None:
                yield event

    async def wait_for(self, event_type: Type[E],
                       condition: Optional[Callable[[E], bool]] = None,
                       timeout: Optional[float] = None) -> Optional[E]:
        """As Client.wait_for."""
        deadline = None if timeout is None else time.monotonic() + timeout
        seen = 0
        while True:
            for index in range(seen, len(self._events)):
                event = self._events[index]
                if isinstance(event, event_type) and (
                        condition is None or condition(event)):
                    del self._events[index]
                    return event
            seen = len(self._events)
            if self._closed and self._gone and self.reconnect:
                await self._ensure_connected()
                continue
            if self._closed:
                raise ShellGone("the shell closed the connection") \
                    if self._gone else ConnectionClosed(
                        "the connection is closed")
            self._arrived.clear()
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                return None
            try:
                await asyncio.wait_for(self._arrived.wait(), left)
            except asyncio.TimeoutError:
                return None

    def on(self, event_type: Type[E], handler: Callable[[E], Any]) -> None:
        """As Client.on; `handler` may also be a coroutine function."""
        self._handlers.add(event_type, handler)

    async def main(self, timeout: Optional[float] = None) -> None:
        """As Client.main: handlers may be coroutine functions, awaited in
        turn."""
        deadline = None if timeout is None else time.monotonic() + timeout
        self._main_running = True
        try:
            while self._main_running:
                left = None if deadline is None else \
                    max(0.0, deadline - time.monotonic())
                event = await self.next_event(left)
                if event is None:
                    return
                for handler in self._handlers.matching(event):
                    result = handler(event)
                    if inspect.isawaitable(result):
                        await result
        finally:
            self._main_running = False

    def menu(self, title: str, menu_id: Optional[str] = None,
             popup: bool = True) -> "AsyncMenu":
        """A menu for an `async with` block (see quayport.Menu)."""
        return AsyncMenu(self, title, menu_id, popup)

    # ---- Any command -----------------------------------------------------

    async def command(self, text: str) -> Optional[str]:
        """As Client.command."""
        return await self._call(c.command(self.encoding, text))

    # ---- Host queries --------------------------------------------------------

    async def get_bb_version(self) -> str:
        """As Client.get_bb_version."""
        return await self._call(c.get_bb_version(self.encoding))

    async def get_bb_wnd(self) -> int:
        """As Client.get_bb_wnd."""
        return await self._call(c.get_bb_wnd(self.encoding))

    async def get_os_info(self) -> str:
        """As Client.get_os_info."""
        return await self._call(c.get_os_info(self.encoding))

    async def get_desktop_info(self) -> DesktopInfo:
        """As Client.get_desktop_info."""
        return await self._call(c.get_desktop_info(self.encoding))

    async def style_path(self, style: Optional[str] = None) -> str:
        """As Client.style_path."""
        return await self._call(c.style_path(self.encoding, style))

    async def broam(self, text: str) -> None:
        """As Client.broam."""
        return await self._call(c.broam(self.encoding, text))

    # ---- Settings access -----------------------------------------------------

    async def read_bool(self, file: str, key: str,
                        default: bool = False) -> bool:
        """As Client.read_bool."""
        return await self._call(c.read_bool(self.encoding, file, key, default))

    async def read_int(self, file: str, key: str, default: int = 0) -> int:
        """As Client.read_int."""
        return await self._call(c.read_int(self.encoding, file, key, default))

    async def read_string(self, file: str, key: str, default: str = "") -> str:
        """As Client.read_string."""
        return await self._call(c.read_string(self.encoding, file, key,
                                              default))

    async def read_color(self, file: str, key: str,
                         default: str = "#000000") -> int:
        """As Client.read_color."""
        return await self._call(c.read_color(self.encoding, file, key,
                                             default))

    async def read_value(self, file: str, key: str,
                         position: int = -1) -> SettingValue:
        """As Client.read_value."""
        return await self._call(c.read_value(self.encoding, file, key,
                                             position))

    async def write_bool(self, file: str, key: str, value: bool) -> None:
        """As Client.write_bool."""
        return await self._call(c.write_bool(self.encoding, file, key, value))

    async def write_int(self, file: str, key: str, value: int) -> None:
        """As Client.write_int."""
        return await self._call(c.write_int(self.encoding, file, key, value))

    async def write_string(self, file: str, key: str, value: str) -> None:
        """As Client.write_string."""
        return await self._call(c.write_string(self.encoding, file, key,
                                               value))

    async def write_color(self, file: str, key: str, value: int) -> None:
        """As Client.write_color."""
        return await self._call(c.write_color(self.encoding, file, key, value))

    # ---- Menus -----------------------------------------------------------

    async def make_menu(self, title: str) -> int:
        """As Client.make_menu."""
        return await self._call(c.make_menu(self.encoding, title))

    async def make_named_menu(self, title: str, menu_id: str,
                              popup: bool = True) -> int:
        """As Client.make_named_menu."""
        return await self._call(c.make_named_menu(self.encoding, title,
                                                  menu_id, popup))

    async def make_sub_menu(self, parent: int, child: int, title: str) -> None:
        """As Client.make_sub_menu."""
        return await self._call(c.make_sub_menu(self.encoding, parent, child,
                                                title))

    async def make_menu_nop(self, menu: int, title: str) -> None:
        """As Client.make_menu_nop."""
        return await self._call(c.make_menu_nop(self.encoding, menu, title))

    async def make_menu_item(self, menu: int, title: str, command: str,
                             checked: bool = False) -> None:
        """As Client.make_menu_item."""
        return await self._call(c.make_menu_item(self.encoding, menu, title,
                                                 command, checked))

    async def make_menu_item_int(self, menu: int, title: str, command: str,
                                 value: int, minimum: int,
                                 maximum: int) -> None:
        """As Client.make_menu_item_int."""
        return await self._call(c.make_menu_item_int(
            self.encoding, menu, title, command, value, minimum, maximum))

    async def make_menu_item_string(self, menu: int, title: str, command: str,
                                    initial: str = "") -> None:
        """As Client.make_menu_item_string."""
        return await self._call(c.make_menu_item_string(
            self.encoding, menu, title, command, initial))

    async def show_menu(self, menu: int) -> None:
        """As Client.show_menu."""
        return await self._call(c.show_menu(self.encoding, menu))

    async def del_menu(self, menu: int) -> None:
        """As Client.del_menu."""
        return await self._call(c.del_menu(self.encoding, menu))

    # ---- Subscriptions -----------------------------------------------------

    async def subscribe(self, name: str) -> None:
        """As Client.subscribe."""
        await self._call(c.subscribe(self.encoding, name))
        self._subscriptions.add(p.subscription_name(name))

    async def unsubscribe(self, name: str) -> None:
        """As Client.unsubscribe."""
        await self._call(c.unsubscribe(self.encoding, name))
        self._subscriptions.discard(p.subscription_name(name))

    # ---- Sending and receiving -----------------------------------------------

    async def _read_all(self) -> None:
        try:
            while True:
                data = await self._reader.readuntil(b"\0")
                self._route(data[:-1].decode(self.encoding, "surrogateescape"))
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError,
                OSError):
            self._gone = True
        finally:
            self._closed = True
            error = ShellGone("the shell closed the connection") \
                if self._gone else ConnectionClosed("the connection is closed")
            for answer in self._replies:
                if not answer.done():
                    answer.set_exception(error)
            if self._exchange_done is not None and \
                    not self._exchange_done.done():
                self._exchange_done.set_exception(error)
            self._arrived.set()

    def _route(self, text: str) -> None:
        if self._framed and not p.is_notification_text(text) and \
                self._replies:
            # Replies come in order, one a command: the first waiter's, or
            # dropped when its command timed out (its future cancelled).
            answer = self._replies.popleft()
            if not answer.done():
                answer.set_result(text)
            return
        exchange = self._exchange
        if exchange is not None and exchange.feed(text):
            if exchange.done and self._exchange_done is not None and \
                    not self._exchange_done.done():
                self._exchange_done.set_result(None)
            return
        if self._echo.is_token(text):
            return  # a late check of a command that timed out
        self._events.append(p.parse_event(text))
        self._arrived.set()

    async def _ensure_connected(self) -> None:
        """With reconnect on, connects again once the shell closed the
        connection: authorizes with the same name and restores the
        subscriptions (as Client does)."""
        if not (self._closed and self._gone and self.reconnect):
            return
        async with self._reconnecting:
            if not (self._closed and self._gone):
                return  # another task connected meanwhile
            assert self._address is not None
            backoff = Backoff(self.reconnect_timeout)
            while True:
                try:
                    self._reader, self._writer = await open_streams(
                        *self._address, self.timeout)
                    break
                except CannotConnect as error:
                    await asyncio.sleep(backoff.delay(error))
            self._closed = self._gone = False
            self._framed = None
            self._info = None
            self._echo = Echo(self.encoding)
            self._replies.clear()
            self._reading = asyncio.get_running_loop().create_task(
                self._read_all())
        self._unsynced = False
        subscriptions = set(self._subscriptions)
        if self._name is not None:
            await self.authorize(self._name, self.authorize_timeout)
        self._subscriptions = {p.BB_BROADCAST}
        for name in sorted(subscriptions - self._subscriptions):
            await self.subscribe(name)
        if p.BB_BROADCAST not in subscriptions:
            await self.unsubscribe(p.BB_BROADCAST)
        event = self._reconnected()
        self._events.append(event)
        self._arrived.set()
        for callback in list(self._reconnect_callbacks):
            result = callback(event)
            if inspect.isawaitable(result):
                await result

    async def _call(self, request: Request[T]) -> T:
        result = await self._run_one(request)
        self._track_menus([request], [result])
        return result

    async def _run_one(self, request: Request[T]) -> T:
        await self._ensure_connected()
        if self._closed:
            raise ConnectionClosed("the connection is closed")
        if self._framed is None and not request.text.startswith("AUTHORIZE "):
            async with self._lock:
                await self._negotiate(request)
        if self._framed:
            return await self._call_framed(request)
        async with self._lock:
            if self._framed:  # negotiated while this call waited
                return await self._call_framed(request)
            return await self._exchange_read(request)

    async def _call_framed(self, request: Request[T]) -> T:
        answer: "asyncio.Future[str]" = \
            asyncio.get_running_loop().create_future()
        self._replies.append(answer)
        await self._write([request.wire(framed=True)], answer)
        wait = self.timeout if request.timeout is None else request.timeout
        try:
            text = await asyncio.wait_for(asyncio.shield(answer), wait)
        except asyncio.TimeoutError:
            answer.cancel()  # its reply is dropped when it comes (_route)
            raise not_answered(request, wait, True) from None
        try:
            return request.result(text)
        except NotAuthorized:
            await self.close()
            raise

    async def _negotiate(self, pending: Optional[Request[Any]]) -> None:
        """REQUIRES: the lock is held. As Client._negotiate."""
        if self._framed is not None:
            return
        if not self.framing:
            self._framed = False
            return
        if self._unsynced:
            await self._converse(resync(self._echo, self.timeout),
                                 pending or p.Request(p.INFO_REQUEST,
                                                      self.encoding),
                                 self.timeout)
            self._unsynced = False
        if self._info is None:
            question = info_question(self._echo, self.timeout)
            assert question.request is not None
            await self._converse(question, pending or question.request,
                                 self.timeout)
            self._info = (info_of(question),)
        exchange = framing_question(True, self._info[0], self._echo,
                                    self.timeout)
        if exchange is None:
            self._framed = False
            return
        assert exchange.request is not None
        await self._converse(exchange, pending or exchange.request,
                             self.timeout)
        self._framed = exchange.framing_answered

    async def plugin_info(self) -> Optional[PluginInfo]:
        """As Client.plugin_info."""
        if self._info is None:
            text = await self._call(c.quayport_info(self.encoding))
            if self._info is None:  # not asked by the negotiation meanwhile
                self._info = (p.parse_info(text or ""),)
        return self._info[0]

    async def _exchange_read(self, request: Request[T],
                             keep_open: bool = False) -> T:
        """REQUIRES: the lock is held. NOT AUTHORIZED closes the connection
        unless `keep_open`."""
        wait = self.timeout if request.timeout is None else request.timeout
        if self._unsynced:  # a late answer may come: resync first
            await self._converse(resync(self._echo, wait), request, wait)
            self._unsynced = False
        exchange = Exchange(request, self._echo, time.monotonic(), wait)
        await self._converse(exchange, request, wait)
        try:
            return exchange.outcome()
        except NotAuthorized:
            if not keep_open:
                await self.close()
            raise

    async def _converse(self, exchange: Exchange[Any], named: Request[Any],
                        wait: float) -> None:
        done: "asyncio.Future[None]" = \
            asyncio.get_running_loop().create_future()
        self._exchange, self._exchange_done = exchange, done
        try:
            await self._write(exchange.start(time.monotonic()), done)
            while not done.done():
                left = exchange.wake_time() - time.monotonic()
                try:
                    await asyncio.wait_for(asyncio.shield(done),
                                           max(0.0, left))
                except asyncio.TimeoutError:
                    pass
                if done.done():
                    break
                now = time.monotonic()
                if now >= exchange.deadline:
                    done.cancel()
                    self._unsynced = True  # the answer may still come
                    raise not_answered(named, wait, self._name is not None
                                       or self._framed is not None)
                data = exchange.due(now)
                if data is not None:
                    await self._write([data], done)
            done.result()
        finally:
            self._exchange, self._exchange_done = None, None

    async def _write(self, writes: List[bytes],
                     answer: "asyncio.Future[Any]") -> None:
        try:
            for data in writes:
                self._writer.write(data)
                await self._writer.drain()
        except OSError as error:
            await self._abandon(answer)
            raise ShellGone(f"sending failed: {error}") from error

    async def _abandon(self, answer: "asyncio.Future[Any]") -> None:
        """Closes the connection after a failed exchange. The answer is
        cancelled first: the reader would otherwise fail it on its way out,
        with an error that nobody awaits any more."""
        answer.cancel()
        await self.close()


class AsyncMenu:
    """Client.menu() for asyncio: `async with shell.menu("Title") as menu`;
    the methods of quayport.Menu, as coroutines."""

    def __init__(self, client: AsyncClient, title: str,
                 menu_id: Optional[str], popup: bool) -> None:
        self.client = client
        self.id = -1  #: the menu's id, once made
        self._title, self._menu_id, self._popup = title, menu_id, popup
        self._children: List["AsyncMenu"] = []
        self._deleted = False
        self._generation = client._generation

    async def __aenter__(self) -> "AsyncMenu":
        if self._menu_id is None:
            self.id = await self.client.make_menu(self._title)
        else:
            self.id = await self.client.make_named_menu(
                self._title, self._menu_id, self._popup)
        self._generation = self.client._generation
        return self

    async def __aexit__(self, kind: Optional[type], *rest: object) -> None:
        try:
            await self.delete()
        except (CommandError, ConnectionClosed):
            if kind is None:
                raise

    async def item(self, title: str, command: str,
                   checked: bool = False) -> None:
        """As Menu.item."""
        await self.client.make_menu_item(self.id, title, command, checked)

    async def nop(self, title: str) -> None:
        """As Menu.nop."""
        await self.client.make_menu_nop(self.id, title)

    async def submenu(self, title: str) -> "AsyncMenu":
        """As Menu.submenu."""
        child = AsyncMenu(self.client, title, None, True)
        await child.__aenter__()
        self._children.append(child)
        await self.client.make_sub_menu(self.id, child.id, title)
        return child

    async def show(self) -> None:
        """As Menu.show."""
        await self.client.show_menu(self.id)

    async def delete(self) -> None:
        """As Menu.delete."""
        if self._deleted or self.id < 0:
            return
        self._deleted = True
        for child in reversed(self._children):
            await child.delete()
        if not self.client.closed and \
                self.client._generation == self._generation:
            await self.client.del_menu(self.id)


class _Connecting:
    """What connect() returns: await it for the client, or use it in
    `async with` to have the client closed at the end."""

    def __init__(self, connecting: "asyncio.Future[AsyncClient]") -> None:
        self._connecting = connecting
        self._client: Optional[AsyncClient] = None

    def __await__(self) -> Generator[Any, None, AsyncClient]:
        return self._connecting.__await__()

    async def __aenter__(self) -> AsyncClient:
        self._client = await self._connecting
        return self._client

    async def __aexit__(self, *exc_info: object) -> None:
        if self._client is not None:
            await self._client.close()


async def open_streams(host: str, port: int, timeout: float) -> \
        "tuple[asyncio.StreamReader, asyncio.StreamWriter]":
    """A TCP connection's streams, with Nagle's delay off."""
    try:
        reader, writer = await asyncio.wait_for(
            asyncio.open_connection(host, port), timeout)
    except (asyncio.TimeoutError, OSError) as error:
        raise connect_failure(host, port, error) from error
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return reader, writer


async def _connect(host: str, port: int, name: Optional[str], timeout: float,
                   authorize_timeout: float, encoding: Optional[str],
                   framing: bool, reconnect: bool,
                   reconnect_timeout: float) -> AsyncClient:
    reader, writer = await open_streams(host, port, timeout)
    client = AsyncClient(reader, writer, timeout=timeout, encoding=encoding,
                         framing=framing, address=(host, port),
                         reconnect=reconnect,
                         reconnect_timeout=reconnect_timeout,
                         authorize_timeout=authorize_timeout)
    if name is not None:
        try:
            await client.authorize(name, authorize_timeout)
        except BaseException:
            await client.close()
            raise
    return client


def connect(host: str = DEFAULT_HOST, port: int = DEFAULT_PORT, *,
            name: Optional[str] = None, timeout: float = DEFAULT_TIMEOUT,
            authorize_timeout: float = DEFAULT_AUTHORIZE_TIMEOUT,
            encoding: Optional[str] = None, framing: bool = True,
            reconnect: bool = False,
            reconnect_timeout: float = DEFAULT_RECONNECT_TIMEOUT
            ) -> _Connecting:
    """As quayport.connect, for asyncio: `async with connect(...) as shell`,
    or `shell = await connect(...)` (then close it with `await
    shell.close()`)."""
    return _Connecting(asyncio.ensure_future(_connect(
        host, port, name, timeout, authorize_timeout, encoding, framing,
        reconnect, reconnect_timeout)))
