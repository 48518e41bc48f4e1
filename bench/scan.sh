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
  python3 - "$root" <<'PY'
import os, sys
root = sys.argv[1]
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
for p in range(1, 561):
    proj = f"{root}/work/p{p}"
    for f in range(1, 41):
        write(f"{proj}/src/a/b/f{f}.c", b"code\n")
    for f in range(1, 11):
        write(f"{proj}/docs/d{f}.md", b"doc\n")
    if p % 2 == 0:
        write(f"{proj}/package.json", b"{}\n")
        write(f"{proj}/dist/bundle.js", b"x\n")
        for m in range(1, 13):
            for f in range(1, 21):
                write(f"{proj}/node_modules/m{m}/lib/f{f}.js", bytes(512))
PY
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
