"""The asyncio client against a real host."""

import asyncio
import gc

import pytest

import quayport
import quayport.aio
from conftest import free_port

DESKTOP_2 = quayport.DesktopChange(quayport.DesktopInfo("Desktop 2", True, 1, 4))


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, 30))


def test_connect_failures(make_host, caplog):
    host = make_host(["Quayport.auth.Bad: 0"])

    async def main():
        with pytest.raises(quayport.CannotConnect):
            await quayport.aio.connect(port=free_port())
        with pytest.raises(quayport.NotAuthorized) as info:
            await quayport.aio.connect(port=host.port, name="Bad")
        assert (info.value.stored, info.value.setting) == \
            (True, "Quayport.auth.Bad:")
        pending = await quayport.aio.connect(port=host.port, timeout=0.3)
        # Never authorized: each command times out, none closes the client.
        for _ in range(2):
            with pytest.raises(quayport.Timeout):
                await pending.get_bb_version()
            assert not pending.closed
        await pending.close()

    run(main())
    gc.collect()  # a failed future that nobody awaited is reported here
    assert [r.message for r in caplog.records if r.name == "asyncio"] == []


def test_concurrent_commands_get_their_own_replies(host):
    async def main():
        async with await quayport.aio.connect(port=host.port) as shell:
            await shell.subscribe("BB_DESKTOPINFO")
            host.control("desktop 1")  # waits in the socket before replies
            results = await asyncio.gather(
                shell.make_menu("A"), shell.get_bb_version(),
                shell.make_menu_item(0, "Item", "@Item"),
                shell.make_menu("B"), shell.read_int("x.rc", "k:", -3),
                shell.show_menu(9), return_exceptions=True)
            return results, await shell.next_event(1)

    results, event = run(main())
    assert isinstance(results[1], str)
    assert isinstance(results[5], quayport.CommandError)
    assert (results[0], results[2], results[3], results[4]) == (0, None, 1, -3)
    assert event == DESKTOP_2


def test_silent_command_error_is_raised(host):
    async def main():
        async with await quayport.aio.connect(port=host.port) as shell:
            await shell.make_menu("M")
            host.control("fail MakeMenuItem")
            with pytest.raises(quayport.CommandError,
                               match="Menu Item creation failed"):
                await shell.make_menu_item(0, "x", "@x")
            with pytest.raises(quayport.CommandError,
                               match="Invalid Menu ID"):
                await shell.del_menu(5)
            return await shell.make_menu("N")

    assert run(main()) == 1


def test_async_events_until_the_shell_closes(host):
    async def main():
        shell = await quayport.aio.connect(port=host.port)
        await shell.subscribe("BB_DESKTOPINFO")
        await shell.subscribe("BB_RECONFIGURE")
        await shell.broam("@Mine")
        host.control("desktop 1")
        host.control("reconfigure")
        seen = []
        async for event in shell.events():
            seen.append(event)
            if len(seen) == 3:
                host.stop()  # the iteration ends with the connection
        with pytest.raises(quayport.ConnectionClosed):
            await shell.get_bb_version()
        await shell.close()
        return seen

    assert run(main()) == [quayport.Broadcast("@Mine"), DESKTOP_2,
                           quayport.Reconfigure()]


def test_async_prompt_open_for_another_connection_is_no_refusal(make_host):
    host = make_host(["Quayport.auth.Bad: 0"], prompt="ask")

    async def main():
        first = await quayport.aio.connect(port=host.port, timeout=0.3)
        asking = asyncio.ensure_future(first.authorize("Twice", 20))
        while not host.control("prompts"):
            await asyncio.sleep(0.02)
        with pytest.raises(quayport.Timeout, match="still open"):
            await quayport.aio.connect(port=host.port, name="Twice",
                                       timeout=0.3, authorize_timeout=1.0)
        with pytest.raises(quayport.NotAuthorized):
            await quayport.aio.connect(port=host.port, name="Bad",
                                       timeout=0.3)
        host.control("answer yes")
        await asyncio.wait_for(asyncio.shield(asking), 10)
        await first.close()

    run(main())
