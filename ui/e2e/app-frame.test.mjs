// The frame of the interface against `vantro serve` with real files: the
// consent gate, switching clients and scopes, the server list with its search,
// switch and test, the reload cycle and its error box, and dark appearance.
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { openApp, screenshot } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtureServer = path.join(here, "fixtures/mcp-stdio-server.mjs");

const LABELS = {
  "claude-desktop": "Claude Desktop",
  "claude-code": "Claude Code",
  cursor: "Cursor",
  vscode: "VS Code · Copilot",
  gemini: "Gemini CLI",
};

const desktopServers = {
  mcpServers: {
    filesystem: { command: "npx", args: ["-y", "@modelcontextprotocol/server-filesystem", "/srv/docs"] },
    github: { command: "docker", args: ["run", "-i", "ghcr.io/github/github-mcp-server", "--token", "ghp_topsecret"] },
    linear: { command: "npx", args: ["-y", "mcp-remote", "https://mcp.linear.test/sse"] },
  },
  theme: "dark",
};

/** Records the `client` argument of every command the page sends. */
function recordClients(page) {
  const sent = [];
  page.on("request", (request) => {
    const match = /\/api\/call\/(\w+)$/.exec(request.url());
    if (!match) return;
    const args = JSON.parse(request.postData() ?? "{}");
    sent.push({ name: match[1], client: args.client ?? args.appId });
  });
  return sent;
}

async function openAllowed(t, clients, options = {}) {
  const app = await openApp(t, { ...options, open: false });
  for (const client of clients) await app.call("set_access", { client, allowed: true });
  await app.page.goto(app.server.url);
  return app;
}

async function showClient(page, client) {
  await page.getByRole("button", { name: LABELS[client], exact: true }).click();
  await page.getByRole("heading", { level: 1, name: LABELS[client], exact: true }).waitFor();
}

async function readJson(file) {
  return JSON.parse(await readFile(file, "utf8"));
}

function toast(page, text) {
  return page.getByRole("status").getByText(text, { exact: true });
}

function row(page, name) {
  return page.locator(`li.server-row[data-server="${name}"]`);
}

async function focusWindow(page) {
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
}

