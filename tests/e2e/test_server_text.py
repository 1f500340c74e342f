"""What a real server says when things go wrong, through the built binary, compared whole
(standard output, standard error, exit status): a wrong token on every release family,
the token echoed wherever a server may echo it, an ingress's HTML error pages, a pull
request from a deleted fork, Actions disabled, and a private repository that a redirect
reaches without the token. The token never shows, on any stream, in any mode."""
import subprocess
import unittest

from support.e2e import BIN, error_path
from support.forge_cli import TOKEN, ServerTestCase
from support.forgejo_server import ingress_page, pull_record, run_record, task_record

REPO = "owner/name"
API = "/api/v1/repos/owner/name/"
MAIN = API + "actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1"
RECENT = API + "actions/runs?limit=50&page=1"
TASKS = API + "actions/tasks?limit=50&page=1"
RUN_8 = API + "actions/runs?run_number=8&limit=1"
OPEN_PULLS = API + "pulls?state=open&sort=recentupdate&limit=50&page=1"
PUSH_RUNS = API + "actions/runs?event=push&limit=50&page=1"
RUN_HEADINGS = "INDEX  STATUS       REF            EVENT      TITLE\n" + "-" * 90 + "\n"
TASK_HEADINGS = "TASK_ID  STATUS       NAME\n" + "-" * 60 + "\n"
RUNS_HINT = "\nUse --run <INDEX> to list tasks, or --run <INDEX> --logs to print logs.\n"
TASKS_HINT = ("\nUse --run 8 --logs to print all logs, or --task <TASK_ID> --logs for one "
              "task.\n")
# The directive that ends completion's answer: no file names either.
NO_FILE_COMPLETION = ":1\n"


def pr_line(n, branch):
    return "PR #%d \u2192 branch: %s\n\n" % (n, branch)


def dataset(**extra):
    data = {
        "repo": REPO,
        "runs": [run_record(108, 8, "main", "Fix the build", "running", repo=REPO),
                 run_record(109, 9, "#48", "From a gone fork", "failure", "pull_request",
                            repo=REPO)],
        "tasks": [task_record(1210, 8, "build", "running", repo=REPO)],
        "pulls": {"42": pull_record(42, "feat/foo", "Add foo", repo=REPO),
                  "48": pull_record(48, "feat/x", "From a gone fork", kind="deleted_fork",
                                    repo=REPO)},
    }
    data.update(extra)
    return data


