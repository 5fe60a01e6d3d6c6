"""quayport: a client for Quayport, the shell plugin that lets scripts drive
the desktop shell over a small text protocol.

    import quayport
    with quayport.connect(port=25225, name="myscript") as shell:
        print(shell.get_bb_version())
        shell.subscribe(quayport.BB_DESKTOPINFO)
        for event in shell.events():
            print(event)

quayport.aio has the same client for asyncio. Standard library only.
"""

from ._protocol import (BB_BROADCAST, BB_DESKTOPINFO, BB_RECONFIGURE,
                        MAX_TEXT_BYTES, Broadcast, DesktopChange, DesktopInfo,
                        Event, LateReply, Reconfigure, SettingValue)
from .client import (DEFAULT_HOST, DEFAULT_PORT, DEFAULT_SETTLE,
                     DEFAULT_TIMEOUT, Client, connect)
from .errors import (CannotConnect, CommandError, ConnectionClosed,
                     NotAuthorized, QuayportError, Timeout)

__version__ = "0.0.5"

__all__ = [
    "BB_BROADCAST", "BB_DESKTOPINFO", "BB_RECONFIGURE", "MAX_TEXT_BYTES",
    "Broadcast", "CannotConnect", "Client", "CommandError",
    "ConnectionClosed", "DEFAULT_HOST", "DEFAULT_PORT", "DEFAULT_SETTLE",
    "DEFAULT_TIMEOUT", "DesktopChange", "DesktopInfo", "Event",
    "LateReply", "NotAuthorized", "QuayportError", "Reconfigure", "SettingValue",
    "Timeout", "connect",
]
