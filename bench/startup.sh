#!/usr/bin/env bash
# Starts the window under Xvfb ten times and reports the median time until it is mapped, beside a
# bare Qt 6 window of the same size built in bench/ as the floor. Needs xvfb and xdotool. A second
# build folder (the build before a change, say) is started in the same turns, against the same
# bare window: on a busy machine two separate runs of this script measure two different moments.
# Usage: bench/startup.sh [BUILD_DIR [OTHER_BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
other=${2:+$(realpath "$2")}
source bench/own_display.sh
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
home=$(mktemp -d)
# A runtime folder of its own: a Kelvo running in the session would otherwise take each start.
mkdir -m 700 "$home/run"
# Milliseconds from the start of the program until a visible window with `title` exists. Under
# Xvfb about one start in a hundred fails to connect to the display, the bare window too (Qt
# then aborts); such a start is said and made again, as it measures nothing.
mapped_ms() {
  local program=$1 title=$2 t0 t1 pid attempt
  for attempt in 1 2 3; do
    t0=$EPOCHREALTIME
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run "$program" >/dev/null 2>&1 &
    pid=$!
    while ! xdotool search --onlyvisible --pid $pid --name "$title" >/dev/null 2>&1; do
      kill -0 $pid 2>/dev/null || break
      sleep 0.01
    done
    t1=$EPOCHREALTIME
    if kill $pid 2>/dev/null; then
      wait $pid 2>/dev/null || true
      python3 -c "print(round(($t1 - $t0) * 1000))"
      return
    fi
    wait $pid 2>/dev/null || true
    echo "$(basename "$program") ended without a window; started again" >&2
  done
  echo "$program does not start" >&2
  exit 1
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for run in 1 2; do mapped_ms "$build/src/ui/kelvo" "Kelvo" >/dev/null; done  # warm the cache
# In turns, so that a slower moment of a shared machine weighs on both alike.
kelvoTimes=() bareTimes=() otherTimes=()
for i in $(seq "${RUNS:-15}"); do
  kelvoTimes+=("$(mapped_ms "$build/src/ui/kelvo" "Kelvo")")
  [[ -z $other ]] || otherTimes+=("$(mapped_ms "$other/src/ui/kelvo" "Kelvo")")
  bareTimes+=("$(mapped_ms "$build/bench/bare_window" "Bare")")
done
kelvo=$(printf '%s\n' "${kelvoTimes[@]}" | median)
bare=$(printf '%s\n' "${bareTimes[@]}" | median)
rm -rf "$home"
echo "window mapped: kelvo ${kelvo} ms, bare Qt window ${bare} ms, ratio $(python3 -c "print(f'{$kelvo / $bare:.2f}')")"
if [[ -n $other ]]; then
  o=$(printf '%s\n' "${otherTimes[@]}" | median)
  echo "the same for $other: kelvo ${o} ms, ratio $(python3 -c "print(f'{$o / $bare:.2f}')")"
fi
