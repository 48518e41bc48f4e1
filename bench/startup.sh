#!/usr/bin/env bash
# Starts the window under Xvfb ten times and reports the median time until it is mapped, beside a
# bare Qt 6 window of the same size built in bench/ as the floor. Needs xvfb and xdotool.
# Usage: bench/startup.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install xvfb xdotool)"; exit 1; }
done
# A display of its own, whatever else runs: Xvfb picks a free number and says which.
numbers=$(mktemp -u)
mkfifo "$numbers"
Xvfb -displayfd 3 -screen 0 1280x800x24 3>"$numbers" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$numbers"' EXIT
read -r number < "$numbers"
export DISPLAY=:$number
home=$(mktemp -d)
# Milliseconds from the start of the program until a visible window with `title` exists.
mapped_ms() {
  local program=$1 title=$2 t0 t1 pid
  t0=$EPOCHREALTIME
  HOME=$home XDG_CONFIG_HOME=$home/.config "$program" >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do sleep 0.01; done
  t1=$EPOCHREALTIME
  kill $pid; wait $pid 2>/dev/null || true
  python3 -c "print(round(($t1 - $t0) * 1000))"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for run in 1 2; do mapped_ms "$build/src/ui/kelvo" "Kelvo" >/dev/null; done  # warm the cache
kelvo=$(for i in $(seq 10); do mapped_ms "$build/src/ui/kelvo" "Kelvo"; done | median)
bare=$(for i in $(seq 10); do mapped_ms "$build/bench/bare_window" "Bare"; done | median)
rm -rf "$home"
echo "window mapped: kelvo ${kelvo} ms, bare Qt window ${bare} ms, ratio $(python3 -c "print(f'{$kelvo / $bare:.2f}')")"
