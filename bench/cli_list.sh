#!/usr/bin/env bash
# Times `vantro list` over five clients with 50 servers each (the user files
# of Claude Desktop, Claude Code, Cursor, VS Code and Gemini CLI, in test
# mode), as a whole process, best and median of RUNS. Goal: under 50 ms.
#
#   bench/cli_list.sh            with build/vantro
#   VANTRO=path/to/vantro RUNS=50 bench/cli_list.sh
set -euo pipefail
cd "$(dirname "$0")/.."
vantro=$(realpath "${VANTRO:-build/vantro}")
runs=${RUNS:-30}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME NO_COLOR
mkdir -p "$HOME"
export PLXRD_CLAUDE_DESKTOP_CONFIG="$work/desktop.json" PLXRD_CLAUDE_CODE_CONFIG="$work/claude.json" \
  PLXRD_CURSOR_CONFIG="$work/cursor.json" PLXRD_VSCODE_CONFIG="$work/vscode.json" \
  PLXRD_GEMINI_CONFIG="$work/gemini.json"

node -e '
const fs = require("fs");
const servers = {};
for (let i = 0; i < 50; i++) {
  servers[`server-${i}`] = i % 2
    ? { command: "npx", args: ["-y", `@scope/server-${i}`, "--token", "secret"], env: { API_KEY: "k", MODE: "fast" } }
    : { type: "http", url: `https://mcp${i}.example.dev/mcp?api_key=x`, headers: { Authorization: "Bearer t" } };
}
const [desktop, claude, cursor, vscode, gemini] = process.argv.slice(1);
const stdioOnly = Object.fromEntries(Object.entries(servers).map(([k, v]) => [k, v.command ? v : { command: "npx", args: ["mcp-remote", v.url] }]));
fs.writeFileSync(desktop, JSON.stringify({ mcpServers: stdioOnly }, null, 2));
fs.writeFileSync(claude, JSON.stringify({ mcpServers: servers, projects: {} }, null, 2));
fs.writeFileSync(cursor, JSON.stringify({ mcpServers: servers }, null, 2));
fs.writeFileSync(vscode, JSON.stringify({ servers }, null, 2));
fs.writeFileSync(gemini, JSON.stringify({ mcpServers: servers }, null, 2));
' "$PLXRD_CLAUDE_DESKTOP_CONFIG" "$PLXRD_CLAUDE_CODE_CONFIG" "$PLXRD_CURSOR_CONFIG" "$PLXRD_VSCODE_CONFIG" \
  "$PLXRD_GEMINI_CONFIG"
for client in claude-desktop claude-code cursor vscode gemini; do "$vantro" allow "$client" >/dev/null; done
rows=$(cd "$work" && "$vantro" list | tail -n +2 | wc -l)

times=()
for ((i = 0; i < runs; i++)); do
  start=$(date +%s%N)
  (cd "$work" && "$vantro" list >/dev/null)
  end=$(date +%s%N)
  times+=($(((end - start) / 1000)))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
printf 'vantro list: %d rows, best %.1f ms, median %.1f ms over %d runs (goal: under 50 ms)\n' "$rows" \
  "$(echo "${sorted[0]} / 1000" | bc -l)" "$(echo "${sorted[$((runs / 2))]} / 1000" | bc -l)" "$runs"
