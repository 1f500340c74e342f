"""Shell completion in the real shells: bash (with bash-completion), zsh and fish load
the generated scripts and are asked for the candidates of partial command lines.

bash: the completion function is called the way readline calls it (COMP_WORDS,
COMP_CWORD, COMP_LINE, COMP_POINT) and COMPREPLY is read; one interactive bash in
tmux checks the path through readline itself.
fish: `complete -C LINE` prints the candidates, "value<TAB>description".
zsh: an interactive zsh in tmux gets the line and a Tab; the screen shows the line
as completed and the list of candidates below it.

Live --run/--task/--pr/--branch values come from the fake Forgejo server on loopback,
trusted through SSL_CERT_FILE. No test reaches anything but 127.0.0.1.
"""
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.parse
from pathlib import Path

from support import e2e, queries
from support.forgejo_server import ForgejoServer, pull_record, run_record, task_record
from support.tmux import Tmux

BIN = Path(e2e.BIN)
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
TOKEN = "completion-test-token"
REPO = "owner/name"

ROOT_COMMANDS = [
    ("ci", "Interact with Forgejo Actions CI"),
    ("completion", "Generate the autocompletion script for the specified shell"),
    ("help", "Help about any command"),
]
SHELLS = [
    ("bash", "Generate the autocompletion script for bash"),
    ("fish", "Generate the autocompletion script for fish"),
    ("powershell", "Generate the autocompletion script for powershell"),
    ("zsh", "Generate the autocompletion script for zsh"),
]
LOGS = ("logs", "View Forgejo Actions run/task logs")


def logs_flags():
    """The flags of logs with their help texts, as the golden help of logs lists them."""
    help_text = e2e.golden("logs.txt").decode()
    flags = []
    for line in help_text.split("\nFlags:\n", 1)[1].splitlines():
        m = re.match(r"^ +(?:-\w, )?(--[\w-]+)(?: \w+)? {2,}(.*?)(?: \(default .*\))?$", line)
        if m:
            flags.append((m.group(1), m.group(2)))
    return sorted(flags)


LOGS_FLAGS = logs_flags()

# Partial command lines and what completes them (value, description).
CASES = [
    ("tolvar ", ROOT_COMMANDS),
    ("tolvar c", ROOT_COMMANDS[:2]),
    ("tolvar ci l", [LOGS]),
    ("tolvar ci logs --", LOGS_FLAGS),
    ("tolvar ci logs --r", [f for f in LOGS_FLAGS if f[0].startswith("--r")]),
    ("tolvar help ci ", [LOGS]),
    ("tolvar completion ", SHELLS),
    ("tolvar ci logs -- ", []),
    ("tolvar ci logs --branch ", []),
]

RUNS = [
    run_record(4001, 862, "main", title="Fix the build", status="success", repo=REPO),
    run_record(4000, 861, "main", title="Add the cache", status="failure", repo=REPO),
    run_record(3990, 860, "feat/foo", title="Try foo", status="running", repo=REPO),
    run_record(4010, 868, "feat/cache-key", title="Make the cache key include the compiler version",
               status="success", repo=REPO),
    run_record(4005, 866, "#42", title="Try foo", status="failure", event="pull_request",
               repo=REPO),
]
PULLS = {
    "43": pull_record(43, "feat/cache-key", title="Cache key with the compiler", updated=900),
    "42": pull_record(42, "feat/foo", title="Try foo", updated=600),
    "44": pull_record(44, "feat/old", title="An old idea", updated=1200, state="closed"),
}
TASKS = [
    task_record(1327, 862, "test", status="failure", repo=REPO),
    task_record(1326, 862, "build", status="success", repo=REPO),
    task_record(1300, 861, "build", status="failure", repo=REPO),
]
# Without --branch or --pr: the runs of every branch, newest first.
RUN_VALUES = [("868", "Make the cache key include the compiler version [success]"),
              ("866", "Try foo [failure]"), ("862", "Fix the build [success]"),
              ("861", "Add the cache [failure]"), ("860", "Try foo [running]")]
PR_VALUES = [("43", "Cache key with the compiler [feat/cache-key]"), ("42", "Try foo [feat/foo]")]
# Newest push run first; the title cut as the run table cuts it.
BRANCH_VALUES = [("feat/cache-key", "#868 success Make the cache key include the compiler\u2026"),
                 ("main", "#862 success Fix the build"), ("feat/foo", "#860 running Try foo")]
TASK_VALUES = [("1327", "test [failure]"), ("1326", "build [success]")]  # as the server lists them


def values(pairs):
    return [v for v, _ in pairs]


