"""Event handlers (on / off) and the default encoding, shared by both
clients."""

import re
import sys
import time
from typing import Any, Callable, Dict, List, Optional, Sequence, Set, TypeVar

from ._protocol import Event, Reconnected, Request
from .errors import ShellGone

E = TypeVar("E", bound=Event)
#: A handler: called with each event of its type (for the asyncio client
#: it may also be a coroutine function).
Handler = Callable[[Any], Any]


def default_encoding() -> str:
    """The encoding of the shell's texts: the ANSI code page ("mbcs") on
    Windows, where the shell keeps its texts in it; UTF-8 elsewhere."""
    return "mbcs" if sys.platform == "win32" else "utf-8"


class Handlers:
    """Handlers by event type, in the order they were added."""

    def __init__(self) -> None:
        self._handlers: Dict[type, List[Handler]] = {}

    def add(self, event_type: type, handler: Handler) -> None:
        """Calls `handler` for every event of `event_type` (a subclass
        included; the union Event stands for every type) from now on; twice
        when added twice."""
        if not isinstance(event_type, type) and \
                getattr(event_type, "__args__", None) is None:
            raise TypeError(f"an event type is a class, not {event_type!r}")
        if not callable(handler):
            raise TypeError(f"a handler must be callable: {handler!r}")
        self._handlers.setdefault(event_type, []).append(handler)

    def remove(self, event_type: Optional[type] = None,
               handler: Optional[Handler] = None) -> None:
        """Removes `handler` for `event_type`; every handler of the type
        without `handler`; every handler of every type without either."""
        if event_type is None:
            if handler is None:
                self._handlers.clear()
            for handlers in self._handlers.values():
                while handler in handlers:
                    handlers.remove(handler)
        elif handler is None:
            self._handlers.pop(event_type, None)
        else:
            handlers = self._handlers.get(event_type, [])
            while handler in handlers:
                handlers.remove(handler)

    def matching(self, event: Event) -> List[Handler]:
        """The handlers that `event` is for, in the order added."""
        return [handler for event_type, handlers in self._handlers.items()
                if isinstance(event, getattr(event_type, "__args__", None)
                              or event_type)
                for handler in handlers]


_MENU_MADE = ("makemenu(", "makenamedmenu(")
_MENU_DELETED = re.compile(r"delmenu\(\s*(-?[0-9]+)\s*\)", re.I)
_MENU_ID = re.compile(r"-?[0-9]+\Z")


class ClientState:
    """What both clients tell of their connection and keep of their
    handlers and menus."""

    _gone = False
    _framed: Optional[bool] = None
    _handlers: Handlers
    _main_running = False
    #: the ids of the menus this connection made and has not deleted
    _menus: Set[int]
    #: counts the connections made again: a Menu of an earlier one is gone
    _generation = 0
    _reconnect_callbacks: List[Handler]

    def _init_menus(self) -> None:
        self._menus = set()
        self._reconnect_callbacks = []

    def on_reconnect(self, callback: Callable[[Reconnected], Any]) -> None:
        """Calls `callback(event)` each time the client has connected again
        (reconnect=True), authorized and subscribed as before, and before the
        command or event wait that found the connection gone goes on; for
        the asyncio client it may be a coroutine function. `event` is the
        Reconnected also kept for events() and the handlers of on(): its
        `lost_menus` are the ids of the menus made on the old connection,
        which the library does not build again (the callback may)."""
        if not callable(callback):
            raise TypeError(f"a callback must be callable: {callback!r}")
        self._reconnect_callbacks.append(callback)

    def _track_menus(self, requests: Sequence[Request[Any]],
                     outcomes: Sequence[Any]) -> None:
        """Notes the menus made and deleted by `requests` that succeeded."""
        for request, outcome in zip(requests, outcomes):
            if isinstance(outcome, BaseException):
                continue
            text = request.text
            if text[:14].lower().startswith(_MENU_MADE):
                if isinstance(outcome, str) and _MENU_ID.match(outcome):
                    outcome = int(outcome)  # from command()
                if isinstance(outcome, int):
                    self._menus.add(outcome)
                continue
            deleted = _MENU_DELETED.match(text)
            if deleted and outcome in (None, "OK"):
                self._menus.discard(int(deleted[1]))

    def _reconnected(self) -> Reconnected:
        """The event of a connection made again; forgets the menus."""
        event = Reconnected(tuple(sorted(self._menus)))
        self._menus = set()
        self._generation += 1
        return event

    @property
    def gone(self) -> bool:
        """True when the shell closed the connection (not this side)."""
        return self._gone

    @property
    def framed(self) -> Optional[bool]:
        """True in framed mode, False in read framing, None until asked."""
        return self._framed

    def off(self, event_type: Optional[type] = None,
            handler: Optional[Handler] = None) -> None:
        """Removes `handler` (or every handler) of `event_type` (or of every
        type)."""
        self._handlers.remove(event_type, handler)

    def main_quit(self) -> None:
        """Makes main() return once the current handler returns."""
        self._main_running = False


class Backoff:
    """The waits between attempts to connect again after the shell went
    away: from 0.05 s, doubling up to 1 s, until `timeout` seconds have
    passed."""

    def __init__(self, timeout: float) -> None:
        self._deadline = time.monotonic() + timeout
        self._delay = 0.05

    def delay(self, error: Exception) -> float:
        """The wait before the next attempt after `error`; ShellGone once
        the time is up."""
        if time.monotonic() + self._delay > self._deadline:
            raise ShellGone(f"the shell closed the connection and {error}") \
                from error
        delay, self._delay = self._delay, min(self._delay * 2, 1.0)
        return delay
