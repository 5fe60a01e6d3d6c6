"""The wire format of Quayport's text protocol, shared by both clients.

Every command is one text of at most 1023 bytes; every reply and
notification is a text ended by a NUL byte. Notifications (forwarded bro@ms,
"[BB_RECONFIGURE]", "[BB_DESKTOPINFO ...]") can arrive between a command and
its reply. No reply begins with "@" or "[BB_", which is how the two are told
apart.

Two framings exist. In read framing (every plugin's default) one network read
of the plugin is one command, and a command that succeeds may answer nothing;
each command's reply has a shape of its own, so a text is taken for the reply
only when it fits the command that waits. In framed mode (asked for with
Framing("NUL") and answered "NUL" in quotes) every command ends with a NUL and
gets exactly one reply, in order: its own, or "OK", or an "ERROR: " text.
"""

import re
from typing import (Any, Callable, Dict, Generic, NamedTuple, Optional,
                    Tuple, TypeVar, Union, cast)

from .errors import CommandError, NotAuthorized

#: The most bytes one command text may have: the plugin reads at most this
#: many at once, and a longer text would be cut.
MAX_TEXT_BYTES = 1023

_INT_MIN = -(2 ** 31)
_INT_MAX = 2 ** 31 - 1

BB_BROADCAST = "BB_BROADCAST"
BB_RECONFIGURE = "BB_RECONFIGURE"
BB_DESKTOPINFO = "BB_DESKTOPINFO"
SUBSCRIPTION_NAMES = (BB_BROADCAST, BB_RECONFIGURE, BB_DESKTOPINFO)

T = TypeVar("T")

_AUTHORIZED = "AUTHORIZED"
_NOT_AUTHORIZED = "NOT AUTHORIZED"
_ERROR_PREFIX = "ERROR: "
_RECONFIGURE_TEXT = "[BB_RECONFIGURE]"
_DESKTOP_PREFIX = "[BB_DESKTOPINFO "


class DesktopInfo(NamedTuple):
    """The desktop summary of GetDesktopInfo() and of BB_DESKTOPINFO."""

    name: str  #: the current desktop's name
    current: bool  #: the shell's current-desktop flag
    number: int  #: the current desktop, from 0
    count: int  # type: ignore[assignment]  #: how many desktops there are
    #: every desktop's name, in order; only Lean shells send them in a reply
    #: (and never in a notification), else empty
    names: Tuple[str, ...] = ()


class SettingValue(NamedTuple):
    """What ReadValue gives: the value found and the position after it."""

    value: str
    position: int


class Broadcast(NamedTuple):
    """A bro@m that the shell broadcast (BB_BROADCAST)."""

    text: str


class Reconfigure(NamedTuple):
    """The shell reconfigured (BB_RECONFIGURE)."""


class DesktopChange(NamedTuple):
    """The shell reported its desktops (BB_DESKTOPINFO), as on a switch."""

    desktop: DesktopInfo


class LateReply(NamedTuple):
    """A reply that no command waited for: one to a text sent around this
    client (its own commands each take their reply, framed or by the echo
    check). Not a notification; kept with them so that nothing received is
    lost."""

    text: str


class Reconnected(NamedTuple):
    """The client connected again after the shell had closed the connection
    (reconnect=True), authorized with the same name and subscribed to the
    same messages. The menus of the old connection stay with the shell but
    are no longer this client's: `lost_menus` are their ids, which no
    longer name them (a new menu may get one of them). The library does not
    build them again; a script rebuilds what it needs (on_reconnect())."""

    lost_menus: Tuple[int, ...] = ()


Event = Union[Broadcast, Reconfigure, DesktopChange, LateReply, Reconnected]


class PluginInfo(NamedTuple):
    """What the plugin tells of itself (QuayportInfo()): its version and its
    opt-in features, each with its values ("Framing": ("NUL", "READ"))."""

    version: str
    features: Dict[str, Tuple[str, ...]]

    def has(self, feature: str) -> bool:
        """True when the plugin has the opt-in feature `feature`."""
        return feature in self.features


