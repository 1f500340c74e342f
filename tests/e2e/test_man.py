"""The man pages written at build time: each renders without a groff warning, and
says what --help says (the same usage lines, every option with its help text and
default, the same commands). As `man -l` shows them, every page says what its exit
statuses mean, and that of `tolvar ci logs` where the token, the certificates and the
proxy come from, in the order the tool looks."""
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


def man_l(page):
    """The page as man-db shows it (`man -l`, into a pipe: no pager, no overstrikes)."""
    env = clean_env("/nonexistent", MANWIDTH="300", MANPAGER="cat", PAGER="cat")
    done = subprocess.run(["man", "-l", str(page)], capture_output=True, timeout=60, env=env)
    return done.stdout.decode("utf-8"), done.stderr.decode("utf-8"), done.returncode


def entries(section_text):
    """The tags of a rendered section's tagged paragraphs, in order, with their texts."""
    found = re.findall(r"^ {7}(\S.*?)(?:\n {14}| {2,})(.*(?:\n {14}.*)*)", section_text, re.M)
    return [(tag.strip(), squeeze(text)) for tag, text in found]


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

    def test_man_shows_each_page_with_its_exit_statuses(self):
        if not shutil.which("man"):
            raise AssertionError("this test needs man (Debian package man-db)")
        for name in PAGES:
            with self.subTest(page=name):
                text, err, status = man_l(MAN_DIR / (name + ".1"))
                self.assertEqual((err, status), ("", 0))
                self.assertTrue(text.startswith(name.upper() + "(1)"), text[:200])
                self.assertEqual([tag for tag, _ in entries(section(text, "EXIT STATUS"))],
                                 ["0", "1"])

    def test_logs_page_says_where_the_token_certificates_and_proxy_come_from(self):
        if not shutil.which("man"):
            raise AssertionError("this test needs man (Debian package man-db)")
        text, _, _ = man_l(MAN_DIR / "tolvar-ci-logs.1")
        environment = dict(entries(section(text, "ENVIRONMENT")))
        # The token first, then what the lookup in tea's files reads.
        self.assertEqual(list(environment)[:3], ["FORGEJO_TOKEN", "XDG_CONFIG_HOME", "HOME"])
        for name in ("SSL_CERT_FILE", "SSL_CERT_DIR", "no_proxy, NO_PROXY", "PATH"):
            self.assertIn(name, environment)
        self.assertIn("https_proxy", " ".join(environment))
        self.assertIn("never printed", environment["FORGEJO_TOKEN"])
        # tea's files in the order the tool reads them (test_listing checks that order).
        files = entries(section(text, "FILES"))
        self.assertEqual([tag for tag, _ in files][:4], [
            "$XDG_CONFIG_HOME/tea/config.yml", "~/.config/tea/config.yml",
            "~/Library/Application Support/tea/config.yml", "~/.tea/tea.yml"])
        rule = squeeze(section(text, "FILES").split("\n       $XDG_CONFIG_HOME")[0])
        self.assertIn("a --host with a port (git.example.com:3000) never matches one", rule)
        self.assertIn("set FORGEJO_TOKEN", rule)
        statuses = dict(entries(section(text, "EXIT STATUS")))
        self.assertIn("no token", statuses["1"])
        self.assertIn("the status stays 0", statuses["0"])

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
