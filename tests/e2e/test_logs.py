"""End to end: `tolvar ci logs --task N --logs` and `--run R --logs` with a kubectl
stand-in first on PATH, the real zstd and, for the run mode, the fake Forgejo server."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from support import queries
from support.e2e import BIN, FAKE_KUBECTL, clean_env, error_path, log_path, zstd
from support.forgejo_server import ForgejoServer, task_record

# The paths the tool asks kubectl for are written out; log_path only puts logs there.
REPO = "orvanel/tolvar"
TOKEN = "e2e-token"
TIMEOUT = 120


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
        # HOME: no tea configuration of the machine's user
        self.env = clean_env(self.dir, FORGEJO_TOKEN=TOKEN, FAKE_KUBECTL_ROOT=self.pod,
                             FAKE_KUBECTL_ARGV_LOG=self.argv_log)
        self.env["PATH"] = self.bin + os.pathsep + self.env["PATH"]

    def serve(self, task_id, log=None, raw=None, repo=REPO):
        """Puts task_id's log into the pod, compressed, or raw bytes as they are."""
        path = self.pod + log_path(task_id, repo)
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
        """What came before the entry's error path, then the error path of message."""
        self.assertEqual(stderr, before + error_path(message))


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

    def test_the_bucket_of_the_path_is_the_truncated_remainder_in_hex(self):
        cases = [
            (1285, "/data/gitea/actions_log/o/n/05/1285.log.zst"),
            (255, "/data/gitea/actions_log/o/n/ff/255.log.zst"),
            (256, "/data/gitea/actions_log/o/n/00/256.log.zst"),
            (-5, "/data/gitea/actions_log/o/n/-5/-5.log.zst"),
            (-300, "/data/gitea/actions_log/o/n/-2c/-300.log.zst"),
            (-256, "/data/gitea/actions_log/o/n/00/-256.log.zst"),
            (-9223372036854775808,
             "/data/gitea/actions_log/o/n/00/-9223372036854775808.log.zst"),
        ]
        for task, path in cases:
            with self.subTest(task=task):
                log = b"log of %d\n" % task
                self.serve(task, log, repo="o/n")
                r = self.tolvar("--task", str(task), "--logs", "--repo", "o/n")
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, log, b""))
                self.assertEqual(self.kubectl_calls()[-1][-1], path)

    def test_kubectl_gets_the_options_and_the_path(self):
        self.serve(-5, b"negative\n")
        r = self.tolvar("--task", "-5", "--logs", "--run", "862", "--pr", "42")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"negative\n", b""))
        r = self.tolvar("--task", "1326", "--logs", "--namespace", "ci ns", "--deployment", "git",
                        "--container", "web", "--log-prefix", "/logs/", "--repo", "o w/n")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(self.kubectl_calls(), [
            ["exec", "-n", "dev", "deployment/forgejo", "-c", "forgejo", "--", "cat",
             "/data/gitea/actions_log/orvanel/tolvar/-5/-5.log.zst"],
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
        missing = "/data/gitea/actions_log/orvanel/tolvar/4d/77.log.zst"
        not_found = ("cat: can't open '%s': No such file or directory\n"
                     "command terminated with exit code 1\n" % missing).encode()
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

    def test_a_parent_that_ignores_sigchld_still_gets_the_log(self):
        # Ignored SIGCHLD is inherited; the system would then reap the children itself.
        self.serve(12, b"twelve\n")
        r = self.tolvar("--task", "12", "--logs",
                        preexec_fn=lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN))
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"twelve\n", b""))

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


