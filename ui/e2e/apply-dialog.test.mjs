// The apply-changes dialog against `vantro serve` with real files: checking
// saved servers for Cursor, restarting Claude Desktop through stand-in tools
// and watching its logs until each server connects or fails, a watch that
// runs out of time, and a Claude that writes older settings back as it quits.
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { NO_TEST_MODE, claudeStandIns } from "./claude-stand-ins.mjs";
import { openApp, screenshot } from "./harness.mjs";

const fixtureServer = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures/mcp-stdio-server.mjs");
const OFFLINE = { npm_config_offline: "true", npm_config_registry: "http://127.0.0.1:9/" };
const CURSOR_HINT =
  "Cursor reloads its MCP servers when the file changes. If one doesn't appear, open Cursor Settings → MCP and check it's switched on.";

// The fixture, started a moment late so that the check can be seen running.
const slowFixture = {
  command: process.execPath,
  args: ["-e", `setTimeout(() => import(${JSON.stringify(pathToFileURL(fixtureServer).href)}), 700)`],
};
const brokenServer = { command: process.execPath, args: ["/nonexistent-vantro-e2e/server.mjs"] };

function applyDialog(page) {
  return page.getByRole("dialog", { name: "Apply changes to Claude" });
}

/** The marker state of each step, by title. */
async function stepStates(dialog) {
  return dialog
    .locator(".apply-step")
    .evaluateAll((steps) => Object.fromEntries(steps.map((step) => [step.querySelector(".step-title").textContent, step.dataset.state])));
}

/** Pastes servers into the add dialog and allows them. */
async function addPasted(page, servers) {
  await page.getByRole("button", { name: "+ Add server" }).click();
  const dialog = page.getByRole("dialog", { name: "Add server" });
  await dialog.getByRole("button", { name: "Paste JSON" }).click();
  await dialog.getByLabel("Paste from a README or another config").fill(JSON.stringify({ mcpServers: servers }));
  await dialog.getByRole("button", { name: "Continue" }).click();
  await dialog.getByRole("button", { name: "Allow and add" }).click();
  await dialog.waitFor({ state: "detached" });
}

/**
 * The app outside test mode (so Claude's connection is watched), with the
 * stand-ins on PATH, access to Claude Desktop granted and its file written.
 */
async function openDesktop(t, { config, running, watchTimeoutMs, openDelayMs = 0, rewritesOnQuit = false }) {
  const tools = await claudeStandIns(t, { openDelayMs, rewritesOnQuit });
  const app = await openApp(t, { env: { ...NO_TEST_MODE, ...OFFLINE, ...tools.env }, open: false });
  await app.call("set_access", { client: "claude-desktop", allowed: true });
  const status = await app.call("client_status", { client: "claude-desktop" });
  assert.equal(status.is_override, false);
  await mkdir(path.dirname(status.config_path), { recursive: true });
  await writeFile(status.config_path, JSON.stringify(config, null, 2));
  // Claude starts once its file is there, so that it loads it.
  if (running) await tools.setRunning(true);
  if (watchTimeoutMs !== undefined) {
    await app.page.addInitScript((ms) => {
      window.vantroWatchTimeoutMs = ms;
    }, watchTimeoutMs);
  }
  await app.page.goto(app.server.url);
  await app.page.getByRole("heading", { level: 1, name: "Claude Desktop" }).waitFor();
  return { app, tools, configPath: status.config_path };
}

