#!/usr/bin/env bash
# Moves 20,000 folders that all have the same name to the Trash with `kelvo-cli trash`, 1,000 per
# call, and compares the time of the last 1,000 with the first 1,000: a free name must cost the
# same however many items of that name the Trash holds. Then counts what trash-list sees.
# Usage: bench/trash.sh [BUILD_DIR] [OTHER_KELVO_CLI]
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

# A 20,000-file node_modules on a drive of its own (a tmpfs; root only): moved whole with one
# call, which goes into the drive's own Trash by rename; `before` is another kelvo-cli to compare
# with (say, one built from an older tree), given as the second argument.
drive_move() {  # $1: kelvo-cli; prints the seconds of the move
  local cli=$1 drive=$out/drive
  mkdir -p "$drive"
  mount -t tmpfs -o size=256m tmpfs "$drive"
  python3 - "$drive/proj/node_modules" <<'PY'
import os, sys
for d in range(200):
    p = os.path.join(sys.argv[1], f"pkg{d:03d}", "lib")
    os.makedirs(p)
    for f in range(100):
        open(os.path.join(p, f"f{f:03d}.js"), "wb").write(b"x" * 1024)
PY
  local t0=$EPOCHREALTIME
  "$cli" trash "$drive/proj/node_modules" >/dev/null
  local t1=$EPOCHREALTIME
  seconds "$t0" "$t1"
  umount "$drive"
  rm -rf "$out/data/Trash"
}
if [[ $(id -u) -ne 0 ]]; then
  echo "20,000-file node_modules from another drive: skipped (mounting a tmpfs needs root)"
  exit 0
fi
after=$(drive_move "$cli")
echo "20,000-file node_modules from another drive: ${after} s"
if [[ -n ${2:-} ]]; then
  before=$(drive_move "$(realpath "$2")")
  echo "  with $2: ${before} s, ratio $(python3 -c "print(f'{$after / $before:.4f}')")"
fi
