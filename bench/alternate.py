#!/usr/bin/env python3
"""Runs commands in turn, RUNS rounds, each after PREPARE (a shell line, may be empty), and
prints each command's median time and the ratio of the first to the second. A command that prints
a JSON line with "seconds" on stderr (bench_window) is timed by that figure: from its click to
its end, without the window's own start. Its other figures (latency, memory) are printed too.

Usage: alternate.py RUNS PREPARE NAME COMMAND NAME COMMAND [TARGET]"""
import json
import statistics
import subprocess
import sys
import time

runs, prepare = int(sys.argv[1]), sys.argv[2]
commands = [(sys.argv[3], sys.argv[4]), (sys.argv[5], sys.argv[6])]
target = sys.argv[7] if len(sys.argv) > 7 else None
times = {name: [] for name, _ in commands}
extra = {name: [] for name, _ in commands}
for _ in range(runs):
    for name, command in commands:
        if prepare:
            subprocess.run(prepare, shell=True, check=True)
        start = time.monotonic()
        done = subprocess.run(command, shell=True, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        took = time.monotonic() - start
        if done.returncode not in (0, 2):
            sys.exit(f"{name} failed ({done.returncode}): {done.stderr[-2000:]}")
        for line in done.stderr.splitlines():
            if line.startswith("{") and '"seconds"' in line:
                figures = json.loads(line)
                took = figures["seconds"]
                extra[name].append(figures)
        times[name].append(took)
for name, _ in commands:
    line = f"{name}: median {statistics.median(times[name]):.3f} s of {times[name]}"
    if extra[name]:
        worst = max(f["max_latency_ms"] for f in extra[name])
        rss = max(f["peak_rss_mb"] for f in extra[name])
        line += f"; longest wait for input {worst:.1f} ms, peak {rss:.1f} MB"
    print(line)
(a, _), (b, _) = commands
ratio = statistics.median(times[a]) / statistics.median(times[b])
print(f"ratio {a} / {b} (medians): {ratio:.2f}" + (f" (target ≤ {target})" if target else ""))