test("saving for Cursor checks the server, then shows how Cursor picks it up", async (t) => {
  const app = await openApp(t, { env: OFFLINE, open: false });
  await app.call("set_access", { client: "cursor", allowed: true });
  const { page } = app;
  await page.goto(app.server.url);
  await page.getByRole("button", { name: "Cursor", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Cursor" }).waitFor();

  await addPasted(page, { echo: slowFixture });
  const dialog = applyDialog(page);
  await dialog.getByRole("heading", { name: "Checking the server" }).waitFor();
  await dialog.getByText("echo checking… (the first time can take a minute while it downloads)").waitFor();
  assert.equal(await dialog.getByRole("button", { name: "Checking…" }).isDisabled(), true);
  assert.deepEqual(await stepStates(dialog), { "Check the server works": "active", "Use it in Cursor": "todo" });

  await dialog.getByRole("heading", { name: "All set" }).waitFor({ timeout: 30_000 });
  await dialog.getByText("echo works · 2 tools").waitFor();
  await dialog.getByText(CURSOR_HINT, { exact: true }).waitFor();
  assert.deepEqual(await stepStates(dialog), { "Check the server works": "done", "Use it in Cursor": "done" });
  await dialog.getByRole("button", { name: "Done" }).click();
  await dialog.waitFor({ state: "detached" });
  // "Done" clears the pending change, so the hint banner is gone too.
  assert.equal(await page.getByRole("button", { name: "Got it" }).count(), 0);

  await addPasted(page, { broken: brokenServer });
  await dialog.getByRole("heading", { name: "Saved, but the check failed" }).waitFor({ timeout: 30_000 });
  assert.match(await dialog.locator(".step-line").filter({ hasText: /^broken / }).textContent(), /^broken didn't respond: \S/);
  assert.equal(
    await dialog.locator(".apply-step", { hasText: "Use it in Cursor" }).locator(".step-body").textContent(),
    `${CURSOR_HINT} The check above failed, so fix that first.`,
  );
  assert.deepEqual(await stepStates(dialog), { "Check the server works": "warn", "Use it in Cursor": "done" });
  await dialog.getByRole("button", { name: "Done" }).click();
  assert.deepEqual(app.pageErrors, []);
});

// The other clients end the same way, each with its own way of picking the change up.
const OTHER_CLIENTS = [
  ["claude-code", "Claude Code", "Start a new Claude Code session and it's there. In a session that's already open, type /mcp to reconnect."],
  [
    "vscode",
    "VS Code · Copilot",
    "VS Code picks up the change. Start the server from the tools menu in Chat, or run “MCP: List Servers” from the Command Palette.",
  ],
  ["gemini", "Gemini CLI", "Gemini CLI loads MCP servers when it starts. Start a new gemini session, then run /mcp to see it."],
];

for (const [client, label, hint] of OTHER_CLIENTS) {
  test(`saving for ${label} ends with its own hint`, async (t) => {
    const app = await openApp(t, { env: OFFLINE, open: false });
    await app.call("set_access", { client, allowed: true });
    const { page } = app;
    await page.goto(app.server.url);
    await page.getByRole("button", { name: label, exact: true }).click();
    await page.getByRole("heading", { level: 1, name: label }).waitFor();
    await addPasted(page, { echo: { command: process.execPath, args: [fixtureServer] } });
    const dialog = applyDialog(page);
    await dialog.getByRole("heading", { name: "All set" }).waitFor({ timeout: 30_000 });
    assert.deepEqual(await dialog.locator(".step-title").allTextContents(), ["Check the server works", `Use it in ${label}`]);
    await dialog.getByText(hint, { exact: true }).waitFor();
    // "Later" is not offered once everything is done.
    assert.deepEqual(await dialog.getByRole("button").allTextContents(), ["Done"]);
  });
}

test("closing during the check stops it and keeps the change pending", async (t) => {
  const app = await openApp(t, { env: OFFLINE, open: false });
  await app.call("set_access", { client: "cursor", allowed: true });
  const { page } = app;
  const sent = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/api/call/test_server")) sent.push(JSON.parse(request.postData()).entry.args);
  });
  await page.goto(app.server.url);
  await page.getByRole("button", { name: "Cursor", exact: true }).click();
  await addPasted(page, { first: slowFixture, second: { ...slowFixture, args: [...slowFixture.args, "second"] } });
  const dialog = applyDialog(page);
  await dialog.getByText("first checking…", { exact: false }).waitFor();
  const firstAnswered = page.waitForResponse((response) => response.url().endsWith("/api/call/test_server"));
  await dialog.getByRole("button", { name: "Later" }).click();
  await dialog.waitFor({ state: "detached" });
  // A check that went on would ask for the second server as soon as the first one answers.
  await firstAnswered;
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  // Only the first server was ever tested.
  assert.equal(sent.filter((args) => args.includes("second")).length, 0);
  await page.getByText(CURSOR_HINT).waitFor();
});

test("Claude Desktop: check, restart, and watch one server connect and another fail", async (t) => {
  const { app, tools } = await openDesktop(t, {
    config: { mcpServers: {} },
    running: true,
    openDelayMs: 1200,
  });
  const { page } = app;
  // An old success must not count for this restart.
  await tools.log("alpha", "[alpha] [info] Message from server: id=0 result", Date.now() - 3600_000);

  await addPasted(page, { alpha: slowFixture, beta: brokenServer });
  const dialog = applyDialog(page);
  await dialog.getByRole("heading", { name: "Apply changes to Claude" }).waitFor();
  await dialog.getByRole("button", { name: "Restart Claude now" }).waitFor({ timeout: 30_000 });
  await dialog.getByText("alpha works · 2 tools").waitFor();
  await dialog.getByText(/^beta didn't respond: \S/).waitFor();
  await dialog
    .getByText(
      "Claude will quit completely and open again, so it loads your changes. If Claude is writing a reply right now, that reply will stop.",
    )
    .waitFor();
  await dialog
    .getByText(
      "The check above failed, so Claude will probably fail to connect too. You can restart anyway, or go back and fix the server first.",
    )
    .waitFor();
  assert.deepEqual(await stepStates(dialog), {
    "Check the server works": "warn",
    "Restart Claude": "active",
    "Claude connects": "todo",
  });
  await screenshot(page, "apply-confirm");

  await dialog.getByRole("button", { name: "Restart Claude now" }).click();
  await dialog.getByRole("button", { name: "Restarting…" }).waitFor();
  assert.equal(await dialog.getByRole("button", { name: "Later" }).isDisabled(), true);
  assert.equal(
    await dialog.locator(".apply-step", { hasText: "Restart Claude" }).locator(".step-body").textContent(),
    "Quitting and reopening Claude…",
  );

  await dialog.getByRole("button", { name: "Connecting…" }).waitFor({ timeout: 20_000 });
  assert.deepEqual(await tools.calls(), ["pkill -TERM -x claude-desktop", "gtk-launch claude-desktop"]);
  await dialog.getByText("alpha waiting for Claude…").waitFor();
  await dialog.getByText("beta waiting for Claude…").waitFor();
  assert.equal(await dialog.getByRole("button", { name: "Close" }).isEnabled(), true);

  await tools.log("alpha", "[alpha] [info] Initializing server...");
  await dialog.getByText("alpha starting…").waitFor();
  await tools.log("alpha", '[alpha] [info] Message from server: id=0 result {"protocolVersion":"2025-06-18"}');
  await dialog.getByText("alpha ✓ connected in Claude").waitFor();
  await tools.log("beta", "[beta] [error] Server transport closed unexpectedly, this is likely due to the process exiting early.");

  await dialog.getByRole("heading", { name: "Claude restarted" }).waitFor({ timeout: 10_000 });
  await dialog
    .getByText("beta ✕ failed: [beta] [error] Server transport closed unexpectedly, this is likely due to the process exiting early.")
    .waitFor();
  assert.equal(await dialog.locator(".step-line.tone-success, .step-line .tone-success").count(), 1);
  assert.deepEqual(await stepStates(dialog), {
    "Check the server works": "warn",
    "Restart Claude": "done",
    "Claude connects": "warn",
  });
  await screenshot(page, "apply-done");

  await dialog.getByRole("button", { name: "Done" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal(await page.getByText("Restart Claude to apply your changes.").count(), 0);
  assert.deepEqual(app.pageErrors, []);
});

test("Claude Desktop: a watch that runs out of time leaves the server unconfirmed", async (t) => {
  const { app, tools, configPath } = await openDesktop(t, {
    config: { mcpServers: { slow: { command: "node", args: ["slow.js"] }, old: { command: "node", args: ["old.js"] } } },
    running: false,
    watchTimeoutMs: 2500,
  });
  const { page } = app;
  await page.getByRole("switch", { name: "Disable slow" }).click();
  await page.getByRole("switch", { name: "Enable slow" }).click();
  await page.getByRole("switch", { name: "Disable slow" }).waitFor();
  await page.getByRole("switch", { name: "Disable old" }).click();
  await page.getByRole("switch", { name: "Enable old" }).waitFor();
  assert.deepEqual(Object.keys(JSON.parse(await readFile(configPath, "utf8")).mcpServers), ["slow"]);

  await page.getByText("Restart Claude to apply your changes.").waitFor();
  await page.getByRole("button", { name: "Open Claude", exact: true }).click();
  const dialog = applyDialog(page);
  await dialog.getByText("Claude isn't running. It will open with your changes.").waitFor();
  // Opened from the banner: nothing is checked.
  assert.deepEqual(await stepStates(dialog), { "Open Claude": "active", "Claude connects": "todo" });

  await dialog.getByRole("button", { name: "Open Claude" }).click();
  await dialog.getByRole("button", { name: "Connecting…" }).waitFor();
  await tools.log("slow", "[slow] [info] Initializing server...");
  await dialog.getByText("slow starting…").waitFor();

  await dialog.getByRole("heading", { name: "Claude restarted" }).waitFor({ timeout: 15_000 });
  await dialog.getByText("slow not confirmed yet. Open a new chat in Claude, or check Logs.").waitFor();
  await dialog.getByText("old turned off. Claude no longer starts it.").waitFor();
  assert.deepEqual(await stepStates(dialog), { "Open Claude": "done", "Claude connects": "warn" });
  assert.deepEqual(await tools.calls(), ["gtk-launch claude-desktop"]);

  await dialog.getByRole("button", { name: "Done" }).click();
  await dialog.waitFor({ state: "detached" });
  await page.getByText("Restart Claude to apply your changes.").waitFor({ state: "detached" });
});

test("Claude Desktop: settings that Claude writes back as it quits are saved again", async (t) => {
  const loaded = { mcpServers: { old: { command: "node", args: ["old.js"] } }, globalShortcut: "Alt+Space" };
  const { app, tools, configPath } = await openDesktop(t, { config: loaded, running: true, rewritesOnQuit: true });
  const { page } = app;
  await page.getByRole("switch", { name: "Disable old" }).click();
  await page.getByRole("switch", { name: "Enable old" }).waitFor();
  // Claude changes a setting of its own while it runs, and still holds "old".
  await tools.changeHeldSettings((held) => ({ ...held, globalShortcut: "Ctrl+Space" }));

  await page.getByRole("button", { name: "Restart Claude", exact: true }).click();
  const dialog = applyDialog(page);
  await dialog.getByRole("button", { name: "Restart Claude now" }).click();
  await dialog.getByRole("heading", { name: "All set" }).waitFor({ timeout: 20_000 });
  assert.deepEqual(await tools.calls(), ["pkill -TERM -x claude-desktop", "gtk-launch claude-desktop"]);
  assert.equal(
    await dialog.locator(".apply-step", { hasText: "Restart Claude" }).locator(".step-body").textContent(),
    "Claude Desktop put back an older copy of its settings when it quit, so Vantro saved your change again.",
  );
  await dialog.getByText("old turned off. Claude no longer starts it.").waitFor();
  assert.deepEqual(await stepStates(dialog), { "Restart Claude": "done", "Claude connects": "done" });
  await screenshot(page, "apply-rewritten");

  // The change is back in the file beside Claude's own setting; Claude's
  // version was backed up after the one taken when switching "old" off.
  assert.deepEqual(JSON.parse(await readFile(configPath, "utf8")), { mcpServers: {}, globalShortcut: "Ctrl+Space" });
  assert.equal((await app.call("list_backups", { client: "claude-desktop" })).length, 2);
  await dialog.getByRole("button", { name: "Done" }).click();
  await page.getByRole("switch", { name: "Enable old" }).waitFor();
  assert.deepEqual(app.pageErrors, []);
});
