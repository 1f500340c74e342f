#!/usr/bin/env python3
"""The benchmark table of tolvar (a benchmark, not a test: it prints figures, never fails
a build, and ctest does not run it).

    python3 bench/run.py [TOLVAR_BIN] [--quick] [--only startup,listing,logs,all-tasks]
                         [--also NAME=BIN] [--env NAME=VAR=VALUE]

TOLVAR_BIN defaults to build/release/src/tolvar. Every comparison runs side by side in
the same rounds, after a warm-up, the contenders' order reversed every other round;
the table shows medians, and each ratio is the median of the ratios taken within a
round, with their spread (min-max) beside it. Wall time and peak memory come from
bench/spawn.c (built here with cc), which forks and waits for one command, so the peak
the kernel reports is the command's own and not this interpreter's. Where the machine
has the cores, the fake server (this interpreter's threads) runs on cores apart from
the measured commands, each set chosen among the least busy.

  start-up     tolvar --help, tolvar ci logs --help and an error path, beside /bin/true
               (and the --also builds in the same rounds), and the binary's size
  listing      tolvar ci logs --run N, answered by 10 full task pages and the run lookup
               of the local fake Forgejo (tests/e2e/support/forgejo_server.py), with no
               added latency and with 20 ms per answer, beside curl fetching the same 11
               URLs over one connection, once with the same trust source as tolvar's
               (--capath of the system directory, --cacert of the one test CA, so no
               bundle is parsed) and once as users run it (its default bundle); the
               server counts connections per invocation. With valgrind on PATH, also
               the instructions of tolvar and of curl with the same trust (callgrind,
               3 rounds), beside the wall ratio
  logs         tolvar ci logs --task N --logs of a 256 MiB and a 1 GiB log, beside the
               same design done by hand on tmpfs (kubectl > F1; zstd -d < F1 > F2;
               cat F2) and the streaming kubectl | zstd -d; each both to /dev/null and
               into a pipe read by `cat > /dev/null`; peak memory against the budget of
               decompressed + the largest piece of the compressed log not yet given
               back (one 4 MiB block) + 16 MiB
  all-tasks    tolvar ci logs --run N --logs of 20 tasks of 10 MiB, beside the same loop
               by hand (each task's kubectl > F1; zstd -d < F1 > F2; cat F2) and a loop
               of streaming pipelines, to /dev/null and into a pipe

--also NAME=BIN adds another build as a contender in the start-up, listing and log rows (to
compare builds in the same rounds); --env NAME=VAR=VALUE runs contender NAME with VAR set.

The fake server's CA is trusted the way a system CA is: a hash link in the system's
certificate directory (/etc/ssl/certs) for the length of the run, removed after; no
SSL_CERT_FILE, so each client loads its trust store as on a user's machine. Without a
writable directory the CA goes through SSL_CERT_FILE, and the table says so.
"""
import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from support import forgejo_server  # noqa: E402
from support.pod import log_path  # noqa: E402

FAKE_KUBECTL = os.path.join(ROOT, "tests", "e2e", "support", "fake_kubectl")
SYSTEM_CERT_DIR = "/etc/ssl/certs"
REPO = "orvanel/tolvar"
TOKEN = "bench-token"
MIB = 1 << 20


# -- measuring ----------------------------------------------------------------------------

def busy_order(seconds=0.5):
    """The CPUs this process may use, least busy first, from two looks at /proc/stat."""
    allowed = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []

    def sample():
        ticks = {}
        try:
            with open("/proc/stat") as f:
                for line in f:
                    name, *values = line.split()
                    if name.startswith("cpu") and name != "cpu":
                        v = [int(x) for x in values]
                        ticks[int(name[3:])] = (v[3] + v[4], sum(v))
        except OSError:
            pass
        return ticks

    before = sample()
    time.sleep(seconds)
    after = sample()

    def busy(cpu):
        if cpu not in before or cpu not in after:
            return 1.0
        idle = after[cpu][0] - before[cpu][0]
        total = after[cpu][1] - before[cpu][1]
        return 1.0 - idle / total if total else 1.0

    return sorted(allowed, key=busy), {c: busy(c) for c in allowed}


