"""How the built binary meets a broken or hostile server: answers that break off or do
not decode, huge bodies, bad certificates, a server that never answers; and that the
paths which send no request never load libcurl at all."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from support import queries
from support.fault_server import MIB, FaultServer
from support.e2e import BIN, clean_env, error_path
from support.forge_cli import TOKEN
from support.forgejo_server import ForgejoServer

ARGS = ["ci", "logs", "--repo", "owner/name"]


def sanitized():
    """Whether the binary under test is built with AddressSanitizer."""
    if not sys.platform.startswith("linux"):
        return False
    done = subprocess.run(["ldd", BIN], capture_output=True, text=True)
    return "libasan" in done.stdout


class FaultTestCase(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tolvar-e2e-home-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)

    def start(self, fault, **options):
        server = FaultServer(fault, **options).start()
        self.addCleanup(server.stop)
        return server

    def env(self, server, **extra):
        values = {"SSL_CERT_FILE": server.ca_file, "FORGEJO_TOKEN": TOKEN}
        values.update(extra)
        return clean_env(self.home, **values)

    def spawn(self, server, *args, **popen):
        return subprocess.Popen([BIN] + ARGS + ["--host", server.host] + list(args),
                                env=self.env(server), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, **popen)

    def assertFailsWith(self, server, stdout, stderr, cause):
        """stderr is the error path of one fetch error of the runs URL (the one the
        server saw, if any) whose cause holds cause; nothing reached stdout and the
        token was not shown."""
        if server.requests:
            url = "https://%s%s" % (server.host, server.requests[0].split(b" ")[1].decode())
        else:
            url = "https://%s%s" % (server.host, queries.branch_runs("main"))
        message = stderr.split("\n", 1)[0][len("Error: "):]
        self.assertTrue(message.startswith('fetching runs: Get "%s' % url), stderr[:500])
        self.assertIn(cause, message.split('": ', 1)[1])
        self.assertEqual(stderr, error_path(message))
        self.assertEqual(stdout, "")
        self.assertNotIn(TOKEN, stderr)


class BrokenAnswerTest(FaultTestCase):
    def test_broken_answers_fail_the_request_with_the_librarys_cause(self):
        cases = [
            ("reset", {}, "Connection reset by peer"),
            ("chunked_cut", {}, "transfer closed"),
            ("corrupt_gzip", {}, "unencoding"),
            ("json", {"expired": True}, "certificate has expired"),
            ("json", {"cert_names": ("DNS:other.test",)}, "127.0.0.1"),
        ]
        for fault, options, cause in cases:
            with self.subTest(fault=fault, **options):
                server = self.start(fault, **options)
                p = self.spawn(server)
                out, err = p.communicate(timeout=60)
                self.assertEqual(p.returncode, 1)
                self.assertEqual(len(server.requests), 0 if options else 1)
                self.assertFailsWith(server, out.decode(), err.decode(), cause)

    def test_a_5xx_with_a_10_mib_body_shows_its_first_64_kib(self):
        body = "".join("internal error, line %07d\n" % i for i in range(10 * MIB // 27 + 1))
        server = self.start("error_body", body=body.encode())
        p = self.spawn(server)
        out, err = p.communicate(timeout=60)
        self.assertEqual((p.returncode, out), (1, b""))
        # 64 KiB end inside a line: the line that tells the rest starts a line of its own.
        shown = body[:64 * 1024] + "\n(%d more bytes not shown)" % (len(body) - 64 * 1024)
        self.assertTrue(err.decode() == error_path("fetching runs: HTTP 500: " + shown))

    def test_a_gzip_bomb_is_refused_at_256_mib_with_bounded_memory(self):
        # 2 MiB on the wire, 2 GiB of blanks after a valid empty list once inflated.
        server = self.start("gzip_bomb", bomb_bytes=2 << 30)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            p = subprocess.Popen([BIN] + ARGS + ["--host", server.host], env=self.env(server),
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            _, status, usage = os.wait4(p.pid, 0)
            p.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            err.seek(0)
            stdout, stderr = out.read().decode(), err.read().decode()
        self.assertEqual(p.returncode, 1)
        self.assertFailsWith(server, stdout, stderr,
                             "response body too large (over the limit of 256 MiB)")
        peak = usage.ru_maxrss * (1 if sys.platform == "darwin" else 1024)
        # The body up to the limit, one growth of its buffer, and the rest of the tool
        # (and of this test process, which the count includes at the fork); AddressSanitizer
        # keeps the freed buffers in quarantine on top. Unbounded, it took over 4 GiB.
        self.assertLess(peak, (1024 if sanitized() else 448) * MIB)


class HostileErrorBodyTest(FaultTestCase):
    def test_a_256_mib_error_body_costs_about_its_size_and_shows_64_kib(self):
        size = 256 * MIB
        shown_kib = 64 * 1024
        for fill, form in ((b"\xff", "\\xff"), (b"\x1b", "^[")):
            with self.subTest(fill=fill):
                server = self.start("error_bomb", bomb_bytes=size, fill=fill)
                with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                    p = subprocess.Popen([BIN] + ARGS + ["--host", server.host],
                                         env=self.env(server), stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err)
                    _, status, usage = os.wait4(p.pid, 0)
                    p.returncode = os.waitstatus_to_exitcode(status)
                    out.seek(0)
                    err.seek(0)
                    stdout, stderr = out.read(), err.read().decode()
                self.assertEqual((p.returncode, stdout), (1, b""))
                message = "fetching runs: HTTP 503: %s\n(%d more bytes not shown)" % (
                    form * shown_kib, size - shown_kib)
                # The first 64 KiB, escaped, twice; not the 1 GiB the whole body escapes to.
                self.assertTrue(stderr == error_path(message), stderr[:200])
                peak = usage.ru_maxrss * (1 if sys.platform == "darwin" else 1024)
                # The body, one growth of its buffer and the rest of the tool (as for the
                # gzip bomb above). Escaped whole, it took 1.5 to 3 GiB.
                self.assertLess(peak, (1024 if sanitized() else 448) * MIB)


class OverlongHeaderTest(FaultTestCase):
    def test_a_1_mib_response_header_line_is_named_as_such(self):
        with ForgejoServer({"repo": "owner/name", "runs": []}, token=TOKEN) as server:
            server.override(queries.runs_path(),
                            json={"workflow_runs": []}, headers=[("X-Long", "a" * MIB)])
            p = subprocess.run([BIN] + ARGS + ["--host", server.host], env=self.env(server),
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stdout), (1, b""))
        message = p.stderr.decode().split("\n", 1)[0]
        self.assertTrue(message.endswith(
            '": response header line too long (over the limit of 100 KiB)'), message)


class OverlongTokenTest(FaultTestCase):
    def test_a_token_too_long_for_a_request_is_refused_unsent_and_unshown(self):
        # Only a tea login can carry it: the environment holds at most 128 KiB a string.
        token = "t0k" * (600 * 1024)
        host = "tolvar-e2e.invalid"
        tea = os.path.join(self.home, ".config", "tea")
        os.makedirs(tea)
        with open(os.path.join(tea, "config.yml"), "w") as f:
            f.write("logins:\n  - name: big\n    url: https://%s\n    token: %s\n" % (host, token))
        done = subprocess.run([BIN] + ARGS + ["--host", host], env=clean_env(self.home),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        message = 'fetching runs: Get "https://%s%s' % (host, queries.branch_runs("main"))
        stderr = done.stderr.decode()
        self.assertEqual((done.returncode, done.stdout), (1, b""))
        self.assertTrue(stderr.startswith("Error: " + message), stderr[:300])
        self.assertIn('": header field value for "Authorization" too long (a request\'s head is '
                      'limited to 1 MiB)\n', stderr)
        self.assertEqual(stderr, error_path(stderr.split("\n", 1)[0][len("Error: "):]))
        self.assertNotIn(token[:64], stderr)


class SilentServerTest(FaultTestCase):
    def test_the_tool_waits_and_a_signal_to_its_pid_ends_it_with_no_child_left(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                server = self.start("silent", hold=60)
                p = self.spawn(server, start_new_session=True)
                deadline = time.monotonic() + 30
                while not server.requests and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertEqual(len(server.requests), 1)
                time.sleep(0.5)
                self.assertIsNone(p.poll(), "the tool gave up on a silent server")
                os.kill(p.pid, sig)
                out, err = p.communicate(timeout=10)
                self.assertEqual(p.returncode, -sig)
                self.assertEqual(out, b"")
                self.assertNotIn(TOKEN.encode(), err)
                # Its session is empty: nothing it started lives on.
                with self.assertRaises(ProcessLookupError):
                    os.killpg(p.pid, 0)


@unittest.skipUnless(sys.platform.startswith("linux"), "the dynamic loader's trace is glibc's")
class LibraryLoadingTest(FaultTestCase):
    """The paths that send no request must not pay for libcurl and its TLS stack."""

    def loaded(self, argv, env):
        env = dict(env, LD_DEBUG="files")
        done = subprocess.run([BIN] + argv, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        trace = done.stderr.decode(errors="replace")
        return [line.split("file=", 1)[1].split()[0] for line in trace.splitlines()
                if "file=" in line and "[0];  needed by" not in line and "init:" not in line]

    def test_no_request_no_libcurl(self):
        env = clean_env(self.home, FORGEJO_TOKEN=TOKEN, PATH="/nonexistent")
        for argv in (["--help"], ["ci", "logs", "--help"], ["help", "ci"], [],
                     ["ci", "logs", "--bogus"], ["ci", "logs", "--run", "x"], ["nosuch"],
                     ["completion", "bash"], ["__complete", "ci", "logs", "--"],
                     ["__complete", "c"], ["ci", "logs", "--task", "5", "--logs"]):
            with self.subTest(argv=argv):
                libraries = self.loaded(argv, env)
                self.assertTrue(libraries, "no loader trace")
                self.assertFalse([f for f in libraries if "curl" in f or "ssl" in f], libraries)

    def test_a_request_loads_it(self):
        server = self.start("json")
        libraries = self.loaded(ARGS + ["--host", server.host], self.env(server))
        self.assertTrue([f for f in libraries if "libcurl" in f], libraries)

    def test_a_missing_libcurl_fails_the_request_naming_the_library(self):
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("needs root and unshare to hide libcurl in a mount namespace")
        # A chroot or a container may refuse mount namespaces altogether.
        probe = subprocess.run(["unshare", "-m", "true"], capture_output=True, timeout=60)
        if probe.returncode != 0:
            self.skipTest("no mount namespace here: %s" % probe.stderr.decode().strip())
        server = self.start("json")
        curl = [f for f in self.loaded(ARGS + ["--host", server.host], self.env(server))
                if "libcurl" in f]
        server.reset()
        hide = os.path.realpath(curl[0])
        # In a mount namespace of its own the file that every name of libcurl leads to
        # reads as empty, as a broken install would.
        script = 'mount --bind /dev/null "$0" && exec "$@"'
        done = subprocess.run(["unshare", "-m", "sh", "-c", script, hide, BIN] + ARGS
                              + ["--host", server.host], env=self.env(server),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        stderr = done.stderr.decode()
        self.assertEqual((done.returncode, done.stdout), (1, b""))
        message = stderr.split("\n", 1)[0][len("Error: "):]
        self.assertTrue(message.startswith('fetching runs: Get "https://%s%s?'
                                           % (server.host, queries.runs_path())), stderr)
        self.assertIn('": cannot load libcurl (tried %s' % curl[0], message)
        self.assertEqual(stderr, error_path(message))
        self.assertEqual(server.connections, 0)


if __name__ == "__main__":
    unittest.main()
