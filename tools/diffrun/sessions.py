"""Sessions of clients and the host's operator, made up at random.

A session is plain data (it is printed and saved as JSON, and read back to
run it again): the settings lines, the desktop names, and the steps, each a
list whose first word says what it is:

  ["connect", C]          client C connects (an open C is closed first)
  ["send", C, TEXT]       client C sends TEXT in one write (TEXT holds
                          bytes 0-255 as characters)
  ["sendclose", C, TEXT]  client C sends TEXT and closes at once, in the
                          same step: the host may find both together
  ["close", C]            client C closes its connection
  ["pause", MS]           nothing happens for MS milliseconds (the plugin's
                          deadlines and its housekeeping timer run); a
                          session with small time limits is made of short
                          rounds of steps, each followed by a pause
  ["operator", COMMAND]   one operator command (broam, reconfigure, desktop,
                          desktops, desktopinfo, answer, timer, paint, set)
  ["busy", MS, STEPS]     the GUI thread is blocked for MS milliseconds (the
                          operator's sleep) while the client STEPS happen, one
                          after the other; what they cause is handled after

A session may also name the desktop user's policy, "prompt": "ask" (the
default: boxes wait for `answer`), "yes" or "no" (the host answers each box
itself, as a person would, after what was posted before it).

Texts are made from the command table: every command with arguments that
parse and with arguments that do not, names cut short, letter case changed,
texts of more than one read, NULs, bro@ms of the plugin's own, the
authorization exchange, framed connections (Framing("NUL")) and texts
pipelined in one write. Settings may make the plugin's limits small
(promptSeconds, authorizeSeconds, maxPending), with pauses that let them
run out.
"""

import re

CLIENTS = 4
NAMES = ["ann", "bob", "cy", "semi;colon", "Unidentified", "", "dee\r\n"]
FILES = ["d.rc", "e.rc", "Quayport.rc"]
KEYS = ["k:", "n:", "Quayport.auth.cy:", "list:"]
STRINGS = ['"x"', '"with blank"', '""', '"q\\"uote"', "bare", '"#ff0000"',
           '"NUL"', '"READ"']
INTS = ["0", "1", "-1", "7", "2147483647", "2147483648", "x", "3.5"]
BOOLS = ["0", "1", "true", "False", "2"]
SUBSCRIPTIONS = ['"BB_BROADCAST"', '"BB_RECONFIGURE"', '"BB_DESKTOPINFO"',
                 '"bb_reconfigure"', '"BB_OTHER"']
BROAMS = ["@Quayport.Kill ann", "@Quayport.Kill bob", "@Quayport.Kill ",
          "@Quayport.Kill Unidentified", "@Quayport.Kill unidentified",
          "@Quayport.KillAll", "@Quayport.Listen", "@Quayport.Listen True",
          "@Quayport.Listen False", "@Other.Thing arg", "@quayport.killall"]
DESKTOPS = ["one", "two", "three"]
PROMPTS = ["ask", "yes", "no"]
# Settings lines that make the count of pending clients small.
SMALL_COUNTS = ["Quayport.maxPending: 1", "Quayport.maxPending: 2",
                "Quayport.maxPending: 3"]
# Small time limits, in seconds, for prompts and for pending clients alike.
SMALL_SECONDS = [2]
TIMED_KEYS = ("Quayport.promptSeconds", "Quayport.authorizeSeconds")
# A timed session is made of rounds of at most this many steps, each round
# followed by a pause in which every time limit begun in it runs out.
ROUND_STEPS = 4


def timed_limit_ms(session):
    """The time limit of a timed session (rounds and pauses), or None."""
    for line in session["rc"]:
        key, _, value = line.partition(":")
        if key in TIMED_KEYS:
            return int(value) * 1000
    return None


def pause_ms(limit_ms):
    """Long enough for the limits begun in the round before to run out on
    either build, one after the other (a prompt that closes by itself, then
    the grace of its client, which stood still meanwhile), each seen by the
    housekeeping timer (every second)."""
    return 2 * limit_ms + 2500


def _menu_id(rng):
    return rng.choice(["0", "1", "2", "3", "-1", "99"])


def _args(rng, kinds):
    """An argument list for the parsers `kinds`, right or a little wrong."""
    values = []
    for kind in kinds:
        if kind == "s":
            values.append(rng.choice(STRINGS))
        elif kind == "f":
            values.append('"%s"' % rng.choice(FILES))
        elif kind == "k":
            values.append('"%s"' % rng.choice(KEYS))
        elif kind == "i":
            values.append(rng.choice(INTS))
        elif kind == "m":
            values.append(_menu_id(rng))
        elif kind == "b":
            values.append(rng.choice(BOOLS))
        elif kind == "n":
            values.append(rng.choice(SUBSCRIPTIONS))
    if values and rng.random() < 0.1:
        values.pop(rng.randrange(len(values)))
    if rng.random() < 0.05:
        values.append(rng.choice(INTS))
    separator = rng.choice([", ", ",", " , "])
    return "(" + separator.join(values) + (")" if rng.random() > 0.05 else "")


