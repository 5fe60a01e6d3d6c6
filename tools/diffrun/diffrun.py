#!/usr/bin/env python3
"""Differential runner: the same generated sessions on two builds of the
plugin, side by side (quayhost with Quayport.so, and wine blackbox.exe with
Quayport.dll), their replies, host calls, message boxes and files compared.
A session that shows a difference is shrunk to a small one that still shows
it, which is printed (and saved with --save) and can be run again with
--replay.

Usually started by scripts/e2e-wine (after the end-to-end suite, or alone
with --diff-only), which provides wine's prefix, display and server.

Exit status: 0 no difference, 1 a difference was found, 2 bad usage or a
host that would not run.
"""

import argparse
import concurrent.futures
import json
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from runner import Build, run_session, show_step  # noqa: E402
from sessions import PROMPTS, make_session, table_commands  # noqa: E402
from shrink import shrink  # noqa: E402


CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")


def run_cases(builds, directory, pool):
    """Runs every saved case; False after the first that differs."""
    if not directory:
        return True
    names = sorted(n for n in os.listdir(directory) if n.endswith(".json"))
    for name in names:
        with open(os.path.join(directory, name)) as saved:
            session = json.load(saved)
        difference = run_session(builds, session, pool)
        if difference:
            print("diffrun: case %s differs again (%s)" %
                  (name, session.get("about", "")))
            report(builds, session, difference)
            return False
    print("diffrun: %d saved cases alike" % len(names))
    return True


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="diffrun", description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=60,
                        help="how long to generate sessions (default 60)")
    parser.add_argument("--sessions", type=int, default=0,
                        help="stop after this many sessions (0: no count)")
    parser.add_argument("--seed", type=int, default=None,
                        help="seed of the first session (default: random); "
                             "session N uses seed+N")
    parser.add_argument("--steps", type=int, default=30,
                        help="steps of a generated session (default 30)")
    parser.add_argument("--shrink-seconds", type=float, default=120,
                        help="time allowed to shrink a failing session")
    parser.add_argument("--cases", metavar="DIR", default=CASES,
                        help="sessions run first, every time: the cases "
                             "where the builds once differed (default "
                             "tools/diffrun/cases; '' for none)")
    parser.add_argument("--replay", metavar="FILE",
                        help="run the session saved in FILE (JSON) once")
    parser.add_argument("--save", metavar="FILE",
                        help="write the shrunk failing session to FILE")
    parser.add_argument("--keep", action="store_true",
                        help="keep the hosts' directories")
    parser.add_argument("--trace", action="store_true",
                        help="with --replay: print what each build shows "
                             "after every step")
    parser.add_argument("--write-and-close", action="store_true",
                        help="also generate clients that write and close in "
                             "one step")
    parser.add_argument("--prompts", default="ask,yes,no",
                        help="the desktop user's policies that sessions "
                             "draw from (default ask,yes,no)")
    parser.add_argument("--first", nargs=2, metavar=("HOST", "PLUGIN"),
                        required=True, help="the first build")
    parser.add_argument("--first-label", default="linux")
    parser.add_argument("--second", nargs=2, metavar=("HOST", "PLUGIN"),
                        required=True, help="the second build")
    parser.add_argument("--second-label", default="wine")
    parser.add_argument("--second-wrapper", default="wine",
                        help="words before the second host (default wine; "
                             "'' for none)")
    return parser.parse_args(argv)


def report(builds, session, difference):
    print("diffrun: a difference, in this session (rc lines %r):" %
          session["rc"])
    for index, step in enumerate(session["steps"]):
        print("  %3d %s" % (index, show_step(step)))
    print(difference.describe(session["steps"]))


def main(argv):
    args = parse_arguments(argv)
    builds = [
        Build(args.first_label, *args.first),
        Build(args.second_label, *args.second,
              wrapper=args.second_wrapper.split()),
    ]
    for build in builds:
        for path in (build.host, build.plugin):
            if not os.path.exists(path):
                print("diffrun: %s is missing; build it first" % path,
                      file=sys.stderr)
                return 2
    pool = concurrent.futures.ThreadPoolExecutor(len(builds))
    if args.replay:
        with open(args.replay) as saved:
            session = json.load(saved)
        difference = run_session(builds, session, pool, args.keep,
                                 args.trace)
        if difference:
            report(builds, session, difference)
            return 1
        print("diffrun: no difference")
        return 0

    root = os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    commands = table_commands(os.path.join(root, "commands", "dispatch.cpp"))
    prompts = [p for p in args.prompts.split(",") if p]
    if not prompts or any(p not in PROMPTS for p in prompts):
        print("diffrun: --prompts takes a list of %s" % ",".join(PROMPTS),
              file=sys.stderr)
        return 2
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    started = time.monotonic()
    if not run_cases(builds, args.cases, pool):
        return 1
    count = steps = 0
    while time.monotonic() - started < args.seconds and (
            args.sessions == 0 or count < args.sessions):
        session = make_session(random.Random(seed + count), args.steps,
                               commands, args.write_and_close, prompts)
        session["seed"] = seed + count
        difference = run_session(builds, session, pool)
        count += 1
        steps += len(session["steps"])
        if difference is None:
            continue
        if difference.part == "host":
            print("diffrun: session seed %d: a host failed" % session["seed"])
            report(builds, session, difference)
            return 2
        kind = difference.kind()
        # A difference that a second run does not show again came from the
        # moment, not from the builds (a deadline met between two looks).
        again = run_session(builds, session, pool)
        if again is None or again.kind() != kind:
            print("diffrun: session seed %d differed once, not again; going "
                  "on" % session["seed"])
            print(difference.describe(session["steps"]))
            continue
        print("diffrun: session seed %d differs (%s); shrinking" %
              (session["seed"], difference.part))

        def fails(candidate):
            found = run_session(builds, candidate, pool)
            return found is not None and found.kind() == kind
        small = shrink(session, fails,
                       time.monotonic() + args.shrink_seconds)
        final = run_session(builds, small, pool, args.keep) or difference
        report(builds, small if final is not difference else session, final)
        if args.save:
            with open(args.save, "w") as out:
                json.dump(small, out, indent=1)
            print("diffrun: saved to %s (run it again with --replay)" %
                  args.save)
        print("diffrun: %d sessions, %d steps before it" % (count, steps))
        return 1
    print("diffrun: %d sessions, %d steps in %.0f s: no difference "
          "(seeds %d to %d)" % (count, steps, time.monotonic() - started,
                                seed, seed + count - 1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
