"""The main listings against each Forgejo release family the fake server answers as, and
the fake server's own answers, which must be those of real releases.

    v11  no runs route: every run listing fails with the server's plain 404; the task
         listing still works, without its run header
    v13  the runs route ignores ref and lists oldest first: the listings print what the
         server sent, runs of every branch
    v15  the runs route filters on the stored ref, newest first

Pull requests of every kind: same repository, from a fork, AGit flow, with the head
branch deleted, and one the server cannot convert (null)."""
import json
import os
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from support import queries
from support.e2e import BIN, error_path
from support.forge_cli import ServerTestCase
from support.forgejo_server import (EPOCH, ForgejoServer, pull_record, run_record,
                                    task_record)

REPO = "owner/name"
API = queries.api()
RUNS = queries.runs_path()
MAIN = queries.branch_runs("main")
FOO = queries.branch_runs("feat%2Ffoo")
RECENT = queries.recent_runs()
PAGE1 = queries.tasks_page(1)
RUN_8 = queries.run_numbered(8)
pulls = queries.pull


RUN_HEADINGS = "INDEX  STATUS       REF            EVENT      TITLE\n" + "-" * 90 + "\n"
TASK_HEADINGS = "TASK_ID  STATUS       NAME\n" + "-" * 60 + "\n"
RUNS_HINT = "\nUse --run <INDEX> to list tasks, or --run <INDEX> --logs to print logs.\n"
TASKS_8 = (TASK_HEADINGS + "1211     success      test\n1210     running      build\n"
           "\nUse --run 8 --logs to print all logs, or --task <TASK_ID> --logs for one task.\n")
NO_ROUTE = "fetching runs: HTTP 404: 404 page not found\n"

# (id, index, prettyref, title, status, trigger event, stored ref when not the usual)
RUNS_DATA = [
    (101, 1, "main", "Initial import", "success", "push", None),
    (102, 2, "feat/foo", "Add foo", "failure", "push", None),
    (103, 3, "#42", "Add foo", "success", "pull_request", None),
    (104, 4, "main", "Nightly", "success", "schedule", "main"),  # stored bare, as v12-v15 do
    (105, 5, "#44", "Fix from a fork", "success", "pull_request", None),
    (106, 6, "v1.4.0", "Release 1.4.0", "success", "push", "refs/tags/v1.4.0"),
    (107, 7, "main", "Deploy", "success", "workflow_dispatch", None),
    (108, 8, "main", "Fix the build", "running", "push", None),
    (109, 9, "#45", "AGit change", "success", "pull_request", None),
    (110, 10, "feat/foo", "Foo again", "waiting", "push", None),
    (111, 11, "#46", "Gone branch", "failure", "pull_request_sync", None),
]
# The rows of the run table, by index: what each run shows (schedule and
# workflow_dispatch show no event; pull_request_sync shows as pull_request).
ROWS = {
    1: "1      success      main           push       Initial import\n",
    2: "2      failure      feat/foo       push       Add foo\n",
    3: "3      success      #42            pull_request Add foo\n",
    4: "4      success      main                      Nightly\n",
    5: "5      success      #44            pull_request Fix from a fork\n",
    6: "6      success      v1.4.0         push       Release 1.4.0\n",
    7: "7      success      main                      Deploy\n",
    8: "8      running      main           push       Fix the build\n",
    9: "9      success      #45            pull_request AGit change\n",
    10: "10     waiting      feat/foo       push       Foo again\n",
    11: "11     failure      #46            pull_request Gone branch\n",
}


def table(*indexes):
    return RUN_HEADINGS + "".join(ROWS[i] for i in indexes) + RUNS_HINT


def pr_line(n, branch):
    return "PR #%d \u2192 branch: %s\n\n" % (n, branch)


def dataset():
    return {
        "repo": REPO,
        "runs": [run_record(id, index, ref, title, status, event, repo=REPO, ref=stored)
                 for id, index, ref, title, status, event, stored in RUNS_DATA],
        # A waiting run has no tasks yet; 1210 and 1211 belong to the running run 8.
        "tasks": [task_record(1202, 2, "build", "failure", head_branch="feat/foo", repo=REPO),
                  task_record(1203, 2, "lint", head_branch="feat/foo", repo=REPO),
                  task_record(1210, 8, "build", "running", repo=REPO),
                  task_record(1211, 8, "test", repo=REPO)],
        "pulls": {
            "42": pull_record(42, "feat/foo", "Add foo", repo=REPO),
            "44": pull_record(44, "main", "Fix from a fork", kind="fork", repo=REPO),
            "45": pull_record(45, "", "AGit change", kind="agit", repo=REPO),
            "46": pull_record(46, "feat/gone", "Gone branch", kind="deleted", repo=REPO),
            "47": None,
        },
    }


