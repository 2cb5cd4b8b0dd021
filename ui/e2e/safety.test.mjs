// The pieces around the server list against `vantro serve` with real files:
// the Backups view and restoring, the delete dialog with its cleanup
// checklist, the log drawer, and the offer of a copied configuration.
import assert from "node:assert/strict";
import { readFile, readdir, rm } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { claudeStandIns } from "./claude-stand-ins.mjs";
import { openApp, screenshot } from "./harness.mjs";

const fixtureServer = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures/mcp-stdio-server.mjs");
const OFFLINE = { npm_config_offline: "true", npm_config_registry: "http://127.0.0.1:9/" };

const desktopServers = {
  mcpServers: {
    github: {
      command: "npx",
      args: ["-y", "@modelcontextprotocol/server-github", "https://api.github.test/graphql"],
      env: { GITHUB_TOKEN: "ghp_secret", LOG_LEVEL: "info" },
    },
    linear: { command: "npx", args: ["-y", "mcp-remote", "https://mcp.linear.test/sse"] },
    files: { command: "npx", args: ["-y", "@modelcontextprotocol/server-filesystem", "/srv/docs"] },
  },
  theme: "dark",
};

/** The app with access to the clients granted, showing Claude Desktop. */
async function openAllowed(t, clients, { files = { "claude-desktop": desktopServers }, env = {} } = {}) {
  const app = await openApp(t, { files, env: { ...OFFLINE, ...env }, open: false });
  for (const client of clients) await app.call("set_access", { client, allowed: true });
  return app;
}

async function goto(app) {
  await app.page.goto(app.server.url);
  await row(app.page, "github").waitFor();
}

function row(page, name) {
  return page.locator(`li.server-row[data-server="${name}"]`);
}

function toast(page, text) {
  return page.getByRole("status").getByText(text, { exact: true });
}

async function readJson(file) {
  return JSON.parse(await readFile(file, "utf8"));
}

async function focusWindow(page) {
  const listed = page.waitForResponse((response) => response.url().endsWith("/api/call/list_servers"));
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await listed;
}

