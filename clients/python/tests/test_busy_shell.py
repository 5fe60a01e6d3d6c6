"""Every command lands, in order, while the shell's thread is busy, with
either framing; a command that fails raises."""

import threading

import pytest

import quayport
from conftest import START_TIMEOUT

FRAMINGS = [pytest.param(True, id="framing-asked"),
            pytest.param(False, id="read-framing")]


class BusyShell:
    """Keeps the host's GUI thread busy for `ms` (operator `sleep`) while
    the block runs, from its first line: the block begins once the sleep
    has. `status` and `sleep` go out in one write, so the host reads them
    together and runs both in one turn of its GUI thread, sending the
    answer to `status` just before it sleeps: a command sent after that
    answer came is handled only after the sleep. The sleep's `ok` is
    awaited at the end."""

    def __init__(self, host, ms: int = 400):
        self._host = host
        self._ms = ms
        self._operator = None

    def __enter__(self):
        self._operator = self._host.operator()
        try:
            self._operator.send("status", f"sleep {self._ms}")
            closing, _ = self._operator.answer()
        except BaseException:
            self._operator.close()
            raise
        assert closing == "ok", closing
        return self

    def __exit__(self, *exc_info):
        try:
            closing, _ = self._operator.answer(START_TIMEOUT +
                                               self._ms / 1000)
        finally:
            self._operator.close()
        assert closing == "ok", closing


@pytest.mark.parametrize("framing", FRAMINGS)
def test_silent_commands_all_land_while_the_shell_is_busy(host, framing):
    with quayport.connect(port=host.port, framing=framing) as shell:
        assert shell.get_bb_wnd() > 0
        assert shell.framed is framing  # the plugin has framed mode
        with BusyShell(host):
            for value in (1, 2, 3):
                shell.write_int("busy.rc", f"k{value}:", value)
            shell.write_string("busy.rc", "last:", "c")
        assert [shell.read_int("busy.rc", f"k{v}:", -1) for v in (1, 2, 3)] \
            == [1, 2, 3]
        assert shell.read_string("busy.rc", "last:") == "c"
    assert host.calls("Write") == [
        'WriteInt("busy.rc", "k1:", 1)', 'WriteInt("busy.rc", "k2:", 2)',
        'WriteInt("busy.rc", "k3:", 3)', 'WriteString("busy.rc", "last:", "c")']


@pytest.mark.parametrize("framing", FRAMINGS)
def test_a_failing_silent_command_raises_while_the_shell_is_busy(host,
                                                                 framing):
    with quayport.connect(port=host.port, framing=framing) as shell:
        menu = shell.make_menu("Busy")
        assert shell.framed is framing
        with BusyShell(host):
            shell.make_menu_item(menu, "One", "@One")
            with pytest.raises(quayport.CommandError,
                               match="Invalid Menu ID") as info:
                shell.make_menu_item(menu + 7, "Lost", "@Lost")
            shell.make_menu_item(menu, "Two", "@Two")
            shell.broam("@Busy.Done")
        assert info.value.reply == "ERROR: Invalid Menu ID"
        assert shell.next_event(5) == quayport.Broadcast("@Busy.Done")
        assert shell.make_menu("Next") == menu + 1
    items = [line for line in host.menus() if " item " in line]
    assert items == ['  I1 item "One" "@One" false',
                     '  I2 item "Two" "@Two" false']


@pytest.mark.parametrize("framing", FRAMINGS)
def test_a_batch_gives_its_results_in_order(host, framing):
    with quayport.connect(port=host.port, framing=framing) as shell:
        with BusyShell(host, 200):
            with shell.batch() as batch:
                menu = batch.make_menu("Batch")
                for i in range(5):
                    batch.make_menu_item(0, f"Item {i}", f"@Item.{i}")
                batch.write_int("b.rc", "n:", 5)
                count = batch.read_int("b.rc", "n:")
        assert (menu.result(), count.result()) == (0, 5)
        assert batch.results == [0] + [None] * 6 + [5]
        failing = shell.batch()
        failing.show_menu(9)
        version = failing.get_bb_version()
        outcomes = failing.send(return_exceptions=True)
        assert isinstance(outcomes[0], quayport.CommandError)
        assert version.result() == outcomes[1]
        failing.del_menu(9)
        with pytest.raises(quayport.CommandError, match="Invalid Menu ID"):
            failing.send()
    assert len([line for line in host.menus() if " item " in line]) == 5


def test_an_authorized_client_that_times_out_is_not_told_to_authorize(
        make_host):
    host = make_host(["Quayport.auth.Slow: 1"])
    with quayport.connect(port=host.port, name="Slow", timeout=0.3) as shell:
        # The shell stays busy far longer than the client waits.
        with BusyShell(host, 3000):
            with pytest.raises(quayport.Timeout) as info:
                shell.get_bb_version()
        assert "authorize" not in str(info.value)
        assert not shell.closed
        assert shell.get_bb_version().startswith("bbLean")
    pending = quayport.connect(port=host.port, timeout=0.3)
    with pytest.raises(quayport.Timeout, match="has not authorized"):
        pending.write_int("x.rc", "k:", 1)
