"""End to end: `tolvar ci logs --task N --logs` and `--run R --logs` with a kubectl
stand-in first on PATH, the real zstd and, for the run mode, the fake Forgejo server."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from support.forgejo_server import ForgejoServer, task_record

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_KUBECTL = os.path.join(HERE, "support", "fake_kubectl")
BIN = os.environ.get("TOLVAR_BIN", "tolvar")
PREFIX = "/data/gitea/actions_log"
REPO = "orvanel/tolvar"
TOKEN = "e2e-token"
TIMEOUT = 120


def log_path(task_id, repo=REPO, prefix=PREFIX):
    bucket = abs(task_id) % 256 * (-1 if task_id < 0 else 1)  # truncating remainder
    shown = "-%x" % -bucket if bucket < 0 else "%02x" % bucket
    return "%s/%s/%s/%d.log.zst" % (prefix, repo, shown, task_id)


def zstd(data):
    return subprocess.run(["zstd", "-q", "-c", "-"], input=data, stdout=subprocess.PIPE,
                          check=True, timeout=TIMEOUT).stdout


class LogsTestCase(unittest.TestCase):
    """A temporary pod tree served by the stand-in, which is first on PATH."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tolvar-e2e-logs-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.bin = os.path.join(self.dir, "bin")
        os.makedirs(self.bin)
        shutil.copy(FAKE_KUBECTL, os.path.join(self.bin, "kubectl"))
        self.pod = os.path.join(self.dir, "pod")
        self.argv_log = os.path.join(self.dir, "argv.jsonl")
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("FAKE_KUBECTL_") and k != "FORGEJO_TOKEN"}
        self.env.update({
            "PATH": self.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.dir,  # no tea configuration of the machine's user
            "FORGEJO_TOKEN": TOKEN,
            "FAKE_KUBECTL_ROOT": self.pod,
            "FAKE_KUBECTL_ARGV_LOG": self.argv_log,
        })

    def serve(self, task_id, log=None, raw=None):
        """Puts task_id's log into the pod, compressed, or raw bytes as they are."""
        path = self.pod + log_path(task_id)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(raw if raw is not None else zstd(log))

    def tolvar(self, *args, env=None, **kwargs):
        full_env = dict(self.env)
        full_env.update(env or {})
        kwargs.setdefault("stdout", subprocess.PIPE)
        kwargs.setdefault("stderr", subprocess.PIPE)
        return subprocess.run([BIN, "ci", "logs"] + list(args), env=full_env,
                              stdin=subprocess.DEVNULL, timeout=TIMEOUT, **kwargs)

    def kubectl_calls(self):
        if not os.path.exists(self.argv_log):
            return []
        with open(self.argv_log, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def assertErrorPath(self, stderr, before, message):
        """What came before the entry's error path, then the message twice."""
        self.assertTrue(stderr.startswith(before + b"Error: " + message + b"\n"), stderr)
        self.assertTrue(stderr.endswith(b"\n" + message + b"\n"), stderr)


class SingleTaskTest(LogsTestCase):
    def test_prints_the_log_exactly(self):
        cases = [
            ("no final line break", b"step 1\nstep 2\n\nlast line without break"),
            ("final line break", b"one line\n"),
            ("not UTF-8", b"\xff\xfe\xc3(\r\n\x00\x1b[31mred\x1b[0m\r\n"),
            ("empty", b""),
        ]
        for name, log in cases:
            with self.subTest(name):
                self.serve(1326, log)
                r = self.tolvar("--task", "1326", "--logs")
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(r.stdout, log)

    def test_kubectl_gets_the_options_and_the_path(self):
        self.serve(-5, b"negative\n")
        r = self.tolvar("--task", "-5", "--logs", "--run", "862", "--pr", "42")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"negative\n", b""))
        r = self.tolvar("--task", "1326", "--logs", "--namespace", "ci ns", "--deployment", "git",
                        "--container", "web", "--log-prefix", "/logs/", "--repo", "o w/n")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(self.kubectl_calls(), [
            ["exec", "-n", "dev", "deployment/forgejo", "-c", "forgejo", "--", "cat",
             PREFIX + "/orvanel/tolvar/-5/-5.log.zst"],
            ["exec", "-n", "ci ns", "deployment/git", "-c", "web", "--", "cat",
             "/logs//o w/n/2e/1326.log.zst"],
        ])

    def test_a_64_mib_log_arrives_byte_for_byte(self):
        log = os.urandom(32 << 20) + b"".join(
            b"2026-12-18T12:00:00.%07dZ [%d/65536] Building CXX object src/file_%05d.cpp.o\n"
            % (i, i, i) for i in range(400000))
        log = log[:64 << 20]
        self.serve(4242, log)
        out_file = os.path.join(self.dir, "out.log")
        with open(out_file, "wb") as out:
            r = self.tolvar("--task", "4242", "--logs", stdout=out)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(os.path.getsize(out_file), len(log))
        with open(out_file, "rb") as f:
            self.assertTrue(f.read() == log)

    def test_failures_reach_the_error_path(self):
        missing = log_path(77)
        not_found = ("cat: %s: No such file or directory\ncommand terminated with exit code 1\n"
                     % missing).encode()
        os.makedirs(os.path.join(self.dir, "rel"))
        shutil.copy(FAKE_KUBECTL, os.path.join(self.dir, "rel", "kubectl"))
        kubectl = ("kubectl exec cat %s: " % missing).encode()
        cases = [
            ("missing file", {}, None, not_found, kubectl + b"exit status 1"),
            ("kubectl killed", {"FAKE_KUBECTL_SIGNAL": "KILL"}, zstd(b"x"), b"",
             kubectl + b"signal: killed"),
            ("kubectl fails", {"FAKE_KUBECTL_EXIT": "5"}, zstd(b"x"),
             b"error: fake kubectl told to fail with status 5\n", kubectl + b"exit status 5"),
            ("relative PATH entry", {"PATH": "rel" + os.pathsep + self.env["PATH"]}, zstd(b"x"), b"",
             kubectl + b'exec: "kubectl": cannot run executable found relative to current directory'),
            ("PATH without zstd", {"PATH": self.bin}, zstd(b"x"), b"",
             b'zstd decompress: exec: "zstd": executable file not found in $PATH'),
            ("not zstd", {}, b"plain text, not compressed\n", b"", b"zstd decompress: exit status 1"),
        ]
        for name, env, served, before, message in cases:
            with self.subTest(name):
                path = self.pod + missing
                if os.path.exists(path):
                    os.remove(path)
                if served is not None:
                    self.serve(77, raw=served)
                r = self.tolvar("--task", "77", "--logs", env=env, cwd=self.dir)
                self.assertEqual((r.returncode, r.stdout), (1, b""))
                self.assertErrorPath(r.stderr, before, message)

    def test_a_closed_stdout_ends_the_tool_as_broken_pipe(self):
        self.serve(9, b"x" * (8 << 20))
        env = dict(self.env)
        p = subprocess.Popen([BIN, "ci", "logs", "--task", "9", "--logs"], env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        try:
            self.assertEqual(p.stdout.read(10), b"x" * 10)
            p.stdout.close()
            err = p.stderr.read()
            self.assertEqual(p.wait(timeout=TIMEOUT), -signal.SIGPIPE)
            self.assertEqual(err, b"")
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.stderr.close()


class AllTasksTest(LogsTestCase):
    RUN = 862

    def run_logs(self, tasks, **kwargs):
        data = {"repo": REPO, "runs": [], "tasks": tasks}
        with ForgejoServer(data, token=TOKEN, idle_timeout=TIMEOUT) as server:
            return self.tolvar("--run", str(self.RUN), "--logs", "--host", server.host,
                               env={"SSL_CERT_FILE": server.ca_file}, **kwargs)

    def tasks(self):
        # The server lists the highest id first; 4999 belongs to another run.
        return [task_record(5001, self.RUN, "test", repo=REPO),
                task_record(5002, self.RUN, "build (linux)", status="failure", repo=REPO),
                task_record(5003, self.RUN, "lint", repo=REPO),
                task_record(4999, self.RUN - 1, "other run", repo=REPO)]

    def test_a_failing_second_task_is_reported_and_the_rest_printed(self):
        self.serve(5003, b"lint ok\n")
        self.serve(5001, b"tests passed, no final break")
        self.serve(4999, b"not this one\n")
        r = self.run_logs(self.tasks())
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout,
                         b"=== Task 5003: lint [success] ===\n"
                         b"lint ok\n\n"
                         b"=== Task 5002: build (linux) [failure] ===\n"
                         b"=== Task 5001: test [success] ===\n"
                         b"tests passed, no final break\n")
        missing = log_path(5002)
        self.assertEqual(r.stderr.decode(),
                         "cat: %s: No such file or directory\n"
                         "command terminated with exit code 1\n"
                         "  error fetching logs: kubectl exec cat %s: exit status 1\n"
                         % (missing, missing))
        self.assertEqual([c[-1] for c in self.kubectl_calls()],
                         [log_path(5003), log_path(5002), log_path(5001)])

    def test_streams_interleave_in_order_on_one_terminal(self):
        self.serve(5003, b"")
        self.serve(5002, raw=b"corrupt")
        self.serve(5001, b"third\n")
        r = self.run_logs(self.tasks(), stderr=subprocess.STDOUT)
        self.assertEqual(r.returncode, 0)
        # An empty log leaves an empty line; zstd's own complaint is not shown.
        self.assertEqual(r.stdout,
                         b"=== Task 5003: lint [success] ===\n"
                         b"\n"
                         b"=== Task 5002: build (linux) [failure] ===\n"
                         b"  error fetching logs: zstd decompress: exit status 1\n"
                         b"=== Task 5001: test [success] ===\n"
                         b"third\n\n")


if __name__ == "__main__":
    unittest.main()
