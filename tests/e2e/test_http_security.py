"""The token's safety and the HTTP client's settings, through the built binary against
the fake Forgejo: header injection, redirects off-host and to plain http, certificate
verification, proxies and the redirect limit."""
import os
import shutil
import subprocess
import tempfile
import unittest

from support import queries
from support.e2e import error_path
from support.forge_cli import TOKEN, ServerTestCase
from support.forgejo_server import ForgejoServer, run_record

MAIN = queries.branch_runs("main")
PULL = queries.pull(42)
# Where Debian's and Ubuntu's libcurl and OpenSSL look for hashed CA certificates.
SYSTEM_CERT_DIR = "/etc/ssl/certs"
ROW = "7      success      main           push       Seven\n"
LISTING = ("INDEX  STATUS       REF            EVENT      TITLE\n" + "-" * 90 + "\n" + ROW
           + "\nUse --run <INDEX> to list tasks, or --run <INDEX> --logs to print logs.\n")


class SecurityTest(ServerTestCase):
    # Public: a redirect to another host name arrives without the token, anonymous.
    DATA = {"repo": "owner/name", "private": False,
            "runs": [run_record(70, 7, "main", "Seven", repo="owner/name")]}
    SERVER_OPTIONS = {"plain_http": True, "family": "v15"}

    def url(self, target=MAIN):
        return "https://%s/api/v1/%s" % (self.server.host, target[len("/api/v1/"):])

    def test_control_characters_in_the_token_are_refused_unsent(self):
        for token in ["abc\r\nX-Injected: yes", "abc\nX-Injected: yes", "abc\r", "a\tb\x01",
                      "a\x1b[2J", "a\x7f", TOKEN + "\n"]:
            with self.subTest(token=token):
                self.server.reset()
                status, stdout, stderr = self.tolvar(env=self.env(FORGEJO_TOKEN=token))
                message = ('fetching runs: Get "%s": invalid header field value for '
                           '"Authorization"' % self.url())
                self.assertEqual((status, stdout, stderr), (1, "", error_path(message)))
                self.assertNotIn(token, stderr)
                self.assertEqual(self.server.connections, 0)
                self.assertEqual(self.server.requests, [])

    def test_a_tab_inside_the_token_is_a_legal_header_value(self):
        status, _, _ = self.tolvar(env=self.env(FORGEJO_TOKEN="a\tb"))
        self.assertEqual(status, 0)
        self.assertEqual(self.server.requests[0].header("Authorization"), "token a\tb")

    def test_same_host_redirect_keeps_the_token_and_the_connection(self):
        self.server.override("/api/v1/moved", body='{"workflow_runs":[]}')
        self.server.override(MAIN, status=301, redirect="/api/v1/moved")
        self.assertEqual(self.tolvar(), (0, "no runs found\n", ""))
        self.assertEqual([r.target for r in self.server.requests], [MAIN, "/api/v1/moved"])
        for request in self.server.requests:
            self.assertOurHeaders(request)
        self.assertEqual(self.server.connections, 1)

    def test_redirect_to_another_host_name_drops_the_token(self):
        # 127.0.0.1 and localhost reach the same server under two host names.
        self.server.override(MAIN, status=302, redirect=self.server.url(
            queries.runs_path() + "?limit=20&page=1", host="localhost"))
        status, stdout, stderr = self.tolvar()
        self.assertEqual((status, stdout, stderr), (0, LISTING, ""))
        first, second = self.server.requests
        self.assertOurHeaders(first)
        self.assertEqual(second.header("Host"), "localhost:%d" % self.server.port)
        self.assertIsNone(second.header("Authorization"))
        self.assertEqual(second.header("Accept"), "application/json")
        self.assertEqual(self.server.connections, 2)

    def test_redirect_to_plain_http_is_not_followed(self):
        for status_code in (301, 302, 303, 307, 308):
            with self.subTest(status=status_code):
                self.server.reset()
                target = self.server.url(MAIN, tls=False)
                self.server.override(MAIN, status=status_code, redirect=target)
                status, stdout, stderr = self.tolvar()
                message = ('fetching runs: Get "%s": redirect to "%s" refused, only https is '
                           'allowed' % (self.url(), target))
                self.assertEqual((status, stdout, stderr), (1, "", error_path(message)))
                self.assertEqual([r.tls for r in self.server.requests], [True])

    def test_redirects_are_followed_up_to_ten(self):
        for hops, ok in ((10, True), (11, False)):
            with self.subTest(hops=hops):
                self.server.reset()
                for i in range(hops):
                    source = MAIN if i == 0 else "/api/v1/hop%d" % i
                    self.server.override(source, redirect="/api/v1/hop%d" % (i + 1))
                self.server.override("/api/v1/hop%d" % hops, body='{"workflow_runs":[]}')
                status, stdout, stderr = self.tolvar()
                if ok:
                    self.assertEqual((status, stdout, stderr), (0, "no runs found\n", ""))
                    self.assertEqual(len(self.server.requests), 11)
                else:
                    message = ('fetching runs: Get "%s": Maximum (10) redirects followed'
                               % self.url())
                    self.assertEqual((status, stdout, stderr), (1, "", error_path(message)))
                    self.assertEqual(len(self.server.requests), 11)

    def test_an_untrusted_certificate_fails_the_request(self):
        status, stdout, stderr = self.tolvar(env=self.env(SSL_CERT_FILE=None))
        prefix = 'Error: fetching runs: Get "%s": SSL certificate problem: ' % self.url()
        self.assertEqual((status, stdout), (1, ""))
        self.assertTrue(stderr.startswith(prefix), stderr)
        self.assertEqual(self.server.requests, [])

    def test_a_certificate_for_another_name_fails_the_request(self):
        with ForgejoServer(self.DATA, idle_timeout=60, cert_names=("DNS:other.test",)) as other:
            status, stdout, stderr = self.tolvar(host=other.host,
                                                 env=self.env(SSL_CERT_FILE=other.ca_file))
            self.assertEqual((status, stdout), (1, ""))
            self.assertTrue(stderr.startswith(
                'Error: fetching runs: Get "https://%s/api/v1/' % other.host), stderr)
            self.assertIn("127.0.0.1", stderr.splitlines()[0][len("Error: fetching runs: "):]
                          .split('": ', 1)[1])
            self.assertEqual(other.requests, [])

    def test_the_ca_may_come_from_ssl_cert_dir(self):
        certs = tempfile.mkdtemp(prefix="tolvar-e2e-certs-")
        self.addCleanup(shutil.rmtree, certs, True)
        digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", self.server.ca_file],
                                capture_output=True, text=True, check=True).stdout.strip()
        shutil.copy(self.server.ca_file, os.path.join(certs, digest + ".0"))
        self.assertEqual(self.tolvar(env=self.env(SSL_CERT_DIR=certs, SSL_CERT_FILE=None)),
                         (0, LISTING, ""))

    def trust_in_system_store(self):
        """Links the server's CA into the system's hashed certificate directory until the
        test ends, as update-ca-certificates would; skips where that is not possible."""
        system = SYSTEM_CERT_DIR
        if not os.path.isdir(system) or not os.access(system, os.W_OK):
            self.skipTest("%s is not a writable certificate directory" % system)
        digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", self.server.ca_file],
                                capture_output=True, text=True, check=True).stdout.strip()
        n = 0
        while os.path.lexists(os.path.join(system, "%s.%d" % (digest, n))):
            n += 1
        link = os.path.join(system, "%s.%d" % (digest, n))
        os.symlink(self.server.ca_file, link)
        self.addCleanup(os.remove, link)

    def test_a_ca_in_the_system_store_is_trusted(self):
        self.trust_in_system_store()
        self.assertEqual(self.tolvar(env=self.env(SSL_CERT_FILE=None)), (0, LISTING, ""))

    def test_ssl_cert_dir_replaces_the_system_directory(self):
        self.trust_in_system_store()
        empty = tempfile.mkdtemp(prefix="tolvar-e2e-certs-")
        self.addCleanup(shutil.rmtree, empty, True)
        status, stdout, stderr = self.tolvar(env=self.env(SSL_CERT_FILE=None, SSL_CERT_DIR=empty))
        self.assertEqual((status, stdout), (1, ""))
        self.assertTrue(stderr.startswith(
            'Error: fetching runs: Get "%s": SSL certificate problem: ' % self.url()), stderr)

    def test_proxy_settings_are_honoured_and_see_no_token(self):
        proxy = "http://127.0.0.1:%d" % self.server.plain_port
        status, stdout, stderr = self.tolvar(env=self.env(https_proxy=proxy))
        self.assertEqual((status, stdout), (1, ""))
        self.assertIn('Error: fetching runs: Get "%s": ' % self.url(), stderr)
        connect, = self.server.requests
        self.assertEqual((connect.method, connect.tls), ("CONNECT", False))
        self.assertEqual(connect.target, self.server.host)
        self.assertIsNone(connect.header("Authorization"))

    def test_error_bodies_are_printed_whole_and_safely_but_never_the_token(self):
        self.server.override(MAIN, status=403,
                             body="line one\n\tline two\r\n\x1b]0;owned\x07\x1b[2J\u009b")
        status, stdout, stderr = self.tolvar()
        self.assertEqual((status, stdout),  (1, ""))
        # Its lines and tab kept; every other control in its visible form.
        self.assertEqual(stderr, error_path("fetching runs: HTTP 403: line one\n\tline two\r\n"
                                            "^[]0;owned^G^[[2J\\u009b"))

    def test_one_connection_serves_every_request(self):
        self.server.override(PULL, body='{"head":{"ref":"main"}}')
        status, _, _ = self.tolvar("--pr", "42")
        self.assertEqual(status, 0)
        self.assertEqual(len(self.server.requests), 3)
        self.assertEqual(self.server.connections, 1)


if __name__ == "__main__":
    unittest.main()
