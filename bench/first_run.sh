#!/usr/bin/env bash
# The first backup of a home-sized tree (100k small files in 1,000 folders) into an empty
# destination, beside `rsync -a` and `cp -a` each followed by `sync -f`: a run ends with its data
# on the drive, so the peers are timed until theirs is too.
# Usage: bench/first_run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$(realpath "$build/src/kelvo-cli")
out=$(realpath -m bench/out)
mkdir -p "$out"
for tool in hyperfine rsync; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install $tool)"; exit 1; }
done
source bench/ratio.sh

small=$out/small-src
if [[ ! -d $small ]]; then
  echo "building $small (100k small files) ..."
  python3 bench/small_tree.py "$small"
fi
dst=$out/first-run-dst
hyperfine --runs "${RUNS:-5}" --export-json "$out/first-run.json" --prepare "rm -rf $dst; sync" \
  -n kelvo "$cli mirror --no-history $small $dst > /dev/null" \
  -n rsync "rsync -a $small/ $dst/ && sync -f $dst" \
  -n cp "cp -a $small $dst && sync -f $dst"
ratio "$out/first-run.json" kelvo rsync 0.5
ratio "$out/first-run.json" kelvo cp 0.7
rm -rf "$dst"
