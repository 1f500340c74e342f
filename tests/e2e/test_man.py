"""The man pages written at build time: each renders without a groff warning, and
says what --help says (the same usage lines, every option with its help text and
default, the same commands)."""
import os
import re
import shutil
import subprocess
import unittest
from pathlib import Path

from support.e2e import BIN, clean_env

MAN_DIR = Path(os.environ["TOLVAR_MAN_DIR"])

# Page name -> the words that print the same command's help.
PAGES = {
    "tolvar": [],
    "tolvar-ci": ["ci"],
    "tolvar-ci-logs": ["ci", "logs"],
    "tolvar-completion": ["completion"],
}


def render(page, *options):
    """Runs groff on a page; returns (plain text, stderr, exit status)."""
    done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", *options, str(page)],
                          capture_output=True, timeout=60)
    text = done.stdout.decode("utf-8")
    # Bold and underline come as overstrikes: "c\bc" and "_\bc".
    return re.sub(".\b", "", text), done.stderr.decode("utf-8"), done.returncode


def help_of(words):
    done = subprocess.run([BIN, *words, "--help"], capture_output=True, timeout=30,
                          env=clean_env("/nonexistent"))
    assert done.returncode == 0 and done.stderr == b"", done
    return done.stdout.decode("utf-8")


def section(text, name):
    """The rendered section under a heading, up to the next heading."""
    match = re.search(r"^%s\n(.*?)(?=^\S|\Z)" % re.escape(name), text, re.M | re.S)
    return match.group(1) if match else ""


def squeeze(text):
    return " ".join(text.split())


def help_section(help_text, heading):
    """The lines of a --help section ("Flags:", "Available Commands:")."""
    if "\n" + heading + "\n" not in "\n" + help_text:
        return []
    body = help_text.split(heading + "\n", 1)[1]
    return body.split("\n\n", 1)[0].splitlines()


def flags_as_text(help_text):
    """The flag lines of --help as one run of words: each flag's syntax, then its
    help text and default."""
    return squeeze(" ".join(" ".join(re.split(r"\s{2,}", line.strip(), maxsplit=1))
                            for line in help_section(help_text, "Flags:")))


class ManPages(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if not shutil.which("groff"):
            raise AssertionError("these tests need groff (Debian package groff-base)")

    def test_the_pages_and_no_others(self):
        self.assertEqual(sorted(p.name for p in MAN_DIR.iterdir()),
                         sorted(name + ".1" for name in PAGES))

    def test_render_without_warnings(self):
        for name in PAGES:
            for options in ([], ["-rLL=60n"], ["-rLL=200n"]):
                with self.subTest(page=name, options=options):
                    text, err, status = render(MAN_DIR / (name + ".1"), *options)
                    self.assertEqual(err, "")
                    self.assertEqual(status, 0)
                    self.assertIn(name.upper() + "(1)", text)

    def test_pages_say_what_help_says(self):
        for name, words in PAGES.items():
            with self.subTest(page=name):
                help_text = help_of(words)
                # Wide enough that no line of ours is broken.
                text, _, _ = render(MAN_DIR / (name + ".1"), "-rLL=300n")
                self.assertIn(name + " - ", section(text, "NAME"))

                usage = [line.strip() for line in help_section(help_text, "Usage:")]
                self.assertEqual([line.strip() for line in section(text, "SYNOPSIS").splitlines()
                                  if line.strip()], usage)

                # Every flag line of --help: the same syntax followed by the same help
                # text with the same default, in the same order.
                self.assertTrue(help_section(help_text, "Flags:"))
                self.assertEqual(squeeze(section(text, "OPTIONS")), flags_as_text(help_text))

                commands = help_section(help_text, "Available Commands:")
                self.assertEqual(squeeze(" ".join(commands)), squeeze(section(text, "COMMANDS")))

    def test_completion_page_describes_each_shell_as_its_help_does(self):
        text, _, _ = render(MAN_DIR / "tolvar-completion.1", "-rLL=300n")
        blocks = re.split(r"^   (tolvar completion \w+)\n", section(text, "SUBCOMMANDS"),
                          flags=re.M)[1:]
        shells = dict(zip(blocks[0::2], blocks[1::2]))
        self.assertEqual(sorted(shells), ["tolvar completion " + shell
                                          for shell in ("bash", "fish", "powershell", "zsh")])
        for path, block in shells.items():
            with self.subTest(command=path):
                help_text = help_of(path.split()[1:])
                description, usage = help_text.split("\n\nUsage:\n")
                body, flags = block.split("\n       Flags:\n")
                self.assertEqual(squeeze(body),
                                 squeeze(usage.split("\n\n")[0] + " " + description))
                self.assertEqual(squeeze(flags), flags_as_text(help_text))
                # Commands to type keep their own indented lines.
                self.assertRegex(block, r"\n {11}(?! )[^\n]*" + re.escape(path) + r"[^\n]*\n\n")

    def test_logs_page_has_its_description_and_examples(self):
        text, _, _ = render(MAN_DIR / "tolvar-ci-logs.1", "-rLL=300n")
        help_text = help_of(["ci", "logs"])
        description, examples = help_text.split("\n\nUsage:")[0].split("\n\nExamples:\n")
        self.assertEqual(squeeze(section(text, "DESCRIPTION")), squeeze(description))
        self.assertEqual([line.strip() for line in section(text, "EXAMPLES").splitlines()
                          if line.strip()],
                         [line.strip() for line in examples.splitlines()])
        # Examples keep their columns.
        self.assertIn("tolvar ci logs --pr 42              # list runs for a PR", text)

    def test_see_also_links_parent_and_children(self):
        expected = {
            "tolvar": "tolvar-ci(1), tolvar-completion(1)",
            "tolvar-ci": "tolvar(1), tolvar-ci-logs(1)",
            "tolvar-ci-logs": "tolvar-ci(1)",
            "tolvar-completion": "tolvar(1)",
        }
        for name, see_also in expected.items():
            with self.subTest(page=name):
                text, _, _ = render(MAN_DIR / (name + ".1"), "-rLL=300n")
                self.assertEqual(squeeze(section(text, "SEE ALSO")), see_also)


if __name__ == "__main__":
    unittest.main()
