#!/usr/bin/env python3
"""Benchmark (not a test): printing one big task log.

    python3 bench/logs_bench.py [TOLVAR_BIN] [--mib 256] [--rounds 11]

Makes a CI-like log of 256 MiB, compresses it with zstd into a pod tree served by the
kubectl stand-in (tests/e2e/support/fake_kubectl, first on PATH), then times, in
alternating rounds after one warm-up each:

    tolvar ci logs --task N --logs >/dev/null
    kubectl exec -n dev deployment/forgejo -c forgejo -- cat PATH | zstd -d --stdout - >/dev/null

Wall time is the median over the rounds (min..max beside it). Peak memory is ru_maxrss
from wait4: the largest resident set among the process and the children it waited for,
and never below this script's own at the fork (printed as the floor); for tolvar it is
tolvar itself, as cat and zstd stay far smaller. Goals: tolvar's wall time within 1.15x
the pipeline's, its peak memory within compressed + decompressed + 16 MiB.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FAKE_KUBECTL = os.path.join(ROOT, "tests", "e2e", "support", "fake_kubectl")
TASK = 1326
PATH_IN_POD = "/data/gitea/actions_log/orvanel/tolvar/2e/1326.log.zst"
MIB = 1 << 20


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
        lambda: "Get:%d http://deb.debian.org/debian bookworm/main amd64 lib%s%d amd64 %d.%d-%d [%d kB]"
                % (rng.randint(1, 300), rng.choice(["curl", "ssl", "zstd", "yaml"]),
                   rng.randint(1, 9), rng.randint(1, 12), rng.randint(0, 9), rng.randint(1, 5),
                   rng.randint(10, 9000)),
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


def make_log(path, size):
    rng = random.Random(20261218)
    z = subprocess.Popen(["zstd", "-q", "-3", "-o", path], stdin=subprocess.PIPE)
    written = 0
    lines = ci_lines(rng)
    while written < size:
        chunk = "".join(next(lines) for _ in range(20000)).encode()[:size - written]
        z.stdin.write(chunk)
        written += len(chunk)
    z.stdin.close()
    if z.wait() != 0:
        sys.exit("zstd failed to compress the log")


def measure(argv, env):
    """Wall seconds and ru_maxrss in bytes of one run with stdout to /dev/null."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=null)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("%s failed with %d" % (argv, p.returncode))
    rss = usage.ru_maxrss * (1 if sys.platform == "darwin" else 1024)
    return wall, rss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tolvar", nargs="?", default=os.path.join(ROOT, "build", "release", "src", "tolvar"))
    ap.add_argument("--mib", type=int, default=256)
    ap.add_argument("--rounds", type=int, default=11)
    args = ap.parse_args()
    tolvar = os.path.abspath(args.tolvar)
    if not os.access(tolvar, os.X_OK):
        sys.exit("no tolvar binary at %s (build the release preset, or pass its path)" % tolvar)

    work = tempfile.mkdtemp(prefix="tolvar-logs-bench-")
    try:
        bindir = os.path.join(work, "bin")
        os.makedirs(bindir)
        shutil.copy(FAKE_KUBECTL, os.path.join(bindir, "kubectl"))
        pod = os.path.join(work, "pod")
        target = pod + PATH_IN_POD
        os.makedirs(os.path.dirname(target))
        size = args.mib * MIB
        make_log(target, size)
        compressed = os.path.getsize(target)

        env = {k: v for k, v in os.environ.items() if not k.startswith("FAKE_KUBECTL_")}
        env.update({"PATH": bindir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
                    "FAKE_KUBECTL_ROOT": pod, "FORGEJO_TOKEN": "bench", "HOME": work})
        ours = [tolvar, "ci", "logs", "--task", str(TASK), "--logs"]
        pipeline = ["sh", "-c", "kubectl exec -n dev deployment/forgejo -c forgejo -- cat %s"
                    " | zstd -d --stdout - >/dev/null" % PATH_IN_POD]

        print("log: %d MiB decompressed, %.1f MiB compressed (zstd -3); %d rounds, median wall"
              % (args.mib, compressed / MIB, args.rounds))
        print("tolvar:   %s >/dev/null" % " ".join(ours[1:]))
        print("pipeline: %s" % pipeline[2])
        _, floor = measure(["true"], env)
        measure(ours, env)
        measure(pipeline, env)
        results = {"tolvar": [], "pipeline": []}
        for _ in range(args.rounds):
            results["tolvar"].append(measure(ours, env))
            results["pipeline"].append(measure(pipeline, env))

        def summary(name):
            walls = [w for w, _ in results[name]]
            rss = max(r for _, r in results[name])
            return statistics.median(walls), min(walls), max(walls), rss

        t_wall, t_min, t_max, t_rss = summary("tolvar")
        p_wall, p_min, p_max, p_rss = summary("pipeline")
        budget = compressed + size + 16 * MIB
        print("%-9s wall %.3f s (%.3f..%.3f)  peak RSS %7.1f MiB" % ("tolvar", t_wall, t_min, t_max, t_rss / MIB))
        print("%-9s wall %.3f s (%.3f..%.3f)  peak RSS %7.1f MiB" % ("pipeline", p_wall, p_min, p_max, p_rss / MIB))
        print("(peak RSS floor, the fork of this script: %.1f MiB)" % (floor / MIB))
        ratio = t_wall / p_wall
        paired = statistics.median(t[0] / p[0] for t, p in zip(results["tolvar"], results["pipeline"]))
        print("wall ratio tolvar/pipeline: %.3f of the medians, %.3f the median of the rounds"
              " (goal <= 1.15): %s" % (ratio, paired, "met" if ratio <= 1.15 else "MISSED"))
        print("peak RSS %.1f MiB vs compressed + decompressed + 16 MiB = %.1f MiB: %s"
              % (t_rss / MIB, budget / MIB, "met" if t_rss <= budget else "MISSED"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