def parse_info(text: str) -> Optional[PluginInfo]:
    """`"Quayport VERSION Name Name:value,value ..."`; None for any other
    text (a plugin without QuayportInfo answers nothing or an error)."""
    quoted = _quoted(text)
    words = quoted.split(" ") if quoted is not None else []
    if len(words) < 2 or words[0] != "Quayport" or not words[1]:
        return None
    features: Dict[str, Tuple[str, ...]] = {}
    for word in words[2:]:
        name, _, values = word.partition(":")
        if name:
            features[name] = tuple(v for v in values.split(",") if v)
    return PluginInfo(words[1], features)


# ---- Arguments --------------------------------------------------------------

def string_arg(value: str, what: str) -> str:
    """A string argument in double quotes.

    The plugin's parser takes the next double quote of the text as the
    opening one whenever there is any, so a value holding a double quote can
    be sent in no quoting at all; a NUL would end the text early.
    """
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a str, not {type(value).__name__}")
    if '"' in value:
        raise ValueError(f"{what} cannot hold a double quote: {value!r}")
    if "\0" in value:
        raise ValueError(f"{what} cannot hold a NUL: {value!r}")
    return '"' + value + '"'


def int_arg(value: int, what: str) -> str:
    """A 32-bit signed integer argument in decimal."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    if not _INT_MIN <= value <= _INT_MAX:
        raise ValueError(f"{what} {value} is outside the 32-bit range")
    return str(value)


def bool_arg(value: Any, what: str) -> str:
    """A boolean argument: "1" or "0"."""
    if not isinstance(value, (bool, int)):
        raise TypeError(f"{what} must be a bool, not {type(value).__name__}")
    return "1" if value else "0"


def subscription_name(name: str) -> str:
    """REQUIRES nothing; the name in upper case, or ValueError: the plugin
    ignores unknown names without an answer, so a typo would pass silently."""
    if not isinstance(name, str) or name.upper() not in SUBSCRIPTION_NAMES:
        raise ValueError(
            f"{name!r} is not one of {', '.join(SUBSCRIPTION_NAMES)}")
    return name.upper()


def encode(text: str, encoding: str) -> bytes:
    """The bytes of one command text (without an ending NUL), checked to fit
    one read of the plugin."""
    if "\0" in text:
        raise ValueError(f"a command cannot hold a NUL: {text!r}")
    data = text.encode(encoding, "surrogateescape")
    if len(data) > MAX_TEXT_BYTES:
        raise ValueError(
            f"the command is {len(data)} bytes; at most {MAX_TEXT_BYTES} "
            f"reach the shell: {text[:60]!r}...")
    return data


def call_text(name: str, *arguments: str) -> str:
    """`name(arg, arg, ...)`: a command text from its formatted arguments."""
    return name + "(" + ", ".join(arguments) + ")"


# ---- Replies ----------------------------------------------------------------

_INT_RE = re.compile(r"-?[0-9]+\Z")
_VALUE_RE = re.compile(r'<"(.*)" , (-?[0-9]+)>\Z', re.S)
_DESKTOP_RE = re.compile(r'<"(.*?)",(-?[0-9]+),(-?[0-9]+),(-?[0-9]+)(.*)>\Z',
                         re.S)


def is_notification_text(text: str) -> bool:
    """True for a notification's text: no reply begins with "@" or "[BB_"."""
    return text.startswith("@") or text.startswith("[BB_")


def parse_desktop(text: str) -> Optional[DesktopInfo]:
    """`<"NAME",CURRENT,NUMBER,COUNT>`, on Lean shells with `,"NAME"` for
    each desktop before the ">"; None when the text is not of that shape."""
    match = _DESKTOP_RE.match(text)
    if match is None:
        return None
    name, current, number, count, rest = match.groups()
    names: Tuple[str, ...] = ()
    if rest:
        if not (rest.startswith(',"') and rest.endswith('"')):
            return None
        names = tuple(rest[2:-1].split('","'))
    return DesktopInfo(name, current != "0", int(number), int(count), names)