def base_env(home):
    """PATH with the built binary first, an empty HOME, no token, no proxy."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("FORGEJO_TOKEN", "SSL_CERT_FILE", "SSL_CERT_DIR", "ENV", "BASH_ENV")
           and not k.lower().endswith("_proxy")}
    env.update({
        "PATH": str(BIN.parent) + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(home),
        "XDG_CONFIG_HOME": str(Path(home) / ".config"),
        "XDG_DATA_HOME": str(Path(home) / ".local" / "share"),
        "XDG_CACHE_HOME": str(Path(home) / ".cache"),
        "LC_ALL": "C.UTF-8",
        "COLUMNS": "200",
    })
    return env


def readline_words(line):
    """COMP_WORDS as readline splits line: at blanks, with "=" and ":" words of their own."""
    words, word = [], ""
    for ch in line:
        if ch == " ":
            if word:
                words.append(word)
            word = ""
        elif ch in "=:":
            if word:
                words.append(word)
            words.append(ch)
            word = ""
        else:
            word += ch
    words.append(word)
    if len(words) > 1 and words[-1] == "" and not line.endswith(" "):
        words.pop()
    return words


BASH_DRIVER = r"""
if [[ -n $BASH_COMPLETION ]]; then source "$BASH_COMPLETION"; fi
if [[ -n $SCRIPT_FILE ]]; then source "$SCRIPT_FILE"; else source <(tolvar completion bash $NODESC); fi
fn=$(complete -p tolvar | sed -n 's/.*-F \([^ ]*\).*/\1/p')
COMP_LINE=$1; COMP_POINT=${#COMP_LINE}
shift
COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_TYPE=9; COMP_KEY=9
"$fn" tolvar "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


class ShellTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="tolvar-completion-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.home = self.tmp / "home"
        self.home.mkdir()
        self.env = base_env(self.home)

    def bash(self, line, descriptions=True, env=None, script_file=None, bash_completion=True):
        """COMPREPLY for line, from the completion function that the script registers."""
        e = dict(env or self.env)
        e["BASH_COMPLETION"] = BASH_COMPLETION if bash_completion else ""
        e["NODESC"] = "" if descriptions else "--no-descriptions"
        e["SCRIPT_FILE"] = str(script_file or "")
        out = subprocess.run(["bash", "--noprofile", "--norc", "-c", BASH_DRIVER, "bash", line] +
                             readline_words(line), env=e, capture_output=True, timeout=30)
        self.assertEqual(out.stderr, b"", line)
        self.assertEqual(out.returncode, 0, line)
        return [x for x in out.stdout.decode().split("\n") if x]

    def fish(self, line, descriptions=True, env=None, load=True):
        """fish's candidates for line as (value, description) pairs."""
        flags = "" if descriptions else " --no-descriptions"
        code = ("tolvar completion fish%s | source; " % flags if load else "") + \
            "complete -C $argv[1]"
        args = ["fish", "-c", code, line] if not load else \
            ["fish", "--no-config", "-c", code, line]
        out = subprocess.run(args, env=env or self.env, capture_output=True, timeout=30)
        self.assertEqual(out.stderr, b"", line)
        self.assertEqual(out.returncode, 0, line)
        pairs = []
        for row in out.stdout.decode().split("\n"):
            if row:
                value, _, desc = row.partition("\t")
                pairs.append((value, desc))
        return sorted(pairs)  # fish puts them in an order of its own

    def zsh(self, load):
        """An interactive zsh with compinit; the script comes from fpath or is sourced."""
        zdot = self.tmp / "zdot"
        zdot.mkdir(exist_ok=True)
        functions = self.tmp / "functions"
        functions.mkdir(exist_ok=True)
        rc = "PROMPT='%s'\n" % Tmux.PROMPT
        if load == "fpath":
            (functions / "_tolvar").write_bytes(
                subprocess.run([str(BIN), "completion", "zsh"], capture_output=True,
                               check=True).stdout)
            rc += "fpath=(%s $fpath)\n" % functions
        rc += "autoload -Uz compinit && compinit -u -D\n"
        if load == "source":
            rc += "source <(tolvar completion zsh)\n"
        if load == "source-nodesc":
            rc += "source <(tolvar completion zsh --no-descriptions)\n"
        (zdot / ".zshrc").write_text(rc)
        env = dict(self.env, ZDOTDIR=str(zdot))
        shell = Tmux(env, ["zsh", "-i"])
        self.addCleanup(shell.close)
        return shell

    def expected_bash(self, pairs, descriptions):
        """COMPREPLY as the script fills it: several candidates show their descriptions."""
        if not descriptions or len(pairs) < 2:
            return [v for v, _ in pairs]
        width = max(len(v) for v, _ in pairs)
        return ["%-*s  (%s)" % (width, v, d) for v, d in pairs]


def listed_pairs(rows):
    """zsh lists "value -- description" one per row, or bare values in columns."""
    pairs = []
    for row in rows:
        if " -- " in row:
            value, _, desc = row.partition(" -- ")
            pairs.append((value.strip(), desc.strip()))
        else:
            pairs.extend((v, "") for v in row.split())
    return pairs


class BashTest(ShellTest):
    def test_partial_lines(self):
        for descriptions in (True, False):
            for line, pairs in CASES:
                with self.subTest(line=line, descriptions=descriptions):
                    self.assertEqual(self.bash(line, descriptions),
                                     self.expected_bash(pairs, descriptions))

    def test_words_split_at_equals_and_colon_are_joined_again(self):
        # "--host 127.0.0.1:8443" reaches the program as one word, and only the part
        # after the last word break goes back to readline.
        line = "tolvar ci logs --host 127.0.0.1:8443 --r"
        self.assertEqual(self.bash(line, False), ["--repo", "--run"])
        self.assertEqual(self.bash("tolvar ci logs --branch=x --t", False), ["--task"])

    def test_interactive_readline(self):
        rc = self.tmp / "bashrc"
        rc.write_text("PS1='%s'\nsource %s\nsource <(tolvar completion bash)\n"
                      % (Tmux.PROMPT, BASH_COMPLETION))
        shell = Tmux(self.env, ["bash", "--noprofile", "--rcfile", str(rc), "-i"])
        self.addCleanup(shell.close)
        self.assertEqual(shell.complete("tolvar ci l"), ("tolvar ci logs ", []))
        line, listed = shell.complete("tolvar completion ", tabs=2)
        self.assertEqual(line, "tolvar completion ")
        shown = " ".join(listed)
        for value, desc in SHELLS:
            self.assertIn("%s  (%s)" % (value.ljust(10), desc), shown)


class FishTest(ShellTest):
    def test_partial_lines(self):
        for descriptions in (True, False):
            for line, pairs in CASES:
                with self.subTest(line=line, descriptions=descriptions):
                    want = pairs if descriptions else [(v, "") for v, _ in pairs]
                    self.assertEqual(self.fish(line, descriptions), sorted(want))

    def test_flag_with_equals(self):
        self.assertEqual(self.fish("tolvar ci logs --run=", False), [])
        self.assertEqual(self.fish("tolvar ci logs --pr 5 --ru"),
                         [("--run", "run index (user-visible number)")])


class ZshTest(ShellTest):
    def check(self, shell, line, pairs, descriptions):
        got_line, listed = shell.complete(line)
        if len(pairs) == 1:
            self.assertEqual((got_line, listed), (line.rsplit(" ", 1)[0] + " " + pairs[0][0] +
                                                  " ", []))
        elif not pairs:
            self.assertEqual((got_line, listed), (line, []))
        else:
            self.assertEqual(got_line, line)
            want = pairs if descriptions else [(v, "") for v, _ in pairs]
            self.assertEqual(sorted(listed_pairs(listed)), sorted(want))

    def test_partial_lines_with_descriptions(self):
        shell = self.zsh("fpath")
        for line, pairs in CASES:
            with self.subTest(line=line):
                self.check(shell, line, pairs, True)

    def test_partial_lines_without_descriptions(self):
        shell = self.zsh("source-nodesc")
        for line, pairs in CASES:
            with self.subTest(line=line):
                self.check(shell, line, pairs, False)

    def test_sourced_script(self):
        shell = self.zsh("source")
        self.check(shell, "tolvar c", ROOT_COMMANDS[:2], True)
        self.check(shell, "tolvar ci l", [LOGS], True)


class LiveValuesTest(ShellTest):
    """--run and --task values from the fake server; the token only over HTTPS to it."""

    def setUp(self):
        super().setUp()
        # v15: the family whose runs route filters by branch, as the --run values need.
        self.server = ForgejoServer({"repo": REPO, "runs": RUNS, "tasks": TASKS, "pulls": PULLS},
                                    token=TOKEN, idle_timeout=120, family="v15").start()
        self.addCleanup(self.server.stop)
        self.env.update(FORGEJO_TOKEN=TOKEN, SSL_CERT_FILE=self.server.ca_file)
        self.prefix = "tolvar ci logs --host %s --repo %s " % (self.server.host, REPO)

    def test_runs_and_tasks_in_fish(self):
        self.assertEqual(self.fish(self.prefix + "--run "), sorted(RUN_VALUES))
        self.assertEqual(self.fish(self.prefix + "--run 862 --task "), sorted(TASK_VALUES))
        self.assertEqual(self.fish(self.prefix + "--run=86", False),
                         sorted(("--run=" + v, "") for v in values(RUN_VALUES)))
        self.assertEqual(self.fish(self.prefix + "--branch feat/foo --run "),
                         [("860", "Try foo [running]")])
        self.assertEqual(self.fish(self.prefix + "--task "), [], "no --run, no tasks")

    def test_runs_and_tasks_in_bash(self):
        self.assertEqual(self.bash(self.prefix + "--run ", False), values(RUN_VALUES))
        self.assertEqual(self.bash(self.prefix + "--run 862 --task 132", True),
                         self.expected_bash(TASK_VALUES, True))
        self.assertEqual(self.bash(self.prefix + "--run=86", False), values(RUN_VALUES))

    def test_runs_in_zsh(self):
        shell = self.zsh("fpath")
        # zsh would insert the common "86" first; typed, it leaves only the list to show.
        got_line, listed = shell.complete(self.prefix + "--run 86")
        self.assertEqual(got_line, self.prefix + "--run 86")
        self.assertEqual(sorted(listed_pairs(listed)), sorted(RUN_VALUES))

    def test_pull_requests_and_branches_in_fish(self):
        for descriptions in (True, False):
            with self.subTest(descriptions=descriptions):
                for flag, pairs in (("--pr ", PR_VALUES), ("--branch ", BRANCH_VALUES)):
                    want = pairs if descriptions else [(v, "") for v, _ in pairs]
                    self.assertEqual(self.fish(self.prefix + flag, descriptions), sorted(want))
                self.assertEqual(self.fish(self.prefix + "--branch=feat/", descriptions),
                                 sorted(("--branch=" + v, d if descriptions else "")
                                        for v, d in BRANCH_VALUES if v.startswith("feat/")))

    def test_pull_requests_and_branches_in_bash(self):
        for descriptions in (True, False):
            with self.subTest(descriptions=descriptions):
                self.assertEqual(self.bash(self.prefix + "--pr ", descriptions),
                                 self.expected_bash(PR_VALUES, descriptions))
                self.assertEqual(self.bash(self.prefix + "--branch ", descriptions),
                                 self.expected_bash(BRANCH_VALUES, descriptions))
                self.assertEqual(self.bash(self.prefix + "--pr 4", descriptions),
                                 self.expected_bash(PR_VALUES, descriptions))
                self.assertEqual(self.bash(self.prefix + "--branch m", descriptions), ["main"])

    def test_pull_requests_and_branches_in_zsh(self):
        for load, descriptions in (("fpath", True), ("source-nodesc", False)):
            with self.subTest(load=load):
                shell = self.zsh(load)
                for flag, pairs in (("--pr 4", PR_VALUES), ("--branch ", BRANCH_VALUES)):
                    got_line, listed = shell.complete(self.prefix + flag)
                    self.assertEqual(got_line, self.prefix + flag)
                    want = pairs if descriptions else [(v, "") for v, _ in pairs]
                    self.assertEqual(sorted(listed_pairs(listed)), sorted(want))
                got_line, listed = shell.complete(self.prefix + "--branch ma")
                self.assertEqual((got_line, listed), (self.prefix + "--branch main ", []))

    def test_runs_of_every_branch_newest_first_in_every_family(self):
        for family in ("v13", "v15"):
            with self.subTest(family=family):
                server = ForgejoServer({"repo": REPO, "runs": RUNS}, token=TOKEN,
                                       idle_timeout=60, family=family).start()
                self.addCleanup(server.stop)
                out = subprocess.run([str(BIN), "__complete", "ci", "logs", "--host", server.host,
                                      "--repo", REPO, "--run", ""],
                                     env=dict(self.env, SSL_CERT_FILE=server.ca_file),
                                     capture_output=True, check=True, timeout=30)
                self.assertEqual(out.stdout.decode(),
                                 "".join("%s\t%s\n" % pair for pair in RUN_VALUES) + ":1\n")
                self.assertEqual([r.target for r in server.requests],
                                 ["/api/v1/repos/%s/actions/runs?limit=50&page=1" % REPO])

    def test_token_goes_only_to_the_named_host_over_https(self):
        self.fish(self.prefix + "--run ")
        self.assertTrue(self.server.requests)
        for r in self.server.requests:
            self.assertTrue(r.tls)
            self.assertEqual(r.header("Authorization"), "token " + TOKEN)

    def test_one_connection_for_all_requests_of_a_completion(self):
        words = ["ci", "logs", "--host", self.server.host, "--repo", REPO,
                 "--pr", "42", "--branch", "feat/foo", "--run", ""]
        subprocess.run([str(BIN), "__complete"] + words, env=self.env, check=True,
                       stdout=subprocess.DEVNULL, timeout=30)
        self.assertEqual(len(self.server.requests), 2)  # branch runs, then recent runs
        self.assertEqual(self.server.connections, 1)
        for flag, target in (("--pr", queries.open_pulls(REPO)),
                             ("--branch", queries.push_runs(REPO))):
            self.server.reset()
            out = subprocess.run([str(BIN), "__complete"] + words[:6] + [flag, ""], env=self.env,
                                 check=True, capture_output=True, timeout=30)
            self.assertEqual(out.stderr, b"")
            self.assertEqual([r.target for r in self.server.requests], [target])
            self.assertEqual(self.server.connections, 1)

    def test_no_token_or_a_wrong_one_means_no_values(self):
        env = dict(self.env)
        del env["FORGEJO_TOKEN"]
        self.assertEqual(self.fish(self.prefix + "--run ", env=env), [])
        self.assertEqual(self.server.requests, [])
        env["FORGEJO_TOKEN"] = "wrong"
        self.assertEqual(self.fish(self.prefix + "--run ", env=env), [])

    def test_untrusted_certificate_means_no_values(self):
        env = dict(self.env)
        del env["SSL_CERT_FILE"]
        self.assertEqual(self.fish(self.prefix + "--run ", env=env), [])


class SilentServerTest(ShellTest):
    """A server that never answers: completion gives up in time and offers nothing."""

    def timed(self, words, env):
        start = time.monotonic()
        out = subprocess.run([str(BIN), "__complete"] + words, env=env, capture_output=True,
                             timeout=30)
        elapsed = time.monotonic() - start
        self.assertEqual((out.returncode, out.stdout, out.stderr), (0, b":1\n", b""), words)
        self.assertLess(elapsed, 3.0, words)
        return elapsed

    def test_no_tls_answer(self):
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)  # connections wait in the backlog; nothing is ever read
        host = "127.0.0.1:%d" % listener.getsockname()[1]
        env = dict(self.env, FORGEJO_TOKEN=TOKEN)
        self.timed(["ci", "logs", "--host", host, "--run", ""], env)
        self.timed(["ci", "logs", "--host", host, "--run", "5", "--task", ""], env)
        self.timed(["ci", "logs", "--host", host, "--pr", ""], env)
        self.timed(["ci", "logs", "--host", host, "--branch", ""], env)
        start = time.monotonic()
        self.assertEqual(self.fish("tolvar ci logs --host %s --run " % host, env=env), [])
        self.assertLess(time.monotonic() - start, 3.5)

    def test_no_http_answer(self):
        server = ForgejoServer({"repo": REPO}, token=TOKEN, idle_timeout=60).start()
        self.addCleanup(server.stop)
        for path in (queries.runs_path(REPO), queries.tasks_path(REPO), queries.pull(7, REPO),
                     queries.pulls_path(REPO)):
            server.override(path, hang=True)
        env = dict(self.env, FORGEJO_TOKEN=TOKEN, SSL_CERT_FILE=server.ca_file)
        base = ["ci", "logs", "--host", server.host, "--repo", REPO]
        self.timed(base + ["--run", ""], env)
        self.timed(base + ["--pr", "7", "--run", ""], env)
        self.timed(base + ["--run", "5", "--task", ""], env)
        self.timed(base + ["--pr", ""], env)
        self.timed(base + ["--branch", "f"], env)
        start = time.monotonic()
        self.assertEqual(self.bash("tolvar ci logs --host %s --repo %s --pr " % (server.host, REPO),
                                   env=env), [])
        self.assertLess(time.monotonic() - start, 3.5)


