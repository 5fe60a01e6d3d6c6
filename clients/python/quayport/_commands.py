"""The requests of every command, shared by the clients.

Each function checks its Python arguments (TypeError, ValueError: nothing
is sent then), builds the command text and returns the Request that the
blocking client, the asyncio client and a batch send. The client methods of
the same names document what each command does.
"""

from typing import Optional

from . import _protocol as p
from ._protocol import DesktopInfo, Request, SettingValue


def _settings(name: str, file: str, key: str, last: str) -> str:
    return p.call_text(name, p.string_arg(file, "file"),
                       p.string_arg(key, "key"), last)


def _menu(encoding: str, name: str, *arguments: str) -> "Request[None]":
    return Request(p.call_text(name, *arguments), encoding, can_fail=True)


# ---- Host queries ----------------------------------------------------------

def get_bb_version(encoding: str) -> "Request[str]":
    return Request("GetBBVersion()", encoding, p.QUOTED)


def get_bb_wnd(encoding: str) -> "Request[int]":
    return Request("GetBBWnd()", encoding, p.INTEGER)


def get_os_info(encoding: str) -> "Request[str]":
    return Request("GetOSInfo()", encoding, p.QUOTED)


def get_desktop_info(encoding: str) -> "Request[DesktopInfo]":
    return Request("GetDesktopInfo()", encoding, p.DESKTOP)


def style_path(encoding: str, style: Optional[str]) -> "Request[str]":
    if style is None:
        argument = '"NULL"'
    elif isinstance(style, str) and style.upper() == "NULL":
        raise ValueError(
            f"{style!r} means the current style to the shell; pass None")
    else:
        argument = p.string_arg(style, "style")
    return Request(p.call_text("stylePath", argument), encoding, p.QUOTED)


def broam(encoding: str, text: str) -> "Request[None]":
    if not isinstance(text, str) or not text.startswith("@"):
        raise ValueError(f"a bro@m begins with '@': {text!r}")
    return Request(text, encoding)


# ---- Settings access -------------------------------------------------------

def read_bool(encoding: str, file: str, key: str,
              default: bool) -> "Request[bool]":
    text = _settings("ReadBool", file, key, p.bool_arg(default, "default"))
    return Request(text, encoding, p.FLAG)


def read_int(encoding: str, file: str, key: str,
             default: int) -> "Request[int]":
    text = _settings("ReadInt", file, key, p.int_arg(default, "default"))
    return Request(text, encoding, p.INTEGER)


def read_string(encoding: str, file: str, key: str,
                default: str) -> "Request[str]":
    text = _settings("ReadString", file, key, p.string_arg(default, "default"))
    return Request(text, encoding, p.QUOTED)


def read_color(encoding: str, file: str, key: str,
               default: str) -> "Request[int]":
    text = _settings("ReadColor", file, key, p.string_arg(default, "default"))
    return Request(text, encoding, p.INTEGER)


def read_value(encoding: str, file: str, key: str,
               position: int) -> "Request[SettingValue]":
    text = _settings("ReadValue", file, key, p.int_arg(position, "position"))
    return Request(text, encoding, p.VALUE)


def write_bool(encoding: str, file: str, key: str,
               value: bool) -> "Request[None]":
    text = _settings("WriteBool", file, key, p.bool_arg(value, "value"))
    return Request(text, encoding)


def write_int(encoding: str, file: str, key: str,
              value: int) -> "Request[None]":
    text = _settings("WriteInt", file, key, p.int_arg(value, "value"))
    return Request(text, encoding)


def write_string(encoding: str, file: str, key: str,
                 value: str) -> "Request[None]":
    text = _settings("WriteString", file, key, p.string_arg(value, "value"))
    return Request(text, encoding)


def write_color(encoding: str, file: str, key: str,
                value: int) -> "Request[None]":
    text = _settings("WriteColor", file, key, p.int_arg(value, "value"))
    return Request(text, encoding)


# ---- Menus -----------------------------------------------------------------

