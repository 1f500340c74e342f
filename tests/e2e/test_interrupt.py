"""Ctrl-C at any moment leaves nothing behind: a run of end-to-end tests, the demo and
scripts/test.sh, each sent SIGINT to its process group as a terminal sends it, at several
moments, leave no process, no folder, and print no traceback.

This process adopts the orphans of what it starts (a child subreaper), so every
process of a run, daemons such as a tmux server included, stays below it: what is
left is what still lives there. Each run has a TMPDIR of its own and a folder for its
short paths (sockets), which must both end empty.
"""
import ctypes
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from support import e2e

E2E_DIR = Path(__file__).resolve().parent
ROOT = E2E_DIR.parent.parent
DEMO = ROOT / "scripts" / "demo.sh"
TEST_SCRIPT = ROOT / "scripts" / "test.sh"
# Set for the suite that a test here runs through scripts/test.sh, which must not run
# scripts/test.sh once more.
IN_TEST_SCRIPT = "TOLVAR_E2E_IN_TEST_SCRIPT"
LIMIT = 30  # seconds for any one moment to come, or a run to end
REMAINS_SECONDS = 5  # for what a run started to end after it
PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    if not sys.platform.startswith("linux") or not os.path.isdir("/proc/self"):
        return False
    libc = ctypes.CDLL(None, use_errno=True)
    return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0


class Proc:
    """One process as /proc shows it."""

    def __init__(self, pid):
        with open("/proc/%d/stat" % pid, "rb") as f:
            stat = f.read().decode(errors="replace")
        self.pid = pid
        self.name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        self.state, self.ppid, self.pgid = fields[0], int(fields[1]), int(fields[2])
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                self.argv = f.read().decode(errors="replace").split("\0")[:-1]
        except OSError:
            self.argv = []

    def __repr__(self):
        return "%d %s [%s] %s" % (self.pid, self.name, self.state, " ".join(self.argv)[:200])


def descendants():
    """The processes below this one."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                table[int(entry)] = Proc(int(entry))
            except (OSError, ValueError, IndexError):
                pass  # gone meanwhile
    below, todo = [], [os.getpid()]
    while todo:
        parent = todo.pop()
        for p in table.values():
            if p.ppid == parent and p.pid != parent:
                below.append(p)
                todo.append(p.pid)
    return below


def reap_orphans(keep):
    """Reaps the ended orphans that came to this process, but not the run itself."""
    for p in descendants():
        if p.ppid == os.getpid() and p.state == "Z" and p.pid not in keep:
            try:
                os.waitpid(p.pid, os.WNOHANG)
            except ChildProcessError:
                pass


class Run:
    """A command in a process group of its own, its streams in files, its TMPDIR empty."""

    def __init__(self, test, argv, cwd, **env):
        self.test = test
        self.tmp = tempfile.mkdtemp(prefix="int-")
        test.addCleanup(shutil.rmtree, self.tmp, True)
        self.short = e2e.short_dir("int-")
        test.addCleanup(shutil.rmtree, self.short, True)
        self.out, self.err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        test.addCleanup(self.out.close)
        test.addCleanup(self.err.close)
        env = dict(os.environ, TMPDIR=self.tmp, **env)
        env[e2e.SHORT_BASE_VARIABLE] = self.short
        self.p = subprocess.Popen(argv, cwd=cwd, env=env,
                                  stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err,
                                  start_new_session=True)
        test.addCleanup(self.kill_all)

    def ca_folder(self):
        """Whether the fake server's CA folder is there: the server is starting or up."""
        return glob.glob(os.path.join(self.tmp, "**", "fake-forgejo-*"), recursive=True)

    def stdout(self):
        return os.pread(self.out.fileno(), 1 << 20, 0)

    def stderr(self):
        return os.pread(self.err.fileno(), 1 << 20, 0)

    def wait_for(self, what, ready, limit=LIMIT):
        deadline = time.monotonic() + limit
        while not ready():
            reap_orphans({self.p.pid})
            if self.p.poll() is not None:
                self.test.fail("the run ended before %s:\n%s%s" % (
                    what, self.stdout().decode(errors="replace"),
                    self.stderr().decode(errors="replace")))
            if time.monotonic() > deadline:
                self.test.fail("no %s after %d s" % (what, limit))
            time.sleep(0.01)

    def ctrl_c(self, times=1, gap=0.03):
        for i in range(times):
            if i:
                time.sleep(gap)
            try:
                os.killpg(self.p.pid, signal.SIGINT)
            except ProcessLookupError:
                pass

    def finish(self):
        """The exit status, and what is left a while after the run ended."""
        deadline = time.monotonic() + LIMIT
        while self.p.poll() is None:
            reap_orphans({self.p.pid})
            if time.monotonic() > deadline:
                self.test.fail("still running %d s after Ctrl-C" % LIMIT)
            time.sleep(0.01)
        deadline = time.monotonic() + REMAINS_SECONDS
        while descendants() and time.monotonic() < deadline:
            reap_orphans(set())
            time.sleep(0.01)
        return self.p.returncode, descendants()

    def assertLeftNothing(self, statuses=(-signal.SIGINT,)):
        status, left = self.finish()
        err = self.stderr()
        found = {"processes": [repr(p) for p in left],
                 "files": os.listdir(self.tmp) + os.listdir(self.short),
                 "traceback": b"Traceback" in err + self.stdout()}
        self.kill_all()  # what this run left must not count against the next one
        self.test.assertEqual(found, {"processes": [], "files": [], "traceback": False},
                              err.decode(errors="replace")[-3000:])
        self.test.assertIn(status, statuses, err.decode(errors="replace")[-3000:])

    def kill_all(self):
        """After a failure: nothing of the run outlives the test."""
        for p in descendants():
            try:
                os.kill(p.pid, signal.SIGKILL)
            except OSError:
                pass
        if self.p.poll() is None:
            self.p.wait()
        deadline = time.monotonic() + 5
        while descendants() and time.monotonic() < deadline:
            reap_orphans({self.p.pid})
            time.sleep(0.01)


