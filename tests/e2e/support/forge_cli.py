"""Running the built tolvar against the fake Forgejo server, for the listing and
HTTP tests: a clean environment, the expected error-path text, and a test base."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from . import forgejo_server

BIN = os.environ.get("TOLVAR_BIN", "")
DEFAULT_HOST = os.environ.get("TOLVAR_DEFAULT_HOST", "forgejo.example.com")
TOKEN = "e2e-Tok3n-do-not-print"

HELP_DIR = Path(__file__).resolve().parent.parent.parent / "data" / "help"


def _logs_usage():
    """The usage text of logs from its golden help, without the final line break."""
    text = (HELP_DIR / "logs.txt").read_text(encoding="utf-8")
    text = text.replace("@DEFAULT_HOST@", DEFAULT_HOST)
    return text[text.index("Usage:\n"):].removesuffix("\n")


LOGS_USAGE = _logs_usage()


def error_path(message):
    """What standard error holds when the logs action fails with message."""
    return "Error: %s\n%s\n\n%s\n" % (message, LOGS_USAGE, message)


def clean_env(home, **extra):
    """An environment with only what the tool may read: no proxies, no tokens, no
    certificate settings, unless extra sets them."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LC_ALL": "C.UTF-8"}
    env.update({k: v for k, v in extra.items() if v is not None})
    return env


class ServerTestCase(unittest.TestCase):
    """One fake server per test class, its records cleared before each test."""

    DATA = {"repo": "owner/name"}
    SERVER_OPTIONS = {}

    @classmethod
    def setUpClass(cls):
        if not BIN:
            raise unittest.SkipTest("TOLVAR_BIN is not set")
        cls.server = forgejo_server.ForgejoServer(cls.DATA, idle_timeout=120,
                                                  **cls.SERVER_OPTIONS).start()
        cls.home = tempfile.mkdtemp(prefix="tolvar-e2e-home-")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.home, ignore_errors=True)

    def setUp(self):
        self.server.reset()

    def env(self, **extra):
        values = {"SSL_CERT_FILE": self.server.ca_file, "FORGEJO_TOKEN": TOKEN}
        values.update(extra)
        return clean_env(self.home, **values)

    def tolvar(self, *args, env=None, host=None):
        """Runs tolvar ci logs with args against the server; returns (status, out, err)."""
        argv = [BIN, "ci", "logs", "--repo", "owner/name", "--host", host or self.server.host]
        done = subprocess.run(argv + list(args), env=env if env is not None else self.env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        out, err = done.stdout.decode("utf-8"), done.stderr.decode("utf-8")
        for stream in (out, err):
            self.assertNotIn(TOKEN, stream)
        return done.returncode, out, err

    def targets(self):
        return [r.target for r in self.server.requests]

    def assertOurHeaders(self, request, host=None):
        """The request carries the token, asks for JSON and holds nothing else of ours."""
        self.assertEqual(sorted(request.header_names()),
                         ["accept", "accept-encoding", "authorization", "host", "user-agent"])
        self.assertEqual(request.header("Authorization"), "token " + TOKEN)
        self.assertEqual(request.header("Accept"), "application/json")
        self.assertEqual(request.header("Host"), host or self.server.host)
        self.assertIn("gzip", request.header("Accept-Encoding"))
        self.assertEqual(request.method, "GET")
