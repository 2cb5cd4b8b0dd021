#!/usr/bin/env bash
# Times read_document + write_document against node's JSON.parse +
# JSON.stringify(v, null, 2) + write on the same generated ~/.claude.json,
# whole processes side by side (best of RUNS), with the peak memory of each.
# Goal: at most 0.3x node's time, and a peak of at most 3x the file size.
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

now_ms() { echo $(($(date +%s%N) / 1000000)); }
field() { sed -E "s/.*\"$1\":([0-9.]+).*/\1/" <<<"$2"; }

printf '%-8s %10s %10s %7s %12s %12s %10s\n' size node_ms vantro_ms ratio node_peak vantro_peak peak/file
for megabytes in ${SIZES:-20 200}; do
  input="$work/claude-$megabytes.json"
  node bench/generate_claude_json.mjs "$input" "$megabytes" >&2
  file_kb=$(($(stat -c %s "$input") / 1024))
  best_node="" best_vantro="" node_line="" vantro_line=""
  for _ in $(seq "${RUNS:-3}"); do
    start=$(now_ms)
    line=$(node --max-old-space-size=16384 bench/json/node_roundtrip.mjs "$input" "$work/out-node.json")
    took=$(($(now_ms) - start))
    if [ -z "$best_node" ] || [ "$took" -lt "$best_node" ]; then best_node=$took node_line=$line; fi

    start=$(now_ms)
    line=$("$program" "$input" "$work/out-vantro.json")
    took=$(($(now_ms) - start))
    if [ -z "$best_vantro" ] || [ "$took" -lt "$best_vantro" ]; then best_vantro=$took vantro_line=$line; fi
  done
  cmp -s "$work/out-node.json" <(head -c -1 "$work/out-vantro.json") || cmp -s "$work/out-node.json" "$work/out-vantro.json" ||
    echo "note: the two outputs differ (number formatting or escapes)" >&2
  node_peak=$(field peak_kb "$node_line")
  vantro_peak=$(field peak_kb "$vantro_line")
  printf '%-8s %10d %10d %7.2f %10dMB %10dMB %10.2f\n' "${megabytes}MB" "$best_node" "$best_vantro" \
    "$(awk "BEGIN { print $best_vantro / $best_node }")" $((node_peak / 1024)) $((vantro_peak / 1024)) \
    "$(awk "BEGIN { print $vantro_peak / $file_kb }")"
  echo "  node   $node_line" >&2
  echo "  vantro $vantro_line" >&2
done