def named(name, *words):
    """Whether a process below this one has that name and argv words."""
    return lambda: any(p.name == name and all(w in p.argv for w in words)
                       for p in descendants())


class InterruptTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not become_subreaper():
            raise unittest.SkipTest("needs Linux's child subreaper and /proc to see every "
                                    "process of a run")


class TestsInterruptedTest(InterruptTestCase):
    """The completion tests start the fake server, tmux servers and interactive shells."""

    ZSH_THEN_BASH = ["test_completion.LiveValuesTest.test_runs_in_zsh",
                     "test_completion.BashTest.test_interactive_readline"]

    def run_tests(self, *names):
        return Run(self, [sys.executable, "-m", "unittest"] + list(names), E2E_DIR)

    def test_while_the_fake_server_makes_its_ca(self):
        run = self.run_tests(*self.ZSH_THEN_BASH)
        run.wait_for("CA folder", run.ca_folder)
        run.ctrl_c()
        run.assertLeftNothing()

    def test_with_shells_up_in_tmux(self):
        for shell, ready in (("zsh", named("zsh", "-i")),
                             ("bash", named("bash", "--rcfile"))):
            for times in (1, 2):
                with self.subTest(shell=shell, ctrl_c=times):
                    run = self.run_tests(*self.ZSH_THEN_BASH)
                    run.wait_for("interactive %s" % shell, ready)
                    run.ctrl_c(times)
                    run.assertLeftNothing()

    def test_ctest_running_them(self):
        # As scripts/test.sh runs them: the signal reaches ctest and the runner at once.
        build = next((d for d in Path(e2e.BIN).parents if (d / "CMakeCache.txt").exists()), None)
        if build is None:
            self.skipTest("no build directory above %s" % e2e.BIN)
        run = Run(self, ["ctest", "--test-dir", str(build), "-R", "^e2e[.]test_completion$"],
                  E2E_DIR)
        run.wait_for("interactive zsh", named("zsh", "-i"))
        run.ctrl_c()
        run.assertLeftNothing()

    def test_with_the_tool_in_a_session_of_its_own(self):
        # Waiting on a silent server, in a group that Ctrl-C does not reach.
        run = self.run_tests("test_http_faults.SilentServerTest")
        run.wait_for("tool", lambda: any(p.name == "tolvar" and p.pgid == p.pid
                                         for p in descendants()))
        run.ctrl_c()
        run.assertLeftNothing()


