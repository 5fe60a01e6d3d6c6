"""Batches: many commands sent together, their results in order."""

from typing import Any, Callable, Generic, List, Optional, TypeVar, Union

from . import _commands as c
from ._protocol import DesktopInfo, Request, SettingValue, T
from .errors import QuayportError

#: What one command of a batch came to: its result or its error.
Outcome = Union[Any, QuayportError]
#: Runs requests in order and gives each one's outcome.
Runner = Callable[[List[Request[Any]]], List[Outcome]]

_UNSENT = object()
B = TypeVar("B", bound="Batch")


class Pending(Generic[T]):
    """The result of one command of a batch, once the batch is sent."""

    def __init__(self) -> None:
        self._outcome: Any = _UNSENT

    @property
    def done(self) -> bool:
        """True once the batch was sent and this command answered."""
        return self._outcome is not _UNSENT

    def result(self) -> T:
        """The command's result; raises its error (CommandError ...), or
        RuntimeError before the batch was sent."""
        if self._outcome is _UNSENT:
            raise RuntimeError("the batch has not been sent")
        if isinstance(self._outcome, BaseException):
            raise self._outcome
        return self._outcome  # type: ignore[no-any-return]


class Batch:
    """Commands queued by its methods (the client's, each returning a
    Pending) and sent by send(): in framed mode all in one write, read
    framing one after the other. Texts that cannot be carried raise
    ValueError or TypeError when queued, before anything is sent."""

    def __init__(self, encoding: str, run: Runner) -> None:
        self.encoding = encoding
        self._run = run
        self._requests: List[Request[Any]] = []
        self._pending: List[Pending[Any]] = []
        #: the outcome of each command (result or error) once sent
        self.results: List[Outcome] = []

    def __len__(self) -> int:
        return len(self._requests)

    def __enter__(self: B) -> B:
        return self

    def __exit__(self, kind: Optional[type], *rest: object) -> None:
        if kind is None:
            self.send()

    def send(self, return_exceptions: bool = False) -> List[Any]:
        """Sends the commands queued since the last send and returns their
        results in order. Raises the first command's error after every
        command was answered, unless `return_exceptions` puts the errors
        in the list."""
        requests, pending = self._requests, self._pending
        self._requests, self._pending = [], []
        outcomes = self._run(requests) if requests else []
        for item, outcome in zip(pending, outcomes):
            item._outcome = outcome
        self.results = outcomes
        if not return_exceptions:
            for outcome in outcomes:
                if isinstance(outcome, BaseException):
                    raise outcome
        return outcomes

    def _add(self, request: Request[T]) -> Pending[T]:
        item: Pending[T] = Pending()
        self._requests.append(request)
        self._pending.append(item)
        return item

    # The client's command methods, queued (see quayport.Client for each).

    def command(self, text: str) -> Pending[Optional[str]]:
        """Queues Client.command."""
        return self._add(c.command(self.encoding, text))

    def get_bb_version(self) -> Pending[str]:
        """Queues Client.get_bb_version."""
        return self._add(c.get_bb_version(self.encoding))

    def get_bb_wnd(self) -> Pending[int]:
        """Queues Client.get_bb_wnd."""
        return self._add(c.get_bb_wnd(self.encoding))

    def get_os_info(self) -> Pending[str]:
        """Queues Client.get_os_info."""
        return self._add(c.get_os_info(self.encoding))

    def get_desktop_info(self) -> Pending[DesktopInfo]:
        """Queues Client.get_desktop_info."""
        return self._add(c.get_desktop_info(self.encoding))

    def style_path(self, style: Optional[str] = None) -> Pending[str]:
        """Queues Client.style_path."""
        return self._add(c.style_path(self.encoding, style))

    def broam(self, text: str) -> Pending[None]:
        """Queues Client.broam."""
        return self._add(c.broam(self.encoding, text))

    def read_bool(self, file: str, key: str,
                  default: bool = False) -> Pending[bool]:
        """Queues Client.read_bool."""
        return self._add(c.read_bool(self.encoding, file, key, default))

    def read_int(self, file: str, key: str, default: int = 0) -> Pending[int]:
        """Queues Client.read_int."""
        return self._add(c.read_int(self.encoding, file, key, default))

    def read_string(self, file: str, key: str,
                    default: str = "") -> Pending[str]:
        """Queues Client.read_string."""
        return self._add(c.read_string(self.encoding, file, key, default))

    def read_color(self, file: str, key: str,
                   default: str = "#000000") -> Pending[int]:
        """Queues Client.read_color."""
        return self._add(c.read_color(self.encoding, file, key, default))

    def read_value(self, file: str, key: str,
                   position: int = -1) -> Pending[SettingValue]:
        """Queues Client.read_value."""
        return self._add(c.read_value(self.encoding, file, key, position))

    def write_bool(self, file: str, key: str, value: bool) -> Pending[None]:
        """Queues Client.write_bool."""
        return self._add(c.write_bool(self.encoding, file, key, value))

    def write_int(self, file: str, key: str, value: int) -> Pending[None]:
        """Queues Client.write_int."""
        return self._add(c.write_int(self.encoding, file, key, value))

    def write_string(self, file: str, key: str, value: str) -> Pending[None]:
        """Queues Client.write_string."""
        return self._add(c.write_string(self.encoding, file, key, value))

    def write_color(self, file: str, key: str, value: int) -> Pending[None]:
        """Queues Client.write_color."""
        return self._add(c.write_color(self.encoding, file, key, value))

    def make_menu(self, title: str) -> Pending[int]:
        """Queues Client.make_menu."""
        return self._add(c.make_menu(self.encoding, title))

    def make_named_menu(self, title: str, menu_id: str,
                        popup: bool = True) -> Pending[int]:
        """Queues Client.make_named_menu."""
        return self._add(c.make_named_menu(self.encoding, title, menu_id,
                                           popup))

    def make_sub_menu(self, parent: int, child: int,
                      title: str) -> Pending[None]:
        """Queues Client.make_sub_menu."""
        return self._add(c.make_sub_menu(self.encoding, parent, child, title))

    def make_menu_nop(self, menu: int, title: str) -> Pending[None]:
        """Queues Client.make_menu_nop."""
        return self._add(c.make_menu_nop(self.encoding, menu, title))

    def make_menu_item(self, menu: int, title: str, command: str,
                       checked: bool = False) -> Pending[None]:
        """Queues Client.make_menu_item."""
        return self._add(c.make_menu_item(self.encoding, menu, title, command,
                                          checked))

    def make_menu_item_int(self, menu: int, title: str, command: str,
                           value: int, minimum: int,
                           maximum: int) -> Pending[None]:
        """Queues Client.make_menu_item_int."""
        return self._add(c.make_menu_item_int(
            self.encoding, menu, title, command, value, minimum, maximum))

    def make_menu_item_string(self, menu: int, title: str, command: str,
                              initial: str = "") -> Pending[None]:
        """Queues Client.make_menu_item_string."""
        return self._add(c.make_menu_item_string(self.encoding, menu, title,
                                                 command, initial))

    def show_menu(self, menu: int) -> Pending[None]:
        """Queues Client.show_menu."""
        return self._add(c.show_menu(self.encoding, menu))

    def del_menu(self, menu: int) -> Pending[None]:
        """Queues Client.del_menu."""
        return self._add(c.del_menu(self.encoding, menu))
