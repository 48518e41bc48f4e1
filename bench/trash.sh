#!/usr/bin/env bash
# Moves 20,000 folders that all have the same name to the Trash with `kelvo-cli trash`, 1,000 per
# call, and compares the time of the last 1,000 with the first 1,000: a free name must cost the
# same however many items of that name the Trash holds. Then counts what trash-list sees.
# Usage: bench/trash.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$(realpath "$build/src/kelvo-cli")
out=$(realpath -m bench/out/trash)
rm -rf "$out"
mkdir -p "$out/tree" "$out/data"
export XDG_DATA_HOME=$out/data
python3 - "$out/tree" <<'PY'
import os, sys
for i in range(20000):
    d = os.path.join(sys.argv[1], f"p{i:05d}", "__pycache__")
    os.makedirs(d)
    open(os.path.join(d, "m.pyc"), "wb").write(b"x" * 64)
PY
batch() {  # moves the finds of projects $1 .. $1+999
  local paths=() name
  for ((i = $1; i < $1 + 1000; i++)); do
    printf -v name 'p%05d' "$i"
    paths+=("$out/tree/$name/__pycache__")
  done
  "$cli" trash "${paths[@]}"
}
seconds() { python3 -c "print(f'{$2 - $1:.3f}')"; }
t0=$EPOCHREALTIME; batch 0; t1=$EPOCHREALTIME
for ((b = 1000; b < 19000; b += 1000)); do batch $b; done
t2=$EPOCHREALTIME; batch 19000; t3=$EPOCHREALTIME
first=$(seconds "$t0" "$t1"); last=$(seconds "$t2" "$t3")
echo "first 1000: ${first} s, last 1000: ${last} s, ratio $(python3 -c "print(f'{$last / $first:.2f}')")"
echo "items in the Trash: $(ls "$out/data/Trash/files" | wc -l), info files: $(ls "$out/data/Trash/info" | wc -l)"
if command -v trash-list >/dev/null; then echo "trash-list sees: $(trash-list | wc -l)"; fi
