#!/usr/bin/env python3
"""Median wall time of `tolvar --help` (start-up cost), over many runs.

    bench/startup.py [path/to/tolvar] [runs]
"""
import os
import statistics
import subprocess
import sys
import time

binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "build", "release", "src", "tolvar")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 300
for argv in ([binary, "--help"], [binary, "ci", "logs", "--help"]):
    for _ in range(20):  # warm the page cache
        subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - t0)
    times.sort()
    print("%-28s median %.2f ms  p90 %.2f ms  (%d runs)" % (
        " ".join(["tolvar"] + argv[1:]), statistics.median(times) * 1e3,
        times[int(len(times) * 0.9)] * 1e3, runs))
