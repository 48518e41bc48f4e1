#!/usr/bin/env bash
# A home of one million entries in the window: a scan, a first backup and one with nothing
# changed, each started the way a click does (bench_window). Reports the peak resident memory of
# the window's process and the longest its event loop kept input waiting (a probe timer every
# 5 ms), for each.
# Usage: bench/window_million.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
window=$build/bench/bench_window
out=$(realpath -m bench/out)
mkdir -p "$out"
export HOME=$out/window-home XDG_CONFIG_HOME= XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"

million=$out/million
if [[ ! -d $million ]]; then
  echo "building $million (one million entries) ..."
  python3 bench/million_tree.py "$million"
fi
echo "$(find "$million" | wc -l) entries"
dst=$out/window-million-dst
rm -rf "$dst"
for work in "scan $million" "backup $million $dst" "backup $million $dst"; do
  echo "-- $work"
  # shellcheck disable=SC2086
  "$window" $work 2>&1 | grep '^{'
done
rm -rf "$dst"
echo "targets: peak_rss_mb ≤ 200, max_latency_ms ≤ 100"
