// The add/edit dialog against `vantro serve` with real files: templates
// through the review step, pasted configurations and command lines, edits
// that keep what the form does not show, partial saves and "Test server".
//
// Every address points at 127.0.0.1 and npm is kept offline, so nothing the
// app starts or calls (including any check after saving) leaves the machine.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { openApp } from "./harness.mjs";

const fixtureServer = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures/mcp-stdio-server.mjs");
const LOOPBACK_URL = "http://127.0.0.1:9/mcp";
const OFFLINE = { npm_config_offline: "true", npm_config_registry: "http://127.0.0.1:9/" };

const SIDEBAR_LABELS = {
  "claude-desktop": "Claude Desktop",
  "claude-code": "Claude Code",
  cursor: "Cursor",
  vscode: "VS Code · Copilot",
  gemini: "Gemini CLI",
};

/** The app with access to `client` already granted, showing that client's servers. */
async function openClient(t, client, { files = {} } = {}) {
  const app = await openApp(t, { files, env: OFFLINE, open: false });
  await app.call("set_access", { client, allowed: true });
  await app.page.goto(app.server.url);
  if (client !== "claude-desktop") {
    await app.page.getByRole("button", { name: SIDEBAR_LABELS[client], exact: true }).click();
  }
  await app.page.getByRole("heading", { level: 1, name: SIDEBAR_LABELS[client] }).waitFor();
  await app.page.getByRole("button", { name: "+ Add server" }).waitFor();
  return app;
}

async function readConfig(app, client) {
  return JSON.parse(await readFile(app.home.configPaths[client], "utf8"));
}

async function toastText(page, text) {
  await page.getByRole("status").getByText(text, { exact: true }).waitFor();
}

function dialogOf(page) {
  return page.getByRole("dialog");
}

/** Opens the add dialog on its Paste JSON tab. */
async function openPasteTab(page) {
  await page.getByRole("button", { name: "+ Add server" }).click();
  const dialog = dialogOf(page);
  await dialog.getByRole("button", { name: "Paste JSON" }).click();
  return dialog;
}

const REMOTE_TEMPLATE_RESULTS = {
  "claude-desktop": {
    mapKey: "mcpServers",
    entry: {
      command: "npx",
      args: ["-y", "mcp-remote", LOOPBACK_URL, "--header", "Authorization:${AUTH_HEADER}"],
      env: { AUTH_HEADER: "Bearer tok-1" },
    },
  },
  "claude-code": { mapKey: "mcpServers", entry: { type: "http", url: LOOPBACK_URL, headers: { Authorization: "Bearer tok-1" } } },
  cursor: { mapKey: "mcpServers", entry: { url: LOOPBACK_URL, headers: { Authorization: "Bearer tok-1" } } },
  vscode: { mapKey: "servers", entry: { type: "http", url: LOOPBACK_URL, headers: { Authorization: "Bearer tok-1" } } },
  gemini: { mapKey: "mcpServers", entry: { headers: { Authorization: "Bearer tok-1" }, httpUrl: LOOPBACK_URL } },
};

for (const [client, expected] of Object.entries(REMOTE_TEMPLATE_RESULTS)) {
  test(`${client}: the remote template goes through review into the file in the client's dialect`, async (t) => {
    const app = await openClient(t, client);
    const { page } = app;
    await page.getByRole("button", { name: "+ Add server" }).click();
    const dialog = dialogOf(page);
    await dialog.getByLabel("Template").selectOption(client === "claude-desktop" ? "remote" : "http");
    await dialog.getByLabel("Name", { exact: true }).fill("docs");
    await dialog.getByRole("button", { name: "Continue" }).click();

    await dialog.getByRole("heading", { name: "Review and allow" }).waitFor();
    const allow = dialog.getByRole("button", { name: "Allow and add" });
    const tokenLabel = client === "claude-desktop" ? "Auth header" : "Authorization token";
    await dialog.getByLabel(tokenLabel, { exact: true }).fill("tok-1");
    // The example address is prefilled and has to be replaced before anything can be allowed.
    const url = dialog.getByLabel("Server URL", { exact: true });
    assert.equal(await url.inputValue(), "https://mcp.example.com/mcp");
    assert.equal(await allow.isDisabled(), true);
    await url.fill(LOOPBACK_URL);
    await allow.click();

    await toastText(page, "Added docs.");
    const config = await readConfig(app, client);
    assert.deepEqual(config[expected.mapKey], { docs: expected.entry });
    assert.deepEqual(Object.keys(config[expected.mapKey].docs), Object.keys(expected.entry));
    assert.deepEqual(app.pageErrors, []);
  });
}

