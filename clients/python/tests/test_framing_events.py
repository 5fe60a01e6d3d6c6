"""Framing (one command per read, echo checks, notifications between
replies) and the event stream."""

import time

import pytest

import quayport
from conftest import expect_silence

DESKTOP_3 = quayport.DesktopChange(
    quayport.DesktopInfo("Desktop 3", True, 2, 4))


def subscribed(host, *names):
    shell = quayport.connect(port=host.port)
    for name in names:
        shell.subscribe(name)
    return shell


def test_notifications_before_a_reply_are_kept_as_events(host):
    with subscribed(host, "bb_reconfigure", quayport.BB_DESKTOPINFO) as shell:
        # Sent while the client reads nothing: they wait in its socket,
        # ahead of the reply to the next command.
        host.control("@Test.First")
        host.control("reconfigure")
        host.control("desktop 2")
        host.control('broam "@Looks like a reply: \\"1\\""')
        assert shell.get_bb_wnd() > 0
        assert shell.read_int("x.rc", "none:", 5) == 5
        assert [shell.next_event(1) for _ in range(4)] == [
            quayport.Broadcast("@Test.First"), quayport.Reconfigure(),
            DESKTOP_3, quayport.Broadcast('@Looks like a reply: "1"')]
        expect_silence(shell)


def test_each_command_arrives_as_one_read(host):
    with quayport.connect(port=host.port) as shell:
        menu = shell.make_menu("Many")
        for i in range(12):  # silent commands, sent back to back
            shell.make_menu_item(menu, f"Item {i}", f"@Item.{i}")
        shell.write_int("x.rc", "count:", 12)
        assert shell.read_int("x.rc", "count:") == 12
    items = [line for line in host.menus() if " item " in line]
    assert items == [f'  I{i + 1} item "Item {i}" "@Item.{i}" false'
                     for i in range(12)]


def test_own_broam_comes_back_as_an_event_during_settle(host):
    with quayport.connect(port=host.port) as shell:
        shell.broam("@Example.Hello world")
        assert shell.get_bb_version()
        assert shell.next_event(0) == quayport.Broadcast("@Example.Hello world")
        assert host.calls("Broadcast(") == ['Broadcast("@Example.Hello world")']


def test_next_event_without_waiting_takes_what_has_arrived(host):
    with quayport.connect(port=host.port) as shell:
        assert shell.next_event(0) is None
        # A round trip first: the plugin has taken the connection in, so the
        # broadcast is sent to it (the connection and the operator's command
        # arrive on two sockets, in either order).
        assert shell.get_bb_version()
        host.control("@Arrived")
        # Poll without waiting until delivery over loopback has happened; the
        # bound is liveness only, far above any delivery time.
        deadline = time.monotonic() + 10
        event = shell.next_event(0)
        while event is None and time.monotonic() < deadline:
            time.sleep(0.01)
            event = shell.next_event(0)
        assert event == quayport.Broadcast("@Arrived")
        assert shell.next_event(0) is None


def test_unclaimed_replies_are_late_replies_not_broadcasts(host):
    with quayport.connect(port=host.port) as shell:
        shell._send_bytes(b"ShowMenu(4)")  # sent around the client
        assert shell.next_event(2) == quayport.LateReply(
            "ERROR: Invalid Menu ID")
        host.control("@Real")
        assert shell.next_event(2) == quayport.Broadcast("@Real")


def test_read_framing_when_framing_is_not_asked_for(host):
    with quayport.connect(port=host.port, framing=False) as shell:
        shell.subscribe("BB_RECONFIGURE")  # answered by the echo check
        assert shell.framed is False
        host.control("reconfigure")
        assert shell.next_event(2) == quayport.Reconfigure()
        shell.write_int("x.rc", "k:", 3)
        assert shell.read_int("x.rc", "k:") == 3
    # The checks of silent commands read a file that does not exist, and
    # write nothing.
    assert sorted(path.name for path in host.dir.iterdir()) == [
        "Quayport.rc", "Quayport.so", "x.rc"]


def test_subscriptions_choose_what_arrives(host):
    with quayport.connect(port=host.port) as shell:
        assert shell.get_bb_version()  # taken in before the notifications
        host.control("reconfigure")
        host.control("@Default.Is.Broadcast")
        assert shell.next_event(2) == quayport.Broadcast(
            "@Default.Is.Broadcast")
        expect_silence(shell)  # no reconfigure: not subscribed
        shell.unsubscribe("BB_BROADCAST")
        host.control("@Not.Forwarded")
        expect_silence(shell)
        shell.subscribe("BB_BROADCAST")
        shell.subscribe("BB_BROADCAST")  # twice still forwards once
        host.control("@Forwarded.Again")
        assert shell.next_event(2) == quayport.Broadcast("@Forwarded.Again")
        expect_silence(shell)


def test_events_iterate_until_the_shell_closes(host):
    shell = subscribed(host, "BB_DESKTOPINFO", "BB_RECONFIGURE")
    host.control("desktop 2")
    host.control("reconfigure")
    host.stop()
    assert list(shell.events()) == [DESKTOP_3, quayport.Reconfigure()]
    assert shell.closed
    with pytest.raises(quayport.ConnectionClosed):
        shell.get_bb_version()


def test_commands_between_events(host):
    shell = subscribed(host, "BB_DESKTOPINFO")
    host.control("desktop 2")
    seen = []
    for event in shell.events():
        seen.append(event)
        # A command inside the loop; the bro@m it sends is the next event.
        if len(seen) == 1:
            shell.broam("@Next")
        else:
            break
    assert seen == [DESKTOP_3, quayport.Broadcast("@Next")]
    shell.close()
