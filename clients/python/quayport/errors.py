"""The exceptions of the quayport package."""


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
    """A reply did not arrive in time. The connection is closed then: a late
    reply would otherwise be taken for the next command's."""


class NotAuthorized(QuayportError):
    """The shell answered NOT AUTHORIZED: the desktop user refused this
    client's name (or it was refused before), or the name was Unidentified."""


class CommandError(QuayportError):
    """The plugin answered a command with an error text such as
    "ERROR: Invalid Menu ID"."""

    def __init__(self, command: str, reply: str) -> None:
        super().__init__(f"{command}: {reply}")
        self.command = command  #: the command text sent
        self.reply = reply  #: the error text as the plugin sent it
