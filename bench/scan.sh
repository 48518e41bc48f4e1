#!/usr/bin/env bash
# Times `kelvo-cli scan --json` against find + du measuring the same finds, on synthetic trees of
# about 106k and 529k entries. Usage: bench/scan.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/src/kelvo-cli
out=bench/out
mkdir -p "$out"
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }
export HOME=$out/home XDG_CONFIG_HOME=$out/home/.config
mkdir -p "$HOME"

for size in "scan-tree 560" "scan-big 2800"; do
  read -r name projects <<< "$size"
  root=$out/$name
  if [[ ! -d $root ]]; then
    echo "building $root ..."
    python3 bench/scan_tree.py "$root" "$projects"
  fi
  echo "$name: $(find "$root" | wc -l) entries"
  hyperfine --warmup 2 --runs 10 --export-json "$out/$name.json" \
    -n kelvo "$cli scan --json $root > /dev/null" \
    -n find+du "find $root -name node_modules -prune -print0 | xargs -0 du -sb > /dev/null"
  python3 - "$out/$name.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"ratio kelvo / find+du (medians): {r['kelvo'] / r['find+du']:.2f}")
PY
done
