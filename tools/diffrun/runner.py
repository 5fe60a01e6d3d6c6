"""Runs one session on several builds side by side and compares them.

Each step is performed on every build at once, each build waiting until its
plugin has read the step and its GUI thread is done; then what each shows
(replies and ends of connections, host calls, open message boxes, the
operator's answer) is compared. At the end the hosts quit, and their exit
statuses, whole call logs and the files in their directories are compared.
Values that differ between builds by nature (window handles, the directory's
path) are replaced by placeholders first.
"""

import concurrent.futures
import os
import re
import time
import traceback

from hosts import Client, Host, HostError, StepMissed
from sessions import pause_ms as sessions_pause, timed_limit_ms

# The steps of one client (sessions.py).
CLIENT_STEPS = ("connect", "send", "sendclose", "close")

# What every session sets first, so that both hosts answer the same.
HOST_TEXTS = ["set version bbLean 1.17.1 (diff)", "set os DiffOS 1",
              'set style "styles/diff"']


# In a timed session, what a step shows is compared only while no time limit
# begun in its round can have run out on either build: up to this long
# before the limit (seconds).
TIMED_MARGIN = 0.3

# How long no client may receive anything before a step counts as done
# (seconds), and after an answer to a message box.
QUIET = 0.02
QUIET_AFTER_ANSWER = 0.15


class Build:
    """How to start one build's host: label, host, plugin, wrapper words."""

    def __init__(self, label, host, plugin, wrapper=()):
        self.label = label
        self.host = host
        self.plugin = plugin
        self.wrapper = list(wrapper)


class Difference:
    """The first place where two builds showed different things."""

    def __init__(self, step, part, values):
        self.step = step      # index into the steps, or None for the end
        self.part = part      # what differed: "client 2", "calls", ...
        self.values = values  # label -> what that build showed

    def kind(self):
        """What differed, without the values: shrinking keeps this."""
        return self.part

    def describe(self, steps):
        where = ("after step %d: %s" % (self.step, show_step(steps[self.step]))
                 if self.step is not None else "at the end")
        lines = ["%s differs %s" % (self.part, where)]
        for label, value in self.values.items():
            lines.append("  %-8s %s" % (label + ":", value))
        return "\n".join(lines)