test("a pasted config with three servers asks for each placeholder and adds them all", async (t) => {
  const app = await openClient(t, "cursor", { files: { cursor: { theme: "dark", mcpServers: { old: { command: "node" } } } } });
  const { page } = app;
  const dialog = await openPasteTab(page);
  const pasted = {
    otherSetting: true,
    mcpServers: {
      files: { command: "npx", args: ["-y", "@modelcontextprotocol/server-filesystem", "/srv/share"] },
      docs: { url: "https://mcp.example.com/mcp", headers: { Authorization: "Bearer YOUR_TOKEN" } },
      search: { command: "uvx", args: ["search-mcp"], env: { SEARCH_API_KEY: "<your-api-key>" } },
    },
  };
  await dialog.getByLabel("Paste from a README or another config").fill(JSON.stringify(pasted, null, 2));
  await dialog.getByText("Found 3 servers. They'll all be added.").waitFor();

  await dialog.getByRole("button", { name: "Form", exact: true }).click();
  await dialog.getByText("This JSON has several servers. Save them from the JSON tab.").waitFor();
  await dialog.getByRole("button", { name: "Continue" }).click();

  await dialog.getByRole("heading", { name: "Review and allow" }).waitFor();
  assert.deepEqual(await dialog.locator(".review-name").allTextContents(), ["files", "docs", "search"]);
  assert.equal(await dialog.getByRole("button", { name: "Test server" }).count(), 0);
  await dialog.getByLabel("Server URL", { exact: true }).fill(LOOPBACK_URL);
  await dialog.getByLabel("Authorization token", { exact: true }).fill("tok-2");
  const allow = dialog.getByRole("button", { name: "Allow and add" });
  assert.equal(await allow.isDisabled(), true);
  await dialog.getByLabel("Search API key", { exact: true }).fill("sk-3");
  await dialog.getByText("Allow Vantro to add these servers to Cursor?").waitFor();
  await allow.click();

  await toastText(page, "Added files, docs, search.");
  const config = await readConfig(app, "cursor");
  assert.equal(config.theme, "dark");
  assert.deepEqual(config.mcpServers, {
    old: { command: "node" },
    files: { command: "npx", args: ["-y", "@modelcontextprotocol/server-filesystem", "/srv/share"], type: "stdio" },
    docs: { url: LOOPBACK_URL, headers: { Authorization: "Bearer tok-2" } },
    search: { command: "uvx", args: ["search-mcp"], env: { SEARCH_API_KEY: "sk-3" }, type: "stdio" },
  });
  assert.equal(config.otherSetting, undefined);
});

test("a claude mcp add line continued over lines is added without questions", async (t) => {
  const app = await openClient(t, "claude-code");
  const { page } = app;
  const dialog = await openPasteTab(page);
  await dialog
    .getByLabel("Paste from a README or another config")
    .fill(`claude mcp add --transport http docs ${LOOPBACK_URL} \\\n  --header "Authorization: Bearer abc123"`);
  await dialog.getByText("Looks good.").waitFor();
  await dialog.getByRole("button", { name: "Continue" }).click();

  await dialog.getByRole("heading", { name: "Review and allow" }).waitFor();
  await dialog.getByText("Connects to").waitFor();
  await dialog.getByText("Claude Code will send your requests and the login details to this server.", { exact: false }).waitFor();
  await dialog.getByRole("button", { name: "Allow and add" }).click();

  await toastText(page, "Added docs.");
  const config = await readConfig(app, "claude-code");
  assert.deepEqual(config.mcpServers, {
    docs: { type: "http", url: LOOPBACK_URL, headers: { Authorization: "Bearer abc123" } },
  });
});