class Cores:
    """Separate cores for the server (this interpreter) and the measured commands."""

    def __init__(self, clients=4, server=2):
        self.client = self.server = None
        order, load = busy_order()
        if len(order) >= clients + server + 2 and hasattr(os, "sched_setaffinity"):
            self.client = set(order[:clients])
            self.server = set(order[clients:clients + server])
            self.load = {c: load[c] for c in self.client | self.server}
            os.sched_setaffinity(0, self.server)

    def describe(self):
        if self.client is None:
            return "no pinning (too few cores)"
        return "commands on CPUs %s, server on CPUs %s (busy before: %s)" % (
            ",".join(map(str, sorted(self.client))), ",".join(map(str, sorted(self.server))),
            ", ".join("%d %.0f%%" % (c, 100 * self.load[c]) for c in sorted(self.load)))

    def pin_child(self):
        if self.client is not None:
            os.sched_setaffinity(0, self.client)


class Spawner:
    """Runs one command through the spawn helper: (wall seconds, peak bytes)."""

    def __init__(self, work, cores):
        self.path = os.path.join(work, "spawn")
        self.cores = cores
        source = os.path.join(HERE, "spawn.c")
        for flags in (["-static"], []):
            if subprocess.run(["cc", "-O2", *flags, "-o", self.path, source],
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
        sys.exit("cannot build bench/spawn.c with cc")

    def __call__(self, argv, env, expect=0, pipe=False):
        done = subprocess.run([self.path, *(["-p"] if pipe else []), *argv], env=env,
                              capture_output=True, text=True, preexec_fn=self.cores.pin_child)
        ns, kib, status = done.stdout.split()
        if int(status) != expect:
            sys.exit("%s ended with %s, not %d" % (" ".join(argv), status, expect))
        return int(ns) / 1e9, int(kib) * (1 if sys.platform == "darwin" else 1024)


def interleave(spawn, commands, rounds, warmup=1, pipe=False, run=None):
    """Runs every command once per round, the order reversed every other round;
    {name: [(wall, peak)]}. run(name, argv, env, expect), when given, runs one."""
    run = run or (lambda name, argv, env, expect: spawn(argv, env, expect, pipe))
    names = list(commands)
    for _ in range(warmup):
        for name in names:
            run(name, *commands[name])
    results = {name: [] for name in names}
    for k in range(rounds):
        for name in (names if k % 2 == 0 else names[::-1]):
            results[name].append(run(name, *commands[name]))
    return results


def median_wall(samples):
    return statistics.median(w for w, _ in samples)


def peak(samples):
    return max(p for _, p in samples)


def ratios(results, a, b):
    return [x[0] / y[0] for x, y in zip(results[a], results[b])]


def ratio(results, a, b):
    return statistics.median(ratios(results, a, b))


def shown_ratio(results, a, b):
    """The median of the per-round ratios and their spread, as the table prints it."""
    r = ratios(results, a, b)
    return "%.2f× (%.2f–%.2f)" % (statistics.median(r), min(r), max(r))


def ms(seconds):
    return "%.2f ms" % (seconds * 1e3) if seconds < 1 else "%.3f s" % seconds


def mib(n):
    return "%.1f MiB" % (n / MIB)


def connected(n):
    return "%g connection%s" % (n, "" if n == 1 else "s")


def verdict(ok):
    return "met" if ok else "MISSED"


class Table:
    def __init__(self):
        self.rows = []

    def add(self, *cells):
        self.rows.append(cells)
        print("  " + " | ".join(cells), flush=True)

    def show(self):
        head = ("figure", "tolvar", "beside it", "ratio (spread)", "goal")
        print()
        print("| " + " | ".join(head) + " |")
        print("|" + "---|" * len(head))
        for row in self.rows:
            print("| " + " | ".join(cell.replace("|", "\\|") for cell in row) + " |")


# -- the fake server and its trust ----------------------------------------------------------

class SlowServer(forgejo_server.ForgejoServer):
    """The fake Forgejo, holding every answer for delay seconds."""
    delay = 0.0

    def _serve(self, h):
        if self.delay:
            time.sleep(self.delay)
        super()._serve(h)


class SystemTrust:
    """The server's CA as a hash link in the system directory while the run lasts."""

    def __init__(self, ca_file):
        self.link = None
        self.ca_file = ca_file
        if not (os.path.isdir(SYSTEM_CERT_DIR) and os.access(SYSTEM_CERT_DIR, os.W_OK)):
            return
        digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", ca_file],
                                capture_output=True, text=True, check=True).stdout.strip()
        n = 0
        while os.path.lexists(os.path.join(SYSTEM_CERT_DIR, "%s.%d" % (digest, n))):
            n += 1
        self.link = os.path.join(SYSTEM_CERT_DIR, "%s.%d" % (digest, n))
        os.symlink(ca_file, self.link)

    def env(self):
        return {} if self.link else {"SSL_CERT_FILE": self.ca_file}

    def describe(self):
        return ("CA trusted as a system CA (hash link %s)" % self.link if self.link else
                "CA through SSL_CERT_FILE (%s not writable): every client parses that file"
                % SYSTEM_CERT_DIR)

    def remove(self):
        if self.link and os.path.lexists(self.link):
            os.remove(self.link)
        self.link = None


