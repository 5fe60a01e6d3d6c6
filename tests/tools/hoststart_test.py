"""The host starter's own logic (tools/hoststart.py): the host's lines it
reads, and a start, stop and failure against a stand-in host written here
(run under a wrapper, as wine runs blackbox.exe). Standard library only:
python3 -m unittest tests/tools/hoststart_test.py
"""

import os
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tools"))

import hoststart  # noqa: E402

# Prints the host's lines as the mode says and answers the operator: data
# lines and "ok" for "status", "ok" and the exit for "quit" (unless the
# mode is "stubborn"). Its settings file must be there when it starts.
STAND_IN = textwrap.dedent(r'''
    import os, socket, sys
    args = sys.argv[1:]
    module = args[args.index("--plugin") + 1]
    mode = args[args.index("--mode") + 1]
    rc = os.path.splitext(module)[0] + ".rc"
    if mode == "dies":
        sys.stderr.write("quayhost: cannot load plugin %s: broken\n" % module)
        sys.exit(3)
    listener = socket.create_server(("127.0.0.1", 0))
    end = "\r\n" if mode == "crlf" else "\n"
    prefix = "fixme:stand-in " if mode == "crlf" else ""
    out = sys.stdout
    out.write("%squayhost: control on 127.0.0.1:%d%s"
              % (prefix, listener.getsockname()[1], end))
    out.write(open(rc).readline().strip() + end)
    out.write("quayhost: plugin started" + end)
    out.flush()
    connection, _ = listener.accept()
    lines = connection.makefile("rb")
    for line in lines:
        command = line.decode("latin-1").strip()
        if command == "status":
            connection.sendall(b"- plugin started\n- cwd "
                               + os.getcwd().encode() + b"\nok\n")
        elif command == "quit":
            connection.sendall(b"ok\n")
            if mode != "stubborn":
                break
        else:
            connection.sendall(b"error: unknown command\n")
    out.write("quayhost: plugin stopped" + end)
''')


class LinesTest(unittest.TestCase):
    def test_control_endpoint_in_every_form_the_hosts_print(self):
        banner = "quayhost: control on 127.0.0.1:4321"
        cases = [
            ([banner + "\n"], ("127.0.0.1", 4321)),
            ([banner + "\r\n"], ("127.0.0.1", 4321)),
            (["other output\n", banner + "\n", "quayhost: plugin started\n"],
             ("127.0.0.1", 4321)),
            (["fixme:x " + banner + "\n"], ("127.0.0.1", 4321)),
            ([banner + "\n", "quayhost: control on 127.0.0.1:99\n"],
             ("127.0.0.1", 4321)),
            (["quayhost: control on [::1]:80\n"], ("[::1]", 80)),
            (["quayhost: control on 127.0.0.1:\n"], None),
            (["quayhost: control on 127.0.0.1:x1\n"], None),
            (["quayhost: control on \n"], None),
            (["quayhost: cannot open control endpoint 127.0.0.1:0: in use\n"],
             None),
            ([], None),
        ]
        for lines, expected in cases:
            with self.subTest(lines=lines):
                self.assertEqual(hoststart.control_endpoint(lines), expected)

    def test_plugin_started_only_on_the_hosts_own_line(self):
        cases = [
            (["quayhost: plugin started\n"], True),
            (["quayhost: plugin started\r\n"], True),
            (["quayhost: control on 127.0.0.1:1\n", "quayhost: plugin started"],
             True),
            (["- plugin started\n"], False),
            (["quayhost: control on 127.0.0.1:1\n"], False),
            (["quayhost: plugin stopped\n"], False),
        ]
        for lines, expected in cases:
            with self.subTest(lines=lines):
                self.assertIs(hoststart.plugin_started(lines), expected)

    def test_settings_file_beside_the_module(self):
        for module, expected in [("Quayport.so", "Quayport.rc"),
                                 ("Quayport.dll", "Quayport.rc"),
                                 ("Other.plugin.so", "Other.plugin.rc"),
                                 ("plugin", "plugin.rc")]:
            with self.subTest(module=module):
                self.assertEqual(hoststart.rc_name(module), expected)


class StandInHostTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="quay-hoststart-")
        root = self.dir.name
        self.script = os.path.join(root, "stand_in.py")
        with open(self.script, "w") as out:
            out.write(STAND_IN)
        self.plugin = os.path.join(root, "Quayport.so")
        with open(self.plugin, "wb") as out:
            out.write(b"module bytes")
        self.hosts = []

    def tearDown(self):
        for host in self.hosts:
            host.kill()
        self.dir.cleanup()

    def host(self, mode, **options):
        directory = os.path.join(self.dir.name, "host%d" % len(self.hosts))
        os.mkdir(directory)
        host = hoststart.HostProcess(
            self.script, self.plugin, directory, ["Quayport.x: 1"],
            args=["--mode", mode], wrapper=[sys.executable], **options)
        self.hosts.append(host)
        return host

    def test_starts_answers_and_stops_in_both_line_endings(self):
        for mode in ("plain", "crlf"):
            with self.subTest(mode=mode):
                host = self.host(mode, port=4242)
                host.start()
                with open(host.module, "rb") as module:
                    self.assertEqual(module.read(), b"module bytes")
                with open(host.rc_path, newline="") as rc:
                    self.assertEqual(rc.read(),
                                     "Quayport.port: 4242\nQuayport.x: 1\n")
                self.assertIn("Quayport.port: 4242", host.output())
                self.assertEqual(host.operator.command("status"),
                                 ("ok", ["plugin started", "cwd " + host.dir]))
                self.assertEqual(host.operator.command("nonsense"),
                                 ("error: unknown command", []))
                host.operator.send("nonsense", "status")  # answered in turn
                self.assertEqual(host.operator.answer()[0],
                                 "error: unknown command")
                self.assertEqual(host.operator.answer()[0], "ok")
                self.assertEqual(host.stop(), 0)
                self.assertIn("quayhost: plugin stopped", host.output())

    def test_starts_again_in_its_working_directory_with_the_same_port(self):
        workdir = os.path.join(self.dir.name, "shell")
        host = self.host("plain", workdir=workdir)
        port = host.port
        for _ in range(2):
            host.start()
            self.assertEqual(host.operator.command("status")[1][1],
                             "cwd " + workdir)
            self.assertEqual(host.output().count("plugin started"), 1)
            self.assertEqual(host.stop(), 0)
        self.assertEqual(host.port, port)

    def test_a_host_that_dies_fails_the_start_with_its_output(self):
        host = self.host("dies")
        with self.assertRaises(hoststart.HostError) as failure:
            host.start(timeout=120)
        self.assertIn("cannot load plugin", str(failure.exception))
        self.assertFalse(host.running())

    def test_a_host_that_does_not_exit_is_killed(self):
        host = self.host("stubborn")
        host.start()
        self.assertIsNone(host.stop(timeout=1))
        self.assertFalse(host.running())


if __name__ == "__main__":
    unittest.main()