ALL_RUNS_OLDEST_FIRST = table(*range(1, 12))

# Each family's answers for the main listings: (name, args, requests, status, stdout,
# error message or None).
CASES = {
    "v15": [
        ("default branch", [], [MAIN], 0, table(8, 7, 1), None),
        ("branch", ["--branch", "feat/foo"], [FOO], 0, table(10, 2), None),
        ("a tag is no branch", ["--branch", "v1.4.0"],
         [queries.branch_runs("v1.4.0")], 0, "no runs found\n", None),
        ("pull request", ["--pr", "42"], [pulls(42), FOO, RECENT], 0,
         pr_line(42, "feat/foo") + table(10, 2, 3), None),
        ("pull request from a fork", ["--pr", "44"], [pulls(44), RECENT], 0,
         pr_line(44, "main") + table(5), None),
        ("AGit pull request", ["--pr", "45"],
         [pulls(45), queries.branch_runs("refs%2Fpull%2F45%2Fhead"), RECENT], 0,
         pr_line(45, "refs/pull/45/head") + table(9), None),
        ("pull request whose branch is gone", ["--pr", "46"],
         [pulls(46), queries.branch_runs("refs%2Fpull%2F46%2Fhead"), RECENT], 0,
         pr_line(46, "refs/pull/46/head") + table(11), None),
        ("pull request the server cannot convert", ["--pr", "47"],
         [pulls(47), queries.branch_runs(""), RECENT], 0,
         pr_line(47, "") + "no runs found\n", None),
        ("run", ["--run", "8"], [PAGE1, RUN_8], 0,
         "Run 8: running [main] Fix the build\n\n" + TASKS_8, None),
    ],
    "v13": [
        ("default branch", [], [MAIN], 0, ALL_RUNS_OLDEST_FIRST, None),
        ("branch", ["--branch", "feat/foo"], [FOO], 0, ALL_RUNS_OLDEST_FIRST, None),
        ("pull request", ["--pr", "42"], [pulls(42), FOO, RECENT], 0,
         pr_line(42, "feat/foo") + ALL_RUNS_OLDEST_FIRST, None),
        ("pull request from a fork", ["--pr", "44"], [pulls(44), RECENT], 0,
         pr_line(44, "main") + table(5), None),
        ("pull request the server cannot convert", ["--pr", "47"],
         [pulls(47), queries.branch_runs(""), RECENT], 0,
         pr_line(47, "") + ALL_RUNS_OLDEST_FIRST, None),
        ("run", ["--run", "8"], [PAGE1, RUN_8], 0,
         "Run 8: running [main] Fix the build\n\n" + TASKS_8, None),
    ],
    "v11": [
        ("default branch", [], [MAIN], 1, "", NO_ROUTE),
        ("branch", ["--branch", "feat/foo"], [FOO], 1, "", NO_ROUTE),
        ("pull request", ["--pr", "42"], [pulls(42), FOO], 1, pr_line(42, "feat/foo"),
         NO_ROUTE),
        ("pull request from a fork", ["--pr", "44"], [pulls(44), RECENT], 1,
         pr_line(44, "main"), NO_ROUTE),
        # The tasks route exists; the run header's lookup fails and is left out.
        ("run", ["--run", "8"], [PAGE1, RUN_8], 0, TASKS_8, None),
    ],
}


class FamilyListings:
    """The main listings against one family's server, one connection per invocation."""
    DATA = dataset()
    FAMILY = None

    def test_main_listings(self):
        for name, args, targets, code, out, message in CASES[self.FAMILY]:
            with self.subTest(name):
                self.server.reset()
                err = error_path(message) if message is not None else ""
                self.assertEqual(self.tolvar(*args), (code, out, err))
                self.assertEqual(self.targets(), targets)
                self.assertEqual(self.server.connections, 1)


    def test_run_values_of_a_fork_pull_request_are_its_own(self):
        # Completion picks the runs as the listing does; v11 has none to offer.
        want = ":1\n" if self.FAMILY == "v11" else "5\tFix from a fork [success]\n:1\n"
        argv = [BIN, "__complete", "ci", "logs", "--host", self.server.host, "--repo", REPO,
                "--pr", "44", "--run", ""]
        done = subprocess.run(argv, env=self.env(), capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout.decode(), done.stderr), (0, want, b""))
        self.assertEqual(self.targets(), [pulls(44), RECENT])


