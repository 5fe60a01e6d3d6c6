"""Handlers (on / off / main), wait_for, the end when the shell goes away,
reconnection, menus that delete themselves, encodings, and the asyncio
client's context manager, pipelining and menus."""

import asyncio
import sys

import pytest

import quayport
import quayport.aio

DESKTOP_2 = quayport.DesktopChange(
    quayport.DesktopInfo("Desktop 2", True, 1, 4))


def test_handlers_get_their_events_until_main_quit(host):
    with quayport.connect(port=host.port) as shell:
        shell.subscribe(quayport.BB_DESKTOPINFO)
        seen = []
        every = []
        shell.on(quayport.Broadcast, seen.append)
        shell.on(quayport.Event, every.append)  # the union: every event
        shell.on(quayport.Broadcast, every.append)
        shell.off(quayport.Broadcast, every.append)

        def quit_on_desktop(event):
            seen.append(event)
            shell.main_quit()

        shell.on(quayport.DesktopChange, quit_on_desktop)
        host.control("@First")
        host.control("desktop 1")
        host.control("@After.Quit")
        shell.main(timeout=10)
        assert seen == [quayport.Broadcast("@First"), DESKTOP_2]
        assert every == seen
        shell.off()  # every handler
        shell.main(timeout=0.2)  # the next event is handled by nobody
        assert seen == [quayport.Broadcast("@First"), DESKTOP_2]


def test_wait_for_keeps_the_other_events(host):
    with quayport.connect(port=host.port) as shell:
        shell.subscribe(quayport.BB_RECONFIGURE)
        host.control("@One")
        host.control("reconfigure")
        host.control("@Two")
        assert shell.wait_for(quayport.Broadcast,
                              lambda event: event.text == "@Two",
                              5) == quayport.Broadcast("@Two")
        assert shell.wait_for(quayport.Reconfigure, timeout=5) == \
            quayport.Reconfigure()
        assert shell.next_event(0) == quayport.Broadcast("@One")
        assert shell.wait_for(quayport.Broadcast, timeout=0.2) is None


def test_main_ends_with_shell_gone_when_the_shell_closes(host):
    shell = quayport.connect(port=host.port)
    shell.get_bb_version()
    host.stop()
    with pytest.raises(quayport.ShellGone):
        shell.main(timeout=10)
    assert shell.gone and shell.closed
    assert list(shell.events()) == []  # events() ends quietly


def test_reconnection_authorizes_and_subscribes_again(make_host):
    host = make_host(["Quayport.auth.Again: 1"])
    shell = quayport.connect(port=host.port, name="Again", reconnect=True,
                             reconnect_timeout=20)
    shell.subscribe(quayport.BB_RECONFIGURE)
    shell.unsubscribe(quayport.BB_BROADCAST)
    host.stop()
    host.start()  # the same port and settings
    assert shell.get_bb_version().startswith("bbLean")
    assert not shell.gone
    host.control("@Not.Forwarded")
    host.control("reconfigure")
    assert shell.next_event(5) == quayport.Reconnected(lost_menus=())
    assert shell.next_event(5) == quayport.Reconfigure()
    host.stop()
    host.start()
    host.control("reconfigure")  # before the client connects again
    assert shell.wait_for(quayport.Reconfigure, timeout=0.5) is None
    assert shell.read_int("x.rc", "k:", 4) == 4  # connects again
    host.control("reconfigure")
    assert shell.wait_for(quayport.Reconfigure, timeout=5) == \
        quayport.Reconfigure()
    shell.close()


def test_reconnection_reports_the_menus_it_lost(make_host):
    host = make_host(["Quayport.auth.Menus: 1"])
    shell = quayport.connect(port=host.port, name="Menus", reconnect=True,
                             reconnect_timeout=20)
    kept = shell.make_menu("Kept")
    deleted = shell.make_menu("Deleted")
    shell.del_menu(deleted)
    assert shell.command('MakeMenu("Raw")') == "1"  # tracked too
    seen = []

    def rebuild(event):
        seen.append(event)
        seen.append(shell.make_menu("Rebuilt"))  # commands work in it
    shell.on_reconnect(rebuild)
    block = shell.menu("Block")
    host.stop()
    host.start()
    # The callback runs once connected again, before the command goes on.
    assert shell.get_bb_version().startswith("bbLean")
    assert seen == [quayport.Reconnected(lost_menus=(kept, 1, 2)), 0]
    block.delete()  # its menu went with the old connection: nothing sent
    assert shell.next_event(5) == seen[0]  # also kept as an event
    assert [line for line in host.menus() if "Rebuilt" in line]
    assert host.calls("DelMenu") == []
    shell.close()


