"""connect(): authorization and the exceptions for each way it can fail."""

import socket
import threading
import time

import pytest

import quayport
from conftest import free_port

ALLOWED = ["Quayport.auth.Good: 1", "Quayport.auth.Bad: 0"]


@pytest.mark.parametrize("prompt, name, allowed, stored", [
    ("no", "Good", True, "1"),        # stored answers decide, no prompt
    ("yes", "Bad", False, "0"),
    ("yes", "Newcomer", True, "1"),   # the desktop user is asked
    ("no", "Newcomer", False, "0"),
    ("yes", "Unidentified", False, None),  # this name decides nothing
])
def test_authorization_outcomes(make_host, prompt, name, allowed, stored):
    host = make_host(ALLOWED, prompt=prompt)
    if allowed:
        with quayport.connect(port=host.port, name=name) as shell:
            assert shell.get_bb_version().startswith("bbLean")
    else:
        with pytest.raises(quayport.NotAuthorized,
                           match="NOT AUTHORIZED") as info:
            quayport.connect(port=host.port, name=name)
        # Whether it stands, and the line that undoes it.
        assert (info.value.name, info.value.stored) == (name, bool(stored))
        if stored:
            assert f"'Quayport.auth.{name}: 0'" in str(info.value)
            assert "set that line to 1" in str(info.value)
    key = f"Quayport.auth.{name}: "
    lines = [line for line in host.rc_text().splitlines()
             if line.startswith(key)]
    assert lines == ([] if stored is None else [key + stored])


def test_nobody_listening_is_cannot_connect():
    with pytest.raises(quayport.CannotConnect, match="cannot connect") as info:
        quayport.connect(port=free_port(), timeout=2)
    assert isinstance(info.value, ConnectionError)


def test_unanswered_command_times_out_and_leaves_the_client(make_host):
    host = make_host(ALLOWED)
    shell = quayport.connect(port=host.port, timeout=0.3)  # never authorized
    with pytest.raises(quayport.Timeout, match="GetBBVersion") as info:
        shell.get_bb_version()
    assert isinstance(info.value, TimeoutError)
    assert not shell.closed
    with pytest.raises(quayport.Timeout, match="GetBBWnd"):
        shell.get_bb_wnd()
    shell.close()


def test_unanswered_prompt_times_out(make_host):
    host = make_host(prompt="ask")
    with pytest.raises(quayport.Timeout, match="answered for .Waiting.*open"):
        quayport.connect(port=host.port, name="Waiting",
                         authorize_timeout=0.5)
    assert len(host.control("prompts")) == 1


def test_connect_waits_for_the_desktop_user(make_host):
    host = make_host(prompt="ask")

    def answer_when_asked():
        deadline = time.monotonic() + 10
        while not host.control("prompts") and time.monotonic() < deadline:
            time.sleep(0.02)
        host.control("answer yes")

    answering = threading.Thread(target=answer_when_asked)
    answering.start()
    try:
        with quayport.connect(port=host.port, name="Patient") as shell:
            assert shell.get_bb_wnd() != 0
    finally:
        answering.join()
    assert "Quayport.auth.Patient: 1" in host.rc_text()


@pytest.mark.parametrize("broam", ["@Quayport.KillAll", "@Quayport.Kill Victim"])
def test_dropped_client_gets_connection_closed(make_host, broam):
    host = make_host(["Quayport.auth.Victim: 1", "Quayport.auth.Killer: 1"])
    victim = quayport.connect(port=host.port, name="Victim")
    with quayport.connect(port=host.port, name="Killer") as killer:
        if broam == "@Quayport.KillAll":
            with pytest.raises(quayport.ConnectionClosed):
                killer.broam(broam)  # drops the sender too
        else:
            killer.broam(broam)
            assert killer.get_bb_version()
    with pytest.raises(quayport.ConnectionClosed):
        victim.get_bb_version()
    assert victim.closed


def test_a_prompt_open_for_another_connection_is_waited_for(make_host):
    host = make_host(prompt="ask")
    first = socket.create_connection(("127.0.0.1", host.port), timeout=10)
    first.sendall(b"AUTHORIZE Twice")
    deadline = time.monotonic() + 10
    while not host.control("prompts"):
        assert time.monotonic() < deadline, "no prompt opened"
        time.sleep(0.02)
    # The plugin answers NOT AUTHORIZED while the name's prompt is open,
    # but does not refuse: that is no refusal.
    with pytest.raises(quayport.Timeout, match="still open"):
        # Reply times far above a loaded machine's, so only the open
        # prompt can end the wait.
        quayport.connect(port=host.port, name="Twice", timeout=2.0,
                         authorize_timeout=3.0)

    def answer_soon():
        time.sleep(0.5)  # while connect() below waits
        host.control("answer yes")

    answering = threading.Thread(target=answer_soon)
    answering.start()
    try:
        with quayport.connect(port=host.port, name="Twice", timeout=2.0,
                              authorize_timeout=20) as shell:
            assert shell.get_bb_version().startswith("bbLean")
    finally:
        answering.join()
        first.close()