def base_env(home, **extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LC_ALL": "C.UTF-8",
           "FORGEJO_TOKEN": TOKEN}
    env.update(extra)
    return env


# -- sections -------------------------------------------------------------------------------

# The start-up goals: against /bin/true, peak memory, the binary's size (in MB, 10^6 bytes).
STARTUP_RATIO = 1.55
STARTUP_PEAK = 3 * MIB
BINARY_SIZE = 2_000_000


def startup(table, spawn, tolvar, also, env, rounds):
    builds = [("tolvar", tolvar)] + also
    commands = {"true": (["/bin/true"], env, 0)}
    for build, binary in builds:
        tag = "" if build == "tolvar" else " [%s]" % build
        commands["help" + tag] = ([binary, "--help"], env, 0)
        commands["logs help" + tag] = ([binary, "ci", "logs", "--help"], env, 0)
        commands["error" + tag] = ([binary, "ci", "logs", "--run", "x"], env, 1)
    r = interleave(spawn, commands, rounds, warmup=20)
    base = "`/bin/true` %s, %s" % (ms(median_wall(r["true"])), mib(peak(r["true"])))
    for build, binary in builds:
        tag = "" if build == "tolvar" else " [%s]" % build
        for name, label in (("help", "`tolvar --help`"), ("logs help", "`tolvar ci logs --help`"),
                            ("error", "error path `ci logs --run x`")):
            name += tag
            x = ratio(r, name, "true")
            table.add("start-up: %s%s" % (label, tag),
                      "%s, peak %s" % (ms(median_wall(r[name])), mib(peak(r[name]))),
                      base, shown_ratio(r, name, "true"),
                      "≤ %.2f× and ≤ %s: %s" % (STARTUP_RATIO, mib(STARTUP_PEAK), verdict(
                          x <= STARTUP_RATIO and peak(r[name]) <= STARTUP_PEAK)))
        size = os.path.getsize(binary)
        table.add("binary size%s" % tag, "%.2f MB" % (size / 1e6), "", "",
                  "≤ %.0f MB: %s" % (BINARY_SIZE / 1e6, verdict(size <= BINARY_SIZE)))
    for build, _ in also:
        for name in ("help", "logs help", "error"):
            other = "%s [%s]" % (name, build)
            table.add("… `%s`: tolvar beside [%s]" % (name, build), ms(median_wall(r[name])),
                      "[%s] %s" % (build, ms(median_wall(r[other]))), shown_ratio(r, name, other),
                      "report")


