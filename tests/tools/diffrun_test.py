"""The differential runner's own logic, without hosts: the shrinker, the
session generator and the placeholders for what differs between builds by
nature. Standard library only: python3 -m unittest tests/tools/diffrun_test.py
"""

import os
import random
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tools", "diffrun"))

import runner  # noqa: E402
import sessions  # noqa: E402
import shrink  # noqa: E402


class ShrinkTest(unittest.TestCase):
    def test_keeps_only_the_steps_the_failure_needs(self):
        session = {"rc": ["a", "b"], "steps": [["s", i] for i in range(40)]}

        def fails(candidate):
            steps = candidate["steps"]
            return ["s", 7] in steps and ["s", 31] in steps and \
                steps.index(["s", 7]) < steps.index(["s", 31])
        small = shrink.shrink(session, fails, time.monotonic() + 10)
        self.assertEqual(small["steps"], [["s", 7], ["s", 31]])
        self.assertEqual(small["rc"], [])

    def test_drops_the_client_steps_of_a_busy_step(self):
        busy = ["busy", 300, [["connect", 1], ["send", 1, "x"], ["connect", 2]]]
        session = {"rc": [], "steps": [["connect", 0], busy]}

        def fails(candidate):
            steps = candidate["steps"]
            return any(s[0] == "busy" and ["send", 1, "x"] in s[2]
                       for s in steps)
        small = shrink.shrink(session, fails, time.monotonic() + 10)
        self.assertEqual(small["steps"], [["busy", 300, [["send", 1, "x"]]]])

    def test_gives_back_what_it_has_when_time_is_up(self):
        session = {"rc": [], "steps": [["s", i] for i in range(8)]}
        small = shrink.shrink(session, lambda c: True, time.monotonic() - 1)
        self.assertEqual(small["steps"], session["steps"])


class SessionTest(unittest.TestCase):
    def test_a_seed_gives_the_same_session(self):
        first = sessions.make_session(random.Random(5), 50)
        again = sessions.make_session(random.Random(5), 50)
        self.assertEqual(first, again)

    def test_steps_are_well_formed(self):
        for seed in range(60):
            session = sessions.make_session(random.Random(seed), 40,
                                            write_and_close=seed % 2 == 1)
            self.assertEqual(len(session["steps"]), 40)
            self.assertIn(session["prompt"], sessions.PROMPTS)
            connected = set()
            flat = []
            for step in session["steps"]:
                self.assertIn(step[0], ("connect", "send", "sendclose",
                                        "close", "operator", "busy", "pause"))
                if step[0] != "busy":
                    flat.append(step)
                    continue
                senders = [s[1] for s in step[2]
                           if s[0] in ("send", "sendclose")]
                self.assertEqual(len(senders), len(set(senders)))
                flat.extend(step[2])
            for step in flat:
                if step[0] == "connect":
                    connected.add(step[1])
                elif step[0] in ("send", "sendclose", "close"):
                    self.assertIn(step[1], connected)
                if step[0] in ("send", "sendclose"):
                    step[2].encode("latin-1")  # bytes 0-255 only
                if step[0] in ("sendclose", "close"):
                    connected.discard(step[1])
                if step[0] == "sendclose":
                    self.assertEqual(seed % 2, 1, "only with write_and_close")

    def test_the_policies_drawn_from_are_the_ones_given(self):
        for seed in range(20):
            session = sessions.make_session(random.Random(seed), 10,
                                            prompts=["yes"])
            self.assertEqual(session["prompt"], "yes")

    def test_timed_sessions_are_short_rounds_each_ended_by_a_pause(self):
        timed = 0
        for seed in range(200):
            session = sessions.make_session(random.Random(seed), 40)
            limit = sessions.timed_limit_ms(session)
            if limit is None:
                self.assertNotIn("pause", [s[0] for s in session["steps"]])
                continue
            timed += 1
            in_round = 0
            for step in session["steps"]:
                if step[0] == "pause":
                    self.assertEqual(step[1], sessions.pause_ms(limit))
                    self.assertEqual(in_round, sessions.ROUND_STEPS)
                    in_round = 0
                else:
                    in_round += 1
                    self.assertLessEqual(in_round, sessions.ROUND_STEPS)
        self.assertGreater(timed, 0)


class TableTest(unittest.TestCase):
    def test_every_name_of_the_command_table_is_tried(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            "..", "..")
        commands = sessions.table_commands(
            os.path.join(root, "commands", "dispatch.cpp"))
        with open(os.path.join(root, "commands", "dispatch.cpp")) as source:
            text = source.read()
        for name, _ in commands:
            self.assertIn('{"%s(", ' % name, text)
        table = set(re.findall(r'\{"([A-Za-z]+)\(", *[A-Za-z]+\}', text))
        self.assertEqual({name for name, _ in commands}, table)


class NormalisedTest(unittest.TestCase):
    class FakeHost:
        dir = "/tmp/quay-diff-abc"
        port = 12345
        window = "-42"

    def test_paths_ports_and_windows_become_placeholders(self):
        host = self.FakeHost()
        for line in ['WriteInt("/tmp/quay-diff-abc/Quayport.rc", "k", 1)',
                     'WriteInt("Z:\\\\tmp\\\\quay-diff-abc\\\\Quayport.rc", '
                     '"k", 1)']:
            self.assertEqual(runner._normalised(host, line),
                             'WriteInt("$DIR/Quayport.rc", "k", 1)')
        self.assertEqual(runner._normalised(host, "Quayport.port: 12345"),
                         "Quayport.port: $PORT")
        self.assertEqual(runner._normalised(host, "Register(W1234)"),
                         "Register(W#)")
        self.assertEqual(runner._reply_text(host, b"-42\0AUTHORIZED\0"),
                         repr(b"<window>\0AUTHORIZED\0"))

    def test_steps_are_shown_with_runs_of_nuls_counted(self):
        shown = runner.show_step(["send", 1, "ab" + "\0" * 1000 + "c"])
        self.assertEqual(shown, "'send' 1 'ab\\x00*1000c'")
        shown = runner.show_step(["busy", 300, [["send", 1, "\0" * 9]]])
        self.assertEqual(shown, "'busy' 300 ['send' 1 '\\x00*9']")


if __name__ == "__main__":
    unittest.main()
