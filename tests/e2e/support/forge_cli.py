"""Running the built tolvar against the fake Forgejo server, for the listing and
HTTP tests: the test base, with what it uses from the session's support."""
import shutil
import subprocess
import tempfile
import unittest

from . import forgejo_server
from .e2e import BIN, clean_env

TOKEN = "e2e-Tok3n-do-not-print"


class ServerTestCase(unittest.TestCase):
    """One fake server per test class, its records cleared before each test."""

    DATA = {"repo": "owner/name"}
    SERVER_OPTIONS = {}

    @classmethod
    def setUpClass(cls):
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