class V11ListingsTest(FamilyListings, ServerTestCase):
    FAMILY = "v11"
    SERVER_OPTIONS = {"family": FAMILY}


class V13ListingsTest(FamilyListings, ServerTestCase):
    FAMILY = "v13"
    SERVER_OPTIONS = {"family": FAMILY}


class V15ListingsTest(FamilyListings, ServerTestCase):
    FAMILY = "v15"
    SERVER_OPTIONS = {"family": FAMILY}


# The keys of a run record, in the order a real server writes them.
RUN_KEYS = ["id", "title", "repository", "workflow_id", "index_in_repo", "trigger_user",
            "prettyref", "is_ref_deleted", "commit_sha", "is_fork_pull_request",
            "need_approval", "approved_by", "event", "event_payload", "trigger_event",
            "status", "started", "stopped", "created", "updated", "duration", "html_url"]
TASK_KEYS = ["id", "name", "head_branch", "head_sha", "run_number", "event", "display_title",
             "status", "workflow_id", "url", "created_at", "updated_at", "run_started_at"]


class FakeServerAnswersTest(unittest.TestCase):
    """What the fake server answers, asked directly: the shapes the tool is tested on."""

    @classmethod
    def setUpClass(cls):
        data = dataset()
        data["runs"].append(run_record(112, 12, "main", "a<b>&c \u2192 d", repo=REPO))
        data["tasks"] += [task_record(2000 + n, 1, "job %d" % n, repo=REPO) for n in range(60)]
        cls.servers = {f: ForgejoServer(data, token="tok", idle_timeout=120, family=f).start()
                       for f in ("v11", "v13", "v15")}

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop()

    def get(self, target, family="v15", token="tok"):
        """(status, content type, body bytes) of a GET of target."""
        server = self.servers[family]
        context = ssl.create_default_context(cafile=server.ca_file)
        request = urllib.request.Request(server.url(target))
        if token is not None:
            request.add_header("Authorization", "token " + token)
        try:
            with urllib.request.urlopen(request, context=context, timeout=30) as answer:
                return answer.status, answer.headers["Content-Type"], answer.read()
        except urllib.error.HTTPError as e:
            with e:
                return e.code, e.headers["Content-Type"], e.read()

    def ids(self, target, family="v15"):
        status, _, body = self.get(target, family)
        self.assertEqual(status, 200, body)
        return [r["id"] for r in json.loads(body)["workflow_runs"]]

    def test_records_have_exactly_the_real_keys(self):
        _, _, body = self.get(RUNS + "?run_number=8")
        run, = json.loads(body)["workflow_runs"]
        self.assertEqual(list(run), RUN_KEYS)
        self.assertIsInstance(run["event_payload"], str)
        self.assertEqual(json.loads(run["event_payload"])["ref"], "refs/heads/main")
        self.assertEqual((run["status"], run["stopped"]), ("running", EPOCH))
        self.assertEqual(set(run["repository"]) >= {"id", "owner", "full_name"}, True)
        self.assertEqual(run["trigger_user"]["login"], "mira")
        _, _, body = self.get(RUNS + "?run_number=10")
        waiting, = json.loads(body)["workflow_runs"]
        self.assertEqual((waiting["started"], waiting["stopped"]), (EPOCH, EPOCH))
        self.assertNotIn("duration", waiting)  # left out when 0
        _, _, body = self.get(API + "actions/tasks?limit=1&page=1")
        task, = json.loads(body)["workflow_runs"]
        self.assertEqual(list(task), TASK_KEYS)
        self.assertEqual(task["url"], "https://forgejo.example.com/owner/name/actions/runs/1")

    def test_json_is_written_as_go_writes_it(self):
        status, content_type, body = self.get(RUNS + "?run_number=12")
        self.assertEqual((status, content_type), (200, "application/json;charset=utf-8"))
        self.assertIn('"title":"a\\u003cb\\u003e\\u0026c \u2192 d"'.encode(), body)
        self.assertTrue(body.endswith(b"}\n") and not body.endswith(b"\n\n"), body[-10:])
        self.assertNotIn(b'": ', body)

    def test_events_show_as_real_servers_show_them(self):
        _, _, body = self.get(RUNS)
        shown = {r["index_in_repo"]: (r["event"], r["trigger_event"])
                 for r in json.loads(body)["workflow_runs"]}
        self.assertEqual(shown[4], ("", "schedule"))
        self.assertEqual(shown[7], ("", "workflow_dispatch"))
        self.assertEqual(shown[11], ("pull_request", "pull_request_sync"))

    def test_a_missing_route_is_plain_text(self):
        for family, target in (("v15", API + "actions/nothing"), ("v11", RUNS),
                               ("v11", MAIN), ("v15", "/api/v2/x")):
            with self.subTest(family=family, target=target):
                self.assertEqual(self.get(target, family),
                                 (404, "text/plain; charset=utf-8", b"404 page not found\n"))

    def test_errors_are_json_messages_ending_in_a_line_break(self):
        host = self.servers["v15"].host
        not_found = ('{"message":"The target couldn\'t be found.","url":"https://%s/api/swagger",'
                     '"errors":[]}\n' % host).encode()
        for target in (queries.pull(99), queries.runs_path("other/repo")):
            with self.subTest(target=target):
                self.assertEqual(self.get(target),
                                 (404, "application/json;charset=utf-8", not_found))
        self.assertEqual(self.get(RUNS, token="wrong")[::2], (
            401, ('{"message":"access token does not exist [sha: wrong]","url":"https://%s/api/'
                  'swagger"}\n' % host).encode()))
        status, _, body = self.get(RUNS + "?status=bogus")
        self.assertEqual((status, json.loads(body)["message"]), (400, "unknown status: bogus"))

    def test_auth_comes_before_routing_and_answers_per_family(self):
        for family in ("v11", "v13", "v15"):
            host = self.servers[family].host
            if family == "v15":
                message = "access token does not exist [sha: %s]"
            else:
                message = "user does not exist [uid: 0, name: ]"
            for target in (RUNS, API + "actions/nothing", "/api/v2/x"):
                for token in ("wrong", "Tok"):
                    with self.subTest(family=family, target=target, token=token):
                        body = ('{"message":"%s","url":"https://%s/api/swagger"}\n'
                                % (message.replace("%s", token), host)).encode()
                        self.assertEqual(self.get(target, family, token),
                                         (401, "application/json;charset=utf-8", body))

    def test_anonymous_requests_find_public_repositories_only(self):
        server = self.servers["v15"]
        not_found = ('{"message":"The target couldn\'t be found.","url":"https://%s/api/swagger",'
                     '"errors":[]}\n' % server.host).encode()
        self.assertEqual(self.get(API + "pulls/42", token=None)[::2], (404, not_found))
        self.assertEqual(self.get(RUNS, "v11", token=None)[::2], (404, b"404 page not found\n"))
        server.data["private"] = False
        try:
            self.assertEqual(self.get(API + "pulls/42", token=None)[0], 200)
        finally:
            del server.data["private"]

    def test_actions_disabled_is_a_missing_object(self):
        server = self.servers["v15"]
        not_found = ('{"message":"The target couldn\'t be found.","url":"https://%s/api/swagger",'
                     '"errors":[]}\n' % server.host).encode()
        server.data["actions"] = False
        try:
            for target in (RUNS, API + "actions/tasks?limit=1&page=1"):
                with self.subTest(target=target):
                    self.assertEqual(self.get(target)[::2], (404, not_found))
            self.assertEqual(self.get(API + "pulls/42")[0], 200)
        finally:
            del server.data["actions"]

    def test_a_pull_request_from_a_deleted_fork(self):
        head = pull_record(48, "feat/x", kind="deleted_fork", repo=REPO)["head"]
        self.assertEqual((head["repo_id"], head["repo"], head["ref"]),
                         (-1, None, "refs/pull/48/head"))

    def test_an_ingress_answers_html_pages_with_crlf(self):
        with ForgejoServer({"repo": REPO}, token="tok", ingress=502) as server:
            context = ssl.create_default_context(cafile=server.ca_file)
            with self.assertRaises(urllib.error.HTTPError) as caught:
                urllib.request.urlopen(server.url(MAIN), context=context, timeout=30)
            with caught.exception as e:
                self.assertEqual((e.code, e.headers["Content-Type"]), (502, "text/html"))
                self.assertEqual(e.read(), b"<html>\r\n<head><title>502 Bad Gateway</title>"
                                 b"</head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1>"
                                 b"</center>\r\n<hr><center>nginx</center>\r\n</body>\r\n"
                                 b"</html>\r\n")

    def test_paging_as_real_servers_page(self):
        tasks = API + "actions/tasks"
        self.assertEqual(len(self.ids(tasks + "?limit=2")), 64, "no page: every row")
        self.assertEqual(self.ids(tasks + "?limit=2&page=2"), [2057, 2056])
        self.assertEqual(len(self.ids(tasks + "?limit=0&page=1")), 30)
        self.assertEqual(len(self.ids(tasks + "?limit=-1&page=1")), 30)
        self.assertEqual(len(self.ids(tasks + "?limit=51&page=1")), 50)
        self.assertEqual(len(self.ids(tasks + "?limit=50&page=2")), 14)
        self.assertEqual(len(self.ids(RUNS + "?limit=1", "v13")), 12)
        _, _, body = self.get(API + "pulls?limit=1")  # pull request lists page themselves
        self.assertEqual(len(json.loads(body)), 1)

    def test_families_filter_and_order_runs_as_their_releases_do(self):
        query = RUNS + "?ref=refs%2Fheads%2Fmain"
        self.assertEqual(self.ids(query, "v15"), [112, 108, 107, 101])
        self.assertEqual(self.ids(query, "v13"), list(range(101, 113)))
        self.assertEqual(self.ids(RUNS + "?ref=main", "v15"), [104])
        self.assertEqual(self.ids(RUNS + "?ref=refs%2Ftags%2Fv1.4.0", "v15"), [106])
        self.assertEqual(self.ids(RUNS + "?event=schedule", "v13"), [104])
        self.assertEqual(self.ids(RUNS + "?status=waiting", "v15"), [110])
        # Tasks: highest id first in every family.
        self.assertEqual(self.ids(API + "actions/tasks?limit=3&page=1", "v11"),
                         [2059, 2058, 2057])

    def test_pull_requests_of_every_kind(self):
        heads = {}
        for n in (42, 44, 45, 46):
            _, _, body = self.get(API + "pulls/%d" % n)
            pull = json.loads(body)
            heads[n] = (pull["head"]["ref"], pull["head"]["repo_id"], pull["base"]["repo_id"])
        self.assertEqual(heads, {42: ("feat/foo", 17, 17), 44: ("main", 29, 17),
                                 45: ("refs/pull/45/head", 17, 17),
                                 46: ("refs/pull/46/head", 17, 17)})
        self.assertEqual(self.get(API + "pulls/47"),
                         (200, "application/json;charset=utf-8", b"null\n"))
        _, _, body = self.get(API + "pulls?state=open")
        self.assertIn(None, json.loads(body))


