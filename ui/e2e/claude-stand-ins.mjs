// Stand-ins for the tools that tell whether Claude Desktop runs, quit it,
// open it and show folders, put first on the PATH of `vantro serve`; and
// Claude Desktop's log folder, which the tests write to themselves.
//
// The stand-ins keep Claude's "running" state in a file, record every call,
// and hand anything that is not about Claude Desktop to the real tool. With
// `rewritesOnQuit`, Claude behaves as the real one may: it loads its settings
// file when it starts and writes what it loaded back over it when it quits.
import { appendFile, chmod, copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

const PROCESS = "claude-desktop";

function script(body) {
  return `#!/bin/sh\n${body}\n`;
}

/**
 * Creates the stand-ins in a temporary folder removed when the test `t` ends.
 * Returns the environment for the server (PATH and XDG_CONFIG_HOME), the log
 * folder and helpers to read or change the state. `openDelayMs` makes opening
 * Claude take that long.
 */
export async function claudeStandIns(t, { running = false, openDelayMs = 0, rewritesOnQuit = false } = {}) {
  const root = await mkdtemp(path.join(tmpdir(), "vantro-e2e-claude-"));
  t.after(() => rm(root, { recursive: true, force: true }));
  const bin = path.join(root, "bin");
  const state = path.join(root, "state");
  const configHome = path.join(root, "config");
  const logs = path.join(configHome, "Claude", "logs");
  await mkdir(bin, { recursive: true });
  await mkdir(state, { recursive: true });
  await mkdir(logs, { recursive: true });
  const runningFile = path.join(state, "running");
  const callsFile = path.join(state, "calls");
  const record = `printf '%s\\n' "$(basename "$0") $*" >> '${callsFile}'`;
  const settingsFile = path.join(configHome, "Claude", "claude_desktop_config.json");
  const loadedFile = path.join(state, "loaded.json");
  const load = rewritesOnQuit ? `cp '${settingsFile}' '${loadedFile}' 2>/dev/null` : ":";
  const writeBack = rewritesOnQuit ? `[ -e '${loadedFile}' ] && cat '${loadedFile}' > '${settingsFile}'` : ":";

  const tools = {
    pgrep: script(`if [ "$*" = "-x ${PROCESS}" ]; then [ -e '${runningFile}' ]; exit $?; fi\nexec /usr/bin/pgrep "$@"`),
    pkill: script(
      `if [ "$*" = "-TERM -x ${PROCESS}" ]; then ${record}; [ -e '${runningFile}' ] || exit 1; ${writeBack}; rm -f '${runningFile}'; exit 0; fi\nexec /usr/bin/pkill "$@"`,
    ),
    "gtk-launch": script(`${record}\nsleep ${(openDelayMs / 1000).toFixed(3)}\n${load}\ntouch '${runningFile}'\nexit 0`),
    // Showing a folder must not open a real file manager.
    gdbus: script(`${record}\nexit 0`),
    "xdg-open": script(`${record}\nexit 0`),
  };
  for (const [name, text] of Object.entries(tools)) {
    const file = path.join(bin, name);
    await writeFile(file, text);
    await chmod(file, 0o755);
  }
  if (running) await writeFile(runningFile, "");

  return {
    settingsFile,
    env: { PATH: `${bin}:${process.env.PATH}`, XDG_CONFIG_HOME: configHome },
    logs,
    /** The stand-ins called so far, one "tool arguments" line each. */
    async calls() {
      const text = await readFile(callsFile, "utf8").catch(() => "");
      return text.split("\n").filter((line) => line !== "");
    },
    /** Claude is running, or not; a Claude that starts loads its settings file. */
    async setRunning(on) {
      if (on) {
        if (rewritesOnQuit) await copyFile(settingsFile, loadedFile).catch(() => {});
        await writeFile(runningFile, "");
      } else await rm(runningFile, { force: true });
    },
    /** Changes the settings a running Claude holds, as it does when the user changes one of its own. */
    async changeHeldSettings(change) {
      const held = JSON.parse(await readFile(loadedFile, "utf8"));
      await writeFile(loadedFile, JSON.stringify(change(held), null, 2));
    },
    /** Appends a line to a server's log the way Claude Desktop writes it, stamped now (or at `ms`). */
    async log(name, text, ms = Date.now()) {
      await appendFile(path.join(logs, `mcp-server-${name}.log`), `${new Date(ms).toISOString()} ${text}\n`);
    },
  };
}

/**
 * The five override variables set empty: test mode is off, so the status does
 * not report a copy and the connection is watched. Settings files then live at
 * their usual places inside the temporary home.
 */
export const NO_TEST_MODE = {
  PLXRD_CLAUDE_DESKTOP_CONFIG: "",
  PLXRD_CLAUDE_CODE_CONFIG: "",
  PLXRD_CURSOR_CONFIG: "",
  PLXRD_VSCODE_CONFIG: "",
  PLXRD_GEMINI_CONFIG: "",
};
