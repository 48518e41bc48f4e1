#!/usr/bin/env bash
# The backup as it stood on a date, with nothing copied: `kelvo-cli history --as-of` on a backup
# of 100,000 small files that has 100 runs, each of which changed the 100 files of one folder, for
# the oldest date (every later run's record and history read: the worst case), a middle one and
# the newest; `find` over the same backup beside it as the floor of reading it at all.
# Usage: bench/as_of.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$(realpath "$build/src/kelvo-cli")
out=$(realpath -m bench/out)
mkdir -p "$out"
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }
export HOME=$out/as-of-home XDG_CONFIG_HOME= XDG_DATA_HOME=
mkdir -p "$HOME"

small=$out/small-src
if [[ ! -d $small ]]; then
  echo "building $small (100k small files) ..."
  python3 bench/small_tree.py "$small"
fi

src=$out/as-of-src
backup=$out/as-of-backup
if [[ ! -f $backup/.kelvo-history/.done ]]; then
  echo "making 100 runs of history (a minute or two) ..."
  rm -rf "$src" "$backup"
  cp -a "$small" "$src"
  "$cli" mirror --history "$src" "$backup" > /dev/null
  for ((run = 0; run < 99; ++run)); do
    folder=$(printf '%s/folder%04d' "$src" "$run")
    find "$folder" -type f -exec sh -c 'echo "changed in a later run" >> "$1"' _ {} \;
    "$cli" mirror --history "$src" "$backup" > /dev/null
  done
  touch "$backup/.kelvo-history/.done"
fi
mapfile -t runs < <("$cli" history --json "$backup" | python3 -c \
  'import json,sys; print("\n".join(v["version"] for v in json.load(sys.stdin)[1:]))')
echo "history runs: ${#runs[@]}"
oldest=${runs[-1]} middle=${runs[50]} newest=${runs[0]}
hyperfine --warmup 1 --runs 10 --export-json "$out/as-of.json" \
  -n oldest "$cli history --as-of $oldest --json $backup > /dev/null" \
  -n middle "$cli history --as-of $middle --json $backup > /dev/null" \
  -n newest "$cli history --as-of $newest --json $backup > /dev/null" \
  -n find "find $backup -path $backup/.kelvo-history -prune -o -printf '%s %T@ %m %p\n' > /dev/null"
python3 - "$out/as-of.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
for name in ("oldest", "middle", "newest"):
    print(f"as of the {name} run: median {r[name] * 1000:.0f} ms "
          f"({r[name] / r['find']:.2f} of find's {r['find'] * 1000:.0f} ms; target < 1000 ms)")
PY
