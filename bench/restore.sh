#!/usr/bin/env bash
# Restoring 100k small files (1,000 folders) into an empty folder, from the current backup and
# from a history run, beside `cp -a` of the same folder followed by `sync -f`: a restore ends with
# its data on the drive, so the peer is timed until its data is too.
# Usage: bench/restore.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$(realpath "$build/src/kelvo-cli")
out=$(realpath -m bench/out)
mkdir -p "$out"
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }
source bench/ratio.sh
export HOME=$out/restore-home XDG_CONFIG_HOME= XDG_DATA_HOME=
mkdir -p "$HOME"

small=$out/small-src
[[ -d $small ]] || { echo "building $small (100k small files) ..."; python3 bench/small_tree.py "$small"; }
# The backup holds proj/ (the 100k files) in the current backup, and gone/ (the same files) in
# the history run that removed it.
src=$out/restore-src backup=$out/restore-backup
if [[ ! -f $backup/.done ]]; then
  echo "building $backup ..."
  rm -rf "$src" "$backup"
  mkdir -p "$src"
  cp -a "$small" "$src/proj"
  cp -a "$small" "$src/gone"
  "$cli" mirror --history "$src" "$backup" > /dev/null
  rm -rf "$src/gone"
  "$cli" mirror --history --delete "$src" "$backup" > /dev/null
  touch "$backup/.done"
fi
run=$("$cli" history --json "$backup" | python3 -c \
  'import json,sys; print(json.load(sys.stdin)[1]["version"])')
to=$out/restore-to

hyperfine --runs "${RUNS:-5}" --export-json "$out/restore-current.json" \
  --prepare "rm -rf $to; mkdir -p $to; sync" \
  -n kelvo "$cli restore --to $to $backup proj > /dev/null" \
  -n cp "cp -a $backup/proj $to/ && sync -f $to"
ratio "$out/restore-current.json" kelvo cp 0.7

hyperfine --runs "${RUNS:-5}" --export-json "$out/restore-history.json" \
  --prepare "rm -rf $to; mkdir -p $to; sync" \
  -n kelvo "$cli restore --version $run --to $to $backup gone > /dev/null" \
  -n cp "cp -a $backup/.kelvo-history/$run/gone $to/ && sync -f $to"
ratio "$out/restore-history.json" kelvo cp 0.7
rm -rf "$to"
