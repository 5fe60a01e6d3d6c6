"""One host process with the plugin, its operator connection and its clients.

A Host runs one build (quayhost with Quayport.so, or `wine blackbox.exe`
with Quayport.dll) in a directory of its own, and performs the steps of a
session on it. Every step returns once the plugin has read what it was given
and the GUI thread is done with it, and then reports what can be seen: the
bytes each client received and how its connection ended, the host calls
logged, the open message boxes. Only loopback sockets are used.
"""

import errno
import fcntl
import os
import select
import shutil
import socket
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))

import hoststart  # noqa: E402  (the harnesses' one host starter)
from hoststart import HostError  # noqa: E402  (runner.py takes it from here)

# How long a step may wait for the plugin to take its bytes. A text that
# stays unread this long is one the plugin does not read now (its client's
# authorization prompt is open, say): the step goes on.
CONSUME_WAIT = 0.3
ANSWER_WAIT = hoststart.ANSWER_WAIT
# The clients' part of a busy step must be done this long before the sleep
# may end (seconds).
BUSY_MARGIN = 0.05

TCP_LISTEN = 0x0A
TCP_CLOSE_WAIT = 0x08
SIOCOUTQ = 0x5411


class StepMissed(Exception):
    """A step could not be performed as the session says (the clients' part
    of a busy step took longer than the GUI thread slept): what the builds
    show then says nothing about them."""


def _tcp_rows():
    """(local, remote, state, rx_queue) of every IPv4 TCP socket."""
    rows = []
    with open("/proc/net/tcp") as table:
        next(table)
        for line in table:
            fields = line.split()
            rows.append((_endpoint(fields[1]), _endpoint(fields[2]),
                         int(fields[3], 16),
                         int(fields[4].split(":")[1], 16)))
    return rows


def _endpoint(field):
    address, port = field.split(":")
    packed = struct.pack("<I", int(address, 16))
    return socket.inet_ntoa(packed), int(port, 16)


def _until(condition, limit):
    """Polls `condition` every millisecond for at most `limit` seconds."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.001)
    return condition()


class Client:
    """One connection to the plugin's port, read without blocking."""

    def __init__(self, port):
        self.sock = None
        self.ended = None  # None while open: "eof", "reset", "refused", "closed"
        self.endpoints = None
        try:
            self.sock = socket.create_connection(("127.0.0.1", port), 5)
            self.sock.setblocking(False)
            # Taken now: once the host has reset the connection the socket
            # has no peer to name (getpeername fails with ENOTCONN).
            self.endpoints = (self.sock.getsockname(),
                              self.sock.getpeername())
        except ConnectionRefusedError:
            self.ended = "refused"
        except OSError as error:
            self.ended = "failed: " + errno.errorcode.get(error.errno, "?")

    def names(self):
        """(ours, the host's) endpoints, as they were at the connect."""
        return self.endpoints

    def send(self, data):
        if self.sock is None or self.ended:
            return False
        self.sock.setblocking(True)
        self.sock.settimeout(5)
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False
        finally:
            self.sock.setblocking(False)

    def collect(self):
        """What arrived since the last call, and how the connection ended."""
        data = b""
        while self.sock is not None and not self.ended:
            try:
                chunk = self.sock.recv(65536)
            except BlockingIOError:
                break
            except ConnectionResetError:
                self.ended = "reset"
                break
            except OSError as error:
                self.ended = "error " + errno.errorcode.get(error.errno, "?")
                break
            if not chunk:
                self.ended = "eof"
                break
            data += chunk
        return data

    def send_and_close(self, data):
        """Writes `data` and closes at once, in one step of the peer's: the
        host may find the bytes and the end together."""
        sent = self.send(data)
        self.close()
        return sent

    def close(self):
        if self.sock is not None:
            self.sock.close()
        self.sock = None
        if not self.ended:
            self.ended = "closed"


