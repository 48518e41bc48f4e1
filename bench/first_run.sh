#!/usr/bin/env bash
# The first backup of a home-sized tree (100k small files in 1,000 folders) and of a few large
# files (4 x 256 MiB) into an empty destination, beside `rsync -a` and `cp -a` each followed by
# `sync -f`: a run ends with its data on the drive, so the peers are timed until theirs is too.
# With BEFORE=path/to/an/older/kelvo-cli the older build runs beside it too, and the ratio of the
# two says what a change cost (the digests a run keeps of what it copies: target ≤ 1.10).
# Usage: [BEFORE=OLD_CLI] bench/first_run.sh [BUILD_DIR]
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
large=$out/large-src
if [[ ! -d $large ]]; then
  echo "building $large (4 x 256 MiB) ..."
  python3 bench/large_files.py "$large"
fi
dst=$out/first-run-dst
for tree in small large; do
  from=$out/$tree-src
  before=()
  [[ -n ${BEFORE:-} ]] && before=(-n kelvo-before "$(realpath "$BEFORE") mirror --no-history $from $dst > /dev/null")
  hyperfine --runs "${RUNS:-5}" --export-json "$out/first-run-$tree.json" --prepare "rm -rf $dst; sync" \
    -n kelvo "$cli mirror --no-history $from $dst > /dev/null" "${before[@]}" \
    -n rsync "rsync -a $from/ $dst/ && sync -f $dst" \
    -n cp "cp -a $from $dst && sync -f $dst"
  echo "$tree:"
  ratio "$out/first-run-$tree.json" kelvo rsync 0.5
  ratio "$out/first-run-$tree.json" kelvo cp 0.7
  [[ -n ${BEFORE:-} ]] && ratio "$out/first-run-$tree.json" kelvo kelvo-before 1.10
done
rm -rf "$dst"
