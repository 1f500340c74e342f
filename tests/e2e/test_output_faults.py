"""Faults on the tool's own streams, as a user's shell or a parent process makes them:
standard output on a full disk, closed descriptors, a non-blocking pipe with a slow
reader, a reader that goes away while SIGPIPE is ignored; and a tea configuration whose
aliases form a cycle. Every mode runs against the fake server and the kubectl stand-in."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from support import queries
from support.e2e import BIN, FAKE_KUBECTL, NO_TOKEN, clean_env, error_path, log_path, zstd
from support.forge_cli import TOKEN
from support.forgejo_server import ForgejoServer, run_record, task_record

REPO = "owner/name"
RUN = 862
TASKS = [5003, 5002, 5001]  # the order the server lists them in, highest id first
TIMEOUT = 120

FULL = "write /dev/stdout: no space left on device"
BADF = "write /dev/stdout: bad file descriptor"
EPIPE = "write /dev/stdout: broken pipe"
LOG_5003 = "/data/gitea/actions_log/owner/name/8b/5003.log.zst"


def with_stderr_drained(p, work):
    """Runs work() while p's standard error is read apart; gives what work gave, p's exit
    status and its standard error. p is killed if it still runs when work fails."""
    err = []
    drain = threading.Thread(target=lambda: err.append(p.stderr.read()))
    drain.start()
    try:
        result = work()
        status = p.wait(timeout=TIMEOUT)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        drain.join()
        p.stderr.close()
    return result, status, err[0].decode()


class OutputFaultsTestCase(unittest.TestCase):
    """One fake server for the class, a pod tree served by the kubectl stand-in, and the
    server's own complaints collected (a request it could not read, a broken TLS record)."""

    @classmethod
    def setUpClass(cls):
        cls.server_log = []
        data = {
            "repo": REPO,
            "runs": [run_record(9010, RUN, "main", "Fix the build", "failure", repo=REPO),
                     run_record(9009, RUN - 1, "main", "Bump deps", repo=REPO)],
            "tasks": [task_record(t, RUN, "job %d" % t, repo=REPO) for t in TASKS],
        }
        cls.server = ForgejoServer(data, token=TOKEN, idle_timeout=TIMEOUT,
                                   log=cls.server_log.append).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def reset(self):
        self.server.reset()
        del self.server_log[:]

    def setUp(self):
        self.reset()
        self.dir = tempfile.mkdtemp(prefix="tolvar-e2e-faults-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        shutil.copy(FAKE_KUBECTL, os.path.join(bin_dir, "kubectl"))
        self.pod = os.path.join(self.dir, "pod")
        self.argv_log = os.path.join(self.dir, "argv.jsonl")
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        self.env = clean_env(self.home, SSL_CERT_FILE=self.server.ca_file, FORGEJO_TOKEN=TOKEN,
                             FAKE_KUBECTL_ROOT=self.pod, FAKE_KUBECTL_ARGV_LOG=self.argv_log)
        self.env["PATH"] = bin_dir + os.pathsep + self.env["PATH"]
        for t in TASKS:
            self.serve(t, b"log of %d\n" % t)

    def serve(self, task_id, log):
        path = self.pod + log_path(task_id, REPO)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(zstd(log))

    def argv(self, *args):
        return [BIN, "ci", "logs", "--repo", REPO, "--host", self.server.host] + list(args)

    def modes(self):
        """Every mode that writes to standard output, with its whole command line."""
        return [
            ("help", [BIN, "--help"]),
            ("run listing", self.argv()),
            ("task listing", self.argv("--run", str(RUN))),
            ("single-task log", self.argv("--task", "5001", "--logs")),
            ("all-tasks log", self.argv("--run", str(RUN), "--logs")),
        ]

    def shell(self, redirections, argv, env=None):
        """Runs argv from sh with redirections applied to it, as a user's script would."""
        done = subprocess.run(["sh", "-c", 'exec "$@" ' + redirections, "sh"] + argv,
                              env=env or self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")

    def kubectl_calls(self):
        if not os.path.exists(self.argv_log):
            return []
        with open(self.argv_log, encoding="utf-8") as f:
            return [json.loads(line)[-1] for line in f]

    def assertFailedOutput(self, name, stderr, message):
        """The action's failure takes the error path; help's failure only the entry's line."""
        if name == "help":
            self.assertEqual(stderr, message + "\n", name)
        else:
            self.assertEqual(stderr, error_path(message), name)

    def assertCleanServer(self):
        """The server read every request whole and saw nothing but requests."""
        complaints = [m for m in self.server_log if not m.startswith("#")]  # "#n GET ..." is a request
        self.assertEqual(complaints, [])
        for request in self.server.requests:
            self.assertEqual(request.header("Authorization"), "token " + TOKEN)
            self.assertTrue(request.target.startswith(queries.api() + "actions/"),
                            request.target)


class HelpOutputTest(OutputFaultsTestCase):
    """Output outside the action: help and usage are output like any other."""

    def test_help_on_a_full_disk_or_closed_stdout_fails(self):
        for redirection, message in [(">/dev/full", FULL), (">&-", BADF), ("1</dev/null", BADF)]:
            for argv in ([BIN, "--help"], [BIN, "ci"], [BIN, "ci", "logs", "-h"],
                         [BIN, "completion", "bash"], [BIN, "help", "ci"]):
                with self.subTest(redirection=redirection, argv=argv[1:]):
                    status, out, err = self.shell(redirection, argv)
                    self.assertEqual((status, out, err), (1, b"", message + "\n"))

    def test_help_to_a_reader_gone_with_sigpipe_ignored_fails(self):
        r, w = os.pipe()
        os.close(r)  # the reader is gone before the first byte
        try:
            done = subprocess.run([BIN, "--help"], stdin=subprocess.DEVNULL, stdout=w,
                                  stderr=subprocess.PIPE, env=self.env, timeout=TIMEOUT,
                                  restore_signals=False)  # SIGPIPE stays ignored, as Python has it
        finally:
            os.close(w)
        self.assertEqual((done.returncode, done.stderr.decode()), (1, EPIPE + "\n"))


class FullDiskTest(OutputFaultsTestCase):
    def test_every_mode_on_a_full_disk_fails_with_the_reason(self):
        for name, argv in self.modes():
            with self.subTest(name):
                status, out, err = self.shell(">/dev/full", argv)
                self.assertEqual((status, out), (1, b""), name)
                self.assertFailedOutput(name, err, FULL)

    def test_the_all_tasks_log_stops_at_the_first_failed_write(self):
        status, _, err = self.shell(">/dev/full", self.argv("--run", str(RUN), "--logs"))
        self.assertEqual(status, 1)
        self.assertEqual(err, error_path(FULL))
        # The first task's header already fails, so no log is fetched at all.
        self.assertEqual(self.kubectl_calls(), [])


class ClosedDescriptorsTest(OutputFaultsTestCase):
    def test_closed_stdout_fails_every_mode_and_the_server_sees_clean_requests(self):
        for name, argv in self.modes():
            with self.subTest(name):
                self.reset()
                status, _, err = self.shell(">&-", argv)
                self.assertEqual(status, 1, name)
                self.assertFailedOutput(name, err, BADF)
                self.assertCleanServer()

    def test_closed_stderr_leaves_stdout_and_the_status_alone(self):
        status, out, _ = self.shell("2>&-", self.argv("--run", str(RUN)))
        self.assertEqual(status, 0)
        self.assertIn(b"5003     success      job 5003\n", out)
        self.assertCleanServer()
        # A failure still ends with status 1 when it cannot be told.
        status, out, _ = self.shell("2>&-", self.argv("--nope"))
        self.assertEqual((status, out), (1, b""))
        status, out, _ = self.shell("2>&-", self.argv("--task", "77", "--logs"))
        self.assertEqual((status, out), (1, b""))
        self.assertCleanServer()

    def test_all_three_closed_writes_nothing_into_the_connection(self):
        # kubectl's complaint about a missing log and the per-task error line are
        # written while the connection to the server is still open.
        os.remove(self.pod + log_path(5002, REPO))
        cases = [
            ("run listing", self.argv(), 1),
            ("no tasks of run 999", self.argv("--run", "999"), 1),
            ("all-tasks log", self.argv("--run", str(RUN), "--logs"), 1),
            ("no token", self.argv(), 1),
        ]
        for name, argv, want in cases:
            with self.subTest(name):
                self.reset()
                env = dict(self.env)
                if name == "no token":
                    del env["FORGEJO_TOKEN"]
                status, _, _ = self.shell("<&- >&- 2>&-", argv, env=env)
                time.sleep(0.2)  # the server reads what the tool wrote before it closed
                self.assertCleanServer()
                self.assertEqual(status, want)
                if name != "no token":
                    self.assertGreater(len(self.server.requests), 0)


class SlowReaderTest(OutputFaultsTestCase):
    def test_a_non_blocking_pipe_with_a_slow_reader_gets_every_byte(self):
        log = b"".join(b"%07d step of a long build, with some text to make it wide\n" % i
                       for i in range(90000))[:5 << 20]
        self.serve(5001, log)
        r, w = os.pipe()
        os.set_blocking(w, False)  # as some parents leave the pipe they hand down
        p = subprocess.Popen(self.argv("--task", "5001", "--logs"), stdin=subprocess.DEVNULL,
                             stdout=w, stderr=subprocess.PIPE, env=self.env)
        os.close(w)
        received = []
        try:
            with os.fdopen(r, "rb", buffering=0) as reader:
                while True:
                    chunk = reader.read(16384)
                    if not chunk:
                        break
                    received.append(chunk)
                    time.sleep(0.001)
            err = p.stderr.read()
            self.assertEqual(p.wait(timeout=TIMEOUT), 0, err)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.stderr.close()
        got = b"".join(received)
        self.assertEqual(len(got), len(log))
        self.assertTrue(got == log)


class ReaderGoneTest(OutputFaultsTestCase):
    def test_with_sigpipe_ignored_the_all_tasks_log_stops_at_once(self):
        self.serve(5003, b"x" * (4 << 20))  # more than any pipe holds
        p = subprocess.Popen(self.argv("--run", str(RUN), "--logs"), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env,
                             restore_signals=False)  # SIGPIPE inherited as ignored
        def read_the_start_and_go():
            start = p.stdout.read(10)
            p.stdout.close()
            return start

        head, status, err = with_stderr_drained(p, read_the_start_and_go)
        self.assertEqual(head, b"=== Task 5")
        self.assertEqual(status, 1)
        self.assertEqual(err, error_path(EPIPE))
        self.assertEqual(self.kubectl_calls(), [LOG_5003])

    def test_with_sigpipe_in_force_the_signal_ends_it_quietly(self):
        self.serve(5003, b"x" * (4 << 20))
        p = subprocess.Popen(self.argv("--run", str(RUN), "--logs"), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        try:
            self.assertEqual(p.stdout.read(10), b"=== Task 5")
            p.stdout.close()
            err = p.stderr.read()
            self.assertEqual(p.wait(timeout=TIMEOUT), -signal.SIGPIPE)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.stderr.close()
        self.assertEqual(err, b"")
        self.assertEqual(self.kubectl_calls(), [LOG_5003])


class PagesIntoAPipeTest(OutputFaultsTestCase):
    """Where the system lets it, a log goes into a pipe as the pages it lies in (vmsplice),
    which the reader may still be reading when the next log is fetched."""

    def logs(self):
        """Three logs larger than the pipe, each of its own bytes."""
        logs = {}
        for t in TASKS:
            logs[t] = b"".join(b"task %d line %07d of a long build\n" % (t, i)
                               for i in range(100000))
            self.serve(t, logs[t])
        return logs

    def read_slowly(self, fd, limit=None, pause_at=None):
        """Every byte from fd, 64 KiB at a time with a pause, or the first limit of them;
        a longer pause once pause_at bytes have come, the rest still in the pipe."""
        received, size = [], 0
        with os.fdopen(fd, "rb", buffering=0) as reader:
            while limit is None or size < limit:
                want = 65536 if pause_at is None or size >= pause_at else min(65536, pause_at - size)
                chunk = reader.read(want)
                if not chunk:
                    break
                received.append(chunk)
                size += len(chunk)
                time.sleep(1.0 if size == pause_at else 0.002)
        return b"".join(received)

    def run_into_pipe(self, argv, non_blocking=False, limit=None, sigpipe_ignored=False,
                      pause_at=None):
        r, w = os.pipe()
        os.set_blocking(w, not non_blocking)
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=w, stderr=subprocess.PIPE,
                             env=self.env, restore_signals=not sigpipe_ignored)
        os.close(w)
        got, status, err = with_stderr_drained(p, lambda: self.read_slowly(r, limit, pause_at))
        return status, got, err

    def test_every_log_arrives_whole_while_the_next_is_fetched(self):
        logs = self.logs()
        want = b"".join(b"=== Task %d: job %d [success] ===\n%s\n" % (t, t, logs[t])
                        for t in TASKS)
        # The reader stops with the end of the first log still in the pipe, while the
        # second is fetched into memory.
        first = len(want) // len(TASKS) - (512 << 10)
        for non_blocking in (False, True):
            with self.subTest(non_blocking=non_blocking):
                status, got, err = self.run_into_pipe(self.argv("--run", str(RUN), "--logs"),
                                                      non_blocking, pause_at=first)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(len(got), len(want))
                self.assertTrue(got == want)
                status, got, err = self.run_into_pipe(self.argv("--task", "5002", "--logs"),
                                                      non_blocking)
                self.assertEqual((status, err, len(got)), (0, "", len(logs[5002])))
                self.assertTrue(got == logs[5002])

    def test_a_reader_gone_in_the_middle_of_a_log(self):
        self.logs()
        argv = self.argv("--task", "5001", "--logs")
        status, got, err = self.run_into_pipe(argv, limit=1 << 20)
        self.assertEqual((status, err), (-signal.SIGPIPE, ""))
        self.assertGreaterEqual(len(got), 1 << 20)
        status, got, err = self.run_into_pipe(argv, limit=1 << 20, sigpipe_ignored=True)
        self.assertEqual((status, err), (1, error_path(EPIPE)))

    def test_the_read_end_of_a_pipe_as_stdout_is_refused_and_left_unread(self):
        self.logs()
        r, w = os.pipe()
        try:
            os.write(w, b"waiting")
            done = subprocess.run(self.argv("--task", "5001", "--logs"), stdin=subprocess.DEVNULL,
                                  stdout=r, stderr=subprocess.PIPE, env=self.env, timeout=TIMEOUT)
            self.assertEqual((done.returncode, done.stderr.decode()), (1, error_path(BADF)))
            self.assertEqual(os.read(r, 100), b"waiting")
        finally:
            os.close(r)
            os.close(w)


class CyclicTeaConfigTest(OutputFaultsTestCase):
    CONFIGS = [
        "x: &a [*a]\n",
        "x: &a {k: *a}\n",
        "logins: &l [*l]\n",
        "logins:\n  - &m\n    url: https://forge.test\n    token: tea-token\n    self: *m\n",
        "? &k [*k]\n: v\n",
    ]

    def test_a_cycle_is_passed_over_and_no_token_is_found(self):
        login = "logins:\n  - url: https://forge.test\n    token: tea-token\n"
        tea = os.path.join(self.home, ".config", "tea")
        os.makedirs(tea)
        env = dict(self.env)
        del env["FORGEJO_TOKEN"]
        for config in self.CONFIGS:
            text = config if config.startswith("logins") else config + login
            with open(os.path.join(tea, "config.yml"), "w") as f:
                f.write(text)
            for args in ([], ["--run", str(RUN)], ["--task", "5001", "--logs"]):
                with self.subTest(config=config, args=args):
                    done = subprocess.run(
                        [BIN, "ci", "logs", "--host", "forge.test"] + args, env=env,
                        stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
                    self.assertEqual((done.returncode, done.stdout, done.stderr.decode()),
                                     (1, b"", error_path(NO_TOKEN)))
        self.assertEqual(self.kubectl_calls(), [])


if __name__ == "__main__":
    unittest.main()