class CommandLineTest(unittest.TestCase):
    """The demo starts the server from the command line, with a family to answer as."""

    def test_family_option(self):
        here = os.path.dirname(os.path.abspath(__file__))
        script = os.path.join(here, "support", "forgejo_server.py")
        with tempfile.TemporaryDirectory(prefix="tolvar-e2e-family-") as tmp:
            data = os.path.join(tmp, "data.json")
            with open(data, "w") as f:
                json.dump(dataset(), f)
            bad = subprocess.run([sys.executable, script, "--data", data, "--family", "v12"],
                                 capture_output=True, timeout=60)
            self.assertEqual(bad.returncode, 2)
            ready = os.path.join(tmp, "ready.json")
            p = subprocess.Popen([sys.executable, script, "--data", data, "--family", "v11",
                                  "--ready-file", ready, "--idle-timeout", "60"],
                                 stderr=subprocess.PIPE)
            try:
                deadline = time.monotonic() + 30
                while not os.path.exists(ready):
                    self.assertIsNone(p.poll())
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.05)
                with open(ready) as f:
                    info = json.load(f)
                context = ssl.create_default_context(cafile=info["ca_file"])
                with self.assertRaises(urllib.error.HTTPError) as caught:
                    urllib.request.urlopen("https://%s%s" % (info["host"], RUNS),
                                           context=context, timeout=30)
                with caught.exception as e:
                    self.assertEqual((e.code, e.read()), (404, b"404 page not found\n"))
                pull = urllib.request.Request("https://%s%s" % (info["host"], API + "pulls/42"),
                                              headers={"Authorization": "token any"})
                with urllib.request.urlopen(pull, context=context, timeout=30) as answer:
                    self.assertEqual(json.loads(answer.read())["number"], 42)
            finally:
                p.terminate()
                _, err = p.communicate(timeout=30)
            self.assertIn(b"as Forgejo v11", err)


if __name__ == "__main__":
    unittest.main()
