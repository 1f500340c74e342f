"""The demo as a user reads it: the tour says which of its errors is on purpose, and
`--keep` prints what to paste into bash, zsh or fish, which then run the toured binary
and complete the sandbox's live values."""
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from support import e2e

ROOT = Path(__file__).resolve().parent.parent.parent
DEMO = ROOT / "scripts" / "demo.sh"


def block_after(text, heading):
    """The indented lines after a heading line of the demo's text, up to the next blank."""
    after = text.split(heading + "\n\n", 1)[1]
    return "\n".join(line.strip() for line in after.split("\n\n", 1)[0].splitlines())


class KeptSandboxTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.TemporaryFile()
        cls.addClassCleanup(cls.out.close)
        cls.demo = subprocess.Popen(["bash", str(DEMO), "--keep"], cwd=ROOT,
                                    env=dict(os.environ, TOLVAR_BIN=e2e.BIN),
                                    stdin=subprocess.DEVNULL, stdout=cls.out,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        cls.addClassCleanup(cls.stop)
        deadline = time.monotonic() + 60
        while b"then press Tab" not in cls.text().encode():
            if cls.demo.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("no kept sandbox:\n" + cls.text())
            time.sleep(0.05)
        time.sleep(0.2)  # the lines after it
        cls.host = re.findall(r"--host (\S+) --run <TAB>", cls.text())[0]

    @classmethod
    def text(cls):
        return os.pread(cls.out.fileno(), 1 << 20, 0).decode(errors="replace")

    @classmethod
    def stop(cls):
        if cls.demo.poll() is None:
            os.killpg(cls.demo.pid, signal.SIGINT)  # as Ctrl-C, which the demo says to press
        cls.demo.wait(timeout=30)

    def env(self):
        # A new terminal's: no token, CA or kubectl stand-in of the run's own.
        return {"HOME": tempfile.mkdtemp(prefix="home-"), "PATH": "/usr/bin:/bin",
                "LC_ALL": "C.UTF-8", "TERM": "dumb"}

    def test_the_tour_says_the_missing_log_is_on_purpose(self):
        text = self.text()
        # tolvar's own error reports, beside the failed job's log, which says "error" too
        errors = [line for line in text.splitlines()
                  if line.startswith("Error:") or "error fetching logs" in line]
        self.assertEqual(len(errors), 1, errors)
        note = text.index("On purpose")
        self.assertLess(note, text.index(errors[0]))
        self.assertIn("run 48", text[note:text.index("$ tolvar ci logs --run 48 --logs")])
        failed = text.index("$ tolvar ci logs --task ")
        self.assertIn("failed", text[text.rindex("\n#", 0, failed):failed])

    def test_pasted_into_bash_it_completes_live_runs(self):
        paste = block_after(self.text(), "In another terminal, paste into bash or zsh:")
        line = "tolvar ci logs --host %s --run " % self.host
        script = paste + r"""
command -v tolvar
COMP_WORDS=(tolvar ci logs --host "$1" --run ''); COMP_CWORD=6
COMP_LINE=$2; COMP_POINT=${#COMP_LINE}; COMP_TYPE=9; COMP_KEY=9
fn=$(complete -p tolvar | sed -n 's/.*-F \([^ ]*\).*/\1/p')
"$fn" tolvar '' --run
printf '%s\n' "${COMPREPLY[@]}"
"""
        done = subprocess.run(["bash", "-c", script, "bash", self.host, line], env=self.env(),
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.stderr, "")
        found, *values = done.stdout.splitlines()
        self.assertEqual(found, e2e.BIN)
        self.assertIn("50", [v.split()[0] for v in values])  # the newest run

    def test_pasted_into_fish_it_completes_live_runs(self):
        paste = block_after(self.text(), "or into fish:")
        script = paste + "\ncommand -v tolvar\ncomplete -C 'tolvar ci logs --host %s --run '\n" % \
            self.host
        done = subprocess.run(["fish", "--no-config", "-c", script], env=self.env(),
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.stderr, "")
        found, *values = done.stdout.splitlines()
        self.assertEqual(found, e2e.BIN)
        self.assertIn("50", [v.split("\t")[0] for v in values])


if __name__ == "__main__":
    unittest.main()