def running(pid):
    """Whether pid is a live process (a zombie counts as gone)."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    if not os.path.isdir("/proc/self"):
        return True  # without /proc, kill's answer is all there is
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii", errors="replace") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class ChildFaultsTest(LogsTestCase):
    """The tool started in the background while a child hangs, then a signal: to the
    tool, to its process group, or to the child itself."""

    TASK = 31

    def setUp(self):
        super().setUp()
        self.note = os.path.join(self.dir, "child.pid")
        # A zstd that hangs the same way, for the second child.
        with open(os.path.join(self.bin, "zstd"), "w") as f:
            f.write('#!/bin/sh\nFAKE_KUBECTL_ARGV_LOG= FAKE_KUBECTL_HANG="$FAKE_ZSTD_HANG" '
                    'exec sh "%s" "$@"\n' % os.path.join(self.bin, "kubectl"))
        os.chmod(os.path.join(self.bin, "zstd"), 0o755)

    def hang_env(self, child):
        """The environment in which child ("kubectl" or "zstd") hangs."""
        if child == "kubectl":
            return {"FAKE_KUBECTL_HANG": self.note}
        self.serve(self.TASK, b"decompressed by nobody\n")
        return {"FAKE_ZSTD_HANG": self.note}

    def start(self, *args, env=None, **kwargs):
        """The tool running in the background, its streams going to files."""
        full_env = dict(self.env)
        full_env.update(env or {})
        out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        self.addCleanup(out.close)
        self.addCleanup(err.close)
        p = subprocess.Popen([BIN, "ci", "logs"] + list(args), env=full_env,
                             stdin=subprocess.DEVNULL, stdout=out, stderr=err, **kwargs)
        p.out, p.err = out, err
        self.addCleanup(self.stop, p)
        return p

    @staticmethod
    def stop(p):
        """Ends the tool if a failed test left it running."""
        if p.poll() is None:
            p.kill()
            p.wait()

    @staticmethod
    def stop_child(pid):
        """Ends the hanging child if a failed test left it behind."""
        if running(pid):
            os.kill(pid, signal.SIGKILL)

    def child_pid(self, p):
        """The hanging child's pid, once it is ready for signals."""
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(self.note):
            self.assertIsNone(p.poll(), "the tool ended before its child hung")
            self.assertLess(time.monotonic(), deadline, "the child never hung")
            time.sleep(0.01)
        with open(self.note) as f:
            pid = int(f.read())
        self.addCleanup(self.stop_child, pid)
        return pid

    def finish(self, p):
        """Exit status, stdout and stderr of the ended tool."""
        code = p.wait(timeout=TIMEOUT)
        p.out.seek(0)
        p.err.seek(0)
        return code, p.out.read(), p.err.read()

    def signals_seen(self):
        """The stop signals that reached the child, in order."""
        if not os.path.exists(self.note + ".signals"):
            return []
        with open(self.note + ".signals") as f:
            return f.read().split()

    def test_a_stop_signal_to_the_tool_reaches_the_child_then_ends_the_tool(self):
        for child in ("kubectl", "zstd"):
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(child=child, signal=sig.name):
                    for path in (self.note, self.note + ".signals"):
                        if os.path.exists(path):
                            os.remove(path)
                    p = self.start("--task", str(self.TASK), "--logs", env=self.hang_env(child))
                    pid = self.child_pid(p)
                    os.kill(p.pid, sig)
                    self.assertEqual(self.finish(p), (-sig, b"", b""))
                    self.assertEqual(self.signals_seen(), [sig.name[3:]])
                    self.assertFalse(running(pid), "%s left behind" % child)

    def test_ctrl_c_ends_child_and_tool_by_sigint(self):
        p = self.start("--task", str(self.TASK), "--logs", env=self.hang_env("kubectl"),
                       start_new_session=True)
        pid = self.child_pid(p)
        os.killpg(p.pid, signal.SIGINT)  # the terminal's Ctrl-C: the whole group
        self.assertEqual(self.finish(p), (-signal.SIGINT, b"", b""))
        self.assertEqual(set(self.signals_seen()), {"INT"})
        self.assertFalse(running(pid))

    def test_a_hangup_ignored_on_entry_stays_ignored(self):
        # As under nohup: the tool and its child go on; a later SIGTERM still works.
        p = self.start("--task", str(self.TASK), "--logs", env=self.hang_env("kubectl"),
                       preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        pid = self.child_pid(p)
        os.kill(p.pid, signal.SIGHUP)
        time.sleep(0.3)
        self.assertIsNone(p.poll())
        self.assertTrue(running(pid))
        self.assertEqual(self.signals_seen(), [])
        os.kill(p.pid, signal.SIGTERM)
        self.assertEqual(self.finish(p), (-signal.SIGTERM, b"", b""))
        self.assertEqual(self.signals_seen(), ["TERM"])
        self.assertFalse(running(pid))

    def test_a_child_killed_from_outside_is_reported_with_its_signal(self):
        kubectl = b"kubectl exec cat /data/gitea/actions_log/orvanel/tolvar/1f/31.log.zst: "
        cases = [
            ("kubectl", signal.SIGKILL, kubectl + b"signal: killed"),
            ("kubectl", signal.SIGTERM, kubectl + b"signal: terminated"),
            ("zstd", signal.SIGKILL, b"zstd decompress: signal: killed"),
            ("zstd", signal.SIGINT, b"zstd decompress: signal: interrupt"),
        ]
        for child, sig, message in cases:
            with self.subTest(child=child, signal=sig.name):
                if os.path.exists(self.note):
                    os.remove(self.note)
                p = self.start("--task", str(self.TASK), "--logs", env=self.hang_env(child))
                pid = self.child_pid(p)
                os.kill(pid, sig)  # the OOM killer, or a user's kill of the wrong pid
                code, out, err = self.finish(p)
                self.assertEqual((code, out), (1, b""))
                self.assertErrorPath(err, b"", message)

    def test_all_tasks_mode_ends_at_the_signal_instead_of_going_on(self):
        tasks = [task_record(5002, 862, "build", repo=REPO), task_record(5001, 862, "test",
                                                                       repo=REPO)]
        self.serve(5001, b"never fetched\n")
        with ForgejoServer({"repo": REPO, "runs": [], "tasks": tasks}, token=TOKEN,
                           idle_timeout=TIMEOUT) as server:
            p = self.start("--run", "862", "--logs", "--host", server.host,
                           env={"SSL_CERT_FILE": server.ca_file, "FAKE_KUBECTL_HANG": self.note})
            pid = self.child_pid(p)
            os.kill(p.pid, signal.SIGTERM)
            self.assertEqual(self.finish(p),
                             (-signal.SIGTERM, b"=== Task 5002: build [success] ===\n", b""))
        self.assertEqual([c[-1] for c in self.kubectl_calls()],
                         ["/data/gitea/actions_log/orvanel/tolvar/8a/5002.log.zst"])
        self.assertFalse(running(pid))

    def test_without_a_child_a_stop_signal_ends_the_tool_at_once(self):
        # Waiting on a server that never answers: nothing to pass on.
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                with ForgejoServer({"repo": REPO, "runs": [], "tasks": []}, token=TOKEN,
                                   idle_timeout=TIMEOUT) as server:
                    server.override(queries.tasks_path(REPO), hang=True)
                    p = self.start("--run", "862", "--logs", "--host", server.host,
                                   env={"SSL_CERT_FILE": server.ca_file})
                    deadline = time.monotonic() + TIMEOUT
                    while not server.requests:
                        self.assertIsNone(p.poll())
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.01)
                    os.kill(p.pid, sig)
                    self.assertEqual(self.finish(p), (-sig, b"", b""))
                self.assertEqual(self.kubectl_calls(), [])

    # Children that make a stop hard: one leaves a process behind that holds its
    # pipes, one ignores TERM. The tool still ends by the signal, promptly, with no
    # child left.

    def kubectl(self, body):
        """Replaces the stand-in with a Python script: body runs once the pid is noted."""
        path = os.path.join(self.bin, "kubectl")
        with open(path, "w") as f:
            f.write("#!/usr/bin/env python3\nimport os, signal, subprocess, sys, time\n"
                    "note = %r\n%s\n"
                    "with open(note + '.tmp', 'w') as f:\n    f.write(str(os.getpid()))\n"
                    "os.rename(note + '.tmp', note)\n"
                    "deadline = time.monotonic() + 600\n"
                    "while time.monotonic() < deadline:\n    time.sleep(0.05)\n"
                    % (self.note, body))
        os.chmod(path, 0o755)

    def holder_pid(self):
        with open(self.note + ".holder") as f:
            return int(f.read())

    def test_a_process_left_holding_the_pipes_does_not_keep_the_tool(self):
        # The background process has the child's stdout and stderr for an hour.
        self.kubectl("h = subprocess.Popen(['sleep', '3600'])\n"
                     "open(note + '.holder', 'w').write(str(h.pid))")
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                for path in (self.note, self.note + ".holder"):
                    if os.path.exists(path):
                        os.remove(path)
                p = self.start("--task", str(self.TASK), "--logs")
                pid = self.child_pid(p)
                holder = self.holder_pid()
                self.addCleanup(self.stop_child, holder)
                start = time.monotonic()
                os.kill(p.pid, sig)
                code, out, _ = self.finish(p)
                self.assertLess(time.monotonic() - start, 2.0)
                self.assertEqual((code, out), (-sig, b""))
                self.assertFalse(running(pid), "kubectl left behind")
                os.kill(holder, signal.SIGKILL)

    def test_a_child_that_ignores_term_is_killed_after_a_grace_or_a_second_signal(self):
        self.kubectl("signal.signal(signal.SIGTERM, signal.SIG_IGN)")
        for second, at_least, below in ((False, 2.5, 6.0), (True, 0.0, 1.5)):
            with self.subTest(second_signal=second):
                if os.path.exists(self.note):
                    os.remove(self.note)
                p = self.start("--task", str(self.TASK), "--logs")
                pid = self.child_pid(p)
                start = time.monotonic()
                os.kill(p.pid, signal.SIGTERM)
                if second:
                    time.sleep(0.2)
                    os.kill(p.pid, signal.SIGTERM)
                self.assertEqual(self.finish(p), (-signal.SIGTERM, b"", b""))
                took = time.monotonic() - start
                self.assertGreaterEqual(took, at_least)
                self.assertLess(took, below)
                self.assertFalse(running(pid), "kubectl left behind")


