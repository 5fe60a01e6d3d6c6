"""Fixtures: a real stand-in host (quayhost with the Quayport module) in a
directory of its own, with its own settings file and free port.

The host and the module come from the environment, as in the C++ end-to-end
suite: QUAY_HOST (default build/default/quayhost), QUAY_PLUGIN (default
build/default/Quayport.so) and QUAY_HOST_WRAPPER (words put before the host
command, such as "wine").
"""

import os
import sys
import time
from pathlib import Path
from typing import List, Optional

import pytest

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO / "tools"))
sys.path.insert(0, str(REPO / "clients" / "python"))

import hoststart  # noqa: E402  (the harnesses' one host starter)
import quayport  # noqa: E402  (the tree's copy, not an installed one)

START_TIMEOUT = 30.0
#: How long "nothing arrives" is watched for.
SILENCE = 0.3


def host_path() -> str:
    return os.environ.get("QUAY_HOST") or str(REPO / "build/default/quayhost")


def plugin_path() -> str:
    return os.environ.get("QUAY_PLUGIN") or str(
        REPO / "build/default/Quayport.so")


free_port = hoststart.free_port


class ControlError(AssertionError):
    pass


class Host:
    """One host process. `rc` holds the settings lines after the port line;
    "{port}" is replaced by the host's free port."""

    def __init__(self, directory: Path, rc: List[str], prompt: str,
                 args: List[str], elsewhere: bool = False):
        self.dir = directory
        #: the host's working directory: the plugin's folder, or with
        #: `elsewhere` a folder beside it (as a real shell runs from its
        #: own folder, not the plugin's)
        self.workdir = directory / "shell" if elsewhere else directory
        self.port = free_port()
        self._process = hoststart.HostProcess(
            host_path(), plugin_path(), directory,
            [line.replace("{port}", str(self.port)) for line in rc],
            port=self.port, prompt=prompt, args=args,
            wrapper=os.environ.get("QUAY_HOST_WRAPPER", "").split(),
            workdir=self.workdir)
        self.rc_path = Path(self._process.rc_path)

    # ---- Life ------------------------------------------------------------

    def start(self) -> None:
        """Starts the host, or starts it again with the same port and
        settings."""
        for path in (host_path(), plugin_path()):
            if not Path(path).exists():
                pytest.fail(f"{path} is missing: build it first (make build)")
        try:
            self._process.start(START_TIMEOUT)
        except hoststart.HostError as error:
            pytest.fail(str(error))

    def started(self) -> bool:
        """True from start() to stop() or kill()."""
        return self._process.operator is not None

    def output(self) -> str:
        return self._process.output()

    def stop(self) -> None:
        """Quits the host and checks that it exits 0."""
        assert self.started(), "the host is not running"
        code = self._process.stop()
        assert code == 0, self.output()

    def kill(self) -> None:
        self._process.kill()

    # ---- Operator --------------------------------------------------------

    def control(self, command: str) -> List[str]:
        """Runs an operator command; its data lines without "- ". Raises
        ControlError when it answers an error."""
        assert self.started(), "the host is not running"
        try:
            closing, data = self._process.operator.command(command,
                                                           START_TIMEOUT)
        except hoststart.HostError as error:
            raise ControlError(f"operator {command!r}: {error}")
        if closing != "ok":
            raise ControlError(f"operator {command!r}: {closing}")
        return data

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
        host = Host(directory, list(rc or []), prompt, list(args or []),
                    elsewhere)
        hosts.append(host)
        host.start()
        return host

    yield make
    for host in hosts:
        if host.started():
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
