#!/usr/bin/env bash
# Starts the window under Xvfb a few times with KELVO_TRACE_STARTUP and prints, for each step of
# its start, the median of the milliseconds from the launch to the end of that step and of the
# processor time used by then (which others' work on a busy machine does not stretch), with the
# differences from the step before. The steps are those the window traces; "window exposed" is the
# window mapped and about to be painted. Given several build folders (before and after a change,
# say), it starts each in turns. Needs xvfb and xdotool.
# Usage: bench/startup_trace.sh [BUILD_DIR...]   (RUNS=7 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
builds=()
for b in "${@:-build}"; do builds+=("$(realpath "$b")"); done
source bench/own_display.sh
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"  # a runtime folder of its own: a running Kelvo would take each start
# One start of build $1: its trace in $work/trace.$1.$2, kept until a second after the window was
# exposed, for the steps that follow the first paint.
trace() {
  local out=$work/trace.$1.$2 pid
  HOME=$work XDG_CONFIG_HOME=$work/.config XDG_RUNTIME_DIR=$work/run \
    KELVO_TRACE_STARTUP=$EPOCHREALTIME "${builds[$1]}/src/ui/kelvo" >/dev/null 2>"$out" &
  pid=$!
  for _ in $(seq 500); do
    grep -q "window exposed" "$out" 2>/dev/null && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.01
  done
  sleep 1
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  grep -q "window exposed" "$out" || { echo "start $2 showed no window:" >&2; cat "$out" >&2; }
}
for b in "${!builds[@]}"; do trace $b warm >/dev/null 2>&1 || true; done
# In turns, so that a slower moment of a shared machine weighs on each build alike.
for i in $(seq "${RUNS:-7}"); do
  for b in "${!builds[@]}"; do trace $b $i; done
done
python3 - "$work" "${RUNS:-7}" "${builds[@]}" <<'PY'
import statistics, sys
folder, runs, builds = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def medians(b):
    wall, cpu = {}, {}
    for i in range(1, runs + 1):
        for line in open(f"{folder}/trace.{b}.{i}"):
            fields = line.split(None, 2)
            try:
                ms, used, step = float(fields[0]), float(fields[1]), fields[2].strip()
            except (ValueError, IndexError):
                continue  # a line of Qt's own
            wall.setdefault(step, []).append(ms)
            cpu.setdefault(step, []).append(used)
    med = statistics.median
    return {s: med(t) for s, t in wall.items()}, {s: med(t) for s, t in cpu.items()}
# Each build's steps in its own order: a step moved after the first paint sits elsewhere.
for b, build in enumerate(builds):
    wall, cpu = medians(b)
    print(f"{build}: median of {runs} starts (ms): since launch, the step; processor time, the step's")
    before = used = 0.0
    for step in sorted(wall, key=wall.get):
        print(f"{wall[step]:8.1f}  {wall[step] - before:6.1f}   {cpu[step]:7.1f}  {cpu[step] - used:6.1f}  {step}")
        before, used = wall[step], cpu[step]
    if "main" in wall and "window exposed" in wall:
        print(f"{wall['window exposed'] - wall['main']:16.1f}   {cpu['window exposed'] - cpu['main']:15.1f}"
              "  from main to the window exposed")
PY
