"""A Timeout leaves the client usable: the late answer of the command that
timed out is never taken for a later command's (framed: counted and dropped;
read framing: the next command waits for an echo check of its own first),
with either client, and with reconnect=True too. And command(), the raw
command, against a real host."""

import asyncio

import pytest

import quayport
import quayport.aio
from test_busy_shell import FRAMINGS, BusyShell

#: The shell stays busy far longer than the client waits for a reply (the
#: command goes out once the shell is busy: BusyShell).
BUSY_MS = 4000
TIMEOUT = 1.0


def times_out_while_busy(host, call):
    """Runs `call` while the shell is busy; it raises Timeout."""
    with BusyShell(host, BUSY_MS):
        with pytest.raises(quayport.Timeout):
            call()


def late_replies(shell):
    """The LateReply events that have arrived."""
    events = []
    while True:
        event = shell.next_event(0)
        if event is None:
            return [e for e in events if isinstance(e, quayport.LateReply)]
        events.append(event)


# The call that times out -> what it left behind as a LateReply in read
# framing (framed: its late reply is dropped by count).
TIMED_OUT = [
    pytest.param(lambda s: s.write_int("late.rc", "k:", 5), [],
                 id="write_int"),
    pytest.param(lambda s: s.read_int("late.rc", "none:", 77), ["77"],
                 id="read_int"),
]


@pytest.mark.parametrize("framing", FRAMINGS)
@pytest.mark.parametrize("reconnect", [False, True], ids=["once", "reconnect"])
@pytest.mark.parametrize("timed_out, late_in_read_framing", TIMED_OUT)
def test_a_timeout_leaves_the_client_usable(host, framing, reconnect,
                                            timed_out, late_in_read_framing):
    with quayport.connect(port=host.port, timeout=TIMEOUT, framing=framing,
                          reconnect=reconnect) as shell:
        window = shell.get_bb_wnd()  # framing asked for before the spell
        assert shell.framed is framing
        times_out_while_busy(host, lambda: timed_out(shell))
        assert not shell.closed
        # Once the shell is free again, each call gets its own answer.
        calls = [
            (lambda: shell.read_int("late.rc", "k:", 0), 5),
            (lambda: shell.get_bb_wnd(), window),
            (lambda: shell.command("GetBBWnd()"), str(window)),
            (lambda: shell.write_int("late.rc", "j:", 6), None),
            (lambda: shell.read_int("late.rc", "j:", 0), 6),
        ]
        shell.write_int("late.rc", "k:", 5)  # whether or not the first ran
        for call, result in calls:
            assert call() == result
        expected = [] if framing else late_in_read_framing
        assert [e.text for e in late_replies(shell)] == expected
        assert not shell.gone


@pytest.mark.parametrize("framing", FRAMINGS)
def test_an_async_timeout_leaves_the_client_usable(host, framing):
    async def busy_call(shell):
        with BusyShell(host, BUSY_MS):
            try:
                await shell.read_int("late.rc", "none:", 77)
            except quayport.Timeout:
                return True
        return False

    async def main():
        async with quayport.aio.connect(port=host.port, timeout=TIMEOUT,
                                        framing=framing) as shell:
            window = await shell.get_bb_wnd()
            timed_out = await busy_call(shell)
            results = [await shell.get_bb_wnd(),
                       await shell.read_int("late.rc", "none:", 8),
                       await shell.command("GetBBWnd()")]
            return timed_out, window, results, shell.closed

    timed_out, window, results, closed = asyncio.run(
        asyncio.wait_for(main(), 60))
    assert timed_out
    assert (results, closed) == ([window, 8, str(window)], False)


def nothing(framing, framed_reply):
    """What command() gives for a text that answers nothing: None after the
    echo check in read framing, the one reply when framed."""
    return framed_reply if framing else None


# command text -> its result with framed mode (True) and without (False).
COMMANDS = [
    ('WriteInt("raw.rc", "k:", 3)', lambda f: nothing(f, "OK")),
    ('ReadInt("raw.rc", "k:", 0)', lambda f: "3"),
    ('ReadString("raw.rc", "none:", "a b")', lambda f: '"a b"'),
    ("Nothing()", lambda f: nothing(f, "ERROR: unknown command")),
    ('ReadInt("raw.rc")', lambda f: nothing(f, "ERROR: bad arguments")),
    ("ShowMenu(5)", lambda f: "ERROR: Invalid Menu ID"),  # no CommandError
    ("@Raw.Broam", lambda f: nothing(f, "OK")),
    ("AUTHORIZE anyone", lambda f: "AUTHORIZED"),
]


@pytest.mark.parametrize("framing", FRAMINGS)
def test_command_gives_the_reply_text(host, framing):
    with quayport.connect(port=host.port, framing=framing) as shell:
        version = shell.get_bb_version()
        assert shell.command("GetBBVersion()") == f'"{version}"'
        for text, result in COMMANDS:
            assert (text, shell.command(text)) == (text, result(framing))
        assert shell.next_event(5) == quayport.Broadcast("@Raw.Broam")
        with shell.batch() as batch:
            first = batch.command("GetBBWnd()")
            second = batch.command("Nothing()")
        assert first.result() == str(shell.get_bb_wnd())
        assert second.result() == nothing(framing, "ERROR: unknown command")
        for text, error in [('Framing("READ")', ValueError),
                            ("", ValueError), ("a\0b", ValueError),
                            ("x" * 1024, ValueError), (None, TypeError)]:
            with pytest.raises(error):
                shell.command(text)  # type: ignore[arg-type]
        assert shell.framed is framing  # Framing(...) never went out