test("Backups lists the copies made before each change, and restoring one brings it back", async (t) => {
  const tools = await claudeStandIns(t);
  const app = await openAllowed(t, ["claude-desktop"], { env: tools.env });
  const { page } = app;
  const file = app.home.configPaths["claude-desktop"];
  await goto(app);

  await page.getByRole("button", { name: "Backups", exact: true }).click();
  await page.getByText("No backups yet. One is made the first time you change something.").waitFor();
  await page.getByText("A copy of the config is saved before every change. The newest 30 are kept.").waitFor();

  // Two changes make two backups: the original file, then the file without github.
  await page.getByRole("button", { name: "Claude Desktop", exact: true }).click();
  await page.getByRole("switch", { name: "Disable github" }).click();
  await page.getByRole("switch", { name: "Enable github" }).waitFor();
  await page.getByRole("switch", { name: "Disable files" }).click();
  await page.getByRole("switch", { name: "Enable files" }).waitFor();
  assert.deepEqual(Object.keys((await readJson(file)).mcpServers), ["linear"]);

  await page.getByRole("button", { name: "Backups", exact: true }).click();
  const rows = page.locator("li.backup-row");
  await rows.nth(1).waitFor();
  const names = await rows.evaluateAll((items) => items.map((item) => item.dataset.file));
  assert.equal(names.length, 2);
  // In test mode the file is the harness's copy, claude-desktop.json.
  for (const name of names) assert.match(name, /^claude-desktop\.\d{8}-\d{6}\.\d{3}\.json$/);
  const oldest = names[1];
  // The title is the time stamp in the page's own locale; the line under it the name and size.
  const expectedDate = await page.evaluate((name) => {
    const [, y, mo, d, h, mi, s] = /(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})/.exec(name).map(Number);
    return new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "medium" }).format(new Date(y, mo - 1, d, h, mi, s));
  }, oldest);
  const oldestRow = rows.nth(1);
  assert.equal(await oldestRow.locator(".backup-date").textContent(), expectedDate);
  assert.match(await oldestRow.locator(".backup-file").textContent(), new RegExp(`^${oldest.replaceAll(".", "\\.")} · \\d+\\.\\d KB$`));

  // "No" ends the confirmation; another row's "Restore…" moves it.
  await oldestRow.getByRole("button", { name: "Restore…" }).click();
  await oldestRow.getByText("Replace the current config?").waitFor();
  await oldestRow.getByRole("button", { name: "No" }).click();
  await oldestRow.getByRole("button", { name: "Restore…" }).waitFor();
  await rows.nth(0).getByRole("button", { name: "Restore…" }).click();
  await oldestRow.getByRole("button", { name: "Restore…" }).click();
  assert.equal(await page.getByText("Replace the current config?").count(), 1);
  await screenshot(page, "backups");

  await oldestRow.getByRole("button", { name: "Restore", exact: true }).click();
  await toast(page, `Restored backup from ${expectedDate}.`).waitFor();
  await page.getByText("Restart Claude to apply your changes.").waitFor();
  assert.deepEqual(await readJson(file), desktopServers);
  // The file as it was before the restore is itself backed up.
  await rows.nth(2).waitFor();
  assert.equal(await page.getByText("Replace the current config?").count(), 0);

  // "Show in file manager" reveals the backup folder.
  const revealAnswered = page.waitForResponse((response) => response.url().endsWith("/api/call/reveal_backups"));
  await page.getByRole("button", { name: "Show in file manager" }).click();
  await revealAnswered;
  const revealed = (await tools.calls()).filter((call) => call.startsWith("gdbus"));
  assert.equal(revealed.length, 1);
  const folder = decodeURIComponent(/'file:\/\/([^']+)'/.exec(revealed[0])[1]);
  assert.equal((await readdir(folder)).length, 3);

  // A restore alone asks for a restart but checks and watches nothing, least of all while editing a copy.
  await page.getByRole("button", { name: "Open Claude", exact: true }).click();
  const apply = page.getByRole("dialog", { name: "Apply changes to Claude" });
  await apply.getByRole("button", { name: "Open Claude" }).click();
  await apply.getByRole("heading", { name: "All set" }).waitFor();
  assert.deepEqual(await apply.locator(".step-title").allTextContents(), ["Open Claude"]);
  await apply.getByRole("button", { name: "Done" }).click();
  await page.getByText("Restart Claude to apply your changes.").waitFor({ state: "detached" });
  assert.deepEqual(await tools.calls().then((calls) => calls.filter((call) => call.startsWith("gtk-launch"))), [
    "gtk-launch claude-desktop",
  ]);
  assert.deepEqual(app.pageErrors, []);
});

test("a failed restore shows its error and keeps the confirmation", async (t) => {
  const app = await openAllowed(t, ["claude-desktop"]);
  const { page } = app;
  const file = app.home.configPaths["claude-desktop"];
  await goto(app);
  await page.getByRole("switch", { name: "Disable github" }).click();
  await page.getByRole("switch", { name: "Enable github" }).waitFor();
  await page.getByRole("button", { name: "Backups", exact: true }).click();
  const backupRow = page.locator("li.backup-row").first();
  await backupRow.getByRole("button", { name: "Restore…" }).click();

  // The backup disappears while the page still lists it.
  const fileName = await backupRow.getAttribute("data-file");
  await rm(path.join(await findBackupDir(app.home.root, fileName), fileName));
  const before = await readFile(file, "utf8");
  await backupRow.getByRole("button", { name: "Restore", exact: true }).click();
  await page.locator(".backups-view .error-box").getByText("Backup not found", { exact: true }).waitFor();
  await backupRow.getByText("Replace the current config?").waitFor();
  assert.equal(await readFile(file, "utf8"), before);
});

async function findBackupDir(root, fileName) {
  const entries = await readdir(root, { recursive: true, withFileTypes: true });
  const match = entries.find((entry) => entry.name === fileName);
  assert.ok(match, `no backup named ${fileName} under ${root}`);
  return match.parentPath ?? match.path;
}

