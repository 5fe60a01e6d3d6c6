"""One method per command of the protocol, shared by both clients.

Each method builds its command text and hands it to `_call`, which the
blocking client answers with the result and the asyncio client with an
awaitable of it.
"""

from typing import Any, Optional

from . import _protocol as p


class Commands:
    """The command set. Subclasses provide `encoding` and `_call`."""

    encoding = "utf-8"

    def _call(self, request: p.Request) -> Any:  # pragma: no cover
        raise NotImplementedError

    def _send(self, name: str, *arguments: str, parser: Optional[p.Parser] = None,
              can_fail: bool = False) -> Any:
        text = p.call_text(name, *arguments)
        return self._call(p.Request(text, self.encoding, parser, can_fail))

    def _settings(self, name: str, file: str, key: str, last: str,
                  parser: Optional[p.Parser] = None) -> Any:
        return self._send(name, p.string_arg(file, "file"),
                          p.string_arg(key, "key"), last, parser=parser)

    # ---- Host queries ------------------------------------------------------

    def get_bb_version(self):
        """The shell's version text (str)."""
        return self._send("GetBBVersion", parser=p.QUOTED)

    def get_bb_wnd(self):
        """The shell's main window handle (int, signed)."""
        return self._send("GetBBWnd", parser=p.INTEGER)

    def get_os_info(self):
        """The system description (str)."""
        return self._send("GetOSInfo", parser=p.QUOTED)

    def get_desktop_info(self):
        """The desktops (DesktopInfo)."""
        return self._send("GetDesktopInfo", parser=p.DESKTOP)

    def style_path(self, style: Optional[str] = None):
        """The path the shell gives for `style`; None (the default) asks for
        the current style. "NULL" in any case means the same to the shell, so
        it is refused as a style name."""
        if style is None:
            argument = '"NULL"'
        elif isinstance(style, str) and style.upper() == "NULL":
            raise ValueError(
                f"{style!r} means the current style to the shell; pass None")
        else:
            argument = p.string_arg(style, "style")
        return self._send("stylePath", argument, parser=p.QUOTED)

    def broam(self, text: str):
        """Hands the bro@m `text` (beginning with "@") to the shell. Answers
        nothing; a client subscribed to BB_BROADCAST (as every new client
        is) gets it back as an event."""
        if not isinstance(text, str) or not text.startswith("@"):
            raise ValueError(f"a bro@m begins with '@': {text!r}")
        return self._call(p.Request(text, self.encoding))

    # ---- Settings access -----------------------------------------------------

    def read_bool(self, file: str, key: str, default: bool = False):
        return self._settings("ReadBool", file, key,
                              p.bool_arg(default, "default"), p.FLAG)

    def read_int(self, file: str, key: str, default: int = 0):
        return self._settings("ReadInt", file, key,
                              p.int_arg(default, "default"), p.INTEGER)

    def read_string(self, file: str, key: str, default: str = ""):
        return self._settings("ReadString", file, key,
                              p.string_arg(default, "default"), p.QUOTED)

    def read_color(self, file: str, key: str, default: str = "#000000"):
        """The colour as the shell's number (0x00BBGGRR); `default` is a
        colour text such as "#rrggbb"."""
        return self._settings("ReadColor", file, key,
                              p.string_arg(default, "default"), p.INTEGER)

    def read_value(self, file: str, key: str, position: int = -1):
        """SettingValue(value, position): the value at `position` (-1: the
        first) and the position as the shell moved it."""
        return self._settings("ReadValue", file, key,
                              p.int_arg(position, "position"), p.VALUE)

    def write_bool(self, file: str, key: str, value: bool):
        return self._settings("WriteBool", file, key, p.bool_arg(value, "value"))

    def write_int(self, file: str, key: str, value: int):
        return self._settings("WriteInt", file, key, p.int_arg(value, "value"))

    def write_string(self, file: str, key: str, value: str):
        return self._settings("WriteString", file, key,
                              p.string_arg(value, "value"))

    def write_color(self, file: str, key: str, value: int):
        """Stores the colour `value`, the shell's number (0x00BBGGRR)."""
        return self._settings("WriteColor", file, key, p.int_arg(value, "value"))

    # ---- Menus (ids are this connection's own, from 0) -------------------

    def make_menu(self, title: str):
        """A new menu; its id (int)."""
        return self._send("MakeMenu", p.string_arg(title, "title"),
                          parser=p.INTEGER, can_fail=True)

    def make_named_menu(self, title: str, menu_id: str, popup: bool = True):
        return self._send("MakeNamedMenu", p.string_arg(title, "title"),
                          p.string_arg(menu_id, "menu_id"),
                          p.bool_arg(popup, "popup"),
                          parser=p.INTEGER, can_fail=True)

    def make_sub_menu(self, parent: int, child: int, title: str):
        return self._send("MakeSubMenu", p.int_arg(parent, "parent"),
                          p.int_arg(child, "child"),
                          p.string_arg(title, "title"), can_fail=True)

    def make_menu_nop(self, menu: int, title: str):
        return self._send("MakeMenuNOP", p.int_arg(menu, "menu"),
                          p.string_arg(title, "title"), can_fail=True)

    def make_menu_item(self, menu: int, title: str, command: str,
                       checked: bool = False):
        return self._send("MakeMenuItem", p.int_arg(menu, "menu"),
                          p.string_arg(title, "title"),
                          p.string_arg(command, "command"),
                          p.bool_arg(checked, "checked"), can_fail=True)

    def make_menu_item_int(self, menu: int, title: str, command: str,
                           value: int, minimum: int, maximum: int):
        return self._send("MakeMenuItemInt", p.int_arg(menu, "menu"),
                          p.string_arg(title, "title"),
                          p.string_arg(command, "command"),
                          p.int_arg(value, "value"),
                          p.int_arg(minimum, "minimum"),
                          p.int_arg(maximum, "maximum"), can_fail=True)

    def make_menu_item_string(self, menu: int, title: str, command: str,
                              initial: str = ""):
        return self._send("MakeMenuItemString", p.int_arg(menu, "menu"),
                          p.string_arg(title, "title"),
                          p.string_arg(command, "command"),
                          p.string_arg(initial, "initial"), can_fail=True)

    def show_menu(self, menu: int):
        return self._send("ShowMenu", p.int_arg(menu, "menu"), can_fail=True)

    def del_menu(self, menu: int):
        return self._send("DelMenu", p.int_arg(menu, "menu"), can_fail=True)

    # ---- Subscriptions -----------------------------------------------------

    def subscribe(self, name: str):
        """Forward the shell message `name` (BB_BROADCAST, BB_RECONFIGURE or
        BB_DESKTOPINFO, any case) to this client as events."""
        return self._send("Subscribe",
                          p.string_arg(p.subscription_name(name), "name"))

    def unsubscribe(self, name: str):
        return self._send("Unsubscribe",
                          p.string_arg(p.subscription_name(name), "name"))

    # ---- Authorization -----------------------------------------------------

    def _authorize_request(self, name: str, timeout: float) -> p.Request:
        if not isinstance(name, str):
            raise TypeError(f"name must be a str, not {type(name).__name__}")
        if any(c in name for c in "\r\n\0"):
            raise ValueError(f"a client name cannot hold CR, LF or NUL: {name!r}")
        return p.Request("AUTHORIZE " + name, self.encoding, p.AUTHORIZATION,
                         timeout=timeout)


