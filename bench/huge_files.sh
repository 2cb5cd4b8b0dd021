#!/usr/bin/env bash
# The commands on a generated ~/.claude.json of 20 and 200 MB, whole
# processes, warm page cache, each timed side by side with the floor of its
# kind in the same run: reads against `cat FILE > /dev/null`, changes (which
# read, check, back up and rewrite the whole file with a full sync) against
# `cp FILE COPY && sync COPY`. Prints medians, their ratios and the peak
# resident memory (ru_maxrss of the process, through /usr/bin/time). Times
# include starting the process (and /usr/bin/time), for the floor as well.
# Goals: reads at most 2x cat, changes at most 3x cp + sync, every peak at
# most 32 MiB. Then the same reads answered by one `vantro serve` twice in a
# row, as the window reloads on focus: the second answer comes from what the
# process kept (its own log line gives the time spent on the command).
#
#   bench/huge_files.sh                  sizes 20 and 200 MB, 5 and 3 runs
#   SIZES="20" RUNS=9 bench/huge_files.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# VANTRO=path/to/vantro measures that program instead of building one.
if [ -z "${VANTRO:-}" ]; then
  build=${BUILD_DIR:-build-bench}
  launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRO_BENCHMARKS=ON \
    -DVANTRO_SHELL=OFF -DVANTRO_TESTS=OFF "${launcher[@]}" >/dev/null
  cmake --build "$build" --target vantro >/dev/null
  VANTRO=$build/vantro
fi
vantro=$(realpath "$VANTRO")

