"""Sessions of clients and the host's operator, made up at random.

A session is plain data (it is printed and saved as JSON, and read back to
run it again): the settings lines, the desktop names, and the steps, each a
list whose first word says what it is:

  ["connect", C]          client C connects (an open C is closed first)
  ["send", C, TEXT]       client C sends TEXT in one write (TEXT holds
                          bytes 0-255 as characters)
  ["close", C]            client C closes its connection
  ["operator", COMMAND]   one operator command (broam, reconfigure, desktop,
                          desktops, desktopinfo, answer, timer, paint, set)
  ["busy", MS, STEPS]     the GUI thread is blocked for MS milliseconds (the
                          operator's sleep) while the client STEPS happen, one
                          after the other; what they cause is handled after

Texts are made from the command table: every command with arguments that
parse and with arguments that do not, names cut short, letter case changed,
texts of more than one read, NULs, bro@ms of the plugin's own, and the
authorization exchange.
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
          "@Quayport.KillAll", "@Quayport.Listen", "@Quayport.Listen True",
          "@Quayport.Listen False", "@Other.Thing arg", "@quayport.killall"]
DESKTOPS = ["one", "two", "three"]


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
    name, kinds = rng.choice(commands)
    text = _recase(rng, name) + _args(rng, kinds)
    if rng.random() < 0.05:
        text = text[:rng.randrange(len(text))]
    return text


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


def make_session(rng, length, commands=COMMANDS):
    """A session of `length` steps, its texts made from `commands`."""
    rc = []
    if rng.random() < 0.4:
        rc.append("Quayport.requireAuth: false")
    for name, value in (("ann", "1"), ("bob", "0")):
        if rng.random() < 0.7:
            rc.append("Quayport.auth.%s: %s" % (name, value))
    steps = []
    connected = set()
    for _ in range(length):
        roll = rng.random()
        client = rng.randrange(CLIENTS)
        if roll < 0.15 or not connected:
            steps.append(["connect", client])
            connected.add(client)
        elif roll < 0.75:
            steps.append(["send", rng.choice(sorted(connected)),
                          command_text(rng, commands)])
        elif roll < 0.82:
            chosen = rng.choice(sorted(connected))
            steps.append(["close", chosen])
            connected.discard(chosen)
        elif roll < 0.88:
            steps.append(_busy_step(rng, connected, commands))
        else:
            steps.append(["operator", operator_command(rng)])
    return {"rc": rc, "desktops": list(DESKTOPS), "steps": steps}


def _busy_step(rng, connected, commands):
    """Client steps that queue up while the GUI thread is busy: at most one
    text per client (two would join in one read), connects and closes."""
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
                steps.append(["send", client, command_text(rng, commands)])
        elif roll < 0.85:
            steps.append(["send", client, command_text(rng, commands)])
        else:
            steps.append(["close", client])
            connected.discard(client)
    return ["busy", 300, steps]