def listing(table, spawn, tolvar, also, envs, home, rounds, delays):
    run = 862
    tasks = [forgejo_server.task_record(100000 - i, run, "job %d" % i, repo=REPO)
             for i in range(500)]
    data = {"repo": REPO, "tasks": tasks,
            "runs": [forgejo_server.run_record(9000, run, "main", "Bench run", repo=REPO)]}
    server = SlowServer(data, idle_timeout=600).start()
    trust = SystemTrust(server.ca_file)
    try:
        env = base_env(home, **trust.env())
        ours = [tolvar, "ci", "logs", "--host", server.host, "--run", str(run)]
        spawn(ours, env)
        urls = ["https://%s%s" % (server.host, r.target) for r in server.requests]
        curl = ["curl", "-sS", "--compressed", "-H", "Authorization: token " + TOKEN,
                "-H", "Accept: application/json"]
        for url in urls:
            curl += [url, "-o", "/dev/null"]
        # The same roots as tolvar's: the hashed directory, and in place of the bundle
        # the one test CA, so that neither client parses the ~145 system roots.
        same = curl[:1] + ["--capath", SYSTEM_CERT_DIR, "--cacert", server.ca_file] + curl[1:]
        commands = contenders(tolvar, also, ours[1:], env, envs)
        commands.update({"curl same trust": (same, env, 0), "curl": (curl, env, 0)})
        print("  listing: %d requests per invocation; %s" % (len(urls), trust.describe()))
        wall = "not measured"
        for delay in delays:
            server.delay = delay
            connections = {name: [] for name in commands}

            def counted(name, argv, env, expect):
                before = server.connections
                result = spawn(argv, env, expect)
                connections[name].append(server.connections - before)
                return result

            r = interleave(spawn, commands, rounds if delay == 0 else max(3, rounds // 3),
                           run=counted)
            conns = {name: statistics.median(c) for name, c in connections.items()}
            what = "no added latency" if delay == 0 else "%d ms per answer" % (delay * 1000)
            for name in [n for n in commands if not n.startswith("curl")]:
                if name != "tolvar":
                    table.add("`--run N` listing [%s], %s" % (name, what),
                              ms(median_wall(r[name])), "tolvar %s" % ms(median_wall(r["tolvar"])),
                              shown_ratio(r, name, "tolvar"), "report")
            for other, label in (("curl same trust", "curl --capath --cacert CA"),
                                 ("curl", "curl as users run it")):
                x = ratio(r, "tolvar", other)
                if other != "curl same trust":
                    goal = "report"
                elif delay == 0:
                    goal = "≤ 1.05×, 1 connection: %s" % verdict(x <= 1.05 and conns["tolvar"] == 1)
                    wall = shown_ratio(r, "tolvar", other)
                else:
                    goal = "1 connection: %s" % verdict(conns["tolvar"] == 1)
                table.add("`--run N` listing, %d requests, %s" % (len(urls), what),
                          "%s, %s, peak %s" % (ms(median_wall(r["tolvar"])),
                                               connected(conns["tolvar"]), mib(peak(r["tolvar"]))),
                          "%s: %s, %s" % (label, ms(median_wall(r[other])), connected(conns[other])),
                          shown_ratio(r, "tolvar", other), goal)
        server.delay = 0.0
        listing_instructions(table, commands, wall)
    finally:
        trust.remove()
        server.stop()


def instructions(argv, env, out):
    """The instructions one run of argv executes, as callgrind counts them."""
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, *argv],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("callgrind of %s failed:\n%s" % (" ".join(argv), done.stderr))
    with open(out) as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                total = int(line.split()[1])
    os.remove(out)
    return total


def listing_instructions(table, commands, wall, rounds=3):
    """The listing's instructions beside curl's with the same trust source (callgrind):
    counts hardly vary from run to run, where wall times on a busy VM do."""
    if not shutil.which("valgrind"):
        print("  listing instructions: valgrind not found, skipped")
        return
    names = [n for n in commands if n != "curl"]
    out = os.path.join(tempfile.gettempdir(), "tolvar-bench-callgrind.%d" % os.getpid())
    counts = {name: [] for name in names}
    for k in range(rounds):
        for name in (names if k % 2 == 0 else names[::-1]):
            argv, env, _ = commands[name]
            counts[name].append(instructions(argv, env, out))
    curl = counts["curl same trust"]
    for name in [n for n in names if n != "curl same trust"]:
        r = [a / b for a, b in zip(counts[name], curl)]
        x = statistics.median(r)
        label = "" if name == "tolvar" else " [%s]" % name
        table.add("`--run N` listing%s, instructions (callgrind)" % label,
                  "%.1f M" % (statistics.median(counts[name]) / 1e6),
                  "curl --capath --cacert CA: %.1f M" % (statistics.median(curl) / 1e6),
                  "%.3f× (%.3f–%.3f)" % (x, min(r), max(r)),
                  "≤ 1.05× (wall %s): %s" % (wall, verdict(x <= 1.05)) if name == "tolvar"
                  else "report")


