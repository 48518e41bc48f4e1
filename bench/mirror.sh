#!/usr/bin/env bash
# Times `kelvo-cli mirror` against rsync -a and cp -a (first run into an empty destination), against
# rsync with nothing changed, and with --verify against sha256sum over both trees; the unchanged
# 100k run against two concurrent `find -printf`; a sparse image against cp --sparse=always; then
# the peak memory of a plan and of an unchanged run of one million entries.
# Usage: bench/mirror.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/src/kelvo-cli
out=$(realpath -m bench/out)
src=$out/mirror-src
mkdir -p "$out"
for tool in hyperfine rsync; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install $tool)"; exit 1; }
done
# Of the medians: on a shared machine a single slow run moves the mean far more.
ratio() {
  python3 - "$1" "$2" "$3" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"ratio {sys.argv[2]} / {sys.argv[3]} (medians): {r[sys.argv[2]] / r[sys.argv[3]]:.2f}")
PY
}

if [[ ! -d $src ]]; then
  echo "building $src (about 250 MB) ..."
  python3 - "$src" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1)
for d in range(100):
    os.makedirs(f"{root}/dir{d}/sub")
    for f in range(100):
        with open(f"{root}/dir{d}/sub/f{f}", "wb") as out:
            out.write(rng.randbytes(rng.randint(1, 8192)))
for b in range(4):
    with open(f"{root}/big{b}.bin", "wb") as out:
        out.write(rng.randbytes(50 << 20))
PY
fi
echo "source: $(find "$src" -type f | wc -l) files, $(du -sh "$src" | cut -f1)"

# A first run into an empty destination, then one with nothing changed, each beside rsync -a.
# Usage: first_and_unchanged NAME SRC DST FIRST_RUNS UNCHANGED_RUNS [more hyperfine commands for
# the first run]; the results go to first$NAME.json and second$NAME.json.
first_and_unchanged() {
  local name=$1 from=$2 to=$3 firstRuns=$4 unchangedRuns=$5
  shift 5
  hyperfine --runs "$firstRuns" --export-json "$out/first$name.json" --prepare "rm -rf $to; sync" \
    -n kelvo "$cli mirror --no-history $from $to > /dev/null" \
    -n rsync "rsync -a $from/ $to/" "$@"
  ratio "$out/first$name.json" kelvo rsync
  rm -rf "$to"; "$cli" mirror "$from" "$to" > /dev/null
  hyperfine --warmup 1 --runs "$unchangedRuns" --export-json "$out/second$name.json" \
    -n kelvo "$cli mirror --no-history $from $to > /dev/null" \
    -n rsync "rsync -a $from/ $to/"
  ratio "$out/second$name.json" kelvo rsync
}

first=$out/first
first_and_unchanged "" "$src" "$first" 5 10 -n cp "cp -a $src $first"

hyperfine --warmup 1 --runs 5 --export-json "$out/verify.json" \
  -n kelvo "$cli mirror --verify $src $first > /dev/null" \
  -n sha256sum "find $src $first -type f -print0 | xargs -0 sha256sum > /dev/null"
ratio "$out/verify.json" kelvo sha256sum

# The size of a real home: 100k small files in 1,000 folders, first and unchanged runs.
small=$out/small-src
if [[ ! -d $small ]]; then
  echo "building $small (100k small files) ..."
  python3 bench/small_tree.py "$small"
fi
smallDst=$out/small-dst
first_and_unchanged -100k "$small" "$smallDst" 3 5
# The floor of an unchanged run: reading both trees' names, sizes and times, side by side.
hyperfine --warmup 1 --runs 5 --export-json "$out/find-100k.json" \
  -n kelvo "$cli mirror --no-history $small $smallDst > /dev/null" \
  -n finds "find $small -printf '%s %T@\\n' > /dev/null & find $smallDst -printf '%s %T@\\n' > /dev/null; wait"
ratio "$out/find-100k.json" kelvo finds
/usr/bin/time -v "$cli" mirror "$small" "$smallDst" 2> "$out/second-100k-memory.txt" > /dev/null
echo "unchanged 100k run, peak: $(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' \
  "$out/second-100k-memory.txt") KiB"

# A sparse disk image: 2 GiB long, 12 KiB of data.
sparse=$out/sparse-src
if [[ ! -f $sparse/disk.img ]]; then
  mkdir -p "$sparse"
  truncate -s 2G "$sparse/disk.img"
  for at in 0 1024 2044; do
    head -c 4096 /dev/urandom | dd of="$sparse/disk.img" bs=1M seek=$at conv=notrunc status=none
  done
fi
hyperfine --runs 5 --export-json "$out/sparse.json" --prepare "rm -rf $out/sparse-dst $out/sparse-cp; sync" \
  -n kelvo "$cli mirror $sparse $out/sparse-dst > /dev/null" \
  -n cp "mkdir -p $out/sparse-cp && cp --sparse=always $sparse/disk.img $out/sparse-cp/"
ratio "$out/sparse.json" kelvo cp
"$cli" mirror "$sparse" "$out/sparse-dst" > /dev/null
echo "sparse copy allocates $(du -k "$out/sparse-dst/disk.img" | cut -f1) KiB of $(du -k --apparent-size "$out/sparse-dst/disk.img" | cut -f1) KiB"

million=$out/million
if [[ ! -d $million ]]; then
  echo "building $million (one million entries) ..."
  python3 bench/million_tree.py "$million"
fi
entries=$(find "$million" | wc -l)
# Peak memory of a plan of that size, and of a whole unchanged run holding it.
# The plan of a first run: into a destination that is not there yet, whatever earlier runs left.
/usr/bin/time -v "$build/bench/plan_memory" "$million" "$out/million-none" 2> "$out/plan-memory.txt" > /dev/null
kb=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$out/plan-memory.txt")
echo "plan of a first run, peak: $kb KiB for $entries entries: $((kb * 1024 / entries)) bytes per entry"
[[ -d $out/million-dst ]] || "$cli" mirror "$million" "$out/million-dst" > /dev/null
/usr/bin/time -v "$cli" mirror "$million" "$out/million-dst" 2> "$out/million-memory.txt" > /dev/null
kb=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$out/million-memory.txt")
echo "unchanged run, peak: $kb KiB for $entries entries: $((kb * 1024 / entries)) bytes per entry"
