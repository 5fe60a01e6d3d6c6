"""Each example of examples/ runs against the stand-in host: the Python
ones here, the batch file where quayctl.exe can run (scripts/e2e-wine runs
this file against blackbox.exe under wine)."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import REPO, free_port

EXAMPLES = REPO / "examples"
AUTH = ["Quayport.auth.watch-desktops: 1", "Quayport.auth.broam-menu: 1",
        "Quayport.auth.setting: 1"]


def start(example, *args, cwd=None, examples=EXAMPLES):
    environment = dict(os.environ,
                       PYTHONPATH=str(REPO / "clients" / "python"))
    return subprocess.Popen(
        [sys.executable, str(examples / example), *args],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        env=environment, cwd=cwd)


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
        host.control("pick M1 I2")
        assert finish(picker) == "picked: Say goodbye\n"
    finally:
        picker.kill()
    assert host.menus() == []  # deleted before the example ended
    assert host.calls("Broadcast(") == ['Broadcast("@Example.Goodbye")']


def test_setting(make_host, tmp_path):
    host = make_host(AUTH, elsewhere=True)
    port = ["--port", str(host.port)]
    user = tmp_path / "user"  # a relative FILE is the user's, not the shell's
    user.mkdir()
    assert finish(start("setting.py", "ex.rc", "ex.colour:", "dark blue",
                        *port, cwd=user)) == "dark blue\n"
    assert (user / "ex.rc").read_text() == "ex.colour: dark blue\n"
    assert finish(start("setting.py", str(user / "ex.rc"), "ex.colour:",
                        *port)) == "dark blue\n"
    refused = start("setting.py", "ex.rc", "ex.colour:", 'say "x"', *port,
                    cwd=user)
    refused.communicate(timeout=20)
    assert refused.returncode == 1


def test_setting_finds_the_plugins_own_settings(make_host):
    # The archive's layout: the example in the plugin's folder's examples/;
    # the shell runs in a folder of its own.
    host = make_host(AUTH, elsewhere=True)
    (host.dir / "examples").mkdir()
    shutil.copy(EXAMPLES / "setting.py", host.dir / "examples")
    assert finish(start("setting.py", "--plugin-settings", "Quayport.port:",
                        "--port", str(host.port), cwd=host.workdir,
                        examples=host.dir / "examples")) == f"{host.port}\n"


def test_windows_batch_example_has_crlf_line_ends():
    """cmd.exe finds goto labels by reading the file in blocks; a batch file
    with bare LF line ends can jump to the wrong line on Windows."""
    data = (EXAMPLES / "windows" / "quayport-demo.cmd").read_bytes()
    assert data.count(b"\n") == data.count(b"\r\n") > 0


def windows_client():
    """The words that run quayctl.exe, or a skip when this run has none:
    scripts/e2e-wine sets QUAY_CTL to it and QUAY_CTL_WRAPPER to wine."""
    quayctl = os.environ.get("QUAY_CTL", "")
    if not quayctl.endswith(".exe"):
        pytest.skip("needs quayctl.exe (scripts/e2e-wine runs this under wine)")
    return os.environ.get("QUAY_CTL_WRAPPER", "").split(), Path(quayctl)


@pytest.mark.parametrize("case", ["allowed", "refused", "unreachable"])
def test_windows_batch_example(make_host, tmp_path, case):
    wrapper, quayctl = windows_client()
    auth = {"allowed": "1", "refused": "0", "unreachable": "1"}[case]
    host = make_host([f"Quayport.auth.batch-demo: {auth}"],
                     args=["--version-text", "bbLean 1.17 batch"],
                     elsewhere=True)
    # The archive's layout in the plugin's folder: the example finds
    # quayctl.exe and the plugin's Quayport.rc two folders up.
    folder = host.dir
    (folder / "examples" / "windows").mkdir(parents=True)
    shutil.copy(quayctl, folder / "quayctl.exe")
    shutil.copy(EXAMPLES / "windows" / "quayport-demo.cmd",
                folder / "examples" / "windows")
    port = free_port() if case == "unreachable" else host.port
    environment = dict(os.environ, QUAYPORT_PORT=str(port))
    environment.pop("QUAYCTL", None)
    result = subprocess.run(
        wrapper + ["cmd", "/c", "quayport-demo.cmd"],
        cwd=folder / "examples" / "windows", env=environment,
        stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    lines = result.stdout.decode(errors="replace").splitlines()
    expected = {
        # The bro@m comes back: a new client is subscribed to BB_BROADCAST.
        "allowed": (0, ['"bbLean 1.17 batch"', f"Quayport.port is {host.port}",
                        '"hello from batch"', "@Example.FromBatch"]),
        "refused": (3, ["The shell did not allow batch-demo."]),
        "unreachable": (2, [f"Quayport is not reachable on port {port}."]),
    }[case]
    assert (result.returncode, lines) == expected, result.stderr
    broams = host.calls("Broadcast(")
    written = host.calls("WriteString(")
    if case == "allowed":
        assert broams == ['Broadcast("@Example.FromBatch")']
        assert len(written) == 1 and written[0].endswith(
            # the call log doubles each backslash of a text
            '\\\\examples\\\\windows\\\\example.rc", "example.greeting:", '
            '"hello from batch")'), written
        assert (folder / "examples" / "windows" / "example.rc").read_text() \
            == "example.greeting: hello from batch\n"
    else:
        assert broams == written == []