def ci_lines(rng):
    """An endless supply of lines that look like a CI job's output."""
    files = ["src/%s/%s_%02d.cpp" % (d, n, i) for d in ("cli", "text", "forge", "logs")
             for n in ("parse", "table", "client", "buffer", "utf8") for i in range(12)]
    templates = [
        lambda: "[%d/%d] Building CXX object src/CMakeFiles/tolvar_core.dir/%s.o"
                % (rng.randint(1, 480), 480, rng.choice(files)),
        lambda: "%3d/%3d Test #%d: %s.case_%d ....................   Passed    %d.%02d sec"
                % (rng.randint(1, 900), 900, rng.randint(1, 900), rng.choice(files)[4:-4],
                   rng.randint(0, 99), rng.randint(0, 3), rng.randint(0, 99)),
        lambda: "%s:%d:%d: warning: comparison of integer expressions of different signedness"
                " [-Wsign-compare]" % (rng.choice(files), rng.randint(1, 900), rng.randint(1, 80)),
        lambda: "Get:%d http://deb.debian.org/debian bookworm/main amd64 lib%s%d amd64 %d.%d-%d"
                " [%d kB]" % (rng.randint(1, 300), rng.choice(["curl", "ssl", "zstd", "yaml"]),
                              rng.randint(1, 9), rng.randint(1, 12), rng.randint(0, 9),
                              rng.randint(1, 5), rng.randint(10, 9000)),
        lambda: "sha256:%064x  %s" % (rng.getrandbits(256), rng.choice(files)),
        lambda: "::group::Run ctest --preset release --output-on-failure -R %s"
                % rng.choice(files)[4:-4],
        lambda: "::endgroup::",
    ]
    pool = [rng.choice(templates)() for _ in range(20000)]
    t = 1796112000.0
    while True:
        t += rng.random() * 0.05
        yield "%s.%07dZ %s\n" % (time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t)),
                                 rng.randrange(10000000), rng.choice(pool))


class LogMaker:
    """Compressed CI-like logs of any size, from one 64 MiB text made once."""

    def __init__(self):
        rng = random.Random(20261218)
        lines = ci_lines(rng)
        parts, size = [], 0
        while size < 64 * MIB:
            chunk = "".join(next(lines) for _ in range(20000)).encode()
            parts.append(chunk)
            size += len(chunk)
        self.text = b"".join(parts)[:64 * MIB]

    def write(self, path, size, seed=0):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        z = subprocess.Popen(["zstd", "-q", "-3", "-f", "-o", path], stdin=subprocess.PIPE)
        written, offset = 0, (seed * 7919 * 4096) % len(self.text)
        while written < size:
            piece = self.text[offset:offset + size - written]
            z.stdin.write(piece)
            written += len(piece)
            offset = 0
        z.stdin.close()
        if z.wait() != 0:
            sys.exit("zstd failed to compress a log")
        return os.path.getsize(path)


def log_env(home, bindir, pod, **extra):
    return base_env(home, PATH=bindir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
                    FAKE_KUBECTL_ROOT=pod, **extra)


def kubectl_cat(path):
    return "kubectl exec -n dev deployment/forgejo -c forgejo -- cat %s" % path


class Floor:
    """The tool's design done by hand: each stage to a file on tmpfs, then the next."""

    def __init__(self, work):
        shm = "/dev/shm"
        base = shm if os.path.isdir(shm) and os.access(shm, os.W_OK) else work
        self.dir = tempfile.mkdtemp(prefix="tolvar-floor-", dir=base)
        self.f1 = os.path.join(self.dir, "F1")
        self.f2 = os.path.join(self.dir, "F2")

    def step(self, path):
        return "%s > %s && zstd -q -d < %s > %s && cat %s" % (
            kubectl_cat(path), self.f1, self.f1, self.f2, self.f2)

    def describe(self):
        return "floor files in %s" % os.path.dirname(self.dir)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def contenders(tolvar, also, argv_tail, env, envs):
    """tolvar and the --also builds, each with its argument tail and environment."""
    out = {}
    for name, binary in [("tolvar", tolvar)] + also:
        e = dict(env)
        e.update(envs.get(name, {}))
        out[name] = ([binary, *argv_tail], e, 0)
    return out


