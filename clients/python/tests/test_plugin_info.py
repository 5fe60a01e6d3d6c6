"""plugin_info(): the plugin's version and features (QuayportInfo()), which
the clients ask before framed mode; and a plugin without it (an older one,
played here by a small fake server) still works in read framing."""

import asyncio
import os
import re
import socket
import subprocess
import threading
from pathlib import Path

import pytest

import quayport
import quayport.aio
from conftest import REPO
from test_install import project_version


@pytest.mark.parametrize("framing", [True, False])
def test_the_plugin_tells_its_version_and_features(host, framing):
    with quayport.connect(port=host.port, framing=framing) as shell:
        info = shell.plugin_info()
        assert info == quayport.PluginInfo(
            project_version(), {"Framing": ("NUL", "READ"),
                                "QuayportInfo": ()})
        assert info.has("Framing") and not info.has("Nothing")
        assert shell.framed is framing
        assert shell.plugin_info() is info  # asked once


def test_the_async_client_tells_them_too(host):
    async def main():
        async with quayport.aio.connect(port=host.port) as shell:
            return await shell.plugin_info(), shell.framed

    info, framed = asyncio.run(asyncio.wait_for(main(), 30))
    assert (info.version, framed) == (project_version(), True)


@pytest.mark.parametrize("text, info", [
    ('"Quayport 1.2 Framing:NUL,READ X"',
     quayport.PluginInfo("1.2", {"Framing": ("NUL", "READ"), "X": ()})),
    ('"Quayport 2.0"', quayport.PluginInfo("2.0", {})),
    ('"Quayport"', None),
    ('"Other 1.0 Framing"', None),
    ("ERROR: unknown command", None),
    ("Quayport 1.0", None),  # not quoted
])
def test_info_texts(text, info):
    assert quayport._protocol.parse_info(text) == info


class OldPlugin:
    """A server that answers as a plugin from before framed mode and
    QuayportInfo: read framing, one text a read, no reply to an unknown
    command. It knows GetBBVersion() and the echo check's ReadString."""

    def __init__(self):
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self.texts = []
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:  # one connection after the other
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return  # closed
            with connection:
                self._converse(connection)

    def _converse(self, connection):
        while True:
            data = connection.recv(1023)
            if not data:
                return
            text = data.split(b"\0")[0].decode()
            self.texts.append(text)
            reply = self._reply(text)
            if reply is not None:
                connection.sendall(reply.encode() + b"\0")

    @staticmethod
    def _reply(text):
        if text == "GetBBVersion()":
            return '"bbLean old"'
        check = re.match(r'ReadString\("[^"]*", "[^"]*", "([^"]*)"\)', text)
        return f'"{check[1]}"' if check else None

    def close(self):
        self._listener.close()


def test_a_plugin_without_quayport_info():
    old = OldPlugin()
    try:
        with quayport.connect(port=old.port, timeout=5) as shell:
            assert shell.get_bb_version() == "bbLean old"
            assert (shell.plugin_info(), shell.framed) == (None, False)
            assert shell.command("GetBBVersion()") == '"bbLean old"'
        asked = [t for t in old.texts if not t.startswith("ReadString")]
        assert asked == ["QuayportInfo()", 'Framing("NUL")', "GetBBVersion()",
                         "GetBBVersion()"]
    finally:
        old.close()


def quayctl_path():
    return os.environ.get("QUAY_CTL") or str(REPO / "build/default/quayctl")


# quayctl's command line -> exit status, standard output, a part of its
# standard error, against the older plugin.
QUAYCTL_CASES = [
    (["-r", "GetBBVersion()"], 0, "bbLean old\n", ""),
    (["--plugin-version", "GetBBVersion()"], 5, '"bbLean old"\n',
     "does not tell its version"),
    (["--no-framing", "GetBBVersion()"], 0, '"bbLean old"\n', ""),
]


@pytest.mark.parametrize("args, code, out, error", QUAYCTL_CASES)
def test_quayctl_with_a_plugin_without_quayport_info(args, code, out, error):
    if not Path(quayctl_path()).exists():
        pytest.fail(f"{quayctl_path()} is missing: build it first")
    old = OldPlugin()
    try:
        result = subprocess.run([quayctl_path(), "--port", str(old.port),
                                 *args], capture_output=True, text=True,
                                timeout=60)
    finally:
        old.close()
    assert (result.returncode, result.stdout) == (code, out), result.stderr
    assert error in result.stderr