class SlowServer(ForgejoServer):
    """The fake server with every answer held back, as over a long round trip."""
    delay = 0.2

    def _serve(self, h):
        time.sleep(self.delay)
        super()._serve(h)


class SlowLinkTest(ShellTest):
    """At 200 ms a round trip the budget ends before the last of ten pages of tasks:
    the tasks of the pages read in time are offered."""

    def test_tasks_of_the_pages_read_in_time(self):
        tasks = [task_record(20000 - i, 862, "job %d" % i, repo=REPO) for i in range(500)]
        server = SlowServer({"repo": REPO, "tasks": tasks}, token=TOKEN, idle_timeout=60).start()
        self.addCleanup(server.stop)
        env = dict(self.env, FORGEJO_TOKEN=TOKEN, SSL_CERT_FILE=server.ca_file)
        start = time.monotonic()
        got = self.fish("tolvar ci logs --host %s --repo %s --run 862 --task " %
                        (server.host, REPO), env=env)
        self.assertLess(time.monotonic() - start, 4.0)
        # Whole pages, newest first, and never all ten: they take 2 s on their own.
        found = len(got)
        self.assertTrue(50 <= found < 500 and found % 50 == 0, found)
        self.assertEqual(got, sorted((str(20000 - i), "job %d [success]" % i)
                                     for i in range(found)))