# The highest ratios to the floor, {into a pipe: ratio}. The compressed log is given back
# a block at a time as zstd takes it, so one block of it is all that stays beside the log.
SINGLE_TASK_GOALS = {False: 0.85, True: 0.80}
ALL_TASKS_GOALS = {False: 0.90, True: 0.90}
LARGEST_PIECE = 4 * MIB


def log_rows(table, spawn, commands, rounds, what, budget, floor_label, stream_label, goals):
    """goals: the highest ratio to the floor, to /dev/null and into a pipe."""
    for pipe in (False, True):
        r = interleave(spawn, commands, rounds, pipe=pipe)
        dest = "into a pipe to cat" if pipe else "to /dev/null"
        goal = goals[pipe]
        for name in [n for n in commands if n not in ("floor", "pipeline")]:
            x = ratio(r, name, "floor")
            label = "" if name == "tolvar" else " [%s]" % name
            mem = ("peak ≤ budget %s: %s (%+.1f MiB)" % (
                       mib(budget), verdict(peak(r[name]) <= budget), (peak(r[name]) - budget) / MIB)
                   if budget else "peak %s" % mib(peak(r[name])))
            table.add("%s%s, %s" % (what, label, dest),
                      "%s, peak %s" % (ms(median_wall(r[name])), mib(peak(r[name]))),
                      "%s %s" % (floor_label, ms(median_wall(r["floor"]))),
                      shown_ratio(r, name, "floor"),
                      "≤ %.2f× floor: %s; %s" % (goal, verdict(x <= goal), mem))
            table.add("… beside the streaming %s%s" % (stream_label, label), ms(median_wall(r[name])),
                      "%s %s" % (stream_label, ms(median_wall(r["pipeline"]))),
                      shown_ratio(r, name, "pipeline"), "report")
        # Each other build against this one, round by round.
        for name in [n for n in commands if n not in ("tolvar", "floor", "pipeline")]:
            table.add("… tolvar beside [%s], %s" % (name, dest), ms(median_wall(r["tolvar"])),
                      "[%s] %s" % (name, ms(median_wall(r[name]))),
                      shown_ratio(r, "tolvar", name), "report")