def test_a_menu_block_deletes_what_it_built(host):
    with quayport.connect(port=host.port) as shell:
        with shell.menu("Tools") as menu:
            menu.item("Hello", "@Hello")
            menu.nop("----")
            sub = menu.submenu("More")
            sub.int_item("Size", "@Size", 5, 0, 10)
            sub.string_item("Name", "@Name", "x")
            menu.show()
            assert len([line for line in host.menus()
                        if line.startswith("M")]) == 2
        assert host.menus() == []
        with pytest.raises(RuntimeError):
            with shell.menu("Raising", "named-id") as named:
                raise RuntimeError("the block's own error")
        assert host.menus() == []
        assert named.id == 0  # ids start again once every menu is deleted


def test_texts_in_the_shells_encoding(make_host, monkeypatch):
    host = make_host(["Quayport.requireAuth: false"])
    host.control("desktops Café,B")
    with quayport.connect(port=host.port) as shell:
        assert shell.encoding == ("mbcs" if sys.platform == "win32"
                                  else "utf-8")
        assert shell.get_desktop_info().name == "Café"
    with quayport.connect(port=host.port, encoding="cp1252") as shell:
        assert shell.get_desktop_info().name == "CafÃ©"
    monkeypatch.setattr(sys, "platform", "win32")
    assert quayport.default_encoding() == "mbcs"


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, 30))


@pytest.mark.parametrize("framing", [True, False])
def test_async_with_connect_and_concurrent_commands(host, framing):
    async def main():
        async with quayport.aio.connect(port=host.port,
                                        framing=framing) as shell:
            writes = [shell.write_int("a.rc", f"k{i}:", i) for i in range(20)]
            reads = [shell.read_int("a.rc", f"k{i}:", -1) for i in range(20)]
            await asyncio.gather(*writes)
            values = await asyncio.gather(*reads)
            framed = shell.framed
        return values, framed, shell.closed

    values, framed, closed = run(main())
    assert values == list(range(20))
    assert closed
    assert framed is framing  # pipelined when framed


def test_async_menu_and_handlers(host):
    async def main():
        async with quayport.aio.connect(port=host.port) as shell:
            async with shell.menu("Async") as menu:
                await menu.item("Pick", "@Async.Pick")
                await menu.show()
                assert host.menus()[0] == 'M1 "Async"'
            seen = []

            async def handler(event):
                seen.append(event)
                shell.main_quit()

            shell.on(quayport.Broadcast, handler)
            host.control("@Async.Event")
            await shell.main(timeout=10)
            return seen, host.menus()

    seen, menus = run(main())
    assert seen == [quayport.Broadcast("@Async.Event")]
    assert menus == []


def test_async_reconnection(make_host):
    host = make_host(["Quayport.auth.AsyncAgain: 1"])

    async def main():
        async with quayport.aio.connect(port=host.port, name="AsyncAgain",
                                        reconnect=True,
                                        reconnect_timeout=20) as shell:
            await shell.subscribe(quayport.BB_RECONFIGURE)
            # The loop runs on meanwhile, as in a real script.
            loop = asyncio.get_running_loop()
            await loop.run_in_executor(None, host.stop)
            await loop.run_in_executor(None, host.start)
            version = await shell.get_bb_version()
            host.control("reconfigure")
            event = await shell.wait_for(quayport.Reconfigure, timeout=5)
            return version, event, shell.gone

    version, event, gone = run(main())
    assert version.startswith("bbLean")
    assert event == quayport.Reconfigure() and not gone


def test_async_shell_gone_without_reconnection(host):
    async def main():
        async with quayport.aio.connect(port=host.port) as shell:
            await shell.get_bb_wnd()
            host.stop()
            with pytest.raises(quayport.ShellGone):
                await shell.main(timeout=10)
            return shell.gone

    assert run(main()) is True
