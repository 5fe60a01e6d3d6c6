"""Menus that delete themselves: Client.menu() for a `with` block."""

from typing import TYPE_CHECKING, List, Optional

from .errors import CommandError, ConnectionClosed

if TYPE_CHECKING:
    from .client import Client


class Menu:
    """A menu of this connection (`id`), made by Client.menu(). At the end
    of its `with` block (or on delete()) the submenus made through it and
    then the menu itself are deleted from the shell, unless the connection
    has ended (the shell keeps a menu whose client went away), also when
    the client connected again meanwhile (the id may name a new menu)."""

    def __init__(self, client: "Client", menu_id: int) -> None:
        self.client = client
        self.id = menu_id  #: the menu's id on this connection
        self._children: List["Menu"] = []
        self._deleted = False
        self._generation = client._generation

    def __enter__(self) -> "Menu":
        return self

    def __exit__(self, kind: Optional[type], *rest: object) -> None:
        try:
            self.delete()
        except (CommandError, ConnectionClosed):
            if kind is None:
                raise  # else the block's own error is the one to see

    def item(self, title: str, command: str, checked: bool = False) -> None:
        """Adds an item that sends the bro@m `command` when picked."""
        self.client.make_menu_item(self.id, title, command, checked)

    def int_item(self, title: str, command: str, value: int, minimum: int,
                 maximum: int) -> None:
        """Adds an item that edits an integer."""
        self.client.make_menu_item_int(self.id, title, command, value,
                                       minimum, maximum)

    def string_item(self, title: str, command: str, initial: str = "") -> None:
        """Adds an item that edits a text."""
        self.client.make_menu_item_string(self.id, title, command, initial)

    def nop(self, title: str) -> None:
        """Adds an item that does nothing (a label or separator)."""
        self.client.make_menu_nop(self.id, title)

    def submenu(self, title: str) -> "Menu":
        """A new menu attached here as a submenu item titled `title`;
        deleted with this one."""
        child = Menu(self.client, self.client.make_menu(title))
        self._children.append(child)
        self.client.make_sub_menu(self.id, child.id, title)
        return child

    def show(self) -> None:
        """Shows the menu."""
        self.client.show_menu(self.id)

    def delete(self) -> None:
        """Deletes the submenus and the menu (once; nothing after the
        connection ended)."""
        if self._deleted:
            return
        self._deleted = True
        for child in reversed(self._children):
            child.delete()
        if not self.client.closed and \
                self.client._generation == self._generation:
            self.client.del_menu(self.id)