test("editing a Gemini CLI httpUrl server writes httpUrl again, keeping its other keys", async (t) => {
  const stored = { mcpServers: { hosted: { httpUrl: LOOPBACK_URL, timeout: 5000 } }, theme: "GitHub" };
  const app = await openClient(t, "gemini", { files: { gemini: stored } });
  const { page } = app;
  await page.locator('[data-server="hosted"]').getByRole("button", { name: "Edit" }).click();
  const dialog = dialogOf(page);
  await dialog.getByRole("heading", { name: "Edit “hosted”" }).waitFor();
  assert.match((await dialog.getByRole("button", { name: "Remote URL" }).getAttribute("class")) ?? "", /\bactive\b/);
  const url = dialog.getByLabel("Server URL", { exact: true });
  assert.equal(await url.inputValue(), LOOPBACK_URL);
  await url.fill("http://127.0.0.1:9/v2/mcp");
  await dialog.getByRole("button", { name: "Save", exact: true }).click();

  await toastText(page, "Saved hosted.");
  const config = await readConfig(app, "gemini");
  assert.deepEqual(config, { mcpServers: { hosted: { timeout: 5000, httpUrl: "http://127.0.0.1:9/v2/mcp" } }, theme: "GitHub" });
});

test("editing from the form keeps keys it does not show, in their place", async (t) => {
  const entry = { command: "node", cwd: "/srv/tool", args: ["a.js"], env: { DEBUG: "1" }, timeout: 30 };
  const app = await openClient(t, "claude-desktop", { files: { "claude-desktop": { mcpServers: { tool: entry } } } });
  const { page } = app;
  await page.locator('[data-server="tool"]').getByRole("button", { name: "Edit" }).click();
  const dialog = dialogOf(page);
  await dialog.getByLabel("Arguments").fill("b.js\n\n  --verbose  ");
  await dialog.getByRole("button", { name: "Save", exact: true }).click();

  await toastText(page, "Saved tool.");
  const saved = (await readConfig(app, "claude-desktop")).mcpServers.tool;
  assert.deepEqual(Object.entries(saved), [
    ["command", "node"],
    ["cwd", "/srv/tool"],
    ["args", ["b.js", "--verbose"]],
    ["env", { DEBUG: "1" }],
    ["timeout", 30],
  ]);
});

test("a value that only looks like a placeholder is saved once the user confirms it", async (t) => {
  const app = await openClient(t, "claude-desktop");
  const { page } = app;
  const dialog = await openPasteTab(page);
  await dialog
    .getByLabel("Paste from a README or another config")
    .fill(JSON.stringify({ db: { command: "node", args: ["db.js"], env: { DATABASE_URL: "" } } }));
  await dialog.getByRole("button", { name: "Continue" }).click();

  const allow = dialog.getByRole("button", { name: "Allow and add" });
  await dialog.getByLabel("Database URL", { exact: true }).fill("postgres://myapp@127.0.0.1/myapp");
  await dialog.getByText("This looks like an example value.").waitFor();
  assert.equal(await allow.isDisabled(), true);
  await dialog.getByRole("button", { name: "Use this value" }).click();
  await allow.click();

  await toastText(page, "Added db.");
  const saved = (await readConfig(app, "claude-desktop")).mcpServers.db;
  assert.deepEqual(saved.env, { DATABASE_URL: "postgres://myapp@127.0.0.1/myapp" });
});

const BAD_NAME_ERROR = '"bad/name" is not a valid server name (no slashes or control characters, max 100)';