test("deleting lists the secrets and hosts to clean up, and Disable instead turns the server off", async (t) => {
  const app = await openAllowed(t, ["claude-desktop"]);
  const { page } = app;
  const file = app.home.configPaths["claude-desktop"];
  await goto(app);
  const dialog = page.getByRole("dialog", { name: "Delete server" });
  const checklist = () => dialog.locator(".cleanup-box li").allTextContents();

  await row(page, "github").getByRole("button", { name: "Delete" }).click();
  await dialog.getByRole("heading", { name: "Delete “github”?" }).waitFor();
  await dialog.getByText("This removes it from Claude for good. A backup of the config is saved first.").waitFor();
  await dialog.getByText("Just want it off for now? Disable it instead. You can turn it back on later.").waitFor();
  await dialog.getByText("After deleting, finish the cleanup:").waitFor();
  assert.deepEqual(await checklist(), [
    "Revoke the credentials it used: GITHUB_TOKEN (at api.github.test). Deleting the server doesn't make a leaked key or app password safe.",
    "Uninstall or deactivate the related plugin or service if you won't use it again.",
    "Restart Claude so it stops trying to start this server.",
  ]);
  assert.equal(await dialog.locator("code").first().textContent(), "GITHUB_TOKEN");
  await screenshot(page, "delete-dialog");

  // Cancelling, or a press beside the dialog, changes nothing.
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  await row(page, "linear").getByRole("button", { name: "Delete" }).click();
  assert.deepEqual(await checklist(), [
    "If you created an API key, app password or account for mcp.linear.test, revoke it there.",
    "Uninstall or deactivate the related plugin or service if you won't use it again.",
    "Restart Claude so it stops trying to start this server.",
  ]);
  await page.mouse.click(8, 8);
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual(await readJson(file), desktopServers);

  await row(page, "github").getByRole("button", { name: "Delete" }).click();
  await dialog.getByRole("button", { name: "Delete", exact: true }).click();
  await toast(page, "github deleted. Remember to revoke its credentials.").waitFor();
  await row(page, "github").waitFor({ state: "detached" });
  assert.deepEqual(Object.keys((await readJson(file)).mcpServers), ["linear", "files"]);
  await page.getByText("Restart Claude to apply your changes.").waitFor();

  // An entry with neither secrets nor hosts keeps the last two lines; "Disable instead" turns it off.
  await row(page, "files").getByRole("button", { name: "Delete" }).click();
  assert.equal((await checklist()).length, 2);
  await dialog.getByRole("button", { name: "Disable instead" }).click();
  await toast(page, "files turned off.").waitFor();
  await page.getByRole("switch", { name: "Enable files" }).waitFor();
  assert.deepEqual(Object.keys((await readJson(file)).mcpServers), ["linear"]);

  // A server that is already off offers no "Disable instead".
  await row(page, "files").getByRole("button", { name: "Delete" }).click();
  await dialog.getByRole("button", { name: "Delete", exact: true }).waitFor();
  assert.equal(await dialog.getByRole("button", { name: "Disable instead" }).count(), 0);
  await dialog.getByRole("button", { name: "Cancel" }).click();
  assert.deepEqual(app.pageErrors, []);
});

