"""The listing modes of `tolvar ci logs` against a fake Forgejo over HTTPS: the exact
requests in order, one kept-alive connection per invocation, stdout, stderr, status."""
import json
import os
import shutil
import socket
import tempfile
import threading
import unittest

from support import queries
from support.e2e import clean_env, error_path
from support.forge_cli import ServerTestCase
from support.forgejo_server import pull_record, run_record, task_record

REPO = "owner/name"
MAIN = queries.branch_runs("main")
FOO = queries.branch_runs("feat%2Ffoo")
RECENT = queries.recent_runs()
page = queries.tasks_page
by_number = queries.run_numbered
pull = queries.pull


RUN_HEADINGS = ("INDEX  STATUS       REF            EVENT      TITLE\n" + "-" * 90 + "\n")
TASK_HEADINGS = "TASK_ID  STATUS       NAME\n" + "-" * 60 + "\n"
RUNS_HINT = "\nUse --run <INDEX> to list tasks, or --run <INDEX> --logs to print logs.\n"


def tasks_hint(run):
    return "\nUse --run %d --logs to print all logs, or --task <TASK_ID> --logs for one task.\n" % run


ROW_862 = "862    failure      main           push       Fix the build\n"
ROW_859 = "859    running      main           push       Bump deps\n"
ROW_861 = "861    success      feat/foo       push       Add foo\n"
ROW_858 = "858    failure      feat/foo       push       Foo, second try with a title longer tha\u2026\n"
ROW_860 = "860    success      #42            pull_request Add foo\n"
ROW_856 = "856    success      feat/very-lon\u2026 push       L\u00e4uft \u2192 gut\n"


def dataset():
    def run(id, index, ref, title, status, event):
        return run_record(id, index, ref, title, status, event, repo=REPO)

    return {
        "repo": REPO,
        "runs": [
            run(9004, 856, "feat/very-long-branch", "L\u00e4uft \u2192 gut", "success", "push"),
            run(9010, 862, "main", "Fix the build", "failure", "push"),
            run(9009, 861, "feat/foo", "Add foo", "success", "push"),
            run(9008, 860, "#42", "Add foo", "success", "pull_request"),
            run(9007, 859, "main", "Bump deps", "running", "push"),
            run(9006, 858, "feat/foo", "Foo, second try with a title longer than forty bytes",
                "failure", "push"),
            run(9005, 857, "#7", "Other PR", "success", "pull_request"),
        ],
        "tasks": [
            task_record(1326, 862, "build", "failure", repo=REPO),
            task_record(1327, 862, "test", "success", repo=REPO),
            task_record(1325, 861, "build", "success", head_branch="feat/foo", repo=REPO),
            task_record(1320, 5, "orphan job", "success", repo=REPO),
        ],
        "pulls": {"42": pull_record(42, "feat/foo"), "43": pull_record(43, "")},
    }


