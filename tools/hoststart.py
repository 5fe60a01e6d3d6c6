"""The one starter of the stand-in host for the Python harnesses: the pytest
fixtures (clients/python/tests/conftest.py), the differential runner
(tools/diffrun) and the benchmark scripts (scripts/bench-exhaustion,
scripts/bench-owners). Standard library only; each of them imports this
file by its path (tools/ on sys.path).

A HostProcess is one host process with the plugin in a directory of its
own: quayhost with Quayport.so, or blackbox.exe with Quayport.dll under a
wrapper (the words put before the host command, such as "wine"). start()
copies the module there, writes its settings file (the port line first,
then the caller's lines), starts the host with an operator endpoint on a
port of the host's choosing, and returns once the host has said that the
plugin started; the control endpoint is read from the host's own line.
Both builds print the same lines (host/OPERATOR.md):

    quayhost: control on 127.0.0.1:PORT
    quayhost: plugin started

Every wait here is for an event (a line of output, an answer, the exit),
bounded by a limit far above the time it takes.
"""

import os
import random
import select
import shutil
import socket
import subprocess
import threading
import time

CONTROL_BANNER = "quayhost: control on "
STARTED_BANNER = "quayhost: plugin started"
# How long the host may take to start, to answer an operator command, to
# exit (seconds).
START_WAIT = 30.0
ANSWER_WAIT = 10.0
EXIT_WAIT = 15.0
# How often a wait for output also asks whether the host is still running
# (its output may stay open after it exited when a child holds the pipe).
EXIT_POLL = 0.1


class HostError(Exception):
    """The host did not start, answer or exit as it should."""


# ---- Ports -----------------------------------------------------------------

def free_port():
    """A loopback port that is free now (the kernel's pick)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def quiet_port():
    """A free loopback port below the ephemeral range, where no connect()
    or bind(0) of another program draws from, so it stays free until the
    host binds it; the kernel's pick when that range leaves no room."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as ports:
            low = int(ports.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    for _ in range(200):
        port = random.randint(10000, max(10001, low - 1))
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    return free_port()


# ---- The host's lines --------------------------------------------------------

def control_endpoint(lines):
    """(address, port) from the first control line among `lines`, or None.
    The line may end in "\\r\\n" and follow other output on its line."""
    for line in lines:
        at = line.find(CONTROL_BANNER)
        if at < 0:
            continue
        words = line[at + len(CONTROL_BANNER):].split()
        address, colon, port = (words[0] if words else "").rpartition(":")
        if colon and port.isdigit():
            return address, int(port)
    return None


def plugin_started(lines):
    """Whether the host's line that the plugin started is among `lines`."""
    return any(STARTED_BANNER in line for line in lines)


def rc_name(module_name):
    """The settings file the plugin reads beside its module: "Quayport.so"
    -> "Quayport.rc"."""
    return os.path.splitext(module_name)[0] + ".rc"


# ---- Operator ----------------------------------------------------------------

class Operator:
    """One connection to the host's operator endpoint. Answers are read one
    at a time, so several commands may be sent before their answers."""

    def __init__(self, port, encoding="utf-8", timeout=ANSWER_WAIT):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout)
        self.encoding = encoding
        self.timeout = timeout
        self._buffer = b""

    def send(self, *commands):
        self.sock.sendall(b"".join(c.encode(self.encoding) + b"\n"
                                   for c in commands))

    def answer(self, timeout=None):
        """The next answer: (closing line, data lines without "- ").
        Raises HostError when none comes within `timeout` (default the
        connection's) or the connection closes."""
        deadline = time.monotonic() + (timeout or self.timeout)
        data = []
        while True:
            text = self._line(deadline)
            if text == "ok" or text.startswith("error: "):
                return text, data
            data.append(text[2:] if text.startswith("- ") else text)

    def command(self, command, timeout=None):
        """Runs one command: (closing line, data lines)."""
        self.send(command)
        return self.answer(timeout)

    def _line(self, deadline):
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                raise HostError("no answer from the operator endpoint")
            chunk = self.sock.recv(65536)
            if not chunk:
                raise HostError("the operator endpoint closed")
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line.decode(self.encoding).rstrip("\r")

    def close(self):
        self.sock.close()


# ---- The process -------------------------------------------------------------