def has_controls(text):
    """Whether text holds a C0 or C1 control, DEL or a bidirectional control."""
    return any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F or 0x202A <= ord(c) <= 0x202E or
               0x2066 <= ord(c) <= 0x2069 for c in text)


class HostileValuesTest(ShellTest):
    """Values that anyone who can push a branch or open a pull request chooses: shell
    syntax, terminal controls, a branch of 7,000 bytes. Nothing of them runs, reaches
    the terminal as a control, or brings a shell down."""

    OSC_TITLE = "\x1b]0;PWNED\x07\x1b]52;c;cHduZWQ=\x07osc"
    FAKE_GREEN = "fix\x1b[2K\x1b[1A\x1b[32mAll checks passed\x1b[0m"
    LONG = "long-" + "l" * 7000

    def setUp(self):
        super().setUp()
        # Short, whatever TMPDIR: the value must fit a terminal line and 256 bytes.
        self.pwned = Path(e2e.short_dir("pwn-")) / "pwned"
        self.pwn = "x$(touch${IFS}%s)" % self.pwned
        runs = [
            run_record(5001, 901, self.pwn, title="Pwn", repo=REPO),
            run_record(5002, 902, self.LONG, title="Long", repo=REPO),
            run_record(5007, 903, "main", title=self.FAKE_GREEN, status="failure", repo=REPO),
            run_record(5004, 904, "esc\x1b]0;PWNED\x07", title="t", repo=REPO),
            run_record(5005, 905, "feat/ok", title=self.OSC_TITLE, repo=REPO),
            run_record(5006, 906, "main", title="Fine", repo=REPO),
        ]
        self.server = ForgejoServer({"repo": REPO, "runs": runs, "tasks": [], "pulls": {}},
                                    token=TOKEN, idle_timeout=120).start()
        self.addCleanup(self.server.stop)
        self.env.update(FORGEJO_TOKEN=TOKEN, SSL_CERT_FILE=self.server.ca_file)
        self.prefix = "tolvar ci logs --host %s --repo %s " % (self.server.host, REPO)
        # printf %q of the branch: every shell character behind a backslash.
        self.quoted = "x\\$\\(touch\\$\\{IFS\\}%s\\)" % self.pwned

    def ran_with_the_branch(self):
        """Whether the tool was run with the branch as one literal word."""
        ref = "ref=" + urllib.parse.quote("refs/heads/" + self.pwn, safe="-_.~")
        return any(ref + "&" in r.target for r in self.server.requests)

    def test_bash_quotes_the_value_it_inserts(self):
        for bash_completion in (True, False):
            with self.subTest(bash_completion=bash_completion):
                self.assertEqual(self.bash(self.prefix + "--branch x",
                                           bash_completion=bash_completion), [self.quoted])
                # Typed quoted already, the word still finds its value.
                self.assertEqual(self.bash(self.prefix + "--branch x\\$\\(",
                                           bash_completion=bash_completion), [self.quoted])
                self.assertEqual(self.bash(self.prefix + "--branch=x", False,
                                           bash_completion=bash_completion), [self.quoted])
                self.assertEqual(self.bash(self.prefix + "--branch l",
                                           bash_completion=bash_completion), [])
        self.assertFalse(self.pwned.exists())

    def test_bash_in_a_terminal_runs_nothing_of_the_branch(self):
        for bash_completion in (True, False):
            with self.subTest(bash_completion=bash_completion):
                rc = self.tmp / "bashrc"
                rc.write_text("PS1='%s'\n%ssource <(tolvar completion bash)\n"
                              % (Tmux.PROMPT, "source %s\n" % BASH_COMPLETION
                                 if bash_completion else ""))
                shell = Tmux(self.env, ["bash", "--noprofile", "--rcfile", str(rc), "-i"])
                try:
                    line, listed = shell.complete(self.prefix + "--branch x")
                    self.assertEqual((line, listed), (self.prefix + "--branch " + self.quoted +
                                                      " ", []))
                    self.server.reset()
                    shell.keys("Enter")
                    shell.wait_for(lambda s: "Use --run <INDEX>" in s, "the tool's answer")
                    self.assertTrue(self.ran_with_the_branch())
                    self.assertFalse(self.pwned.exists())
                finally:
                    shell.close()

    def test_zsh_runs_nothing_shows_no_controls_and_survives_a_long_branch(self):
        shell = self.zsh("fpath")
        title = lambda: subprocess.run(  # noqa: E731
            ["tmux", "-S", shell.sock, "display-message", "-p", "#{pane_title}"],
            env=shell.env, capture_output=True, check=True, timeout=10).stdout.decode()
        before = title()
        line, listed = shell.complete(self.prefix + "--branch ")
        self.assertEqual(line, self.prefix + "--branch ")
        self.assertEqual(sorted(v for v, _ in listed_pairs(listed)),
                         sorted(["feat/ok", "main", self.pwn]))
        shown = "\n".join(listed)
        self.assertIn("^[]0;PWNED^G^[]52;c;cHduZWQ=^Gosc", shown)
        self.assertIn("fix^[[2K^[[1A^[[32mAll checks passed^[[", shown)
        self.assertEqual(title(), before)
        # The long branch is not offered, and the shell is still there.
        self.assertEqual(shell.complete(self.prefix + "--branch long"),
                         (self.prefix + "--branch long", []))
        line, _ = shell.complete(self.prefix + "--branch x")
        self.assertTrue(line.startswith(self.prefix + "--branch x"), line)
        self.server.reset()
        shell.keys("Enter")
        shell.wait_for(lambda s: "Use --run <INDEX>" in s, "the tool's answer")
        self.assertTrue(self.ran_with_the_branch())
        self.assertFalse(self.pwned.exists())

    def test_fish_gets_no_controls_and_no_long_value(self):
        pairs = self.fish(self.prefix + "--branch ")
        self.assertEqual(sorted(v for v, _ in pairs), sorted(["feat/ok", "main", self.pwn]))
        for value, desc in pairs:
            self.assertFalse(has_controls(value + desc), (value, desc))
        self.assertIn(("feat/ok", "#905 success ^[]0;PWNED^G^[]52;c;cHduZWQ=^Gosc"), pairs)
        self.assertEqual(self.fish(self.prefix + "--run "),
                         [("901", "Pwn [success]"), ("902", "Long [success]"),
                          ("903", "fix^[[2K^[[1A^[[32mAll checks passed^[[0m [failure]"),
                          ("904", "t [success]"),
                          ("905", "^[]0;PWNED^G^[]52;c;cHduZWQ=^Gosc [success]"),
                          ("906", "Fine [success]")])
        self.assertFalse(self.pwned.exists())

    def test_the_answer_itself_holds_no_controls(self):
        for flag in ("--branch", "--run"):
            out = subprocess.run([str(BIN), "__complete", "ci", "logs", "--host", self.server.host,
                                  "--repo", REPO, flag, ""], env=self.env, capture_output=True,
                                 check=True, timeout=30)
            text = out.stdout.decode()
            self.assertTrue(text.endswith("\n:1\n"), text)
            for row in text.split("\n")[:-1]:
                value, _, desc = row.partition("\t")
                self.assertFalse(has_controls(value + desc), row)
                self.assertLessEqual(len(value.encode()), 256)