class ListingTest(ServerTestCase):
    """The listings as the tool's design has them: on a server that filters by ref."""
    DATA = dataset()
    SERVER_OPTIONS = {"family": "v15"}

    def check_successes(self, cases):
        """Each (name, args, targets, stdout) succeeds with exactly those requests."""
        for name, args, targets, out in cases:
            with self.subTest(name):
                self.server.reset()
                status, stdout, stderr = self.tolvar(*args)
                self.assertEqual((status, stdout, stderr), (0, out, ""))
                self.assertEqual(self.targets(), targets)
                self.assertOneConnection()

    def assertOneConnection(self):
        self.assertEqual(self.server.connections, 1)
        for request in self.server.requests:
            self.assertOurHeaders(request)
            self.assertEqual(request.connection, 1)

    def test_run_listings(self):
        cases = [
            ("default branch", [], [MAIN],
             RUN_HEADINGS + ROW_862 + ROW_859 + RUNS_HINT),
            ("branch", ["--branch", "feat/foo"], [FOO],
             RUN_HEADINGS + ROW_861 + ROW_858 + RUNS_HINT),
            ("pull request looked up", ["--pr", "42"], [pull(42), FOO, RECENT],
             "PR #42 \u2192 branch: feat/foo\n\n" + RUN_HEADINGS + ROW_861 + ROW_858 + ROW_860
             + RUNS_HINT),
            ("pull request with its branch given",
             ["--pr", "42", "--branch", "feat/very-long-branch"],
             [queries.branch_runs("feat%2Fvery-long-branch"), RECENT],
             "PR #42 \u2192 branch: feat/very-long-branch\n\n" + RUN_HEADINGS + ROW_856 + ROW_860
             + RUNS_HINT),
            ("pr 0 is no pr", ["--pr", "0"], [MAIN], RUN_HEADINGS + ROW_862 + ROW_859 + RUNS_HINT),
            ("negative pr is no pr", ["--pr=-5"], [MAIN],
             RUN_HEADINGS + ROW_862 + ROW_859 + RUNS_HINT),
            ("task without --logs is ignored", ["--task", "1326"], [MAIN],
             RUN_HEADINGS + ROW_862 + ROW_859 + RUNS_HINT),
            ("--logs alone is ignored", ["--logs"], [MAIN],
             RUN_HEADINGS + ROW_862 + ROW_859 + RUNS_HINT),
            ("no runs", ["--branch", "gone"],
             [queries.branch_runs("gone")], "no runs found\n"),
            ("pull request with an empty head branch", ["--pr", "43"],
             [pull(43), queries.branch_runs(""), RECENT],
             "PR #43 \u2192 branch: \n\nno runs found\n"),
            ("branch escaping", ["--branch", "f\u00e9 x/y"],
             [queries.branch_runs("f%C3%A9+x%2Fy")], "no runs found\n"),
        ]
        self.check_successes(cases)

    def test_task_listings(self):
        tasks_862 = (TASK_HEADINGS + "1327     success      test\n"
                     "1326     failure      build\n")
        cases = [
            ("with the run header", ["--run", "862"], [page(1), by_number(862)],
             "Run 862: failure [main] Fix the build\n\n" + tasks_862 + tasks_hint(862)),
            ("the run is not found: no header", ["--run", "5"], [page(1), by_number(5)],
             TASK_HEADINGS + "1320     success      orphan job\n" + tasks_hint(5)),
            ("pull request looked up first, its branch unused", ["--pr", "42", "--run", "862"],
             [pull(42), page(1), by_number(862)],
             "Run 862: failure [main] Fix the build\n\n" + tasks_862 + tasks_hint(862)),
            ("no tasks", ["--run", "999"], [page(1)], "no tasks found for run 999\n"),
            ("negative run", ["--run=-3"], [page(1)], "no tasks found for run -3\n"),
            ("no tasks with --logs", ["--run", "999", "--logs"], [page(1)],
             "no tasks found for run 999\n"),
            ("task 0 with --logs is no task", ["--task", "0", "--logs", "--run", "999"],
             [page(1)], "no tasks found for run 999\n"),
        ]
        self.check_successes(cases)

    def test_run_header_left_out_when_the_lookup_fails(self):
        self.server.override(by_number(862), status=500, body="database is locked")
        status, stdout, stderr = self.tolvar("--run", "862")
        self.assertEqual((status, stderr), (0, ""))
        self.assertEqual(stdout, TASK_HEADINGS + "1327     success      test\n"
                         "1326     failure      build\n" + tasks_hint(862))
        self.assertEqual(self.targets(), [page(1), by_number(862)])

    def test_answers_come_compressed(self):
        self.tolvar("--pr", "42")
        self.assertEqual([r.gzip for r in self.server.requests], [True, True, True])

    def test_errors_carry_their_prefix(self):
        # The body's closing line break is kept: the message ends in it.
        not_found = ('{"message":"The target couldn\'t be found.","url":"https://%s/api/swagger",'
                     '"errors":[]}\n' % self.server.host)
        cases = [
            ("runs", [], [(MAIN, 500, "boom\n")], [MAIN], "",
             "fetching runs: HTTP 500: boom\n"),
            ("second runs request of a pr", ["--pr", "42"], [(RECENT, 502, "bad gateway")],
             [pull(42), FOO, RECENT], "PR #42 \u2192 branch: feat/foo\n\n",
             "fetching runs: HTTP 502: bad gateway"),
            ("branch runs of a pr", ["--pr", "42", "--branch", "feat/foo"],
             [(FOO, 400, "Bad input")], [FOO], "PR #42 \u2192 branch: feat/foo\n\n",
             "fetching runs: HTTP 400: Bad input"),
            ("tasks", ["--run", "862"], [(page(1), 401, '{"message":"token is required"}')],
             [page(1)], "", 'fetching tasks: HTTP 401: {"message":"token is required"}'),
            ("pull request not found", ["--pr", "99"], [], [pull(99)], "",
             "fetching PR: HTTP 404: " + not_found),
            ("pull request before the run", ["--pr", "99", "--run", "862"], [],
             [pull(99)], "", "fetching PR: HTTP 404: " + not_found),
            ("status 399 is decoded", [], [(MAIN, 399, "<html>")], [MAIN], "",
             "fetching runs: JSON: syntax error"),
            ("empty body", [], [(MAIN, 200, "")], [MAIN], "",
             "fetching runs: JSON: incomplete JSON"),
            ("wrong kind", ["--pr", "42"], [(pull(42), 200, '{"head":{"ref":42}}')],
             [pull(42)], "", "fetching PR: JSON: head.ref: want a string, got number 42"),
        ]
        for name, args, overrides, targets, out, message in cases:
            with self.subTest(name):
                self.server.reset()
                for target, code, body in overrides:
                    self.server.override(target, status=code, body=body)
                status, stdout, stderr = self.tolvar(*args)
                self.assertEqual((status, stdout, stderr), (1, out, error_path(message)))
                self.assertEqual(self.targets(), targets)
                self.assertEqual(self.server.connections, 1)

    def test_an_error_body_that_breaks_off_is_used_as_far_as_it_came(self):
        self.server.override(MAIN, status=503, body="upstream gone", cut_short=True)
        self.assertEqual(self.tolvar(),
                         (1, "", error_path("fetching runs: HTTP 503: upstream gone")))
        # Below 400 the broken body is no answer at all.
        self.server.reset()
        self.server.override(MAIN, body='{"workflow_runs":[]}', cut_short=True)
        status, stdout, stderr = self.tolvar()
        self.assertEqual((status, stdout), (1, ""))
        self.assertIn('fetching runs: Get "https://%s%s?' % (self.server.host, queries.runs_path()),
                      stderr)

    def test_trailing_data_after_the_answer_is_not_read(self):
        body = json.dumps({"workflow_runs": [self.DATA["runs"][1]]}) + "\n{garbage"
        self.server.override(MAIN, body=body)
        status, stdout, stderr = self.tolvar()
        self.assertEqual((status, stdout, stderr), (0, RUN_HEADINGS + ROW_862 + RUNS_HINT, ""))

    def test_null_list_is_no_runs(self):
        self.server.override(MAIN, body='{"workflow_runs":null,"total_count":0}')
        self.assertEqual(self.tolvar(), (0, "no runs found\n", ""))


