#!/usr/bin/env python3
"""The benchmark table of tolvar (a benchmark, not a test: it prints figures, never fails
a build, and ctest does not run it).

    python3 bench/run.py [TOLVAR_BIN] [--quick] [--only startup,listing,logs,all-tasks]

TOLVAR_BIN defaults to build/release/src/tolvar. Every comparison runs side by side in
the same rounds, interleaved, after a warm-up; the table shows medians, and each ratio
is the median of the ratios taken within a round. Wall time and peak memory come from
bench/spawn.c (built here with cc), which forks and waits for one command, so the peak
the kernel reports is the command's own and not this interpreter's.

  start-up     tolvar --help, tolvar ci logs --help and an error path, beside /bin/true
  listing      tolvar ci logs --run N, answered by 10 full task pages and the run lookup
               of the local fake Forgejo (tests/e2e/support/forgejo_server.py), with no
               added latency and with 20 ms per answer, beside curl fetching the same 11
               URLs over one connection; the server counts connections per invocation
  logs         tolvar ci logs --task N --logs of a 256 MiB and a 1 GiB log, beside
               kubectl (the stand-in) | zstd -d, peak memory against the budget of
               compressed + decompressed + 16 MiB
  all-tasks    tolvar ci logs --run N --logs of 20 tasks of 10 MiB, beside a shell loop
               of the same pipelines, and a loop that like tolvar lets kubectl finish
               before zstd starts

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

class Spawner:
    """Runs one command through the spawn helper: (wall seconds, peak bytes)."""

    def __init__(self, work):
        self.path = os.path.join(work, "spawn")
        source = os.path.join(HERE, "spawn.c")
        for flags in (["-static"], []):
            if subprocess.run(["cc", "-O2", *flags, "-o", self.path, source],
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
        sys.exit("cannot build bench/spawn.c with cc")

    def __call__(self, argv, env, expect=0):
        done = subprocess.run([self.path, *argv], env=env, capture_output=True, text=True)
        ns, kib, status = done.stdout.split()
        if int(status) != expect:
            sys.exit("%s ended with %s, not %d" % (" ".join(argv), status, expect))
        return int(ns) / 1e9, int(kib) * (1 if sys.platform == "darwin" else 1024)


def interleave(spawn, commands, rounds, warmup=1):
    """Runs every command once per round, in turn; {name: [(wall, peak)]}."""
    for _ in range(warmup):
        for name, (argv, env, expect) in commands.items():
            spawn(argv, env, expect)
    results = {name: [] for name in commands}
    for _ in range(rounds):
        for name, (argv, env, expect) in commands.items():
            results[name].append(spawn(argv, env, expect))
    return results


def median_wall(samples):
    return statistics.median(w for w, _ in samples)


def peak(samples):
    return max(p for _, p in samples)


def ratio(results, a, b):
    return statistics.median(x[0] / y[0] for x, y in zip(results[a], results[b]))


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
        head = ("figure", "tolvar", "beside it", "ratio", "goal")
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

def startup(table, spawn, tolvar, env, rounds):
    commands = {
        "true": (["/bin/true"], env, 0),
        "help": ([tolvar, "--help"], env, 0),
        "logs help": ([tolvar, "ci", "logs", "--help"], env, 0),
        "error": ([tolvar, "ci", "logs", "--run", "x"], env, 1),
    }
    r = interleave(spawn, commands, rounds, warmup=20)
    base = "`/bin/true` %s, %s" % (ms(median_wall(r["true"])), mib(peak(r["true"])))
    for name, label in (("help", "`tolvar --help`"), ("logs help", "`tolvar ci logs --help`"),
                        ("error", "error path `ci logs --run x`")):
        x = ratio(r, name, "true")
        table.add("start-up: " + label, "%s, peak %s" % (ms(median_wall(r[name])), mib(peak(r[name]))),
                  base, "%.2f×" % x,
                  "≤ 2.0× and ≤ 4 MiB: %s" % verdict(x <= 2.0 and peak(r[name]) <= 4 * MIB))


def listing(table, spawn, tolvar, home, rounds, delays):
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
        print("  listing: %d requests per invocation; %s" % (len(urls), trust.describe()))
        for delay in delays:
            server.delay = delay
            connections = {"tolvar": [], "curl": []}

            def counted(name, argv):
                before = server.connections
                result = spawn(argv, env)
                connections[name].append(server.connections - before)
                return result

            counted("tolvar", ours)
            counted("curl", curl)
            r = {"tolvar": [], "curl": []}
            for _ in range(rounds):
                r["tolvar"].append(counted("tolvar", ours))
                r["curl"].append(counted("curl", curl))
            x = ratio(r, "tolvar", "curl")
            conns = statistics.median(connections["tolvar"])
            goal = ("≤ 0.7× curl, 1 connection: %s" % verdict(x <= 0.7 and conns == 1)
                    if delay == 0 else "1 connection: %s" % verdict(conns == 1))
            table.add("`--run N` listing, %d requests, %s" % (
                          len(urls), "no added latency" if delay == 0 else
                          "%d ms per answer" % (delay * 1000)),
                      "%s, %s, peak %s" % (ms(median_wall(r["tolvar"])), connected(conns),
                                           mib(peak(r["tolvar"]))),
                      "curl, same URLs: %s, %s" % (
                          ms(median_wall(r["curl"])),
                          connected(statistics.median(connections["curl"]))),
                      "%.2f×" % x, goal)
    finally:
        trust.remove()
        server.stop()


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


def logs(table, spawn, tolvar, home, work, maker, sizes, rounds):
    bindir = os.path.join(work, "bin")
    pod = os.path.join(work, "pod")
    env = log_env(home, bindir, pod)
    for size_mib in sizes:
        task = 1326
        size = size_mib * MIB
        compressed = maker.write(pod + log_path(task, REPO), size)
        commands = {
            "tolvar": ([tolvar, "ci", "logs", "--task", str(task), "--logs"], env, 0),
            "pipeline": (["sh", "-c", kubectl_cat(log_path(task, REPO)) + " | zstd -d --stdout -"],
                         env, 0),
        }
        r = interleave(spawn, commands, rounds)
        budget = compressed + size + 16 * MIB
        x = ratio(r, "tolvar", "pipeline")
        label = "%d GiB" % (size_mib // 1024) if size_mib >= 1024 else "%d MiB" % size_mib
        table.add("single-task log mode, %s log (%s compressed)" % (label, mib(compressed)),
                  "%s, peak %s" % (ms(median_wall(r["tolvar"])), mib(peak(r["tolvar"]))),
                  "kubectl | zstd -d %s" % ms(median_wall(r["pipeline"])), "%.2f×" % x,
                  "peak ≤ budget %s: %s (%+.1f MiB)" % (
                      mib(budget), verdict(peak(r["tolvar"]) <= budget),
                      (peak(r["tolvar"]) - budget) / MIB))
        os.remove(pod + log_path(task, REPO))


def all_tasks(table, spawn, tolvar, home, work, maker, count, size_mib, rounds):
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
    try:
        env = log_env(home, bindir, pod, **trust.env())
        paths = " ".join(log_path(t, REPO) for t in sorted(ids, reverse=True))
        spool = os.path.join(work, "spool.zst")
        commands = {
            "tolvar": ([tolvar, "ci", "logs", "--host", server.host, "--run", str(run), "--logs"],
                       env, 0),
            "loop": (["sh", "-c", "for p in %s; do %s | zstd -d --stdout -; done"
                      % (paths, kubectl_cat("$p"))], env, 0),
            "ordered loop": (["sh", "-c", "for p in %s; do %s > %s && zstd -d --stdout %s; done"
                              % (paths, kubectl_cat("$p"), spool, spool)], env, 0),
        }
        r = interleave(spawn, commands, rounds)
        table.add("all-tasks log mode, %d tasks of %d MiB" % (count, size_mib),
                  "%s, peak %s" % (ms(median_wall(r["tolvar"])), mib(peak(r["tolvar"]))),
                  "shell loop of kubectl | zstd -d %s" % ms(median_wall(r["loop"])),
                  "%.2f×" % ratio(r, "tolvar", "loop"), "report")
        table.add("… the same, kubectl finishing before zstd starts",
                  "%s" % ms(median_wall(r["tolvar"])),
                  "shell loop of kubectl > file; zstd -d file %s" % ms(median_wall(r["ordered loop"])),
                  "%.2f×" % ratio(r, "tolvar", "ordered loop"),
                  "the order explains %.2f× of the loop's" % ratio(r, "ordered loop", "loop"))
    finally:
        trust.remove()
        server.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("tolvar", nargs="?", default=os.path.join(ROOT, "build", "release", "src", "tolvar"))
    ap.add_argument("--quick", action="store_true", help="few rounds and small logs, for trying it")
    ap.add_argument("--only", default="startup,listing,logs,all-tasks")
    args = ap.parse_args()
    tolvar = os.path.abspath(args.tolvar)
    if not os.access(tolvar, os.X_OK):
        sys.exit("no tolvar binary at %s (build the release preset, or pass its path)" % tolvar)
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
        spawn = Spawner(work)
        table = Table()
        print("tolvar: %s%s" % (tolvar, " (quick mode)" if quick else ""), flush=True)
        if "startup" in only:
            startup(table, spawn, tolvar, base_env(home), 30 if quick else 300)
        if "listing" in only:
            listing(table, spawn, tolvar, home, 5 if quick else 21, (0.0, 0.02))
        maker = LogMaker() if only & {"logs", "all-tasks"} else None
        if "logs" in only:
            logs(table, spawn, tolvar, home, work, maker, (64,) if quick else (256, 1024),
                 3 if quick else 7)
        if "all-tasks" in only:
            all_tasks(table, spawn, tolvar, home, work, maker, 20, 2 if quick else 10,
                      3 if quick else 7)
        table.show()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
