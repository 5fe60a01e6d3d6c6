"""scripts/make-man: markdown to a man page. Its constructs one by one, and
the protocol reference as the archive ships it, checked by groff.
Standard library only: python3 -m unittest tests/tools/make_man_test.py
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "scripts", "make-man")


def make_man(markdown, *arguments):
    result = subprocess.run(
        [sys.executable, SCRIPT, "--name", "demo", "--section", "7",
         *arguments], input=markdown, capture_output=True, text=True,
        check=True)
    return result.stdout


def groff_warnings(roff):
    """What groff says of the page, apart from lines it cannot adjust or
    break (long words in narrow table cells)."""
    result = subprocess.run(
        ["groff", "-man", "-t", "-ww", "-Wbreak", "-z"], input=roff,
        capture_output=True, text=True)
    return result.returncode, result.stderr


class ConstructsTest(unittest.TestCase):
    def test_each_construct_becomes_its_macro(self):
        roff = make_man(
            "# Demo page\n\nIntro with `code`, **bold**, *it* and "
            "[a link](https://example.com/).\n\n## Usage\n\n### Detail\n\n"
            "- one\n  more of one\n- two\n\n1. first\n\n```\n.dot\\0 → x\n"
            "```\n\n| a | b |\n|---|---|\n| `x\\|y` | 2 |\n\n"
            "<!-- hidden -->\n.starts with a dot\n",
            "--version", "Demo 1.0", "--date", "2027-01-03")
        lines = roff.splitlines()
        self.assertEqual(lines[0], "'\\\" t")
        self.assertEqual(lines[1], '.TH "DEMO" "7" "2027-01-03" "Demo 1.0" '
                         '"Demo Manual"')
        self.assertEqual(lines[2:5], [".SH NAME", "demo \\- Demo page",
                                      ".SH DESCRIPTION"])
        self.assertIn("Intro with \\fBcode\\fR, \\fBbold\\fR, \\fIit\\fR and "
                      "a link <https://example.com/>.", lines)
        self.assertIn('.SH "USAGE"', lines)
        self.assertIn('.SS "Detail"', lines)
        self.assertIn('.IP "\\(bu" 4', lines)
        self.assertIn("more of one", lines)
        self.assertIn('.IP "1." 4', lines)
        code = lines.index(".nf")
        self.assertEqual(lines[code + 2], "\\&.dot\\e0 \\(-> x")
        self.assertIn(".TS", lines)
        self.assertIn("\\fBx|y\\fR", lines)
        self.assertNotIn("hidden", roff)
        self.assertIn("\\&.starts with a dot", lines)
        self.assertTrue(all(ord(c) < 128 for c in roff))

    def test_description_can_be_given(self):
        roff = make_man("# Title\n\ntext\n", "--description", "what it is")
        self.assertIn("demo \\- what it is", roff.splitlines())


@unittest.skipUnless(shutil.which("groff"), "groff is missing (groff-base)")
class ProtocolPageTest(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(ROOT, "docs", "protocol.md"),
                  encoding="utf-8") as source:
            self.markdown = source.read()
        self.roff = make_man(self.markdown, "--version", "Quayport 0")

    def test_groff_reads_it_without_a_warning(self):
        status, warnings = groff_warnings(self.roff)
        self.assertEqual((status, warnings), (0, ""))

    def test_every_heading_and_example_line_is_there(self):
        text = subprocess.run(
            ["groff", "-man", "-t", "-Tutf8", "-P-cbou", "-rLL=200n"],
            input=self.roff, capture_output=True, text=True,
            check=True).stdout
        for heading in re.findall(r"^##+ +(.*)$", self.markdown, re.M):
            self.assertTrue(heading in text or heading.upper() in text,
                            heading)
        for line in re.findall(r"^(?:→|←) .*$", self.markdown, re.M):
            self.assertIn(line.split("  (")[0], text)


if __name__ == "__main__":
    unittest.main()
