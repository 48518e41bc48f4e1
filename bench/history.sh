#!/usr/bin/env bash
# What keeping history costs: an unchanged 100,000-file run and a run that changes 10,000 of them,
# each with history on and off; then `kelvo-cli history` on a backup with 100 history runs, beside
# `du` over the same tree. Commands are measured in alternating rounds (the machine may be shared:
# a slow spell then falls on both sides alike), and the medians of all runs are compared.
# Usage: bench/history.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
cli=$(realpath "$build/src/kelvo-cli")
out=$(realpath -m bench/out)
mkdir -p "$out"
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }
# The settings of a home of its own: the user's own never decide what is measured.
export HOME=$out/history-home XDG_CONFIG_HOME= XDG_DATA_HOME=
mkdir -p "$HOME"

# 100k small files in 1,000 folders, as bench/mirror.sh builds them.
small=$out/small-src
if [[ ! -d $small ]]; then
  echo "building $small (100k small files) ..."
  python3 bench/small_tree.py "$small"
fi

# Runs hyperfine `rounds` times over the named commands, then prints the median of every run of
# each and the ratio of the first two. Usage: rounds NAME [hyperfine options and commands...]
rounds() {
  local name=$1
  shift
  for ((r = 1; r <= rounds; ++r)); do
    # Its warnings about outliers go to the log: on a shared machine there are always some.
    hyperfine --style none --runs 3 --export-json "$out/$name-$r.json" "$@" \
      > /dev/null 2>> "$out/history-bench.log"
  done
  python3 - "$out" "$name" "$rounds" <<'PY'
import json, statistics, sys
out, name, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = {}
for r in range(1, rounds + 1):
    for res in json.load(open(f"{out}/{name}-{r}.json"))["results"]:
        times.setdefault(res["command"], []).extend(res["times"])
medians = {c: statistics.median(t) for c, t in times.items()}
for c, m in medians.items():
    print(f"{name}: {c}: median {m * 1000:.0f} ms over {len(times[c])} runs")
a, b = list(medians)[:2]
print(f"{name}: {a} / {b} (medians): {medians[a] / medians[b]:.3f}")
PY
}

on=$out/history-on
off=$out/history-off
for d in "$on" "$off"; do
  rm -rf "$d"
  "$cli" mirror --no-history "$small" "$d" > /dev/null
done

echo "== unchanged 100k run =="
rounds unchanged \
  -n on "$cli mirror --history $small $on > /dev/null" \
  -n off "$cli mirror --no-history $small $off > /dev/null"

echo "== a run that changes 10,000 files =="
# Before each run the first 100 folders are touched: their 10,000 files are new to both backups.
touchTenThousand="find $small -path '$small/folder00[0-9][0-9]/*' -type f -exec touch {} +"
rounds changed --prepare "$touchTenThousand" \
  -n on "$cli mirror --history $small $on > /dev/null" \
  -n off "$cli mirror --no-history $small $off > /dev/null"
echo "history runs kept by the 'on' backup: $("$cli" history --json "$on" | grep -c '"version": "2')"

echo "== history of a backup with 100 runs =="
hundred=$out/history-100
if [[ ! -d $hundred/.kelvo-history ]]; then
  rm -rf "$hundred"
  "$cli" mirror --no-history "$small" "$hundred" > /dev/null
  # 100 runs of the past 100 days, each holding the 100 files of one folder.
  python3 - "$hundred" <<'PY'
import os, shutil, sys, time
root = sys.argv[1]
now = time.time()
for day in range(100):
    run = time.strftime("%Y-%m-%d_%H%M%S", time.localtime(now - (day + 1) * 86400))
    shutil.copytree(f"{root}/folder{day:04d}", f"{root}/.kelvo-history/{run}/folder{day:04d}")
PY
fi
hyperfine --warmup 1 --runs 10 --export-json "$out/history-100.json" \
  -n history "$cli history $hundred > /dev/null" \
  -n du "du -s --apparent-size $hundred > /dev/null"
python3 - "$out/history-100.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"history of 100 runs: median {r['history'] * 1000:.0f} ms (du: {r['du'] * 1000:.0f} ms)")
PY
