#!/usr/bin/env bash
# Starts the window under Xvfb a few times with KELVO_TRACE_STARTUP and prints, for each step of
# its start, the median of the milliseconds from the launch to the end of that step (and of the
# step alone). The steps are those the window traces; "window exposed" is the window mapped and
# about to be painted. Needs xvfb and xdotool.
# Usage: bench/startup_trace.sh [BUILD_DIR]   (RUNS=7 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install xvfb xdotool)"; exit 1; }
done
# A display of its own, ready before the first start (as startup.sh does).
number=$((100 + RANDOM % 800))
while [[ -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
export DISPLAY=:$number
Xvfb $DISPLAY -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
until xdotool getdisplaygeometry >/dev/null 2>&1; do
  kill -0 $xvfb 2>/dev/null || { echo "Xvfb did not start on $DISPLAY"; exit 1; }
  sleep 0.05
done
mkdir -m 700 "$work/run"  # a runtime folder of its own: a running Kelvo would take each start
# One start: its trace in $work/trace.N, kept until a second after the window was exposed, for
# the steps that follow the first paint.
trace() {
  local out=$work/trace.$1 pid
  HOME=$work XDG_CONFIG_HOME=$work/.config XDG_RUNTIME_DIR=$work/run \
    KELVO_TRACE_STARTUP=$EPOCHREALTIME "$build/src/ui/kelvo" >/dev/null 2>"$out" &
  pid=$!
  for _ in $(seq 500); do
    grep -q "window exposed" "$out" 2>/dev/null && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.01
  done
  sleep 1
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  grep -q "window exposed" "$out" || { echo "start $1 showed no window:" >&2; cat "$out" >&2; }
}
trace warm >/dev/null 2>&1 || true
for i in $(seq "${RUNS:-7}"); do trace $i; done
python3 - "$work" "${RUNS:-7}" <<'PY'
import statistics, sys
folder, runs = sys.argv[1], int(sys.argv[2])
steps, times = [], {}
for i in range(1, runs + 1):
    for line in open(f"{folder}/trace.{i}"):
        ms, _, step = line.strip().partition("  ")
        try:
            ms = float(ms)
        except ValueError:
            continue  # a line of Qt's own
        if step not in times:
            steps.append(step)
            times[step] = []
        times[step].append(ms)
medians = {s: statistics.median(times[s]) for s in steps}
steps.sort(key=lambda s: medians[s])
print(f"{'since launch':>12}  {'+ms':>7}  step (median of {runs} starts, ms)")
before = 0.0
for s in steps:
    print(f"{medians[s]:12.1f}  {medians[s] - before:7.1f}  {s}")
    before = medians[s]
PY