class ZstdFaultsTest(LogsTestCase):
    def test_zstd_failing_mid_stream_prints_nothing_of_the_log(self):
        log = b"".join(b"%08d some build output that zstd has to work for\n" % i
                       for i in range(200000))
        frame = zstd(log)
        cases = [
            ("truncated", frame[:len(frame) // 2]),
            ("a valid frame, then garbage", frame + b"\x00garbage after the frame" * 100),
            ("a valid frame, then a truncated one", frame + frame[:len(frame) // 3]),
        ]
        for name, raw in cases:
            with self.subTest(name):
                self.serve(88, raw=raw)
                r = self.tolvar("--task", "88", "--logs")
                self.assertEqual((r.returncode, r.stdout), (1, b""))
                self.assertErrorPath(r.stderr, b"", b"zstd decompress: exit status 1")


@unittest.skipUnless(os.environ.get("TOLVAR_SLOW_TESTS"),
                     "a 1 GiB log; set TOLVAR_SLOW_TESTS=1 to run it")
class HugeLogTest(LogsTestCase):
    def test_a_1_gib_log_stays_within_its_memory_budget(self):
        size = 1 << 30
        path = self.pod + log_path(1326, REPO)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        # Made in another process, so that this one stays small: the peak that wait4
        # reports is never below the forking process's own. 64 MiB of varied lines,
        # repeated further apart than zstd's window, so the file is as large as a
        # real log's would be.
        make = ("import os, sys\n"
                "b = b''.join(b'2026-12-18T12:00:00.%07dZ [%d/65536] %s\\n'"
                " % (i, i, os.urandom(12).hex().encode()) for i in range(1 << 20))\n"
                "b = (b * 2)[:64 << 20]\n"
                "for _ in range(16):\n"
                "    sys.stdout.buffer.write(b)\n")
        subprocess.run(["sh", "-c", 'python3 -c "$1" | zstd -q -1 -o "$2"', "sh", make, path],
                       check=True, timeout=600)
        compressed = os.path.getsize(path)
        p = subprocess.Popen([BIN, "ci", "logs", "--task", "1326", "--logs"], env=self.env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        total = 0
        with p.stdout:
            while chunk := p.stdout.read(1 << 20):
                total += len(chunk)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual((p.returncode, total), (0, size))
        peak = usage.ru_maxrss * (1 if sys.platform == "darwin" else 1024)
        # The log, one block of the compressed log not yet given back (the rest left
        # as zstd took it), and a small constant.
        budget = size + (4 << 20) + (16 << 20)
        sys.stderr.write("\n1 GiB log (%.1f MiB compressed): peak RSS %.1f MiB, budget %.1f MiB\n"
                         % (compressed / 2**20, peak / 2**20, budget / 2**20))
        self.assertLessEqual(peak, budget)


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
        missing = "/data/gitea/actions_log/orvanel/tolvar/8a/5002.log.zst"
        self.assertEqual(r.stderr.decode(),
                         "cat: can't open '%s': No such file or directory\n"
                         "command terminated with exit code 1\n"
                         "  error fetching logs: kubectl exec cat %s: exit status 1\n"
                         % (missing, missing))
        self.assertEqual([c[-1] for c in self.kubectl_calls()],
                         ["/data/gitea/actions_log/orvanel/tolvar/8b/5003.log.zst", missing,
                          "/data/gitea/actions_log/orvanel/tolvar/89/5001.log.zst"])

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
