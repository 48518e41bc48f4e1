#!/usr/bin/env bash
# Times `kelvo-cli scan --json` against find + du measuring the same finds, on a synthetic tree of
# about 120k entries. Usage: bench/scan.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/src/kelvo-cli
out=bench/out
root=$out/scan-tree
mkdir -p "$out"
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }

if [[ ! -d $root ]]; then
  echo "building $root ..."
  for p in $(seq 1 400); do
    proj=$root/work/p$p
    mkdir -p "$proj/src/a/b" "$proj/docs"
    for f in $(seq 1 40); do echo "code $f" > "$proj/src/a/b/f$f.c"; done
    for f in $(seq 1 10); do echo "doc" > "$proj/docs/d$f.md"; done
    if ((p % 2 == 0)); then
      echo '{}' > "$proj/package.json"
      mkdir -p "$proj/dist"; echo x > "$proj/dist/bundle.js"
      for m in $(seq 1 12); do
        mkdir -p "$proj/node_modules/m$m/lib"
        for f in $(seq 1 20); do head -c 512 /dev/zero > "$proj/node_modules/m$m/lib/f$f.js"; done
      done
    fi
  done
fi
echo "entries: $(find "$root" | wc -l)"
export HOME=$out/home XDG_CONFIG_HOME=$out/home/.config
mkdir -p "$HOME"
hyperfine --warmup 2 --runs 10 --export-json "$out/scan.json" \
  -n kelvo "$cli scan --json $root > /dev/null" \
  -n find+du "find $root -name node_modules -prune -print0 | xargs -0 du -sb > /dev/null"
python3 - "$out/scan.json" <<'PY' 2>/dev/null || true
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"ratio kelvo / find+du: {r['kelvo'] / r['find+du']:.2f}")
PY