class LongValuesTest(ShellTest):
    """Branches as dependabot names them: 89 bytes, two of them alike but for their last
    character, wider than an 80-column terminal. bash may cut a description to the line,
    never a value: Tab inserts what the values share, and the one chosen goes in whole."""

    V17 = ("dependabot/npm_and_yarn/frontend/packages/design-system/storybook/"
           "addon-essentials-7.6.17")
    V18 = V17[:-1] + "8"
    COMMON = V17[:-1]

    def setUp(self):
        super().setUp()
        runs = [
            run_record(4102, 882, self.V18, title="Bump @storybook/addon-essentials to 7.6.18",
                       repo=REPO),
            run_record(4101, 881, self.V17, title="Bump @storybook/addon-essentials to 7.6.17",
                       repo=REPO),
            run_record(4103, 883, "main-next", title="Make the cache key include the compiler",
                       repo=REPO),
            run_record(4100, 880, "main", title="Fix the build", repo=REPO),
        ]
        self.server = ForgejoServer({"repo": REPO, "runs": runs, "tasks": [], "pulls": {}},
                                    token=TOKEN, idle_timeout=120, family="v15").start()
        self.addCleanup(self.server.stop)
        self.env.update(FORGEJO_TOKEN=TOKEN, SSL_CERT_FILE=self.server.ca_file, COLUMNS="80")
        self.prefix = "tolvar ci logs --host %s --repo %s " % (self.server.host, REPO)

    def test_bash_keeps_every_value_whole_and_cuts_only_descriptions(self):
        narrow = dict(self.env, COLUMNS="40")
        for bash_completion in (True, False):
            with self.subTest(bash_completion=bash_completion):
                self.assertEqual(self.bash(self.prefix + "--branch dep",
                                           bash_completion=bash_completion),
                                 [self.V18, self.V17])
                # No room to align the descriptions after values this long: each short
                # value keeps its own.
                self.assertEqual(self.bash(self.prefix + "--branch ",
                                           bash_completion=bash_completion),
                                 ["main-next  (#883 success Make the cache key include the "
                                  "compiler)",
                                  self.V18, self.V17, "main  (#880 success Fix the build)"])
                self.assertEqual(self.bash(self.prefix + "--branch ma", env=narrow,
                                           bash_completion=bash_completion),
                                 ["main-next  (#883 success Make the c...)",
                                  "main       (#880 success Fix the build)"])

    def test_bash_in_80_columns_inserts_the_common_prefix_then_the_value_chosen(self):
        for bash_completion in (True, False):
            with self.subTest(bash_completion=bash_completion):
                rc = self.tmp / "bashrc"
                rc.write_text("PS1='%s'\n%ssource <(tolvar completion bash)\n"
                              % (Tmux.PROMPT, "source %s\n" % BASH_COMPLETION
                                 if bash_completion else ""))
                shell = Tmux(self.env, ["bash", "--noprofile", "--rcfile", str(rc), "-i"],
                             width=80)
                try:
                    self.check_in_terminal(shell)
                finally:
                    shell.close()

    @staticmethod
    def command_line(shell):
        """The line after the last prompt, wrapped rows joined; the cursor ends it."""
        line = shell.joined_screen().split("\n")[-1][len(Tmux.PROMPT):].rstrip()
        x, _ = shell.cursor()
        while (len(Tmux.PROMPT) + len(line)) % 80 != x:
            line += " "
        return line

    def check_in_terminal(self, shell):
        line = self.prefix + "--branch dep"
        shell.keys(line, literal=True)
        typed = shell.wait_for(lambda s: shell.joined_screen().endswith(line), "typed line")
        shell.keys("Tab")
        shell.settle(typed)
        self.assertEqual(self.command_line(shell), self.prefix + "--branch " + self.COMMON)
        # After text was inserted readline lists only at the second Tab that follows.
        before = shell.screen()
        shell.keys("Tab", "Tab")
        shell.settle(before)
        rows = shell.joined_screen().split("\n")
        listed = [r.strip() for r in rows[:-1] if r.strip() and not r.startswith(Tmux.PROMPT)]
        self.assertEqual(sorted(" ".join(listed).split()), [self.V17, self.V18])
        self.assertEqual(self.command_line(shell), self.prefix + "--branch " + self.COMMON)
        before = shell.screen()
        shell.keys("8", "Tab")
        shell.settle(before)
        self.assertEqual(self.command_line(shell), self.prefix + "--branch " + self.V18 + " ")
        self.server.reset()
        shell.keys("Enter")
        shown = shell.wait_for(lambda s: "Use --run <INDEX>" in s or "rror" in s,
                               "the tool's answer")
        self.assertIn("Use --run <INDEX>", shown)
        ref = "ref=" + urllib.parse.quote("refs/heads/" + self.V18, safe="-_.~")
        self.assertTrue(any(ref + "&" in r.target for r in self.server.requests),
                        [r.target for r in self.server.requests])


