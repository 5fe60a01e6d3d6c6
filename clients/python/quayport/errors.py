"""The exceptions of the quayport package."""

from typing import Optional


class QuayportError(Exception):
    """Base of every error that talking to Quayport raises (besides
    ValueError and TypeError for arguments that cannot be sent)."""


class CannotConnect(QuayportError, ConnectionError):
    """No TCP connection could be made (nobody listens, or it timed out)."""


class ConnectionClosed(QuayportError, ConnectionError):
    """The connection ended: closed by the shell (or the plugin dropped this
    client), or closed by this side before."""


class ShellGone(ConnectionClosed):
    """The shell closed the connection (it quit, the plugin stopped, or it
    dropped this client) while this side still used it. A command that was
    on its way then may or may not have run. With reconnect=True the next
    command or event wait connects again."""


class Timeout(QuayportError, TimeoutError):
    """A reply did not arrive in time (the shell is busy, or a prompt is
    open). The command may still run. After a command's Timeout the client
    stays usable: its late reply is dropped, never taken for a later
    command's (framed: the replies are counted; read framing: the next
    command first waits for an echo check of its own). After a Timeout of
    connect() or authorize() the connection is closed."""


def auth_setting(name: str) -> str:
    """The key of `name`'s stored answer in the plugin's settings file,
    `Quayport.auth.NAME:`, with the plugin's escapes (`%`, `:`, `*` and
    control characters as `%XX`; the name ends at a CR or LF)."""
    name = name.split("\r")[0].split("\n")[0]
    escaped = "".join(
        f"%{ord(c):02X}" if c in "%:*" or ord(c) < 0x20 or ord(c) == 0x7f
        else c for c in name)
    return f"Quayport.auth.{escaped}:"


class NotAuthorized(QuayportError):
    """The shell answered NOT AUTHORIZED.

    `stored` is True when the refusal is stored in the plugin's settings
    file (the desktop user refused the name now or before): every later
    connection with the name is refused too, without a prompt, until the
    desktop user changes the line `setting` (`Quayport.auth.NAME: 0`) in
    `Quayport.rc` beside the plugin to 1, or deletes it to be asked again,
    and reconfigures the shell. False: nothing is stored (the name
    Unidentified is never let in; a command refused on a connection that
    did not authorize). `name` is the name refused, or None."""

    def __init__(self, message: str, name: Optional[str] = None,
                 stored: bool = False) -> None:
        super().__init__(message)
        self.name = name  #: the client name refused, or None
        self.stored = stored  #: the refusal stands in the settings file
        #: the settings line's key of the stored answer, or None
        self.setting = auth_setting(name) if name is not None else None


def refused(name: str) -> NotAuthorized:
    """The NotAuthorized for a name the desktop user refused (stored)."""
    setting = auth_setting(name)
    return NotAuthorized(
        f"NOT AUTHORIZED: the desktop user refused {name!r}; the refusal is stored in the "
        f"plugin's settings file (Quayport.rc beside the plugin) as "
        f"'{setting} 0' and refuses every connection with that name. To undo "
        f"it, set that line to 1 (or delete it, to be asked again) and "
        f"reconfigure the shell.", name, stored=True)


def never_let_in(name: str) -> NotAuthorized:
    """The NotAuthorized for the name Unidentified (nothing stored)."""
    return NotAuthorized(
        f"NOT AUTHORIZED: the name {name!r} is never let in (nothing is stored): connect "
        f"with a name of the script's own", name, stored=False)


class CommandError(QuayportError):
    """The plugin answered a command with an error text such as
    "ERROR: Invalid Menu ID"."""

    def __init__(self, command: str, reply: str) -> None:
        super().__init__(f"{command}: {reply}")
        self.command = command  #: the command text sent
        self.reply = reply  #: the error text as the plugin sent it
