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

# Projects with sources and docs; every second one has a package.json, a dist and node_modules.
build_tree() {
  python3 - "$1" "$2" <<'PY'
import os, sys
root, projects = sys.argv[1], int(sys.argv[2])
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
for p in range(1, projects + 1):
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
}

for size in "scan-tree 560" "scan-big 2800"; do
  read -r name projects <<< "$size"
  root=$out/$name
  if [[ ! -d $root ]]; then
    echo "building $root ..."
    build_tree "$root" "$projects"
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
