#!/usr/bin/env bash
# `kelvo-cli verify` beside `find DST -type f -print0 | xargs -0 -P2 sha256sum` over the same
# backups, one of 100k small files in 1,000 folders and one of a few large files (4 x 256 MiB),
# with a warm cache and a cold one (the cache dropped before each run: needs root, else skipped).
# Target: ratio ≤ 1.0 in each case.
# Usage: bench/verify.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$(realpath "$build/src/kelvo-cli")
out=$(realpath -m bench/out)
mkdir -p "$out"
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }
source bench/ratio.sh

[[ -d $out/small-src ]] || python3 bench/small_tree.py "$out/small-src"
[[ -d $out/large-src ]] || python3 bench/large_files.py "$out/large-src"

cold=0
if [[ -w /proc/sys/vm/drop_caches ]]; then cold=1; else echo "not root: the cold cache is skipped"; fi
for tree in small large; do
  dst=$out/verify-$tree-dst
  [[ -f $dst/.kelvo-history/backup.record ]] || "$cli" mirror --no-history "$out/$tree-src" "$dst" > /dev/null
  kelvo="$cli verify $dst > /dev/null"
  peer="find $dst -type f -print0 | xargs -0 -P2 sha256sum > /dev/null"
  hyperfine --warmup 1 --runs "${RUNS:-5}" --export-json "$out/verify-$tree-warm.json" \
    -n kelvo "$kelvo" -n sha256sum "$peer"
  echo "$tree, warm cache:"
  ratio "$out/verify-$tree-warm.json" kelvo sha256sum 1.0
  if [[ $cold == 1 ]]; then
    hyperfine --runs "${RUNS:-5}" --export-json "$out/verify-$tree-cold.json" \
      --prepare "sync; echo 3 > /proc/sys/vm/drop_caches" -n kelvo "$kelvo" -n sha256sum "$peer"
    echo "$tree, cold cache:"
    ratio "$out/verify-$tree-cold.json" kelvo sha256sum 1.0
  fi
done
