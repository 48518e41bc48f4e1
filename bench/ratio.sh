# Sourced by the scripts: `ratio RESULTS.json A B [TARGET]` prints the ratio of the medians of the
# commands named A and B (on a shared machine one slow run moves the mean far more).
ratio() {
  python3 - "$@" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
value = r[sys.argv[2]] / r[sys.argv[3]]
target = f" (target ≤ {sys.argv[4]})" if len(sys.argv) > 4 else ""
print(f"ratio {sys.argv[2]} / {sys.argv[3]} (medians): {value:.2f}{target}")
PY
}