# Command name and its parsers: s string, f file, k key, i int, m menu id,
# b bool, n subscription name.
COMMANDS = [
    ("GetBBVersion", ""), ("GetBBWnd", ""), ("GetOSInfo", ""),
    ("GetDesktopInfo", ""), ("stylePath", ""), ("stylePath", "s"),
    ("MakeMenu", "s"), ("MakeNamedMenu", "ssb"), ("MakeSubMenu", "mms"),
    ("MakeMenuItem", "mssb"), ("MakeMenuItemInt", "mssiii"),
    ("MakeMenuItemString", "msss"), ("MakeMenuNOP", "ms"),
    ("ShowMenu", "m"), ("DelMenu", "m"),
    ("ReadBool", "fkb"), ("ReadInt", "fki"), ("ReadString", "fks"),
    ("ReadColor", "fks"), ("ReadValue", "fki"),
    ("WriteBool", "fkb"), ("WriteInt", "fki"), ("WriteString", "fks"),
    ("WriteColor", "fki"),
    ("Subscribe", "n"), ("Unsubscribe", "n"),
]


def table_commands(dispatch_source):
    """COMMANDS, with every other name of the plugin's command table (read
    from `dispatch_source`, commands/dispatch.cpp) given string and number
    arguments, so that a command added to the table is tried too."""
    known = {name for name, _ in COMMANDS}
    commands = list(COMMANDS)
    try:
        with open(dispatch_source) as source:
            text = source.read()
    except OSError:
        return commands
    for name in re.findall(r'\{"([A-Za-z]+)\(", *[A-Za-z]+\}', text):
        if name not in known:
            commands.extend([(name, ""), (name, "s"), (name, "si")])
    return commands


def _recase(rng, name):
    roll = rng.random()
    if roll < 0.05:
        return name.upper()
    if roll < 0.1:
        return name.lower()
    return name


def command_text(rng, commands=COMMANDS):
    """One text a client might send."""
    roll = rng.random()
    if roll < 0.12:
        return _recase(rng, "AUTHORIZE ") + rng.choice(NAMES)
    if roll < 0.2:
        return rng.choice(BROAMS)
    if roll < 0.25:
        return rng.choice(["", "x", "GetBB", "@", "\x00GetBBVersion()",
                           "GET / HTTP/1.1", "a\r\nHost: b", "(", "Make"])
    if roll < 0.3:
        # More than one read: the first is a text padded with NULs.
        first = command_text(rng, commands)[:1023]
        return first + "\x00" * (1023 - len(first)) + command_text(rng, commands)
    if roll < 0.33:
        return "W" * rng.choice([1022, 1023, 1024, 2100])
    if roll < 0.37:
        return '%s("NUL")\x00' % _recase(rng, "Framing") + _pipelined(
            rng, commands)
    if roll < 0.4:
        return _pipelined(rng, commands)
    name, kinds = rng.choice(commands)
    text = _recase(rng, name) + _args(rng, kinds)
    if rng.random() < 0.05:
        text = text[:rng.randrange(len(text))]
    return text


def _pipelined(rng, commands):
    """Texts one after the other in one write, each ended by its NUL (what a
    framed client sends; in read framing the first is the read's text)."""
    texts = []
    for _ in range(rng.randint(2, 6)):
        text = command_text(rng, commands)
        texts.append(text if len(text) < 600 else text[:600])
    return "\x00".join(texts) + "\x00"


def busy_text(rng, commands=COMMANDS):
    """A text sent while the GUI thread is busy: more often than elsewhere
    one whose effect depends on what was handled before it (a bro@m of the
    plugin's own, an authorization that may open a prompt)."""
    roll = rng.random()
    if roll < 0.25:
        return rng.choice(BROAMS)
    if roll < 0.5:
        return _recase(rng, "AUTHORIZE ") + rng.choice(NAMES)
    return command_text(rng, commands)


def operator_command(rng):
    roll = rng.random()
    if roll < 0.3:
        return "broam " + rng.choice(BROAMS + ["@Some.Other", "@x"])
    if roll < 0.45:
        return "reconfigure"
    if roll < 0.6:
        return "desktop %d" % rng.randrange(4)
    if roll < 0.65:
        return "desktops " + ",".join(rng.sample(DESKTOPS, rng.randrange(4)))
    if roll < 0.7:
        return "desktopinfo"
    if roll < 0.88:
        return "answer " + rng.choice(["yes", "no", "yes", "no", "ok"])
    if roll < 0.92:
        # The shell's own messages waiting make the plugin put socket work
        # off to a timer of its own (net/turns.h).
        return rng.choice(["timer 10", "timer 10", "timer 0", "paint"])
    return "set version " + rng.choice(["bbLean 1.17", "0.0.5", "Other 2"])