def make_menu(encoding: str, title: str) -> "Request[int]":
    return Request(p.call_text("MakeMenu", p.string_arg(title, "title")),
                   encoding, p.INTEGER, can_fail=True)


def make_named_menu(encoding: str, title: str, menu_id: str,
                    popup: bool) -> "Request[int]":
    text = p.call_text("MakeNamedMenu", p.string_arg(title, "title"),
                       p.string_arg(menu_id, "menu_id"),
                       p.bool_arg(popup, "popup"))
    return Request(text, encoding, p.INTEGER, can_fail=True)


def make_sub_menu(encoding: str, parent: int, child: int,
                  title: str) -> "Request[None]":
    return _menu(encoding, "MakeSubMenu", p.int_arg(parent, "parent"),
                 p.int_arg(child, "child"), p.string_arg(title, "title"))


def make_menu_nop(encoding: str, menu: int, title: str) -> "Request[None]":
    return _menu(encoding, "MakeMenuNOP", p.int_arg(menu, "menu"),
                 p.string_arg(title, "title"))


def make_menu_item(encoding: str, menu: int, title: str, command: str,
                   checked: bool) -> "Request[None]":
    return _menu(encoding, "MakeMenuItem", p.int_arg(menu, "menu"),
                 p.string_arg(title, "title"),
                 p.string_arg(command, "command"),
                 p.bool_arg(checked, "checked"))


def make_menu_item_int(encoding: str, menu: int, title: str, command: str,
                       value: int, minimum: int,
                       maximum: int) -> "Request[None]":
    return _menu(encoding, "MakeMenuItemInt", p.int_arg(menu, "menu"),
                 p.string_arg(title, "title"),
                 p.string_arg(command, "command"), p.int_arg(value, "value"),
                 p.int_arg(minimum, "minimum"), p.int_arg(maximum, "maximum"))


def make_menu_item_string(encoding: str, menu: int, title: str, command: str,
                          initial: str) -> "Request[None]":
    return _menu(encoding, "MakeMenuItemString", p.int_arg(menu, "menu"),
                 p.string_arg(title, "title"),
                 p.string_arg(command, "command"),
                 p.string_arg(initial, "initial"))


def show_menu(encoding: str, menu: int) -> "Request[None]":
    return _menu(encoding, "ShowMenu", p.int_arg(menu, "menu"))


def del_menu(encoding: str, menu: int) -> "Request[None]":
    return _menu(encoding, "DelMenu", p.int_arg(menu, "menu"))


# ---- Subscriptions and authorization ---------------------------------------

def subscribe(encoding: str, name: str) -> "Request[None]":
    return Request(p.call_text("Subscribe", p.string_arg(
        p.subscription_name(name), "name")), encoding)


def unsubscribe(encoding: str, name: str) -> "Request[None]":
    return Request(p.call_text("Unsubscribe", p.string_arg(
        p.subscription_name(name), "name")), encoding)


def authorize(encoding: str, name: str, timeout: float) -> "Request[bool]":
    if not isinstance(name, str):
        raise TypeError(f"name must be a str, not {type(name).__name__}")
    if any(c in name for c in "\r\n\0"):
        raise ValueError(f"a client name cannot hold CR, LF or NUL: {name!r}")
    return Request("AUTHORIZE " + name, encoding, p.AUTHORIZATION,
                   timeout=timeout)


def command(encoding: str, text: str) -> "Request[Optional[str]]":
    if not isinstance(text, str):
        raise TypeError(f"a command must be a str, not {type(text).__name__}")
    if not text:
        raise ValueError("an empty command cannot be sent")
    if text[:8].lower() == "framing(":
        # The client keeps the connection's framing; a change behind its
        # back would make it misread every later reply.
        raise ValueError(f"Framing(...) is the client's own: {text!r}")
    return Request(text, encoding, raw=True)


def quayport_info(encoding: str) -> "Request[Optional[str]]":
    return Request(p.INFO_REQUEST, encoding, raw=True)