def logs(table, spawn, tolvar, also, envs, home, work, maker, sizes, rounds):
    bindir = os.path.join(work, "bin")
    pod = os.path.join(work, "pod")
    env = log_env(home, bindir, pod)
    floor = Floor(work)
    print("  logs: %s" % floor.describe())
    try:
        for size_mib in sizes:
            task = 1326
            size = size_mib * MIB
            compressed = maker.write(pod + log_path(task, REPO), size)
            commands = contenders(tolvar, also, ["ci", "logs", "--task", str(task), "--logs"],
                                  env, envs)
            commands["floor"] = (["sh", "-c", floor.step(log_path(task, REPO))], env, 0)
            commands["pipeline"] = (
                ["sh", "-c", kubectl_cat(log_path(task, REPO)) + " | zstd -d --stdout -"], env, 0)
            label = "%d GiB" % (size_mib // 1024) if size_mib >= 1024 else "%d MiB" % size_mib
            log_rows(table, spawn, commands, rounds,
                     "single-task log, %s (%s compressed)" % (label, mib(compressed)),
                     size + LARGEST_PIECE + 16 * MIB, "kubectl > F1; zstd -d < F1 > F2; cat F2",
                     "kubectl | zstd -d", SINGLE_TASK_GOALS)
            os.remove(pod + log_path(task, REPO))
    finally:
        floor.remove()


def all_tasks(table, spawn, tolvar, also, envs, home, work, maker, count, size_mib, rounds):
    run = 77
    ids = [5000 + i for i in range(count)]
    bindir = os.path.join(work, "bin")
    pod = os.path.join(work, "pod")
    for i, task in enumerate(ids):
        maker.write(pod + log_path(task, REPO), size_mib * MIB, seed=i + 1)
    data = {"repo": REPO, "tasks": [forgejo_server.task_record(t, run, "job %d" % t, repo=REPO)
                                    for t in ids]}
    server = SlowServer(data, idle_timeout=600).start()
    trust = SystemTrust(server.ca_file)
    floor = Floor(work)
    try:
        env = log_env(home, bindir, pod, **trust.env())
        paths = " ".join(log_path(t, REPO) for t in sorted(ids, reverse=True))
        commands = contenders(tolvar, also, ["ci", "logs", "--host", server.host, "--run",
                                             str(run), "--logs"], env, envs)
        commands["floor"] = (["sh", "-c", "for p in %s; do %s; echo; done"
                              % (paths, floor.step("$p"))], env, 0)
        commands["pipeline"] = (["sh", "-c", "for p in %s; do %s | zstd -d --stdout -; echo; done"
                                 % (paths, kubectl_cat("$p"))], env, 0)
        log_rows(table, spawn, commands, rounds,
                 "all-tasks log mode, %d tasks of %d MiB" % (count, size_mib), 0,
                 "loop of kubectl > F1; zstd -d < F1 > F2; cat F2", "loop of kubectl | zstd -d",
                 ALL_TASKS_GOALS)
    finally:
        floor.remove()
        trust.remove()
        server.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("tolvar", nargs="?", default=os.path.join(ROOT, "build", "release", "src", "tolvar"))
    ap.add_argument("--quick", action="store_true", help="few rounds and small logs, for trying it")
    ap.add_argument("--only", default="startup,listing,logs,all-tasks")
    ap.add_argument("--also", action="append", default=[], metavar="NAME=BIN",
                    help="another build as a contender in the start-up, listing and log rows")
    ap.add_argument("--env", action="append", default=[], metavar="NAME=VAR=VALUE",
                    help="run contender NAME (tolvar or an --also name) with VAR set")
    ap.add_argument("--rounds", type=int, default=0, help="rounds of the log rows")
    ap.add_argument("--sizes", default="", help="MiB of the single-task logs, comma-separated")
    args = ap.parse_args()
    tolvar = os.path.abspath(args.tolvar)
    also = []
    for entry in args.also:
        name, _, binary = entry.partition("=")
        also.append((name, os.path.abspath(binary)))
    envs = {}
    for entry in args.env:
        name, var, value = (entry.split("=", 2) + ["", ""])[:3]
        envs.setdefault(name, {})[var] = value
    for binary in [tolvar] + [b for _, b in also]:
        if not os.access(binary, os.X_OK):
            sys.exit("no tolvar binary at %s (build the release preset, or pass its path)" % binary)
    for tool in ("curl", "zstd", "openssl", "cc"):
        if not shutil.which(tool):
            sys.exit("the benchmark needs %s on PATH" % tool)
    only = set(args.only.split(","))
    quick = args.quick

    # A signal still removes the trust link and the temporary files.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda *_: sys.exit(1))
    work = tempfile.mkdtemp(prefix="tolvar-bench-")
    try:
        home = os.path.join(work, "home")
        bindir = os.path.join(work, "bin")
        os.makedirs(home)
        os.makedirs(bindir)
        shutil.copy(FAKE_KUBECTL, os.path.join(bindir, "kubectl"))
        cores = Cores()
        spawn = Spawner(work, cores)
        table = Table()
        print("tolvar: %s%s" % (tolvar, " (quick mode)" if quick else ""), flush=True)
        print("  %s; load average %s" % (cores.describe(), " ".join(
            "%.1f" % x for x in os.getloadavg())), flush=True)
        log_rounds = args.rounds or (3 if quick else 7)
        if "startup" in only:
            startup(table, spawn, tolvar, also, base_env(home), 30 if quick else 300)
        if "listing" in only:
            listing(table, spawn, tolvar, also, envs, home, 5 if quick else 21, (0.0, 0.02))
        maker = LogMaker() if only & {"logs", "all-tasks"} else None
        if "logs" in only:
            logs(table, spawn, tolvar, also, envs, home, work, maker,
                 [int(x) for x in args.sizes.split(",")] if args.sizes else
                 (64,) if quick else (256, 1024), log_rounds)
        if "all-tasks" in only:
            all_tasks(table, spawn, tolvar, also, envs, home, work, maker, 20,
                      2 if quick else 10, log_rounds)
        table.show()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
