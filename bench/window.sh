#!/usr/bin/env bash
# What the window adds to the engines: a backup started from the window (first run into an empty
# destination, then one with nothing changed, 100k small files) and a scan from the window (about
# 529k entries), each beside kelvo-cli doing the same in the same settings. The window is timed
# from its button to its end (bench_window), and says how long its event loop kept input waiting.
# Usage: bench/window.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
cli=$build/src/kelvo-cli
window=$build/bench/bench_window
out=$(realpath -m bench/out)
mkdir -p "$out"
export HOME=$out/window-home XDG_CONFIG_HOME= XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
runs=${RUNS:-5}

small=$out/small-src
[[ -d $small ]] || { echo "building $small (100k small files) ..."; python3 bench/small_tree.py "$small"; }
dst=$out/window-dst
echo "== first backup, 100k small files"
bench/alternate.py "$runs" "rm -rf $dst; sync" \
  window "$window backup $small $dst" cli "$cli mirror $small $dst" 1.1
echo "== backup with nothing changed"
"$cli" mirror "$small" "$dst" > /dev/null
bench/alternate.py "$runs" "" window "$window backup $small $dst" cli "$cli mirror $small $dst" 1.1
rm -rf "$dst"

big=$out/scan-big
[[ -d $big ]] || { echo "building $big ..."; python3 bench/scan_tree.py "$big" 2800; }
echo "== scan, $(find "$big" | wc -l) entries"
bench/alternate.py "$runs" "" window "$window scan $big" cli "$cli scan --json $big" 1.1