test("a save that fails for one server closes the dialog and names what was not saved", async (t) => {
  const app = await openClient(t, "vscode");
  const { page } = app;
  const dialog = await openPasteTab(page);
  await dialog
    .getByLabel("Paste from a README or another config")
    .fill(JSON.stringify({ servers: { good: { command: "node" }, "bad/name": { command: "node" } } }));
  await dialog.getByRole("button", { name: "Continue" }).click();
  await dialog.getByRole("button", { name: "Allow and add" }).click();

  await toastText(page, `Added good. Not saved: bad/name: ${BAD_NAME_ERROR}`);
  // The add dialog gives way to the apply-changes dialog for what was saved.
  assert.equal(await page.getByRole("dialog", { name: "Add server" }).count(), 0);
  await page.getByRole("dialog", { name: "Apply changes to Claude" }).waitFor();
  assert.deepEqual((await readConfig(app, "vscode")).servers, { good: { command: "node", type: "stdio" } });
});

test("when every save fails the dialog stays open with one failure per line", async (t) => {
  const app = await openClient(t, "vscode");
  const { page } = app;
  const dialog = await openPasteTab(page);
  await dialog
    .getByLabel("Paste from a README or another config")
    .fill(JSON.stringify({ servers: { "bad/name": { command: "node" }, "  ": { command: "node" } } }));
  await dialog.getByRole("button", { name: "Continue" }).click();
  await dialog.getByRole("button", { name: "Allow and add" }).click();

  const error = dialog.locator(".dialog-error");
  await error.waitFor();
  assert.equal(await error.innerText(), `bad/name: ${BAD_NAME_ERROR}\n  : Server name cannot be empty`);
  await dialog.getByRole("button", { name: "Allow and add" }).waitFor();
  await assert.rejects(readFile(app.home.configPaths.vscode, "utf8"));
});

test("a pasted map without servers shows an error and saves nothing", async (t) => {
  const app = await openClient(t, "cursor");
  const { page } = app;
  const dialog = await openPasteTab(page);
  await dialog.getByLabel("Paste from a README or another config").fill('{"mcpServers": {}}');
  await dialog.getByText('Accepts a full config, a {"name": {...}} block, or a single server.').waitFor();
  await dialog.getByRole("button", { name: "Continue" }).click();
  await dialog.locator(".dialog-error").getByText("There's no server in this JSON.", { exact: false }).waitFor();
  await dialog.getByRole("button", { name: "Form", exact: true }).click();
  await dialog.locator(".dialog-error").waitFor();
  // The text stays on the JSON tab, untouched.
  assert.equal(await dialog.getByLabel("Paste from a README or another config").inputValue(), '{"mcpServers": {}}');
  await assert.rejects(readFile(app.home.configPaths.cursor, "utf8"));
});

test("Test server starts the form's server and shows its tools", async (t) => {
  const app = await openClient(t, "claude-code");
  const { page } = app;
  await page.getByRole("button", { name: "+ Add server" }).click();
  const dialog = dialogOf(page);
  await dialog.getByLabel("Template").selectOption("custom");
  await dialog.getByLabel("Command").fill(process.execPath);
  await dialog.getByLabel("Arguments").fill(fixtureServer);
  await dialog.getByRole("button", { name: "Test server" }).click();

  const box = dialog.locator(".test-box.ok");
  await box.waitFor({ timeout: 20_000 });
  const text = await box.innerText();
  assert.match(text, /✓ Works in \d+\.\ds · dialog-fixture 1\.2\.3/);
  assert.match(text, /2 tools: echo, add/);
  await dialog.getByRole("button", { name: "Test server" }).waitFor();
});

test("a pasted VS Code file writes its input prompts before its servers", async (t) => {
  const app = await openClient(t, "vscode");
  const { page } = app;
  const dialog = await openPasteTab(page);
  const inputs = [{ type: "promptString", id: "api-key", description: "API key", password: true }];
  const server = { command: "node", args: ["server.js"], env: { API_KEY: "${input:api-key}" } };
  await dialog.getByLabel("Paste from a README or another config").fill(JSON.stringify({ inputs, servers: { gh: server } }));
  await dialog.getByRole("button", { name: "Continue" }).click();
  await dialog.getByRole("button", { name: "Allow and add" }).click();

  await toastText(page, "Added gh.");
  const config = await readConfig(app, "vscode");
  assert.deepEqual(config.inputs, inputs);
  assert.deepEqual(config.servers, { gh: { ...server, type: "stdio" } });
});