/** Lets the page handle what has arrived and draw it. */
async function nextFrame(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

test("a first start shows the gate, allowing shows the servers, revoking brings the gate back", async (t) => {
  const app = await openApp(t, { files: { "claude-desktop": desktopServers } });
  const { page } = app;
  await page.getByRole("heading", { name: "Allow access to Claude Desktop?" }).waitFor();
  await page.getByText(app.home.configPaths["claude-desktop"], { exact: true }).waitFor();
  await page
    .getByText(
      "Vantro manages Claude's MCP servers for you, so you never have to open Settings → Developer or edit a JSON file. It needs your permission to read and change Claude's settings file:",
    )
    .waitFor();
  await page.getByText("Never uploads your settings, passwords or keys. Everything stays on this computer.").waitFor();
  // Behind the gate the client's file is never listed.
  assert.equal(await page.locator("li.server-row").count(), 0);

  await page.getByRole("button", { name: "Allow access" }).click();
  await row(page, "filesystem").waitFor();
  assert.equal(await page.locator("li.server-row").count(), 3);
  assert.equal(
    await row(page, "github").locator(".server-summary").textContent(),
    "docker run -i ghcr.io/github/github-mcp-server --token ••••",
  );
  assert.equal(await row(page, "linear").locator(".kind").textContent(), "remote");
  await page.getByText("Access to Claude Desktop: allowed ·").waitFor();
  // Claude Desktop rows offer their logs; other clients have none.
  await row(page, "linear").getByRole("button", { name: "Logs" }).waitFor();

  await page.getByRole("button", { name: "Revoke" }).click();
  await page.getByRole("button", { name: "Allow access" }).waitFor();
  const status = await app.call("client_status", { client: "claude-desktop" });
  assert.equal(status.access_granted, false);
  assert.deepEqual(app.pageErrors, []);
});

test("each scope sends its own client target, and every client keeps its scope", async (t) => {
  const app = await openApp(t, {
    open: false,
    files: {
      "claude-code": {
        mcpServers: { everywhere: { command: "uvx", args: ["one"] } },
        projects: { "/work/app": { mcpServers: { mine: { command: "node", args: ["local.js"] } } } },
      },
    },
  });
  for (const client of ["claude-desktop", "claude-code", "cursor"]) {
    await app.call("set_access", { client, allowed: true });
  }
  const sent = recordClients(app.page);
  const { page } = app;
  await page.goto(app.server.url);
  await page.getByRole("heading", { level: 1, name: "Claude Desktop" }).waitFor();

  await showClient(page, "claude-code");
  await row(page, "everywhere").waitFor();
  const codeScope = page.getByRole("combobox", { name: "Claude Code scope" });
  await page.getByRole("option", { name: "All projects · 1" }).waitFor({ state: "attached" });
  await page.getByText("Available in every project, only for you. Saved in ~/.claude.json.").waitFor();

  await codeScope.selectOption({ label: "app: just me · 1" });
  await row(page, "mine").waitFor();
  await page.getByText("Only in this project, only for you. Saved in ~/.claude.json.").waitFor();

  sent.length = 0;
  await codeScope.selectOption({ label: "app: shared with team · 0" });
  await page.getByText("No MCP servers here").waitFor();
  const sharedCalls = sent.filter((call) => call.name === "client_status" || call.name === "list_servers");
  assert.ok(sharedCalls.length >= 2);
  assert.ok(sharedCalls.every((call) => call.client === "claude-code:project:/work/app"), JSON.stringify(sharedCalls));

  sent.length = 0;
  await codeScope.selectOption("user");
  await row(page, "everywhere").waitFor();
  assert.ok(sent.filter((call) => call.name === "list_servers").every((call) => call.client === "claude-code"));

  // Cursor: a project folder chosen through the picker becomes the scope.
  await showClient(page, "cursor");
  const cursorScope = page.getByRole("combobox", { name: "Cursor scope" });
  const project = path.join(app.home.root, "site");
  await mkdir(project);
  await cursorScope.selectOption("__add__");
  app.server.answerFolderPicker(project);
  await page.getByRole("option", { name: "site · 0" }).waitFor({ state: "attached" });
  assert.equal(await cursorScope.inputValue(), `project:${project}`);
  await page.getByText(/^Saved in the project's \.cursor\/mcp\.json/).waitFor();

  // A cancelled picker leaves the scope as it was, once its answer has arrived.
  const cancelled = page.waitForResponse((response) => response.url().endsWith("/api/call/add_project"));
  await cursorScope.selectOption("__add__");
  app.server.answerFolderPicker("");
  await cancelled;
  await nextFrame(page);
  assert.equal(await cursorScope.inputValue(), `project:${project}`);

  await showClient(page, "claude-desktop");
  sent.length = 0;
  await showClient(page, "cursor");
  assert.equal(await cursorScope.inputValue(), `project:${project}`);
  await page.getByText("No MCP servers here").waitFor();
  assert.ok(sent.some((call) => call.name === "list_servers" && call.client === `cursor:project:${project}`));
  assert.deepEqual(app.pageErrors, []);
});

test("search filters the rows while the count keeps counting all of them", async (t) => {
  const app = await openAllowed(t, ["claude-desktop"], { files: { "claude-desktop": desktopServers } });
  const { page } = app;
  await row(page, "filesystem").waitFor();
  await page.getByText("3 of 3 on", { exact: true }).waitFor();

  const search = page.getByPlaceholder("Search servers");
  await search.fill("  SERVER-FILESYSTEM ");
  await page.locator("li.server-row[data-server]").first().waitFor();
  assert.deepEqual(await page.locator("li.server-row[data-server]").evaluateAll((rows) => rows.map((r) => r.dataset.server)), [
    "filesystem",
  ]);
  await page.getByText("3 of 3 on", { exact: true }).waitFor();

  // Masked values are not searchable.
  await search.fill("ghp_topsecret");
  await page.getByText("No servers match “ghp_topsecret”.").waitFor();
});

test("switching a server off and on changes the file, shows the toast and the apply banner", async (t) => {
  const app = await openAllowed(t, ["claude-desktop", "cursor"], {
    files: {
      "claude-desktop": desktopServers,
      cursor: { mcpServers: { fetch: { command: "uvx", args: ["mcp-server-fetch"] } } },
    },
  });
  const { page } = app;
  const file = app.home.configPaths["claude-desktop"];
  await row(page, "github").waitFor();

  await page.getByRole("switch", { name: "Disable github" }).click();
  await toast(page, "github turned off.").waitFor();
  await page.getByRole("switch", { name: "Enable github" }).waitFor();
  assert.ok(await row(page, "github").evaluate((element) => element.classList.contains("off")));
  assert.deepEqual(Object.keys((await readJson(file)).mcpServers), ["filesystem", "linear"]);
  assert.equal((await readJson(file)).theme, "dark");
  await page.getByText("Restart Claude to apply your changes.").waitFor();
  await page.getByRole("button", { name: "Open Claude" }).waitFor();
  await page.getByText("2 of 3 on", { exact: true }).waitFor();

  await page.getByRole("switch", { name: "Enable github" }).click();
  await toast(page, "github turned on.").waitFor();
  await page.getByRole("switch", { name: "Disable github" }).waitFor();
  assert.deepEqual((await readJson(file)).mcpServers.github, desktopServers.mcpServers.github);

  // Other clients hear how their app picks the change up; "Got it" clears it.
  await showClient(page, "cursor");
  await page.getByRole("switch", { name: "Disable fetch" }).click();
  const hint = page.getByText(
    "Cursor reloads its MCP servers when the file changes. If one doesn't appear, open Cursor Settings → MCP and check it's switched on.",
  );
  await hint.waitFor();
  assert.equal(await row(page, "fetch").getByRole("button", { name: "Logs" }).count(), 0);
  await page.getByRole("button", { name: "Got it" }).click();
  await hint.waitFor({ state: "detached" });
  // Claude Desktop's own pending change stays until it is applied.
  await showClient(page, "claude-desktop");
  await page.getByText("Restart Claude to apply your changes.").waitFor();
});

test("every client: allow at the gate, switch a server off and on again", async (t) => {
  const entry = { command: "uvx", args: ["mcp-server-time"] };
  const mapKey = (client) => (client === "vscode" ? "servers" : "mcpServers");
  const files = Object.fromEntries(Object.keys(LABELS).map((client) => [client, { [mapKey(client)]: { clock: entry } }]));
  const app = await openApp(t, { files });
  const { page } = app;
  for (const client of Object.keys(LABELS)) {
    await page.getByRole("button", { name: LABELS[client], exact: true }).click();
    await page.getByRole("heading", { name: `Allow access to ${LABELS[client]}?` }).waitFor();
    await page.getByRole("button", { name: "Allow access" }).click();
    // The toasts repeat from client to client, and an earlier toast's timer
    // also ends a later one with the same text, so the switch itself is watched.
    await page.getByRole("switch", { name: "Disable clock" }).click();
    await page.getByRole("switch", { name: "Enable clock" }).click();
    await page.getByRole("switch", { name: "Disable clock" }).waitFor();
    await page.getByText("1 of 1 on", { exact: true }).waitFor();
    const saved = await readJson(app.home.configPaths[client]);
    assert.deepEqual(saved[mapKey(client)].clock, entry, client);
  }
  assert.deepEqual(app.pageErrors, []);
});

test("a broken file: the switch shows an error toast, the reload shows the error box until fixed", async (t) => {
  const app = await openAllowed(t, ["claude-desktop"], { files: { "claude-desktop": desktopServers } });
  const { page } = app;
  const file = app.home.configPaths["claude-desktop"];
  await row(page, "github").waitFor();

  await writeFile(file, '{"mcpServers": {"github": ');
  await page.getByRole("switch", { name: "Disable github" }).click();
  const errorToast = page.locator(".toast.bad");
  await errorToast.waitFor();
  assert.match(await errorToast.textContent(), /\S/);
  // The row stays as it was.
  await page.getByRole("switch", { name: "Disable github" }).waitFor();
  assert.equal(await readFile(file, "utf8"), '{"mcpServers": {"github": ');

  await focusWindow(page);
  await page.getByText("Can't read the config file.").waitFor();
  const box = page.locator(".error-box");
  for (const name of ["Show file", "Restore a backup", "Try again"]) {
    await box.getByRole("button", { name }).waitFor();
  }
  assert.match(await box.locator(".error-text").textContent(), /\S/);

  await writeFile(file, JSON.stringify(desktopServers));
  await box.getByRole("button", { name: "Try again" }).click();
  await row(page, "github").waitFor();
  await box.waitFor({ state: "detached" });
});

test("Test runs the row's server and shows what it answered", async (t) => {
  const app = await openAllowed(t, ["gemini"], {
    files: {
      gemini: {
        mcpServers: {
          fixture: { command: process.execPath, args: [fixtureServer] },
          broken: { command: "/nonexistent-vantro-e2e/no-such-server" },
        },
      },
    },
  });
  const { page } = app;
  await showClient(page, "gemini");
  await row(page, "fixture").getByRole("button", { name: "Test" }).click();
  const box = row(page, "fixture").locator(".test-box");
  await box.getByText("✓ Works").waitFor({ timeout: 30_000 });
  assert.match(await box.textContent(), /✓ Works in \d+\.\ds · dialog-fixture 1\.2\.3/);
  await box.getByText("2 tools: echo, add").waitFor();

  await row(page, "broken").getByRole("button", { name: "Test" }).click();
  const failed = row(page, "broken").locator(".test-box");
  await failed.getByText("✕ Failed").waitFor({ timeout: 30_000 });
  assert.match(await failed.textContent(), /✕ Failed after \d+\.\ds\. \S/);

  // A reload of the same target keeps the results.
  const listed = page.waitForResponse((response) => response.url().endsWith("/api/call/list_servers"));
  await focusWindow(page);
  await listed;
  await nextFrame(page);
  assert.equal(await box.getByText("✓ Works").count(), 1);
});

test("coming back to the window shows a file changed meanwhile", async (t) => {
  const app = await openAllowed(t, ["claude-desktop"], { files: { "claude-desktop": desktopServers } });
  const { page } = app;
  await row(page, "github").waitFor();
  const changed = structuredClone(desktopServers);
  changed.mcpServers.added = { command: "uvx", args: ["mcp-server-time"] };
  await writeFile(app.home.configPaths["claude-desktop"], JSON.stringify(changed));
  await focusWindow(page);
  await row(page, "added").waitFor();
  await page.getByText("4 of 4 on", { exact: true }).waitFor();
});

test("the page follows a dark appearance", async (t) => {
  const app = await openAllowed(t, ["claude-desktop"], { files: { "claude-desktop": desktopServers } });
  const { page } = app;
  await row(page, "github").waitFor();
  const look = () =>
    page.evaluate(() => ({
      background: getComputedStyle(document.body).backgroundColor,
      wordMark: getComputedStyle(document.querySelector(".logo svg")).color,
    }));

  const light = await look();
  assert.equal(light.background, "rgb(246, 245, 242)");
  assert.equal(light.wordMark, "rgb(29, 28, 26)");

  await page.emulateMedia({ colorScheme: "dark" });
  const dark = await look();
  assert.equal(dark.background, "rgb(28, 27, 25)");
  assert.equal(dark.wordMark, "rgb(236, 235, 231)");

  await screenshot(page, "servers");
});