def parse_event(text: str) -> Event:
    """The event a text that no command claimed stands for."""
    if not is_notification_text(text):
        return LateReply(text)
    if text == _RECONFIGURE_TEXT:
        return Reconfigure()
    if text.startswith(_DESKTOP_PREFIX) and text.endswith("]"):
        desktop = parse_desktop(text[len(_DESKTOP_PREFIX):-1])
        if desktop is not None:
            return DesktopChange(desktop)
    return Broadcast(text)


def _quoted(text: str) -> Optional[str]:
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
        return text[1:-1]
    return None


def _integer(text: str) -> Optional[int]:
    return int(text) if _INT_RE.match(text) else None


def _flag(text: str) -> Optional[bool]:
    return {"1": True, "0": False}.get(text)


def _value(text: str) -> Optional[SettingValue]:
    match = _VALUE_RE.match(text)
    return SettingValue(match[1], int(match[2])) if match else None


def _authorized(text: str) -> Optional[bool]:
    return True if text == _AUTHORIZED else None


#: A reply parser: the result for a text of the command's shape, else None.
Parser = Callable[[str], Optional[T]]

QUOTED: Parser[str] = _quoted
INTEGER: Parser[int] = _integer
FLAG: Parser[bool] = _flag
VALUE: Parser[SettingValue] = _value
DESKTOP: Parser[DesktopInfo] = parse_desktop
AUTHORIZATION: Parser[bool] = _authorized

#: The reply of framed mode to a command that answers nothing on success.
FRAMED_OK = "OK"
#: The request for framed mode, and its answer.
FRAMING_REQUEST = 'Framing("NUL")'
FRAMING_ANSWER = '"NUL"'
#: The question of the plugin's version and features.
INFO_REQUEST = "QuayportInfo()"


class Request(Generic[T]):
    """One command on its way: its bytes and how to know its answer.

    `parser` is None for a command that answers nothing on success (its
    result is None); `can_fail` tells whether such a command may answer an
    "ERROR: " text in read framing (the menu commands). `timeout` (seconds)
    replaces the client's reply timeout for this command.
    """

    __slots__ = ("data", "parser", "can_fail", "text", "timeout", "raw")

    def __init__(self, text: str, encoding: str,
                 parser: Optional[Parser[T]] = None, can_fail: bool = False,
                 timeout: Optional[float] = None, raw: bool = False):
        self.text = text
        self.data = encode(text, encoding)
        self.parser = parser
        self.can_fail = can_fail
        self.timeout = timeout
        #: a command of the caller's (Client.command): any text is its
        #: answer, given as it came (its result is the text, or None)
        self.raw = raw

    @property
    def silent(self) -> bool:
        """True when the command answers nothing on success in read
        framing."""
        return self.parser is None

    def wire(self, framed: bool = False) -> bytes:
        """The bytes sent: the text ended by a NUL where it fits one read of
        the plugin. The NUL ends the text there even when the plugin's read
        takes more (a check that follows, or the next command), and it ends
        every text of framed mode (`framed`). A text of the full 1023 bytes
        fills one read on its own, so it needs none in read framing."""
        if framed or len(self.data) < MAX_TEXT_BYTES:
            return self.data + b"\0"
        return self.data

    def claims(self, text: str) -> bool:
        """Read framing: True when `text` is this command's answer, not a
        notification or another's reply."""
        if is_notification_text(text):
            return False
        if text == _NOT_AUTHORIZED or self.raw:
            return True
        if text.startswith(_ERROR_PREFIX):
            return self.can_fail
        return self.parser is not None and self.parser(text) is not None

    def result(self, text: str) -> T:
        """The command's result for its answer `text` (in framed mode any
        text that is no notification), or raises the error it reports."""
        if text == _NOT_AUTHORIZED:
            raise NotAuthorized(f"{self.text!r} was answered NOT AUTHORIZED")
        if self.raw:
            return cast(T, text)
        if text.startswith(_ERROR_PREFIX):
            raise CommandError(self.text, text)
        if self.parser is None:
            if text == FRAMED_OK:
                return cast(T, None)
        else:
            value = self.parser(text)
            if value is not None:
                return value
        raise CommandError(self.text, f"unexpected reply {text!r}")