class GraceTest(InterruptTestCase):
    """A kubectl that ignores TERM gets its grace and is then killed, whatever the signal
    mask and the SIGALRM the tool inherited from its parent."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="int-grace-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        shutil.copy(e2e.FAKE_KUBECTL, os.path.join(bin_dir, "kubectl"))
        self.note = os.path.join(self.dir, "kubectl.pid")
        self.env = e2e.clean_env(self.dir, FORGEJO_TOKEN="t0ken", FAKE_KUBECTL_HANG=self.note,
                                 FAKE_KUBECTL_IGNORE="TERM")
        self.env["PATH"] = bin_dir + os.pathsep + self.env["PATH"]

    @staticmethod
    def stop(p):
        """Ends what a failed case left running: the tool, then its kubectl."""
        if p.poll() is None:
            p.kill()
            p.wait()
        for q in descendants():
            if q.name == "python3" and "-S" in q.argv:
                os.kill(q.pid, signal.SIGKILL)
        reap_orphans(set())

    def test_the_grace_ends_with_sigalrm_blocked_or_ignored_by_the_parent(self):
        for blocked, ignored in ((True, False), (False, True), (True, True)):
            with self.subTest(blocked=blocked, ignored=ignored):
                if os.path.exists(self.note):
                    os.remove(self.note)

                def inherit():
                    if blocked:
                        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})
                    if ignored:
                        signal.signal(signal.SIGALRM, signal.SIG_IGN)

                p = subprocess.Popen([e2e.BIN, "ci", "logs", "--task", "31", "--logs"],
                                     env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=inherit)
                self.addCleanup(self.stop, p)
                deadline = time.monotonic() + LIMIT
                while not os.path.exists(self.note):
                    self.assertIsNone(p.poll(), p.stderr.read() if p.poll() is not None else "")
                    self.assertLess(time.monotonic(), deadline, "kubectl never started")
                    time.sleep(0.01)
                with open(self.note) as f:
                    kubectl = int(f.read())
                start = time.monotonic()
                p.send_signal(signal.SIGTERM)
                try:
                    out, err = p.communicate(timeout=10)
                except subprocess.TimeoutExpired:
                    self.fail("still running 10 s after SIGTERM")
                took = time.monotonic() - start
                self.assertEqual((p.returncode, out, err), (-signal.SIGTERM, b"", b""))
                self.assertGreaterEqual(took, 2.5)
                self.assertLess(took, 6.0)
                reap_orphans({p.pid})
                self.assertNotIn(kubectl, [q.pid for q in descendants()], "kubectl left behind")


class DemoInterruptedTest(InterruptTestCase):
    def demo(self, *args):
        return Run(self, ["bash", str(DEMO)] + list(args), DEMO.parent.parent, TOLVAR_BIN=e2e.BIN)

    def test_while_the_sandbox_is_written(self):
        # Its zstd children, a few hundred short ones, must not see the Ctrl-C that the
        # script holds off: a few of them, so that one of them is likely to be running.
        run = self.demo()
        run.wait_for("pod's first log", lambda: glob.glob(
            os.path.join(run.tmp, "*", "pod", "**", "*.log.zst"), recursive=True))
        run.ctrl_c(times=3, gap=0.05)
        run.assertLeftNothing()
        self.assertEqual(run.stderr(), b"")  # no zstd ended by it, no report of one

    def test_while_the_server_starts(self):
        run = self.demo()
        run.wait_for("CA folder", run.ca_folder)
        run.ctrl_c()
        run.assertLeftNothing()

    def test_during_the_tour(self):
        run = self.demo()
        run.wait_for("tour", lambda: b"$ tolvar ci logs --pr 42\n" in run.stdout())
        run.ctrl_c()
        run.assertLeftNothing()

    def test_right_after_the_tour(self):
        # The demo may be past its cleanup already, or in it: twice is harmless.
        run = self.demo()
        run.wait_for("end of the tour", lambda: b"Done: the sandbox" in run.stdout())
        run.ctrl_c(2)
        run.assertLeftNothing(statuses=(0, -signal.SIGINT))

    def test_kept_sandbox_twice(self):
        # The second Ctrl-C comes while the sandbox is being stopped.
        run = self.demo("--keep")
        run.wait_for("kept sandbox", lambda: b"then press Tab" in run.stdout())
        run.ctrl_c(2)
        run.assertLeftNothing()


class TestScriptInterruptedTest(InterruptTestCase):
    """scripts/test.sh as the README runs it, on this build's preset; it ends by the
    signal, and GoogleTest leaves no captures in /tmp."""

    @classmethod
    def setUpClass(cls):
        if os.environ.get(IN_TEST_SCRIPT):
            raise unittest.SkipTest("run by scripts/test.sh, which a test here started")
        build = Path(e2e.BIN).parent.parent
        if build.parent != ROOT / "build":
            raise unittest.SkipTest("the binary is not in a preset's build folder: %s" % build)
        cls.preset = build.name
        super().setUpClass()

    def script(self):
        return Run(self, ["bash", str(TEST_SCRIPT), self.preset], ROOT, **{IN_TEST_SCRIPT: "1"})

    def assertEndedQuietly(self, run):
        captures = set(glob.glob("/tmp/gtest_captured_stream.*"))
        run.assertLeftNothing()
        self.assertNotIn(b"Killed", run.stderr())
        self.assertEqual(set(glob.glob("/tmp/gtest_captured_stream.*")) - captures, set())

    def test_while_clang_tidy_runs(self):
        # Its runner SIGKILLs its own process group on Ctrl-C.
        if self.preset != "werror":
            self.skipTest("clang-tidy runs in the werror preset only")
        run = self.script()
        run.wait_for("clang-tidy",
                     lambda: any(p.name.startswith("clang-tidy") for p in descendants()))
        run.ctrl_c()
        self.assertEndedQuietly(run)

    def test_while_the_unit_tests_run(self):
        run = self.script()
        run.wait_for("unit tests", lambda: any(p.name in ("tolvar_tests", "tolvar_cli_tests")
                                               for p in descendants()), limit=300)
        run.ctrl_c()
        self.assertEndedQuietly(run)


if __name__ == "__main__":
    unittest.main()
