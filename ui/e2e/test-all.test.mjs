// "Test all" against `vantro serve`: ten servers of one list tested a few at a
// time, a mark on every row as its answer arrives, the summary line, a
// failed mark opening its row's result, and nothing left running once the
// view changes, not even the server that never answers.
import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { openApp } from "./harness.mjs";

const fixtureServer = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures/mcp-stdio-server.mjs");

/** A local server started through sh, which notes its pid in `pids` before it becomes the program. */
function noted(pids, script, ...rest) {
  return { command: "sh", args: ["-c", `echo $$ >> "$0"; ${script}`, pids, ...rest] };
}

function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function notedPids(file) {
  const text = await readFile(file, "utf8").catch(() => "");
  return text.split("\n").filter(Boolean).map(Number);
}

async function waitFor(condition, what, limitMs = 10_000) {
  const deadline = Date.now() + limitMs;
  while (!(await condition())) {
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

test("Test all marks every row, sums up, opens a failure and leaves no process behind", async (t) => {
  const app = await openApp(t, { open: false });
  const pids = path.join(app.home.root, "pids");
  const working = noted(pids, 'exec node "$1"', fixtureServer);
  const servers = {
    "never-answers": noted(pids, 'exec node -e "setInterval(() => {}, 1000)"'),
    alpha: working,
    "exits-at-once": noted(pids, 'echo "fatal: missing API key" >&2; exit 3'),
    beta: working,
    gamma: working,
    "not-installed": { command: "/nonexistent/mcp-server" },
    delta: working,
    "remote-refused": { url: "http://127.0.0.1:9/mcp" },
    epsilon: working,
    zeta: working,
  };
  await writeFile(app.home.configPaths.cursor, JSON.stringify({ mcpServers: servers }, null, 2));
  await app.call("set_access", { client: "cursor", allowed: true });
  const { page } = app;
  await page.goto(app.server.url);
  await page.getByRole("button", { name: "Cursor", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Cursor" }).waitFor();

  await page.getByRole("button", { name: "Test all" }).click();
  await page.getByRole("button", { name: "Stop tests" }).waitFor();
  const summary = page.locator(".test-summary");
  await summary.getByText("6 working, 3 failed, 1 testing", { exact: true }).waitFor({ timeout: 30_000 });

  const markOf = (name) => page.locator(`[data-server="${name}"] .test-mark`).getAttribute("data-mark");
  const expected = {
    "never-answers": "testing",
    "exits-at-once": "failed",
    "not-installed": "failed",
    "remote-refused": "failed",
  };
  for (const name of Object.keys(servers)) assert.equal(await markOf(name), expected[name] ?? "working", name);
  assert.equal(await page.locator(".test-mark").count(), 10);

  // A failed mark opens that row's result, the server's error output with it.
  const failedRow = page.locator('[data-server="exits-at-once"]');
  await failedRow.locator(".test-mark").click();
  await failedRow.locator(".test-box.failed").getByText("fatal: missing API key").waitFor();

  // A working mark opens its result, whose details list the tools with their descriptions.
  const workingRow = page.locator('[data-server="alpha"]');
  await workingRow.locator(".test-mark").click();
  await workingRow.locator(".test-box.ok summary", { hasText: "Details · 2 tools" }).click();
  await workingRow.locator(".probe-details-body").getByText("— Says it back").waitFor();

  // The server that never answers is still running until the view changes.
  const started = await notedPids(pids);
  assert.equal(started.length, 8, "sh-started servers: six working, one failing, one silent");
  assert.ok(started.some(isAlive), "the silent server should still be under test");
  await page.getByRole("button", { name: "Claude Code", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Claude Code" }).waitFor();
  await waitFor(async () => !started.some(isAlive), "every server to be stopped", 5_000);
  assert.deepEqual(app.pageErrors, []);
});

test("closing the page stops a run's servers", async (t) => {
  const app = await openApp(t, { open: false });
  const pids = path.join(app.home.root, "pids");
  const servers = { "never-answers": noted(pids, 'exec node -e "setInterval(() => {}, 1000)"') };
  await writeFile(app.home.configPaths.cursor, JSON.stringify({ mcpServers: servers }, null, 2));
  await app.call("set_access", { client: "cursor", allowed: true });
  const { page } = app;
  await page.goto(app.server.url);
  await page.getByRole("button", { name: "Cursor", exact: true }).click();
  await page.getByRole("button", { name: "Test all" }).click();
  await waitFor(async () => (await notedPids(pids)).length === 1, "the server to start");
  const [pid] = await notedPids(pids);
  assert.ok(isAlive(pid));
  await page.close();
  await waitFor(async () => !isAlive(pid), "the server to be stopped", 5_000);
});
