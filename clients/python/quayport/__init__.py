"""quayport: a client for Quayport, the shell plugin that lets scripts drive
the desktop shell over a small text protocol.

    import quayport
    with quayport.connect(port=25225, name="myscript") as shell:
        print(shell.get_bb_version())
        shell.subscribe(quayport.BB_DESKTOPINFO)
        shell.on(quayport.DesktopChange, print)
        shell.main()

quayport.aio has the same client for asyncio. Standard library only.
"""

from ._protocol import (BB_BROADCAST, BB_DESKTOPINFO, BB_RECONFIGURE,
                        MAX_TEXT_BYTES, Broadcast, DesktopChange, DesktopInfo,
                        Event, LateReply, PluginInfo, Reconfigure,
                        Reconnected, SettingValue)
from ._batch import Batch, Pending
from ._events import default_encoding
from ._menu import Menu
from .client import (DEFAULT_AUTHORIZE_TIMEOUT, DEFAULT_HOST, DEFAULT_PORT,
                     DEFAULT_RECONNECT_TIMEOUT, DEFAULT_TIMEOUT, Client,
                     connect)
from .errors import (CannotConnect, CommandError, ConnectionClosed,
                     NotAuthorized, QuayportError, ShellGone, Timeout)

__version__ = "0.0.5"

__all__ = [
    "BB_BROADCAST", "BB_DESKTOPINFO", "BB_RECONFIGURE", "MAX_TEXT_BYTES",
    "Batch", "Broadcast", "CannotConnect", "Client", "CommandError",
    "ConnectionClosed", "DEFAULT_AUTHORIZE_TIMEOUT", "DEFAULT_HOST",
    "DEFAULT_PORT", "DEFAULT_RECONNECT_TIMEOUT", "DEFAULT_TIMEOUT",
    "DesktopChange", "DesktopInfo", "Event", "LateReply", "Menu",
    "NotAuthorized", "Pending", "PluginInfo", "QuayportError", "Reconfigure", "Reconnected",
    "SettingValue", "ShellGone", "Timeout", "connect", "default_encoding",
]
