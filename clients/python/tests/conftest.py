"""Fixtures: a real stand-in host (quayhost with the Quayport module) in a
directory of its own, with its own settings file and free port.

The host and the module come from the environment, as in the C++ end-to-end
suite: QUAY_HOST (default build/default/quayhost), QUAY_PLUGIN (default
build/default/Quayport.so) and QUAY_HOST_WRAPPER (words put before the host
command, such as "wine").
"""

import os
import shutil
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path
from typing import List, Optional

import pytest

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO / "clients" / "python"))

import quayport  # noqa: E402  (the tree's copy, not an installed one)

START_TIMEOUT = 30.0
EXIT_TIMEOUT = 15.0
#: How long "nothing arrives" is watched for.
SILENCE = 0.3
CONTROL_BANNER = "quayhost: control on 127.0.0.1:"
STARTED_BANNER = "quayhost: plugin started"


def host_path() -> str:
    return os.environ.get("QUAY_HOST") or str(REPO / "build/default/quayhost")


def plugin_path() -> str:
    return os.environ.get("QUAY_PLUGIN") or str(
        REPO / "build/default/Quayport.so")


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ControlError(AssertionError):
    pass


class Host:
    """One host process. `rc` holds the settings lines; "{port}" is replaced
    by the host's free port."""

    def __init__(self, directory: Path, rc: List[str], prompt: str,
                 args: List[str], elsewhere: bool = False):
        self.dir = directory
        #: the host's working directory: the plugin's folder, or with
        #: `elsewhere` a folder beside it (as a real shell runs from its
        #: own folder, not the plugin's)
        self.workdir = directory / "shell" if elsewhere else directory
        self.port = free_port()
        self.rc_path = directory / (Path(plugin_path()).stem + ".rc")
        self._rc = [line.replace("{port}", str(self.port)) for line in rc]
        self._prompt = prompt
        self._args = args
        self._process: Optional[subprocess.Popen] = None
        self._collector: Optional[threading.Thread] = None
        self._output: List[str] = []
        self._control: Optional[socket.socket] = None
        self._control_buffer = b""

    # ---- Life ------------------------------------------------------------

    def start(self) -> None:
        for path in (host_path(), plugin_path()):
            if not Path(path).exists():
                pytest.fail(f"{path} is missing: build it first (make build)")
        module = self.dir / Path(plugin_path()).name
        shutil.copyfile(plugin_path(), module)
        self.rc_path.write_text("".join(line + "\n" for line in self._rc))
        self._output = []  # a restart's banners are the new ones
        self._control_buffer = b""
        wrapper = os.environ.get("QUAY_HOST_WRAPPER", "").split()
        command = wrapper + [host_path(), "--plugin", str(module), "--control",
                             "127.0.0.1:0", "--no-console", "--prompt",
                             self._prompt] + self._args
        self.workdir.mkdir(exist_ok=True)
        self._process = subprocess.Popen(
            command, cwd=self.workdir, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._collector = threading.Thread(target=self._collect, daemon=True)
        self._collector.start()
        if not self.wait_for_output(STARTED_BANNER, START_TIMEOUT):
            self.kill()
            pytest.fail("the host did not start:\n" + self.output())
        text = self.output()
        at = text.index(CONTROL_BANNER) + len(CONTROL_BANNER)
        control_port = int(text[at:].split()[0])
        self._control = socket.create_connection(("127.0.0.1", control_port),
                                                 timeout=START_TIMEOUT)

    def _collect(self) -> None:
        assert self._process is not None and self._process.stdout is not None
        for line in self._process.stdout:
            self._output.append(line.decode(errors="replace"))

    def output(self) -> str:
        return "".join(self._output)

    def wait_for_output(self, needle: str, timeout: float) -> bool:
        deadline = time.monotonic() + timeout
        while needle not in self.output():
            if time.monotonic() > deadline or self._process.poll() is not None:
                return needle in self.output()
            time.sleep(0.01)
        return True

    def stop(self) -> None:
        """Quits the host and checks that it exits 0."""
        self._send_control("quit")
        code = self._process.wait(EXIT_TIMEOUT)
        self._close_control()
        self._close_output()
        assert code == 0, self.output()

    def kill(self) -> None:
        self._close_control()
        if self._process is not None and self._process.poll() is None:
            self._process.kill()
            self._process.wait()
        self._close_output()

    def _close_output(self) -> None:
        """Once the host has exited: the rest of its output, then the pipe."""
        if self._collector is not None:
            self._collector.join(EXIT_TIMEOUT)
            self._collector = None
            self._process.stdout.close()

    def _close_control(self) -> None:
        if self._control is not None:
            self._control.close()
            self._control = None

    # ---- Operator --------------------------------------------------------

    def _send_control(self, command: str) -> None:
        assert self._control is not None, "the host is not running"
        self._control.sendall(command.encode() + b"\n")

    def control(self, command: str) -> List[str]:
        """Runs an operator command; its data lines without "- ". Raises
        ControlError when it answers an error."""
        self._send_control(command)
        data = []
        while True:
            line = self._control_line()
            if line == "ok":
                return data
            if line.startswith("error: "):
                raise ControlError(f"operator {command!r}: {line}")
            data.append(line[2:] if line.startswith("- ") else line)

    def _control_line(self) -> str:
        while b"\n" not in self._control_buffer:
            chunk = self._control.recv(65536)
            if not chunk:
                raise ControlError("the control connection closed")
            self._control_buffer += chunk
        line, self._control_buffer = self._control_buffer.split(b"\n", 1)
        return line.decode().rstrip("\r")

    def calls(self, needle: str = "") -> List[str]:
        """The host-call log lines that hold `needle`."""
        return [line for line in self.control("calls") if needle in line]

    def menus(self) -> List[str]:
        return self.control("menus")

    def await_menu_shown(self, timeout: float = 5.0) -> List[str]:
        """Waits until a ShowMenu call is logged; the menu lines then."""
        deadline = time.monotonic() + timeout
        while not self.calls("ShowMenu("):
            assert time.monotonic() < deadline, "no menu was shown"
            time.sleep(0.02)
        return self.menus()

    def rc_text(self) -> str:
        return self.rc_path.read_text()


@pytest.fixture
def make_host(tmp_path):
    """make_host(rc=[...], prompt="no", args=[...], elsewhere=False) -> a
    started Host; every host is quit (exit 0 checked) at the end of the
    test."""
    hosts: List[Host] = []

    def make(rc: Optional[List[str]] = None, prompt: str = "no",
             args: Optional[List[str]] = None,
             elsewhere: bool = False) -> Host:
        directory = tmp_path / f"host{len(hosts)}"
        directory.mkdir()
        lines = ["Quayport.port: {port}"] + list(rc or [])
        host = Host(directory, lines, prompt, list(args or []), elsewhere)
        hosts.append(host)
        host.start()
        return host

    yield make
    for host in hosts:
        if host._control is not None:
            host.stop()
        host.kill()


@pytest.fixture
def host(make_host) -> Host:
    """A host whose clients need no authorization."""
    return make_host(["Quayport.requireAuth: false"])


@pytest.fixture
def shell(host):
    """A blocking client of `host`."""
    with quayport.connect(port=host.port, timeout=5.0) as client:
        yield client


def expect_silence(client: "quayport.Client", seconds: float = SILENCE):
    """Fails when any text (reply or event) arrives within `seconds`."""
    event = client.next_event(timeout=seconds)
    assert event is None, f"unexpected {event!r}"
