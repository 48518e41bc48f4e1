#!/usr/bin/env bash
# Makes the screenshots of docs/ (the clean view with its caches section, the restore window; at
# the smallest size and at 1920x1080; light and dark) from a home folder and a backup with four
# dates made here, in a temporary folder. Usage: bench/screenshots.sh [BUILD_DIR] [OUTDIR]
# (default: build, docs). Needs the `screenshots` and `kelvo-cli` targets built.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(realpath "${2:-docs}")
work=$(mktemp -d /tmp/shots.XXXX)
trap 'rm -rf "$work"' EXIT
home=$work/home
export HOME=$home XDG_CONFIG_HOME=$work/config

# KIB kibibytes of random bytes at PATH.
fill() {
  mkdir -p "$(dirname "$1")"
  head -c $(($2 * 1024)) /dev/urandom > "$1"
}

# The finds: five projects' junk.
mkdir -p "$home"
echo '{}' > "$(mkdir -p "$home/code/web-shop" && echo "$home/code/web-shop/package.json")"
for i in 1 2 3 4 5 6; do fill "$home/code/web-shop/node_modules/pkg$i/index.js" 1900; done
fill "$home/code/api/.venv/lib/site.py" 3100
fill "$home/code/blog/.next/cache/page.js" 1800
mkdir -p "$home/code/game" && touch "$home/code/game/Cargo.toml"
fill "$home/code/game/target/debug/game" 1400
fill "$home/code/ml/__pycache__/model.pyc" 300
# The caches section: three tools' caches.
fill "$home/.cargo/registry/cache/index/crate.crate" 6900
fill "$home/.npm/_cacache/content/blob" 4900
fill "$home/go/pkg/mod/cache/download/mod.zip" 1950

# A backup with history: four runs, each changing something.
src=$work/documents
backup=$work/backup
fill "$src/docs/report.txt" 40
fill "$src/docs/notes.md" 12
fill "$src/photos/2026/beach.jpg" 900
for run in 1 2 3 4; do
  "$build/src/kelvo-cli" mirror --delete "$src" "$backup" > /dev/null
  sleep 1.1  # each run a date of its own
  fill "$src/docs/report.txt" $((40 + run * 30))
  fill "$src/photos/2026/new-$run.jpg" $((run * 400))
  [[ $run == 2 ]] && rm "$src/docs/notes.md"
done

for theme in light dark; do
  "$build/bench/screenshots" "$theme" "$out" "$backup"
done
# A palette of 256 colours keeps each picture a third of its size, the text as sharp.
if command -v convert >/dev/null; then
  for f in "$out"/*-min*.png "$out"/*-1920*.png; do convert "$f" -colors 256 "PNG8:$f"; done
fi
ls -l "$out"/*-min*.png "$out"/*-1920*.png