test("the log drawer shows the end of a server's log and reads it again on Refresh", async (t) => {
  const tools = await claudeStandIns(t);
  const app = await openAllowed(t, ["claude-desktop"], { env: tools.env });
  const { page } = app;
  const lines = Array.from({ length: 200 }, (_, index) => `[github] [info] line ${index + 1}`);
  for (const line of lines) await tools.log("github", line);
  await goto(app);

  const drawer = page.getByRole("dialog", { name: "Server log" });
  await row(page, "github").getByRole("button", { name: "Logs" }).click();
  await drawer.getByRole("heading", { name: "Log: github" }).waitFor();
  await drawer.getByText("line 200", { exact: false }).waitFor();
  const text = drawer.locator(".log-text");
  const atEnd = () => text.evaluate((element) => element.scrollTop + element.clientHeight >= element.scrollHeight - 2);
  assert.equal(await atEnd(), true);

  await tools.log("github", "[github] [info] the newest line");
  await drawer.getByRole("button", { name: "Refresh" }).click();
  await drawer.getByText("the newest line", { exact: false }).waitFor();
  assert.equal(await atEnd(), true);
  await screenshot(page, "log-drawer");
  await drawer.getByRole("button", { name: "Close" }).click();
  await drawer.waitFor({ state: "detached" });

  // A server without a log yet says where Claude will write it; a press beside the drawer closes it.
  await row(page, "linear").getByRole("button", { name: "Logs" }).click();
  await drawer.getByText(`No log yet for "linear".`, { exact: false }).waitFor();
  assert.equal(
    await text.textContent(),
    `No log yet for "linear".\nClaude writes ${path.join(tools.logs, "mcp-server-linear.log")} after it starts this server.`,
  );
  await page.mouse.click(8, 8);
  await drawer.waitFor({ state: "detached" });
});

test("a copied configuration is offered once, and not when the servers are already there", async (t) => {
  const app = await openAllowed(t, ["claude-desktop"]);
  const { page } = app;
  await app.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: app.server.origin });
  // Counts the clipboard reads the page has finished, so an absent banner can be told from a late one.
  await page.addInitScript(() => {
    window.__clipboardReads = 0;
    const read = navigator.clipboard.readText.bind(navigator.clipboard);
    navigator.clipboard.readText = () => read().finally(() => (window.__clipboardReads += 1));
  });
  await goto(app);
  /** Comes back to the window and waits until the page has read the clipboard and drawn what it found. */
  const comeBackAndRead = async () => {
    const reads = await page.evaluate(() => window.__clipboardReads);
    await focusWindow(page);
    await page.waitForFunction((before) => window.__clipboardReads > before, reads);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  };
  const copy = (text) => page.evaluate((value) => navigator.clipboard.writeText(value), text);
  const banner = page.locator(".banner.clipboard");

  const copied = JSON.stringify({ mcpServers: { echo: { command: process.execPath, args: [fixtureServer] } } }, null, 2);
  await copy(copied);
  await focusWindow(page);
  await banner.waitFor();
  assert.equal(await banner.locator(".banner-text").textContent(), "Found an MCP setup in your clipboard: echo");
  assert.equal(await banner.locator("b").textContent(), "echo");

  await banner.getByRole("button", { name: "Dismiss" }).click();
  await banner.waitFor({ state: "detached" });
  await comeBackAndRead();
  assert.equal(await banner.count(), 0);

  // Another text is offered; "Review and add" goes straight to the review step.
  await copy("claude mcp add github -- npx -y @modelcontextprotocol/server-github");
  await focusWindow(page);
  await banner.getByText("github", { exact: true }).waitFor();
  // The text dismissed earlier is offered again once another one was dismissed after it.
  await banner.getByRole("button", { name: "Dismiss" }).click();
  await copy(copied);
  await focusWindow(page);
  await banner.getByText("echo", { exact: true }).waitFor();
  await banner.getByRole("button", { name: "Review and add" }).click();
  const dialog = page.getByRole("dialog", { name: "Add server" });
  await dialog.getByRole("heading", { name: "Review and allow" }).waitFor();
  assert.equal(await banner.count(), 0);
  await dialog.getByRole("button", { name: "Allow and add" }).click();
  await page.getByRole("dialog", { name: "Apply changes to Claude" }).getByRole("button", { name: "Later" }).click();
  await row(page, "echo").waitFor();

  // Copied servers that are already in the file, entry for entry, are not offered.
  const present = JSON.stringify({ mcpServers: { linear: desktopServers.mcpServers.linear } });
  await copy(present);
  await comeBackAndRead();
  assert.equal(await banner.count(), 0);
  // The same name with a different entry is.
  await copy(JSON.stringify({ mcpServers: { linear: { command: "npx", args: ["-y", "mcp-remote", "https://other.test/sse"] } } }));
  await focusWindow(page);
  await banner.getByText("linear", { exact: true }).waitFor();
  assert.deepEqual(app.pageErrors, []);
});