def show_step(step):
    """A step for people: texts quoted, runs of NULs counted."""
    words = []
    for word in step:
        if isinstance(word, list):
            word = "[" + ", ".join(show_step(inner) for inner in word) + "]"
        elif isinstance(word, str):
            word = re.sub(r"(?:\\x00){4,}", lambda run: "\\x00*%d" % (len(run.group()) // 4),
                          repr(word))
        words.append(str(word))
    return " ".join(words)


def _path_forms(directory):
    """The ways a host may write its directory: as given, as wine's Windows
    path, and either one escaped as a C string literal."""
    windows = "Z:" + directory.replace("/", "\\")
    forms = [directory, windows, windows.replace("\\", "\\\\")]
    return sorted(forms, key=len, reverse=True)


def _normalised(host, text):
    for form in _path_forms(host.dir):
        text = text.replace(form, "$DIR")
    text = re.sub(r"\$DIR(\\\\|\\|/)", "$DIR/", text)
    text = re.sub(r"\b%d\b" % host.port, "$PORT", text)
    return re.sub(r"\bW-?\d+\b", "W#", text)


def _reply_text(host, data):
    """Received bytes as a readable literal, window handles replaced."""
    texts = data.split(b"\0")
    if host.window is not None:
        window = host.window.encode()
        texts = [b"<window>" if text == window else text for text in texts]
    return _normalised(host, repr(b"\0".join(texts)))


def _client_action(host, step):
    """Does what a client step says, without waiting for the plugin; the
    wait for it, or None."""
    kind = step[0]
    if kind == "connect":
        old = host.clients.get(step[1])
        if old is not None:
            old.close()
        host.clients[step[1]] = Client(host.port)
        return host.listening_wait
    client = host.clients.get(step[1])
    if client is None or client.sock is None or client.ended:
        return None
    names = client.names()
    if kind == "send":
        if client.send(step[2].encode("latin-1")):
            return lambda: host.consumed_wait(client)
        return None
    if kind == "sendclose":
        client.send_and_close(step[2].encode("latin-1"))
    else:
        client.close()
    return lambda: host.closed_wait(names)


def _perform(host, step):
    """Performs one step on one host; returns what it shows afterwards."""
    kind = step[0]
    shown = {}
    if kind in CLIENT_STEPS:
        wait = _client_action(host, step)
        if wait:
            wait()
    elif kind == "pause":
        time.sleep(step[1] / 1000.0)
    elif kind == "busy":
        waits = []
        host.busy(step[1], [lambda s=s: waits.append(_client_action(host, s))
                            for s in step[2]])
        for wait in waits:
            if wait:
                wait()
    elif kind == "operator":
        closing, data = host.operator(step[1])
        shown["operator"] = _normalised(host, closing + " " + repr(data))
        if step[1].startswith("answer"):
            host.settle()  # the box's frame runs on once its loop returned
    host.settle()
    # A frame that ran long (a prompt) makes the plugin put the next socket
    # work off for a turn of the shell when the shell's messages wait (a real
    # message box paints): it comes on a timer, after the round trip.
    host.quiet(QUIET_AFTER_ANSWER if step[0] == "operator"
               and step[1].startswith("answer") else QUIET)
    for index, client in sorted(host.clients.items()):
        data = client.collect()
        shown["client %d" % index] = "%s %s" % (_reply_text(host, data),
                                               client.ended or "open")
    calls = host.operator("calls")[1]
    shown["calls"] = repr([_normalised(host, line) for line in calls])
    host.operator("calls clear")
    prompts = [line.split(" ", 1)[1] for line in host.operator("prompts")[1]]
    shown["prompts"] = repr(prompts)
    return shown


def _files(host):
    shown = {}
    module = os.path.basename(host.plugin)
    for name in sorted(os.listdir(host.dir)):
        if name in (module, "calls.log"):
            continue
        path = os.path.join(host.dir, name)
        if os.path.isfile(path):
            with open(path, "rb") as content:
                shown[name] = _normalised(host, repr(content.read()))
    return shown


def _ending(host):
    status = host.stop()
    with open(os.path.join(host.dir, "calls.log"), "rb") as log:
        calls = _normalised(host, log.read().decode("latin-1"))
    return {"exit": str(status), "call log": calls, "files": repr(_files(host))}


def _compare(builds, shown, step):
    parts = sorted(set().union(*(s.keys() for s in shown)))
    for part in parts:
        values = {b.label: s.get(part, "(nothing)") for b, s in zip(builds, shown)}
        if len(set(values.values())) > 1:
            return Difference(step, part, values)
    return None


def _trace(builds, shown, step):
    print("diffrun: after %s" % show_step(step))
    for build, seen in zip(builds, shown):
        for part, value in sorted(seen.items()):
            print("  %-8s %-10s %s" % (build.label, part, value))


def run_session(builds, session, pool=None, keep=False, trace=False):
    """Runs `session` on every build; the first Difference, or None. With
    `trace`, prints what every build showed after every step, and goes on
    past a difference."""
    own_pool = pool is None
    pool = pool or concurrent.futures.ThreadPoolExecutor(len(builds))
    hosts = [Host(b.label, b.host, b.plugin, b.wrapper) for b in builds]
    index = None  # no step yet: a fault while the hosts start names none
    try:
        def start(host):
            host.start(session["rc"], session["desktops"],
                       session.get("prompt", "ask"))
            for command in HOST_TEXTS:
                host.operator(command)
            host.operator("calls clear")
        list(pool.map(start, hosts))
        first = None  # with `trace` the session runs on to its end
        index = None
        limit = timed_limit_ms(session)
        round_began = None
        for index, step in enumerate(session["steps"]):
            if step[0] == "pause":
                round_began = None
            elif limit is not None and round_began is None:
                round_began = time.monotonic()
            shown = list(pool.map(lambda h: _perform(h, step), hosts))
            if round_began is not None and time.monotonic() - round_began > \
                    limit / 1000.0 - TIMED_MARGIN:
                # A limit may have run out on one build and not yet on the
                # other: what the builds show says nothing about them.
                print("diffrun: a round of the session took longer than its "
                      "time limits allow; not judged")
                return None
            if trace:
                _trace(builds, shown, step)
            found = _compare(builds, shown, index)
            if found and not trace:
                return found
            first = first or found
        index = None
        if limit is not None and session["steps"] and \
                session["steps"][-1][0] != "pause":
            # The end is compared only once the last round's limits ran out.
            time.sleep(sessions_pause(limit) / 1000.0)
        return first or _compare(builds, list(pool.map(_ending, hosts)), None)
    except HostError as error:
        return Difference(None, "host", {"error": str(error)})
    except StepMissed as missed:
        print("diffrun: %s; not judged" % missed)
        return None
    except Exception as error:  # noqa: BLE001 - shown as the session's fault
        # A fault of the runner's own that a session brought about (a socket
        # the host reset, say): reported with the session, never a traceback
        # that names none.
        where = traceback.extract_tb(error.__traceback__)[-1]
        return Difference(index, "runner", {"error": "%s: %s (%s:%d)" % (
            type(error).__name__, error, os.path.basename(where.filename),
            where.lineno)})
    finally:
        for host in hosts:
            if keep:
                print("diffrun: %s kept in %s" % (host.label, host.dir))
            else:
                host.remove()
        if own_pool:
            pool.shutdown()