work=$(mktemp -d)
serve_pid=""
cleanup() {
  if [ -n "$serve_pid" ]; then kill "$serve_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# Test mode: the generated file stands in for ~/.claude.json.
export HOME="$work/home" PLXRD_CLAUDE_CODE_CONFIG="$work/claude.json"
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME"
"$vantro" call set_access '{"client":"claude-code","allowed":true}' >/dev/null

# Runs a command; appends its wall time (ms) to the array named $1 and
# keeps the largest peak (KB) in the variable named $2.
measure() {
  local -n measured_times=$1 measured_peak=$2
  shift 2
  local start end kb
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
    { echo "failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
  end=$(date +%s%N)
  read -r kb <"$work/time"
  measured_times+=("$(((end - start + 50000) / 100000))")  # tenths of a millisecond
  if [ "$kb" -gt "$measured_peak" ]; then measured_peak=$kb; fi
}
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { awk "BEGIN { if ($2 == 0) print \"-\"; else printf \"%.1f\", $1 / $2 }"; }
row() {  # name, median (tenths of ms), floor (tenths of ms), peak KB
  printf '  %-26s %8.1f ms %6s x %8.1f MiB\n' "$1" "$(awk "BEGIN { print $2 / 10 }")" "$(ratio "$2" "$3")" \
    "$(awk "BEGIN { print $4 / 1024 }")"
}
for megabytes in ${SIZES:-20 200}; do
  runs=${RUNS:-$([ "$megabytes" -ge 100 ] && echo 3 || echo 5)}
  input="$work/input.json"
  node bench/generate_claude_json.mjs "$input" "$megabytes" >&2
  project=$(node -e 'const d = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
                     process.stdout.write(JSON.stringify("claude-code:local:" + Object.keys(d.projects)[0]))' "$input")
  cp "$input" "$PLXRD_CLAUDE_CODE_CONFIG"
  entry='{"command":"npx","args":["-y","bench"]}'
  reads=(
    "list_servers (user)|list_servers|{\"client\":\"claude-code\"}"
    "list_servers (local)|list_servers|{\"client\":$project}"
    "client_status|client_status|{\"client\":\"claude-code\"}"
    "claude_code_scopes|claude_code_scopes|{}"
    "app_projects|app_projects|{\"appId\":\"claude-code\"}"
    "save_server (no change)|save_server|{\"client\":$project,\"originalName\":\"server-0-0\",\"name\":\"server-0-0\",\"entry\":ENTRY0}"
  )
  entry0=$("$vantro" call list_servers "{\"client\":$project}" |
    node -e 'let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () =>
             process.stdout.write(JSON.stringify(JSON.parse(s).find((r) => r.name === "server-0-0").entry)))')
  cat_ms=() cp_ms=() cat_peak=0 cp_peak=0
  declare -A read_ms=() read_peak=() write_ms=() write_peak=()
  for run in $(seq "$runs"); do
    measure cat_ms cat_peak cat "$PLXRD_CLAUDE_CODE_CONFIG"
    for read_case in "${reads[@]}"; do
      IFS='|' read -r name command args <<<"$read_case"
      one=() one_peak=${read_peak[$name]:-0}
      measure one one_peak "$vantro" call "$command" "${args//ENTRY0/$entry0}"
      read_ms[$name]="${read_ms[$name]:-} ${one[0]}" read_peak[$name]=$one_peak
    done
    measure cp_ms cp_peak sh -c 'cp "$1" "$2" && sync "$2"' - "$PLXRD_CLAUDE_CODE_CONFIG" "$work/copy.json"
    rm -f "$work/copy.json"
    for step in "save_server (add)|save_server|{\"client\":$project,\"name\":\"bench-$run\",\"entry\":$entry}" \
      "set_enabled (off)|set_enabled|{\"client\":$project,\"name\":\"bench-$run\",\"enabled\":false}" \
      "set_enabled (on)|set_enabled|{\"client\":$project,\"name\":\"bench-$run\",\"enabled\":true}" \
      "delete_server|delete_server|{\"client\":$project,\"name\":\"bench-$run\"}"; do
      IFS='|' read -r name command args <<<"$step"
      one=() one_peak=${write_peak[$name]:-0}
      measure one one_peak "$vantro" call "$command" "$args"
      write_ms[$name]="${write_ms[$name]:-} ${one[0]}" write_peak[$name]=$one_peak
    done
    rm -rf "$HOME/.local/share/com.vantro.desktop/backups"  # keeps the disk from filling up
  done
  cat_median=$(median "${cat_ms[@]}")
  cp_median=$(median "${cp_ms[@]}")
  size=$(stat -c %s "$PLXRD_CLAUDE_CODE_CONFIG")
  echo "${megabytes} MB ($((size / 1048576)) MiB), median of $runs runs      time    ratio       peak"
  row "cat > /dev/null" "$cat_median" "$cat_median" "$cat_peak"
  for read_case in "${reads[@]}"; do
    name=${read_case%%|*}
    # shellcheck disable=SC2086
    row "$name" "$(median ${read_ms[$name]})" "$cat_median" "${read_peak[$name]}"
  done
  row "cp && sync" "$cp_median" "$cp_median" "$cp_peak"
  for name in "save_server (add)" "set_enabled (off)" "set_enabled (on)" "delete_server"; do
    # shellcheck disable=SC2086
    row "$name" "$(median ${write_ms[$name]})" "$cp_median" "${write_peak[$name]}"
  done

  # One process answering the same reads twice: the second from what it kept.
  VANTRO_LOG_COMMANDS=1 "$vantro" serve >"$work/serve.out" 2>"$work/serve.log" &
  serve_pid=$!
  for _ in $(seq 100); do grep -q 'serving on' "$work/serve.out" && break; sleep 0.05; done
  url=$(sed -E 's/.*(http[^ ]*).*/\1/' "$work/serve.out" | head -n 1)
  base=${url%%/\?*} token=${url##*token=}
  sleep 0.2  # the file has been left alone long enough to be kept
  for read_case in "${reads[@]:0:5}"; do
    IFS='|' read -r name command args <<<"$read_case"
    for _ in 1 2; do
      curl -sf -o /dev/null -X POST -H "X-Vantro-Token: $token" -H 'Content-Type: application/json' \
        --data "$args" "$base/api/call/$command"
    done
  done
  kill "$serve_pid"
  wait "$serve_pid" 2>/dev/null || true
  serve_pid=""
  echo "  in one process, first and second answer (vantro serve):"
  grep -E 'answered' "$work/serve.log" | sed -E 's/.*answered ([a-z_]+) \(ok, ([0-9.]+ ms)\).*/\1 \2/' | paste -d' ' - - |
    awk '{ printf "  %-26s %10s %s -> %s %s\n", $1, $2, $3, $5, $6 }'
done
