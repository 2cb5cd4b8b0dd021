#!/usr/bin/env bash
# Times read_document + write_document against node's JSON.parse +
# JSON.stringify(v, null, 2) + write on the same generated ~/.claude.json,
# whole processes side by side (best of RUNS), with the peak memory of each.
# Goal: at most 0.3x node's time, and a peak of at most 3x the file size.
# The vantro side also synchronises the file to disk, which node does not.
# CPU time (user + system) stands beside wall time: on a busy machine it is
# the steadier figure. The two output files must be identical.
#
#   bench/json_vs_node.sh            sizes 20 and 200 MB, 3 runs each
#   SIZES="20" RUNS=5 bench/json_vs_node.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRO_BENCHMARKS=ON \
  -DVANTRO_SHELL=OFF -DVANTRO_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_json_document >/dev/null
program="$build/bench/bench_json_document"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command, leaving its output line in $line and its wall and CPU
# (user + system) times in milliseconds in $wall and $cpu.
timed() {
  local TIMEFORMAT='%3R %3U %3S' times
  times=$({ time "$@" >"$work/line"; } 2>&1)
  line=$(cat "$work/line")
  read -r wall cpu <<<"$(awk '{ printf "%d %d", $1 * 1000, ($2 + $3) * 1000 }' <<<"$times")"
}
field() { sed -E "s/.*\"$1\":([0-9.]+).*/\1/" <<<"$2"; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

printf '%-6s %22s %22s %13s %24s\n' "" "node ms (wall/cpu)" "vantro ms (wall/cpu)" "ratio" "peak MB (node/vantro)"
for megabytes in ${SIZES:-20 200}; do
  input="$work/claude-$megabytes.json"
  node bench/generate_claude_json.mjs "$input" "$megabytes" >&2
  file_kb=$(($(stat -c %s "$input") / 1024))
  best_node=() best_vantro=() node_line="" vantro_line=""
  # Both replace an existing file, as a settings writer does.
  cp "$input" "$work/out-node.json"
  cp "$input" "$work/out-vantro.json"
  for _ in $(seq "${RUNS:-3}"); do
    timed node --max-old-space-size=16384 bench/json/node_roundtrip.mjs "$input" "$work/out-node.json"
    if [ -z "${best_node[*]}" ] || [ "$wall" -lt "${best_node[0]}" ]; then best_node=("$wall" "$cpu") node_line=$line; fi
    timed "$program" "$input" "$work/out-vantro.json"
    if [ -z "${best_vantro[*]}" ] || [ "$wall" -lt "${best_vantro[0]}" ]; then best_vantro=("$wall" "$cpu") vantro_line=$line; fi
  done
  cmp -s "$work/out-node.json" "$work/out-vantro.json" || echo "note: the two outputs differ" >&2
  node_peak=$(field peak_kb "$node_line")
  vantro_peak=$(field peak_kb "$vantro_line")
  printf '%-6s %22s %22s %13s %24s   vantro peak = %sx file\n' "${megabytes}MB" \
    "${best_node[0]} / ${best_node[1]}" "${best_vantro[0]} / ${best_vantro[1]}" \
    "$(ratio "${best_vantro[0]}" "${best_node[0]}") / $(ratio "${best_vantro[1]}" "${best_node[1]}")" \
    "$((node_peak / 1024)) / $((vantro_peak / 1024))" "$(ratio "$vantro_peak" "$file_kb")"
  echo "  node   $node_line" >&2
  echo "  vantro $vantro_line" >&2
done
