"""The asyncio client: the same commands as quayport.Client, as coroutines.

    client = await quayport.aio.connect(port=25225, name="myscript")
    print(await client.get_bb_version())
    await client.subscribe("BB_DESKTOPINFO")
    async for event in client.events():
        ...

A reader task takes every text off the connection at once: the reply of the
command that waits goes to it, everything else to the event queue. Commands
of one client run one at a time, in the order they are awaited.
"""

import asyncio
import socket
from typing import AsyncIterator, Optional, Tuple

from . import _protocol as p
from ._commands import Commands
from .client import (DEFAULT_AUTHORIZE_TIMEOUT, DEFAULT_HOST, DEFAULT_PORT,
                     DEFAULT_SETTLE, DEFAULT_TIMEOUT, connect_failure)
from .errors import ConnectionClosed, NotAuthorized, Timeout

_CLOSED = object()  # the event queue's last item once the connection ended


class AsyncClient(Commands):
    """One connection to Quayport for asyncio code (see quayport.Client)."""

    def __init__(self, reader: asyncio.StreamReader,
                 writer: asyncio.StreamWriter, *,
                 timeout: float = DEFAULT_TIMEOUT,
                 settle: float = DEFAULT_SETTLE, encoding: str = "utf-8"):
        self._reader = reader
        self._writer = writer
        self.timeout = timeout
        self.settle = settle
        self.encoding = encoding
        self._lock = asyncio.Lock()
        self._events: "asyncio.Queue[object]" = asyncio.Queue()
        self._waiting: Optional[Tuple[p.Request, asyncio.Future]] = None
        self._closed = False
        self._reading = asyncio.get_running_loop().create_task(self._read_all())

    @property
    def closed(self) -> bool:
        return self._closed

    async def close(self) -> None:
        self._reading.cancel()
        await asyncio.gather(self._reading, return_exceptions=True)
        self._writer.close()
        try:
            await self._writer.wait_closed()
        except OSError:
            pass

    async def __aenter__(self) -> "AsyncClient":
        return self

    async def __aexit__(self, *exc_info) -> None:
        await self.close()

    async def authorize(self, name: str,
                        timeout: float = DEFAULT_AUTHORIZE_TIMEOUT) -> None:
        await self._call(self._authorize_request(name, timeout))

    # ---- Events --------------------------------------------------------------

    async def next_event(self,
                         timeout: Optional[float] = None) -> Optional[p.Event]:
        """As Client.next_event."""
        try:
            item = await asyncio.wait_for(self._events.get(), timeout)
        except asyncio.TimeoutError:
            return None
        if item is _CLOSED:
            self._events.put_nowait(_CLOSED)
            raise ConnectionClosed("the connection is closed")
        return item  # type: ignore[return-value]

    async def events(self) -> AsyncIterator[p.Event]:
        """Every notification until the connection ends."""
        while True:
            try:
                event = await self.next_event()
            except ConnectionClosed:
                return
            yield event  # type: ignore[misc]

    # ---- Framing -------------------------------------------------------------

    async def _read_all(self) -> None:
        try:
            while True:
                data = await self._reader.readuntil(b"\0")
                self._route(data[:-1].decode(self.encoding, "surrogateescape"))
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError,
                OSError):
            pass
        finally:
            self._closed = True
            if self._waiting is not None and not self._waiting[1].done():
                self._waiting[1].set_exception(
                    ConnectionClosed("the shell closed the connection"))
            self._events.put_nowait(_CLOSED)

    def _route(self, text: str) -> None:
        waiting = self._waiting
        if (waiting is not None and not waiting[1].done()
                and waiting[0].claims(text)):
            waiting[1].set_result(text)
        else:
            self._events.put_nowait(p.parse_event(text))

    async def _call(self, request: p.Request):
        async with self._lock:
            if self._closed:
                raise ConnectionClosed("the connection is closed")
            answer = asyncio.get_running_loop().create_future()
            self._waiting = (request, answer)
            try:
                return await self._exchange(request, answer)
            finally:
                self._waiting = None

    async def _abandon(self, answer: asyncio.Future) -> None:
        """Closes the connection after a failed exchange. The answer is
        cancelled first: the reader would otherwise fail it on its way out,
        with an error that nobody awaits any more."""
        answer.cancel()
        await self.close()

    async def _exchange(self, request: p.Request, answer: asyncio.Future):
        try:
            self._writer.write(request.data)
            await self._writer.drain()
        except OSError as error:
            await self._abandon(answer)
            raise ConnectionClosed(f"sending failed: {error}") from error
        if request.silent:
            wait = self.settle
        else:
            wait = self.timeout if request.timeout is None else request.timeout
        try:
            text = await asyncio.wait_for(asyncio.shield(answer), wait)
        except asyncio.TimeoutError:
            if request.silent:
                return None
            await self._abandon(answer)
            raise Timeout(f"no reply to {request.text!r} within {wait:g} s "
                          "(not authorized yet?)") from None
        try:
            return request.result(text)
        except NotAuthorized:
            await self.close()
            raise


async def connect(host: str = DEFAULT_HOST, port: int = DEFAULT_PORT, *,
                  name: Optional[str] = None, timeout: float = DEFAULT_TIMEOUT,
                  authorize_timeout: float = DEFAULT_AUTHORIZE_TIMEOUT,
                  settle: float = DEFAULT_SETTLE,
                  encoding: str = "utf-8") -> AsyncClient:
    """As quayport.connect, for asyncio."""
    try:
        reader, writer = await asyncio.wait_for(
            asyncio.open_connection(host, port), timeout)
    except (asyncio.TimeoutError, OSError) as error:
        raise connect_failure(host, port, error) from error
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    client = AsyncClient(reader, writer, timeout=timeout, settle=settle,
                         encoding=encoding)
    if name is not None:
        try:
            await client.authorize(name, authorize_timeout)
        except BaseException:
            await client.close()
            raise
    return client
