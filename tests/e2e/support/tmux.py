"""An interactive shell in a private tmux server, typed at like a terminal.

The server runs in the foreground (tmux -D) as a child of the test process, in a
process group of its own, so that the session of the run ends it, and with it the
shell, however the run ends."""
import os
import shutil
import subprocess
import time

from .e2e import short_dir


class Tmux:
    PROMPT = "READY> "

    def __init__(self, env, argv, width=220):
        self.env = env
        # Not under TMPDIR: a socket's path is limited to 104 bytes on macOS.
        self.sock = os.path.join(short_dir("tmux-"), "sock")
        # Linux allows 108 bytes: a path that fits here may still fail on a Mac.
        assert len(os.fsencode(self.sock)) < 104, self.sock
        self.server = subprocess.Popen(["tmux", "-S", self.sock, "-f", "/dev/null", "-D"],
                                       env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.sock):
            if self.server.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise AssertionError("the tmux server did not start")
            time.sleep(0.01)
        self.tmux("new-session", "-d", "-x", str(width), "-y", "50", *argv)
        self.wait_for(lambda s: s.strip() == self.PROMPT.strip(), "the first prompt")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.sock] + list(args), env=self.env,
                              capture_output=True, check=True, timeout=10).stdout

    def close(self):
        subprocess.run(["tmux", "-S", self.sock, "kill-server"], env=self.env,
                       capture_output=True, timeout=10)
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.server.pid, 9)
            self.server.wait()
        shutil.rmtree(os.path.dirname(self.sock), ignore_errors=True)

    def screen(self):
        return self.tmux("capture-pane", "-p").decode().rstrip("\n")

    def joined_screen(self):
        """The screen with the lines that wrap at its right edge joined again."""
        return self.tmux("capture-pane", "-p", "-J").decode().rstrip("\n")

    def keys(self, *keys, literal=False):
        self.tmux("send-keys", *(["-l"] if literal else []), *keys)

    def wait_for(self, ready, what, limit=10.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            s = self.screen()
            if ready(s):
                return s
            time.sleep(0.05)
        raise AssertionError("no %s on the screen:\n%s" % (what, self.screen()))

    def settle(self, before, quiet=0.6, limit=10.0):
        """The screen once it changed from before (or not) and then stayed the same."""
        deadline = time.monotonic() + limit
        last, since = self.screen(), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            s = self.screen()
            if s != last:
                last, since = s, time.monotonic()
            elif time.monotonic() - since >= quiet and s != before:
                return s
            elif time.monotonic() - since >= 3.0:
                return s
        return last

    def complete(self, line, tabs=1, quiet=0.6):
        """The command line after typing line and Tab, and the lines listed below it."""
        self.keys("C-u", "clear", "Enter")
        self.wait_for(lambda s: s.strip() == self.PROMPT.strip(), "cleared prompt")
        self.keys(line, literal=True)
        typed = self.wait_for(lambda s: s.rstrip().endswith(line.rstrip()), "typed line")
        for _ in range(tabs):
            self.keys("Tab")
        s = self.settle(typed, quiet=quiet)
        rows = s.split("\n")
        at = max(i for i, r in enumerate(rows) if r.startswith(self.PROMPT))
        listed = [r.rstrip() for r in rows[at + 1:] if r.strip()]
        # A listing puts the prompt again below itself in bash; keep what stands between.
        if any(r.startswith(self.PROMPT) for r in rows[:at]):
            first = min(i for i, r in enumerate(rows) if r.startswith(self.PROMPT))
            listed = [r.rstrip() for r in rows[first + 1:at] if r.strip()]
        # The screen loses trailing blanks; the cursor tells where the line ends.
        line = rows[at][len(self.PROMPT):]
        x, y = self.cursor()
        if y == at:
            line = line.ljust(x - len(self.PROMPT))
        return line, listed

    def cursor(self):
        x, y = self.tmux("display-message", "-p", "#{cursor_x} #{cursor_y}").decode().split()
        return int(x), int(y)
