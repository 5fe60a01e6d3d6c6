"""quayctl's manual page and bash completion (scripts/make-quayctl-docs):
made from the same text as --help, rendered by groff without a warning, and
the completion offers quayctl's real options, subscription names and
commands. Standard library only:
  QUAY_CTL=build/default/quayctl python3 -m unittest tests/tools/quayctl_docs_test.py
"""

import os
import shutil
import subprocess
import tempfile
import unittest
from importlib.machinery import SourceFileLoader
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DOCS = SourceFileLoader("make_quayctl_docs",
                        str(ROOT / "scripts" / "make-quayctl-docs")).load_module()
QUAYCTL = os.environ.get("QUAY_CTL") or str(ROOT / "build/default/quayctl")


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=60,
                          **kwargs)


class Generated(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        result = run([str(ROOT / "scripts" / "make-quayctl-docs"), cls.dir])
        assert result.returncode == 0, result.stderr
        cls.man = Path(cls.dir, "quayctl.1")
        cls.bash = Path(cls.dir, "quayctl.bash")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_help_is_the_text_both_are_made_from(self):
        result = run([QUAYCTL, "--help"])
        self.assertEqual((result.returncode, result.stdout),
                         (0, DOCS.usage_text()))

    def test_man_page_renders_without_a_warning(self):
        if shutil.which("groff") is None:
            self.skipTest("groff is missing (Debian: groff-base)")
        result = run(["groff", "-man", "-Tutf8", "-ww", "-z", str(self.man)])
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_man_page_has_every_option_and_exit_status(self):
        page = self.man.read_text()
        parts = DOCS.sections(DOCS.usage_text())
        forms = DOCS.options(parts["options"])
        self.assertGreater(len(forms), 15)
        for form, text in forms:
            self.assertIn(".TP\n\\fB" + DOCS.roff(form) + "\\fR\n" +
                          DOCS.roff(text) + "\n", page)
        for status in range(6):
            self.assertIn(f".TP\n{status}\n", page)

    def complete(self, *words):
        """COMPREPLY for the command line `words`, the last being
        completed."""
        script = ('source "$0"; COMP_WORDS=("$@"); '
                  'COMP_CWORD=$(($# - 1)); _quayctl; '
                  'printf "%s\\n" "${COMPREPLY[@]}"')
        result = run(["bash", "--norc", "-c", script, str(self.bash), *words])
        self.assertEqual(result.stderr, "")
        return [line for line in result.stdout.split("\n") if line]

    def test_the_completion_is_registered(self):
        result = run(["bash", "--norc", "-c",
                      'source "$0" && complete -p quayctl quayctl.exe',
                      str(self.bash)])
        self.assertEqual(result.stdout,
                         "complete -F _quayctl quayctl\n"
                         "complete -F _quayctl quayctl.exe\n")

    def test_completions(self):
        cases = [
            (("quayctl", "--sub"), ["--subscribe"]),
            (("quayctl", "--subscribe", "BB_D"), ["BB_DESKTOPINFO"]),
            (("quayctl", "--subscribe", ""),
             ["BB_BROADCAST", "BB_RECONFIGURE", "BB_DESKTOPINFO"]),
            (("quayctl", "--name", "x", "GetBB"), ["GetBBVersion(",
                                                   "GetBBWnd("]),
            (("quayctl", "MakeMenuItemS"), ["MakeMenuItemString("]),
            (("quayctl", "--port", ""), []),
            (("quayctl", "--timeout", "1"), []),
            (("quayctl.exe", "--no"), ["--no-framing"]),
            (("quayctl", "-r"), ["-r"]),
            (("quayctl", "--plugin"), ["--plugin-version"]),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words), expected)

    def test_every_option_offered_is_one_quayctl_takes(self):
        valued = {}
        for form, _ in DOCS.options(DOCS.sections(DOCS.usage_text())["options"]):
            for part in form.split(", "):
                option, _, value = part.partition(" ")
                valued[option] = bool(value)
        options = self.complete("quayctl", "-")
        self.assertEqual(sorted(options), sorted(valued))
        for option in options:
            if option == "-":
                continue
            args = [option, "1"] if valued[option] else [option]
            result = run([QUAYCTL, *args, "--help"])
            with self.subTest(option=option):
                self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