class LargeAnswerTest(ShellTest):
    """A completion query takes an answer of a few MiB at most; the listing itself
    still takes one of the full size."""

    def test_an_answer_over_8_mib_gives_no_values(self):
        title = "t" * 4096
        runs = [run_record(6000 + i, 700 + i, "main", title=title, repo=REPO)
                for i in range(20)]
        server = ForgejoServer({"repo": REPO, "runs": runs}, token=TOKEN, idle_timeout=60).start()
        self.addCleanup(server.stop)
        path = queries.runs_path(REPO)
        env = dict(self.env, FORGEJO_TOKEN=TOKEN, SSL_CERT_FILE=server.ca_file)
        words = ["ci", "logs", "--host", server.host, "--repo", REPO, "--run", ""]
        for padding, values in ((7 << 20, 20), (9 << 20, 0)):
            with self.subTest(padding=padding):
                server.override(path, json={"workflow_runs": runs, "x": " " * padding})
                out = subprocess.run([str(BIN), "__complete"] + words, env=env,
                                     capture_output=True, check=True, timeout=30)
                self.assertEqual(out.stdout.decode().count("\n") - 1, values)
        listing = subprocess.run([str(BIN)] + words[:-2], env=env, capture_output=True,
                                 timeout=30)
        self.assertEqual(listing.returncode, 0, listing.stderr[:300])
        self.assertEqual(listing.stdout.decode().count("\n"), 2 + 20 + 2)


