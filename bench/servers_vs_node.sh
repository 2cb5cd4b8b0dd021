#!/usr/bin/env bash
# Times `vantro call list_servers` and `vantro call save_server` for a
# claude-code:local: target on a generated ~/.claude.json against node's
# JSON.parse + JSON.stringify(v, null, 2) + write of the same file, whole
# processes side by side (best of RUNS). save_server reads the file, copies it
# into the backup folder and writes it back.
# Goals: save_server at most 0.6x node's time, list_servers at most 0.2x.
#
#   bench/servers_vs_node.sh            sizes 20 and 200 MB, 3 runs each
#   SIZES="20" RUNS=5 bench/servers_vs_node.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRO_BENCHMARKS=ON \
  -DVANTRO_SHELL=OFF -DVANTRO_TESTS=OFF >/dev/null
cmake --build "$build" --target vantro >/dev/null
vantro=$(realpath "$build/vantro")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Test mode: the generated file stands in for ~/.claude.json, and nothing of
# the real home is read or written.
export HOME="$work/home" PLXRD_CLAUDE_CODE_CONFIG="$work/claude.json"
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME"
"$vantro" call set_access '{"client":"claude-code","allowed":true}' >/dev/null

# Runs a command and leaves its wall time in milliseconds in $wall.
timed() {
  local TIMEFORMAT='%3R' seconds
  seconds=$({ time "$@" >/dev/null; } 2>&1)
  wall=$(awk '{ printf "%d", $1 * 1000 }' <<<"$seconds")
}
best() { if [ -z "${!1}" ] || [ "$wall" -lt "${!1}" ]; then printf -v "$1" '%s' "$wall"; fi; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

printf '%-6s %10s %16s %8s %16s %8s\n' "" "node ms" "list_servers ms" "ratio" "save_server ms" "ratio"
for megabytes in ${SIZES:-20 200}; do
  input="$work/input.json"
  node bench/generate_claude_json.mjs "$input" "$megabytes" >&2
  project=$(node -e 'const d = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
                     process.stdout.write(Object.keys(d.projects)[0])' "$input")
  client=$(node -e 'process.stdout.write(JSON.stringify("claude-code:local:" + process.argv[1]))' "$project")
  cp "$input" "$PLXRD_CLAUDE_CODE_CONFIG"
  cp "$input" "$work/out-node.json"
  node_ms="" list_ms="" save_ms=""
  for run in $(seq "${RUNS:-3}"); do
    timed node --max-old-space-size=16384 bench/json/node_roundtrip.mjs "$input" "$work/out-node.json"
    best node_ms
    timed "$vantro" call list_servers "{\"client\":$client}"
    best list_ms
    timed "$vantro" call save_server "{\"client\":$client,\"name\":\"bench-$run\",\"entry\":{\"command\":\"npx\"}}"
    best save_ms
    rm -rf "$HOME/.local/share/com.vantro.desktop/backups"  # keeps the disk from filling up
  done
  printf '%-6s %10s %16s %8s %16s %8s\n' "${megabytes}MB" "$node_ms" "$list_ms" "$(ratio "$list_ms" "$node_ms")" \
    "$save_ms" "$(ratio "$save_ms" "$node_ms")"
done