class Host:
    """One build's host process, started in a directory of its own."""

    def __init__(self, label, host, plugin, wrapper, work_root=None):
        self.label = label
        self.host = host
        self.plugin = plugin
        self.wrapper = list(wrapper)
        self.work_root = work_root
        self.dir = None
        self.process = None  # a hoststart.HostProcess once started
        self.port = 0
        self.clients = {}
        self.window = None

    # --- life ----------------------------------------------------------

    def start(self, rc_lines, desktops, prompt="ask", extra_args=()):
        self.dir = tempfile.mkdtemp(prefix="quay-diff-", dir=self.work_root)
        self.process = hoststart.HostProcess(
            self.host, self.plugin, self.dir, rc_lines,
            port=hoststart.quiet_port(), prompt=prompt,
            args=["--call-log", "calls.log", "--desktops",
                  ",".join(desktops)] + list(extra_args),
            wrapper=self.wrapper, encoding="latin-1")
        self.port = self.process.port
        try:
            self.process.start()
        except HostError as error:
            raise HostError("%s: %s" % (self.label, error))
        self.listening_wait()

    def stop(self):
        """Quits the host; its exit status ("killed" when it would not)."""
        for client in self.clients.values():
            client.close()
        if self.process is None:
            return None
        status = self.process.stop()
        return "killed" if status is None else status

    def remove(self):
        if self.process is not None:
            self.process.kill()
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)

    # --- operator --------------------------------------------------------

    def operator(self, command):
        """Runs one operator command: (closing line, data lines)."""
        try:
            return self.process.operator.command(command)
        except HostError as error:
            raise HostError("%s: %s at %r" % (self.label, error, command))

    def busy(self, milliseconds, actions):
        """Blocks the GUI thread for `milliseconds` (the operator's sleep,
        from a second control connection) and runs `actions` meanwhile, so
        that what they cause queues up and is handled in one go; returns once
        the sleep has ended."""
        later = socket.create_connection(
            ("127.0.0.1", self.process.control_port), ANSWER_WAIT)
        try:
            # The sleep begins after this, so it ends no sooner than then.
            ends = time.monotonic() + milliseconds / 1000.0
            later.sendall(b"sleep %d\n" % milliseconds)
            ours, theirs = later.getsockname(), later.getpeername()
            # The line is taken, so the sleep has begun.
            _until(lambda: all(not (local == theirs and remote == ours
                                    and queue > 0)
                               for local, remote, _, queue in _tcp_rows()),
                   ANSWER_WAIT)
            for action in actions:
                action()
                time.sleep(0.005)  # one event after the other
            if time.monotonic() > ends - BUSY_MARGIN:
                raise StepMissed("%s: the clients' steps took longer than "
                                 "the sleep of %d ms" % (self.label,
                                                         milliseconds))
            later.settimeout(ANSWER_WAIT + milliseconds / 1000.0)
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = later.recv(4096)
                if not chunk:
                    raise HostError("%s: no answer to sleep" % self.label)
                answer += chunk
        except OSError as error:
            raise HostError("%s: sleep: %s" % (self.label, error))
        finally:
            later.close()

    def quiet(self, window):
        """Waits until no client receives anything for `window` seconds
        (at most a few windows): work that the plugin put off for a turn
        of the shell (net/turns.h) resumes on a timer, after the round trip
        of settle()."""
        for _ in range(5):
            socks = [c.sock for c in self.clients.values()
                     if c.sock is not None and not c.ended]
            if not socks or not select.select(socks, [], [], window)[0]:
                return
            self.settle()

    def settle(self):
        """A round trip on the GUI thread: what it was doing is done."""
        closing, data = self.operator("status")
        for line in data:
            if line.startswith("main window "):
                self.window = line[len("main window "):]

    # --- waiting for the plugin --------------------------------------------

    def listening_wait(self):
        """Waits until nothing waits in the listener's backlog."""
        def accepted():
            return all(not (state == TCP_LISTEN and local[1] == self.port
                            and queue > 0)
                       for local, _, state, queue in _tcp_rows())
        _until(accepted, CONSUME_WAIT)

    def consumed_wait(self, client):
        """Waits until the plugin has read everything `client` sent."""
        if client.sock is None or client.ended or client.names() is None:
            return
        ours, theirs = client.names()

        def taken():
            try:
                unsent = struct.unpack("i", fcntl.ioctl(
                    client.sock.fileno(), SIOCOUTQ, b"\0" * 4))[0]
            except OSError:
                return True
            for local, remote, _, queue in _tcp_rows():
                if local == theirs and remote == ours:
                    return unsent == 0 and queue == 0
            return True  # the host's side is gone
        _until(taken, CONSUME_WAIT)

    def closed_wait(self, names):
        """Waits until the host has closed its side of a connection."""
        if names is None:
            return
        ours, theirs = names

        def gone():
            return all(not (local == theirs and remote == ours
                            and state == TCP_CLOSE_WAIT)
                       for local, remote, state, _ in _tcp_rows())
        _until(gone, CONSUME_WAIT)