class HostProcess:
    """One host process in `directory` (the plugin's folder; the host runs
    in `workdir`, by default the same). `port` is the plugin's port, kept
    over restarts (None or 0: a free one); `rc_lines` follow its port line.
    `encoding` is that of the operator's lines."""

    def __init__(self, host, plugin, directory, rc_lines=(), port=None,
                 prompt="no", args=(), wrapper=(), workdir=None,
                 encoding="utf-8"):
        # The host runs in `workdir`: a path relative to ours is made whole
        # (a bare name is looked up on PATH, as the shell does).
        self.host = os.path.abspath(host) if os.sep in host else host
        self.plugin = plugin
        self.dir = str(directory)
        self.workdir = str(workdir or directory)
        self.port = port if port else free_port()
        self.module = os.path.join(self.dir, os.path.basename(plugin))
        self.rc_path = os.path.join(self.dir, rc_name(self.module))
        self.rc_lines = list(rc_lines)
        self.prompt = prompt
        self.args = list(args)
        self.wrapper = list(wrapper)
        self.encoding = encoding
        self.process = None
        self.operator = None
        self.control_port = None
        self._lines = []
        self._ended = False  # the host's output has closed
        self._changed = threading.Condition()
        self._reader = None

    # --- life ----------------------------------------------------------

    def start(self, timeout=START_WAIT):
        """Starts the host and connects to its operator endpoint once the
        plugin has started. Raises HostError, the host killed, when it does
        not start within `timeout`."""
        if self.running():
            raise HostError("the host is already running")
        os.makedirs(self.workdir, exist_ok=True)
        shutil.copy(self.plugin, self.module)
        with open(self.rc_path, "w", newline="\n") as rc:
            rc.write("Quayport.port: %d\n" % self.port)
            rc.writelines(line + "\n" for line in self.rc_lines)
        with self._changed:
            self._lines = []  # a restart's lines are the new ones
            self._ended = False
        command = self.wrapper + [
            self.host, "--plugin", self.module, "--control", "127.0.0.1:0",
            "--no-console", "--prompt", self.prompt] + self.args
        self.process = subprocess.Popen(
            command, cwd=self.workdir, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        if not self.wait_until(plugin_started, timeout):
            self.kill()
            raise HostError("the host did not start:\n" + self.output()[-4000:])
        endpoint = control_endpoint(self.output_lines())
        if endpoint is None:
            self.kill()
            raise HostError("the host named no control endpoint:\n" +
                            self.output()[-4000:])
        self.control_port = endpoint[1]
        try:
            self.operator = Operator(self.control_port, self.encoding)
        except OSError as error:
            self.kill()
            raise HostError("the operator endpoint: %s" % error)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self, timeout=EXIT_WAIT):
        """Quits the host (operator "quit") and waits for it to exit; it is
        killed when it has not within `timeout`. Its exit status, None when
        it had to be killed."""
        if self.process is None:
            return None
        if self.operator is not None:
            try:
                self.operator.send("quit")
            except OSError:
                pass
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            status = None
        self._close()
        return status

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait()
        self._close()

    def _close(self):
        """Once the host has exited: the operator connection, the rest of
        its output, then the pipe."""
        if self.operator is not None:
            self.operator.close()
            self.operator = None
        if self._reader is not None:
            self._reader.join(EXIT_WAIT)
            self._reader = None
            self.process.stdout.close()

    # --- output --------------------------------------------------------

    def _read(self):
        for raw in iter(self.process.stdout.readline, b""):
            with self._changed:
                self._lines.append(raw.decode("utf-8", "replace"))
                self._changed.notify_all()
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    def output_lines(self):
        with self._changed:
            return list(self._lines)

    def output(self):
        return "".join(self.output_lines())

    def wait_until(self, condition, timeout):
        """Waits until `condition(lines of output)` holds, looked at as each
        line arrives; False when the output ends (the host exited) or
        `timeout` passes first."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while not condition(self._lines):
                now = time.monotonic()
                if self._ended or now >= deadline:
                    return False
                if self.process.poll() is not None:
                    # Its last lines are still in the pipe; a child that
                    # holds the pipe open must not keep us to the end.
                    deadline = min(deadline, now + EXIT_WAIT)
                self._changed.wait(min(deadline - now, EXIT_POLL))
            return True