def make_session(rng, length, commands=COMMANDS, write_and_close=False,
                 prompts=PROMPTS):
    """A session of `length` steps, its texts made from `commands`, the
    desktop user's policy one of `prompts`; with `write_and_close`, clients
    also write and close in one step."""
    rc = []
    if rng.random() < 0.4:
        rc.append("Quayport.requireAuth: false")
    for name, value in (("ann", "1"), ("bob", "0")):
        if rng.random() < 0.7:
            rc.append("Quayport.auth.%s: %s" % (name, value))
    if rng.random() < 0.1:
        rc.append(rng.choice(SMALL_COUNTS))
    # A time limit that runs out in a session must run out where both builds
    # agree: in a pause, never between two steps that one build took faster.
    timed = rng.random() < 0.1
    if timed:
        seconds = rng.choice(SMALL_SECONDS)
        rc.extend("%s: %d" % (key, seconds) for key in TIMED_KEYS)
    # The name an allowed client has: none asked for, or one stored as yes.
    if "Quayport.requireAuth: false" in rc:
        allowed = "Unidentified"
    else:
        allowed = "ann" if "Quayport.auth.ann: 1" in rc else None
    steps = []
    connected = set()
    in_round = 0
    while len(steps) < length:
        if timed and in_round >= ROUND_STEPS:
            steps.append(["pause", pause_ms(seconds * 1000)])
            in_round = 0
            continue
        in_round += 1
        roll = rng.random()
        client = rng.randrange(CLIENTS)
        if roll < 0.15 or not connected:
            steps.append(["connect", client])
            connected.add(client)
        elif roll < 0.68:
            steps.append(["send", rng.choice(sorted(connected)),
                          command_text(rng, commands)])
        elif roll < 0.75:
            chosen = rng.choice(sorted(connected))
            if write_and_close and rng.random() < 0.5:
                steps.append(["sendclose", chosen,
                              command_text(rng, commands)])
            else:
                steps.append(["close", chosen])
            connected.discard(chosen)
        elif roll < 0.84 and allowed and not timed:
            steps.extend(_race_steps(rng, connected, allowed, commands,
                                     write_and_close))
        elif roll < 0.88:
            steps.append(_busy_step(rng, connected, commands,
                                    write_and_close))
        else:
            steps.append(["operator", operator_command(rng)])
    return {"rc": rc, "desktops": list(DESKTOPS), "prompt": rng.choice(prompts),
            "steps": steps[:length]}


def _race_steps(rng, connected, allowed, commands, write_and_close):
    """Two clients whose texts race while the GUI thread is busy, with the
    steps that make them ready: an allowed client's text against another
    client's AUTHORIZE that opens a prompt (answered by the desktop user's
    policy after what was queued before it), or, with `write_and_close` and
    clients that need no name, a kill of the unnamed against a client that
    writes and closes just before the killer connects (whether the close or
    the new connection's read comes first)."""
    first, second = rng.sample(range(CLIENTS), 2)
    if write_and_close and allowed == "Unidentified" and rng.random() < 0.5:
        # The kill drops the oldest unnamed client: the others close first.
        steps = [["close", other] for other in sorted(connected)
                 if other != first]
        steps.append(["connect", first])
        connected.clear()
        racing = [["sendclose", first, command_text(rng, commands)],
                  ["connect", second],
                  ["send", second, "@Quayport.Kill " +
                   rng.choice(["Unidentified", "unidentified"])]]
        connected.discard(first)
        connected.add(second)
        steps.append(["busy", 600, racing])
        return steps
    steps = [["connect", first], ["connect", second]]
    connected.add(first)
    connected.add(second)
    if allowed != "Unidentified":
        steps.append(["send", second, "AUTHORIZE " + allowed])
    asking = "AUTHORIZE " + rng.choice(["cy", "semi;colon", "a:b", "dee"])
    if write_and_close and rng.random() < 0.5:
        racing = [["sendclose", first, asking]]
        connected.discard(first)
    else:
        racing = [["send", first, asking]]
    # A bro@m goes to the shell: its call is logged, before or after the
    # answer's.
    racing.append(["send", second, rng.choice(BROAMS)
                   if rng.random() < 0.6 else busy_text(rng, commands)])
    steps.append(["busy", 600, racing])
    return steps


def _busy_step(rng, connected, commands, write_and_close=False):
    """Client steps that queue up while the GUI thread is busy: at most one
    text per client (two would join in one read), connects and closes (with
    `write_and_close`, also a text and the close in one step)."""
    steps = []
    used = set()
    for _ in range(rng.randint(2, 4)):
        client = rng.randrange(CLIENTS)
        if client in used:
            continue
        used.add(client)
        roll = rng.random()
        if client not in connected or roll < 0.3:
            steps.append(["connect", client])
            connected.add(client)
            if rng.random() < 0.5:
                steps.append(["send", client, busy_text(rng, commands)])
        elif roll < 0.75:
            steps.append(["send", client, busy_text(rng, commands)])
        elif write_and_close and roll < 0.9:
            steps.append(["sendclose", client, busy_text(rng, commands)])
            connected.discard(client)
        else:
            steps.append(["close", client])
            connected.discard(client)
    return ["busy", 300, steps]
