"""Each Python example of examples/ runs against the stand-in host."""

import os
import subprocess
import sys
import time

import pytest

from conftest import REPO

EXAMPLES = REPO / "examples"
AUTH = ["Quayport.auth.watch-desktops: 1", "Quayport.auth.broam-menu: 1",
        "Quayport.auth.setting: 1"]


def start(example, *args):
    environment = dict(os.environ,
                       PYTHONPATH=str(REPO / "clients" / "python"))
    return subprocess.Popen(
        [sys.executable, str(EXAMPLES / example), *args],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        env=environment)


def finish(process, timeout=20):
    out, err = process.communicate(timeout=timeout)
    assert process.returncode == 0, err
    return out


def read_line(process):
    line = process.stdout.readline()
    assert line, process.stderr.read()
    return line


def test_watch_desktops(make_host):
    host = make_host(AUTH)
    watcher = start("watch_desktops.py", "--port", str(host.port),
                    "--count", "2")
    try:
        assert read_line(watcher) == "on desktop 1 of 4: Desktop 1\n"
        host.control("@Not.A.Desktop.Switch")
        host.control("desktop 2")
        host.control("desktop 0")
        assert finish(watcher) == ("switched to desktop 3 of 4: Desktop 3\n"
                                   "switched to desktop 1 of 4: Desktop 1\n")
    finally:
        watcher.kill()


def test_broam_menu(make_host):
    host = make_host(AUTH)
    picker = start("broam_menu.py", "--port", str(host.port), "--once")
    try:
        menu = host.await_menu_shown()
        assert menu == ['M1 "Example tools"',
                        '  I1 item "Say hello" "@Example.Hello" false',
                        '  I2 item "Say goodbye" "@Example.Goodbye" false',
                        '  I3 item "Stop Quayport listening" '
                        '"@Quayport.Listen False" false']
        host.control("pick M1 1")
        assert finish(picker) == "picked: Say goodbye\n"
    finally:
        picker.kill()
    assert host.menus() == []  # deleted before the example ended
    assert host.calls("Broadcast(") == ['Broadcast("@Example.Goodbye")']


def test_setting(make_host):
    host = make_host(AUTH)
    port = ["--port", str(host.port)]
    assert finish(start("setting.py", "ex.rc", "ex.colour:", "dark blue",
                        *port)) == "dark blue\n"
    assert (host.dir / "ex.rc").read_text() == "ex.colour: dark blue\n"
    assert finish(start("setting.py", "ex.rc", "ex.colour:", *port)) == \
        "dark blue\n"
    refused = start("setting.py", "ex.rc", "ex.colour:", 'say "x"', *port)
    refused.communicate(timeout=20)
    assert refused.returncode == 1


def test_windows_batch_example_is_complete():
    """Run under wine by the e2e suite; here: its line ends and the commands
    it relies on."""
    data = (EXAMPLES / "windows" / "quayport-demo.cmd").read_bytes()
    assert data.count(b"\n") == data.count(b"\r\n") > 0
    text = data.decode()
    for needle in ("quayctl.exe", "GetBBVersion()", "if errorlevel 3",
                   "exit /b 0"):
        assert needle in text