class Complete:
    """Runs tolvar __complete; the token is never in what it prints."""

    def complete(self, *words):
        argv = [BIN, "__complete", "ci", "logs", "--host", self.server.host, "--repo", REPO]
        done = subprocess.run(argv + list(words), env=self.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        out, err = done.stdout.decode(), done.stderr.decode()
        for stream in (out, err):
            self.assertNotIn(TOKEN, stream)
            self.assertNotIn(TOKEN.lower(), stream.lower())
        return done.returncode, out, err


class WrongToken(Complete):
    """A token the server does not know, in every mode; v15 echoes it in its answer."""
    DATA = dataset()
    FAMILY = None

    def unknown(self):
        if self.FAMILY == "v15":
            message = "access token does not exist [sha: <token>]"
        else:
            message = "user does not exist [uid: 0, name: ]"
        return ('HTTP 401: {"message":"%s","url":"https://%s/api/swagger"}\n'
                % (message, self.server.host))

    def test_every_mode_fails_with_the_servers_answer_and_no_token(self):
        cases = [
            # Auth before routing: v11, which has no runs route, answers 401 too.
            ("runs of main", [], [MAIN], "fetching runs: "),
            ("pull request", ["--pr", "42"], [API + "pulls/42"], "fetching PR: "),
            ("tasks of a run", ["--run", "8"], [TASKS], "fetching tasks: "),
            ("logs of a run", ["--run", "8", "--logs"], [TASKS], "fetching tasks: "),
        ]
        for name, args, targets, prefix in cases:
            with self.subTest(name):
                self.server.reset()
                self.assertEqual(self.tolvar(*args),
                                 (1, "", error_path(prefix + self.unknown())))
                self.assertEqual(self.targets(), targets)

    def test_completion_offers_nothing_and_shows_no_token(self):
        for flag, extra in (("--run", []), ("--task", ["--run", "8"]), ("--pr", []),
                            ("--branch", [])):
            with self.subTest(flag):
                self.server.reset()
                self.assertEqual(self.complete(*extra, flag, ""),
                                 (0, NO_FILE_COMPLETION, ""))
                self.assertEqual(len(self.server.requests), 1)


class V11WrongTokenTest(WrongToken, ServerTestCase):
    FAMILY = "v11"
    SERVER_OPTIONS = {"family": FAMILY, "token": "the-token-the-server-knows"}


class V13WrongTokenTest(WrongToken, ServerTestCase):
    FAMILY = "v13"
    SERVER_OPTIONS = {"family": FAMILY, "token": "the-token-the-server-knows"}


class V15WrongTokenTest(WrongToken, ServerTestCase):
    FAMILY = "v15"
    SERVER_OPTIONS = {"family": FAMILY, "token": "the-token-the-server-knows"}


class EchoedTokenTest(Complete, ServerTestCase):
    """A server that echoes the token it was sent, in records and in error bodies."""
    DATA = dataset(
        runs=[run_record(108, 8, "main", "leak " + TOKEN, "running", repo=REPO),
              run_record(107, 7, TOKEN.upper(), "push on " + TOKEN, repo=REPO)],
        tasks=[task_record(1210, 8, "job " + TOKEN, "running", repo=REPO)],
        pulls={"42": pull_record(42, "feat/" + TOKEN, "<" + TOKEN + ">", repo=REPO)})
    # v13 lists every run whatever the ref asked for, oldest first.
    SERVER_OPTIONS = {"family": "v13", "token": TOKEN}

    def test_listings_show_the_mark(self):
        cases = [
            ("runs", ["--branch", "x"], [API + "actions/runs?ref=refs%2Fheads%2Fx&limit=20&page=1"],
             RUN_HEADINGS + "7      success      <token>        push       push on <token>\n"
             "8      running      main           push       leak <token>\n" + RUNS_HINT),
            ("pull request", ["--pr", "42"], None,
             pr_line(42, "feat/<token>") + RUN_HEADINGS
             + "7      success      <token>        push       push on <token>\n"
             "8      running      main           push       leak <token>\n" + RUNS_HINT),
            ("tasks", ["--run", "8"], [TASKS, RUN_8],
             "Run 8: running [main] leak <token>\n\n" + TASK_HEADINGS
             + "1210     running      job <token>\n" + TASKS_HINT),
        ]
        for name, args, targets, out in cases:
            with self.subTest(name):
                self.server.reset()
                self.assertEqual(self.tolvar(*args), (0, out, ""))
                if targets is not None:
                    self.assertEqual(self.targets(), targets)

    def test_completion_shows_the_mark(self):
        cases = [
            (["--run", ""], "8\tleak <token> [running]\n7\tpush on <token> [success]\n"),
            (["--run", "8", "--task", ""], "1210\tjob <token> [running]\n"),
            (["--pr", ""], "42\t<<token>> [feat/<token>]\n"),
            (["--branch", ""], "<token>\t#7 success push on <token>\nmain\t#8 running leak "
             "<token>\n"),
        ]
        for words, values in cases:
            with self.subTest(words):
                self.assertEqual(self.complete(*words), (0, values + NO_FILE_COMPLETION, ""))

    def test_error_bodies_and_json_excerpts_show_the_mark(self):
        echoed = '{"message":"token %s has no access","url":"https://x/api/swagger"}\n' % TOKEN
        shown = '{"message":"token <token> has no access","url":"https://x/api/swagger"}\n'
        for status in (401, 403, 404, 500):
            with self.subTest(status=status):
                self.server.reset()
                self.server.override(MAIN, status=status, body=echoed)
                self.assertEqual(self.tolvar(), (1, "", error_path(
                    "fetching runs: HTTP %d: %s" % (status, shown))))
        # An answer below 400 that breaks off after the token: the reader's message
        # quotes nothing of it.
        self.server.reset()
        self.server.override(MAIN, status=200, body='{"workflow_runs":[{"title":"' + TOKEN * 2)
        self.assertEqual(self.tolvar(),
                         (1, "", error_path("fetching runs: JSON: incomplete JSON")))


class IngressTest(ServerTestCase):
    """An ingress answering for the server: its HTML page, read as its lines."""
    DATA = dataset()

    def test_error_pages_read_as_their_lines(self):
        for status in (502, 503, 504, 429):
            with self.subTest(status=status):
                self.server.reset()
                self.server.ingress = status
                try:
                    page = ingress_page(status).decode()
                    self.assertIn("\r\n", page)
                    self.assertEqual(self.tolvar(), (1, "", error_path(
                        "fetching runs: HTTP %d: %s" % (status, page))))
                finally:
                    self.server.ingress = None

    def test_the_page_of_a_502(self):
        self.server.ingress = 502
        self.addCleanup(setattr, self.server, "ingress", None)
        self.assertEqual(self.tolvar("--run", "8"), (1, "", error_path(
            "fetching tasks: HTTP 502: <html>\r\n"
            "<head><title>502 Bad Gateway</title></head>\r\n"
            "<body>\r\n"
            "<center><h1>502 Bad Gateway</h1></center>\r\n"
            "<hr><center>nginx</center>\r\n"
            "</body>\r\n"
            "</html>\r\n")))


class RepositoryTest(ServerTestCase):
    """Pull requests from deleted forks, Actions disabled, and a private repository."""
    DATA = dataset()
    SERVER_OPTIONS = {"family": "v15", "token": TOKEN}

    def not_found(self):
        return ('HTTP 404: {"message":"The target couldn\'t be found.","url":"https://%s/api/'
                'swagger","errors":[]}\n' % self.server.host)

    def test_a_pull_request_from_a_deleted_fork_lists_its_own_runs(self):
        # Its head is in no repository: only the runs under refs/pull/48/head are its.
        self.assertEqual(self.tolvar("--pr", "48"), (0, pr_line(48, "refs/pull/48/head") +
                         RUN_HEADINGS + "9      failure      #48            pull_request "
                         "From a gone fork\n" + RUNS_HINT, ""))
        self.assertEqual(self.targets(), [API + "pulls/48", RECENT])

    def test_actions_disabled(self):
        self.server.data = dataset(actions=False)
        self.addCleanup(setattr, self.server, "data", self.DATA)
        for args, out, prefix in (([], "", "fetching runs: "),
                                  (["--pr", "42"], pr_line(42, "feat/foo"), "fetching runs: "),
                                  (["--run", "8"], "", "fetching tasks: ")):
            with self.subTest(args=args):
                self.server.reset()
                self.assertEqual(self.tolvar(*args),
                                 (1, out, error_path(prefix + self.not_found())))

    def test_a_private_repository_behind_a_redirect_that_drops_the_token(self):
        # Another host name: the library sends no token there, and the server sees an
        # anonymous request for a private repository.
        self.server.override(MAIN, status=301, redirect=self.server.url(MAIN, host="localhost"),
                             times=1)
        self.assertEqual(self.tolvar(), (1, "", error_path("fetching runs: " + self.not_found())))
        first, second = self.server.requests
        self.assertEqual(first.header("Authorization"), "token " + TOKEN)
        self.assertIsNone(second.header("Authorization"))


if __name__ == "__main__":
    unittest.main()