class Tunnel:
    """An HTTPS proxy on 127.0.0.1 that tunnels every CONNECT to one local port, so that
    a --host without a port (which tea's logins can match) reaches the fake server."""

    def __init__(self, port):
        self.port = port
        self.targets = []
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.2)
        self.url = "http://127.0.0.1:%d" % self.listener.getsockname()[1]
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def close(self):
        self.stopping.set()
        self.thread.join(10)
        self.listener.close()

    def _accept(self):
        while not self.stopping.is_set():
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self._tunnel, args=(client,), daemon=True).start()

    def _tunnel(self, client):
        client.settimeout(30)
        with client:
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 65536:
                chunk = client.recv(4096)
                if not chunk:
                    return
                head += chunk
            self.targets.append(head.split(b" ")[1].decode())
            with socket.create_connection(("127.0.0.1", self.port), timeout=30) as server:
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                back = threading.Thread(target=self._pump, args=(server, client), daemon=True)
                back.start()
                self._pump(client, server)
                back.join(30)

    @staticmethod
    def _pump(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        finally:
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass


# A file as tea v0.9 writes it (yaml.v3: 4-space indent, a numeric-looking token quoted).
TEA_09 = """logins:
    - name: work
      url: %s
      token: "0123456789"
      default: true
      ssh_host: localhost
      ssh_key: ""
      insecure: false
      user: mira
      created: 1766000000
preferences:
    editor: false
    flag_defaults:
        remote: ""
"""


class TokenTest(ServerTestCase):
    DATA = dataset()
    SERVER_OPTIONS = {"family": "v15"}

    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="tolvar-e2e-tea-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def write_tea(self, url, token):
        import os
        path = os.path.join(self.home, ".config", "tea")
        os.makedirs(path)
        with open(os.path.join(path, "config.yml"), "w") as f:
            f.write("logins:\n  - name: test\n    url: %s\n    token: %s\n" % (url, token))

    def test_no_token_anywhere_fails_before_any_request(self):
        message = "no token found; set FORGEJO_TOKEN or configure tea"
        for args in ([], ["--task", "1326", "--logs"], ["--run", "862"], ["--pr", "42"]):
            for token in (None, ""):
                with self.subTest(args=args, token=token):
                    self.server.reset()
                    env = clean_env(self.home, SSL_CERT_FILE=self.server.ca_file,
                                    FORGEJO_TOKEN=token)
                    self.assertEqual(self.tolvar(*args, env=env), (1, "", error_path(message)))
                    self.assertEqual(self.server.connections, 0)

    def test_a_host_with_a_port_never_matches_a_tea_login(self):
        self.write_tea("https://%s" % self.server.host, "tea-token")
        env = clean_env(self.home, SSL_CERT_FILE=self.server.ca_file)
        status, stdout, stderr = self.tolvar(env=env)
        self.assertEqual((status, stdout), (1, ""))
        self.assertEqual(stderr, error_path("no token found; set FORGEJO_TOKEN or configure tea"))
        self.assertEqual(self.server.connections, 0)

    def test_tea_token_from_where_tea_keeps_its_file(self):
        tunnel = Tunnel(self.server.port)
        self.addCleanup(tunnel.close)
        xdg = os.path.join(self.home, "xdg")
        places = {"xdg": os.path.join(xdg, "tea", "config.yml"),
                  "config": os.path.join(self.home, ".config", "tea", "config.yml"),
                  "legacy": os.path.join(self.home, ".tea", "tea.yml")}
        cases = [
            ("XDG_CONFIG_HOME", ["xdg"], xdg, "xdg"),
            ("XDG_CONFIG_HOME before ~/.config", ["xdg", "config"], xdg, "xdg"),
            ("XDG_CONFIG_HOME unset", ["xdg", "config"], None, "config"),
            ("legacy file", ["legacy"], None, "legacy"),
            ("legacy file, XDG_CONFIG_HOME set without a file", ["legacy"], xdg, "legacy"),
            ("legacy file last", ["config", "legacy"], xdg, "config"),
        ]
        for name, files, xdg_home, token in cases:
            with self.subTest(name):
                self.server.reset()
                shutil.rmtree(self.home)
                for place in files:
                    os.makedirs(os.path.dirname(places[place]))
                    with open(places[place], "w") as f:
                        f.write(TEA_09.replace("0123456789", place) % "https://localhost")
                env = clean_env(self.home, SSL_CERT_FILE=self.server.ca_file,
                                https_proxy=tunnel.url, XDG_CONFIG_HOME=xdg_home)
                status, stdout, stderr = self.tolvar("--branch", "gone", env=env,
                                                     host="localhost")
                self.assertEqual((status, stdout, stderr), (0, "no runs found\n", ""))
                self.assertEqual([r.header("Authorization") for r in self.server.requests],
                                 ["token " + token])
                self.assertEqual(tunnel.targets[-1], "localhost:443")

    def test_a_numeric_looking_token_is_read_as_tea_quotes_it(self):
        tunnel = Tunnel(self.server.port)
        self.addCleanup(tunnel.close)
        xdg = os.path.join(self.home, "xdg")
        os.makedirs(os.path.join(xdg, "tea"))
        with open(os.path.join(xdg, "tea", "config.yml"), "w") as f:
            f.write(TEA_09 % "https://localhost:3000")  # the login's port does not count
        env = clean_env(self.home, SSL_CERT_FILE=self.server.ca_file, https_proxy=tunnel.url,
                        XDG_CONFIG_HOME=xdg)
        self.assertEqual(self.tolvar("--branch", "gone", env=env, host="localhost"),
                         (0, "no runs found\n", ""))
        self.assertEqual(self.server.requests[0].header("Authorization"), "token 0123456789")

    def test_environment_token_is_sent_unchanged(self):
        self.write_tea("https://127.0.0.1", "tea-token")
        env = clean_env(self.home, SSL_CERT_FILE=self.server.ca_file, FORGEJO_TOKEN="a b=c")
        self.assertEqual(self.tolvar("--branch", "gone", env=env)[0], 0)
        self.assertEqual([r.header("Authorization") for r in self.server.requests],
                         ["token a b=c"])


class PagingTest(ServerTestCase):
    """Runs 1000 down to 701 on main, two tasks each: a page holds 25 runs' tasks."""
    SERVER_OPTIONS = {"family": "v15"}
    DATA = {
        "repo": REPO,
        "runs": [run_record(20000 + n, n, "main", "Run %d" % n, repo=REPO)
                 for n in range(701, 1001)],
        "tasks": [task_record(30000 + 2 * n + k, n, "job %d" % k, repo=REPO)
                  for n in range(701, 1001) for k in (0, 1)],
    }

    def test_runs_listing_is_one_page_of_twenty(self):
        status, stdout, stderr = self.tolvar()
        self.assertEqual((status, stderr), (0, ""))
        lines = stdout.splitlines()
        self.assertEqual(lines[:2], RUN_HEADINGS.splitlines())
        self.assertEqual([int(l.split()[0]) for l in lines[2:22]], list(range(1000, 980, -1)))
        self.assertEqual(lines[22:], RUNS_HINT.splitlines())
        self.assertEqual(self.targets(), [MAIN])

    def test_tasks_paging_stops_below_run_minus_100(self):
        # Page 5 ends with run 876, below 995 - 100.
        status, stdout, stderr = self.tolvar("--run", "995")
        self.assertEqual((status, stderr), (0, ""))
        self.assertEqual(stdout, "Run 995: success [main] Run 995\n\n" + TASK_HEADINGS
                         + "31991    success      job 1\n31990    success      job 0\n"
                         + tasks_hint(995))
        self.assertEqual(self.targets(), [page(n) for n in range(1, 6)] + [by_number(995)])
        self.assertEqual(self.server.connections, 1)

    def test_tasks_paging_stops_after_ten_pages(self):
        # Pages 1 to 10 end with runs 976 to 751, all within 100 of run 740, whose tasks
        # lie on page 11.
        status, stdout, stderr = self.tolvar("--run", "740")
        self.assertEqual((status, stdout, stderr), (0, "no tasks found for run 740\n", ""))
        self.assertEqual(self.targets(), [page(n) for n in range(1, 11)])
        self.assertEqual(self.server.connections, 1)

    def test_tasks_paging_stops_at_a_short_page(self):
        self.server.override(page(2), body=json.dumps(
            {"workflow_runs": [task_record(1, 990, "late", repo=REPO)]}))
        status, stdout, stderr = self.tolvar("--run", "990")
        self.assertEqual((status, stderr), (0, ""))
        self.assertIn("1        success      late\n", stdout)
        self.assertEqual(self.targets(), [page(1), page(2), by_number(990)])

    def test_a_failing_page_drops_the_tasks_found(self):
        self.server.override(page(3), status=500, body="page 3 broke")
        status, stdout, stderr = self.tolvar("--run", "990")
        self.assertEqual((status, stdout), (1, ""))
        self.assertEqual(stderr, error_path("fetching tasks: HTTP 500: page 3 broke"))
        self.assertEqual(self.targets(), [page(1), page(2), page(3)])


if __name__ == "__main__":
    unittest.main()