def build_dir():
    """The build directory that holds the binary under test."""
    for d in BIN.parents:
        if (d / "CMakeCache.txt").exists():
            return d
    raise AssertionError("no CMakeCache.txt above " + str(BIN))


class InstallTest(ShellTest):
    """cmake --install puts the scripts where each shell looks for them."""

    def setUp(self):
        super().setUp()
        self.prefix = self.tmp / "prefix"
        out = subprocess.run(["cmake", "--install", str(build_dir()), "--prefix",
                              str(self.prefix)], capture_output=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        self.env["PATH"] = str(self.prefix / "bin") + os.pathsep + self.env["PATH"]
        self.env["XDG_DATA_DIRS"] = str(self.prefix / "share")

    def script(self, *args):
        return subprocess.run([str(BIN), "completion"] + list(args), capture_output=True,
                              check=True).stdout

    def test_installed_files_are_the_scripts(self):
        share = self.prefix / "share"
        self.assertEqual((share / "bash-completion/completions/tolvar").read_bytes(),
                         self.script("bash"))
        self.assertEqual((share / "zsh/site-functions/_tolvar").read_bytes(),
                         self.script("zsh"))
        self.assertEqual((share / "fish/vendor_completions.d/tolvar.fish").read_bytes(),
                         self.script("fish"))

    def test_bash_completion_loads_it_on_demand(self):
        code = ('source %s; complete -p tolvar >/dev/null 2>&1 && echo early; '
                '_completion_loader tolvar; complete -p tolvar' % BASH_COMPLETION)
        out = subprocess.run(["bash", "--noprofile", "--norc", "-c", code], env=self.env,
                             capture_output=True, timeout=30)
        self.assertEqual(out.stdout.decode().strip(), "complete -F __tolvar_complete tolvar")

    def test_fish_finds_it_among_vendor_completions(self):
        self.assertEqual(self.fish("tolvar ci l", load=False), [LOGS])


if __name__ == "__main__":
    unittest.main()
