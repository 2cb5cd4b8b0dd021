// "All apps" and "Copy to…" against `vantro serve` with real files: the
// overview's states, differs marks and consent columns; copying a local and a
// remote server from each of the five first clients to the other four, each
// written in its own dialect after the review; a name clash replaced, kept
// under a new name or skipped; a copy into a shared project file; and "Make
// the same everywhere".
//
// Every address points at 127.0.0.1, so nothing the app calls leaves the machine.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, readFile, realpath, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { NO_TEST_MODE } from "./claude-stand-ins.mjs";
import { openApp, projectHash, screenshot } from "./harness.mjs";

const fixtureServer = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures/mcp-stdio-server.mjs");
const OFFLINE = { npm_config_offline: "true", npm_config_registry: "http://127.0.0.1:9/", UV_OFFLINE: "1" };
const FIRST = ["claude-desktop", "claude-code", "cursor", "vscode", "gemini"];
const LABELS = {
  "claude-desktop": "Claude Desktop",
  "claude-code": "Claude Code",
  cursor: "Cursor",
  vscode: "VS Code · Copilot",
  gemini: "Gemini CLI",
};
const WORDS = { "claude-desktop": "Claude Desktop", "claude-code": "Claude Code", cursor: "Cursor", vscode: "VS Code", gemini: "Gemini CLI" };
const SERVERS_KEY = { vscode: "servers" };
const URL = "http://127.0.0.1:9/mcp";

const stdio = (level = "2") => ({ command: process.execPath, args: [fixtureServer, "--quiet"], env: { API_TOKEN: "tok-1", LEVEL: level } });
const remote = () => ({ url: URL, type: "http", headers: { Authorization: "Bearer tok-2" } });

/** A generic entry as each client stores it: the dialect the copy must write. */
function dialect(client, entry) {
  const isRemote = entry.url !== undefined;
  if (!isRemote) return client === "cursor" || client === "vscode" ? { ...entry, type: "stdio" } : { ...entry };
  const { url, headers } = entry;
  switch (client) {
    case "claude-desktop":
      return { command: "npx", args: ["-y", "mcp-remote", url, ...Object.entries(headers).flatMap(([k, v]) => ["--header", `${k}: ${v}`])] };
    case "cursor":
      return { url, headers };
    case "gemini":
      return { httpUrl: url, headers };
    default:
      return { url, type: "http", headers };
  }
}

function fileOf(app, client) {
  return app.home.configPaths[client];
}

async function serversIn(app, client) {
  const document = JSON.parse(await readFile(fileOf(app, client), "utf8"));
  return document[SERVERS_KEY[client] ?? "mcpServers"] ?? {};
}

function seed(servers) {
  const files = {};
  for (const client of FIRST) files[client] = { [SERVERS_KEY[client] ?? "mcpServers"]: servers(client) };
  return files;
}

async function allowFirstFive(app) {
  for (const client of FIRST) await app.call("set_access", { client, allowed: true });
}

async function openClient(page, client) {
  await page.locator(".nav-clients").getByRole("button", { name: LABELS[client], exact: true }).click();
  await page.getByRole("heading", { level: 1, name: LABELS[client] }).waitFor();
}

/** Closes the apply step of every client written, one after another. */
async function closeApplySteps(page, count) {
  for (let i = 0; i < count; i += 1) {
    const dialog = page.getByRole("dialog", { name: /^Apply changes/ });
    await dialog.waitFor();
    const shown = await dialog.elementHandle();
    await dialog.getByRole("button", { name: /^(Later|Done)$/ }).click();
    await shown.waitForElementState("hidden");
  }
  await page.getByRole("dialog").waitFor({ state: "detached" });
}

function copyDialog(page) {
  return page.locator(".copy-dialog");
}

/** Picks the targets (by their words) in an open copy dialog and goes on to the review. */
async function chooseTargets(page, targets) {
  const dialog = copyDialog(page);
  for (const words of targets) {
    const name = new RegExp(`^${words.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}( · already has .*)?$`);
    await dialog.getByRole("checkbox", { name }).check();
  }
  await dialog.getByRole("button", { name: "Continue" }).click();
  await dialog.getByRole("heading", { name: "Review and allow" }).waitFor();
  // The review's title holds the focus, so a second Enter allows nothing.
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Review and allow");
  return dialog;
}

test("the overview shows every allowed client's states side by side, marks real differences and asks for the others", async (t) => {
  const project = "/work/app";
  const app = await openApp(t, {
    open: false,
    files: {
      "claude-desktop": { mcpServers: { files: stdio(), web: dialect("claude-desktop", remote()) } },
      "claude-code": { mcpServers: { files: { ...stdio(), env: { LEVEL: "2", API_TOKEN: "tok-1" } } }, projects: { [project]: {} } },
      cursor: { mcpServers: { files: dialect("cursor", { ...stdio(), env: { API_TOKEN: "rotated-secret", LEVEL: "2" } }), web: dialect("cursor", remote()) } },
      vscode: { servers: { files: dialect("vscode", stdio()) } },
      gemini: { mcpServers: { web: dialect("gemini", remote()) }, mcp: { excluded: ["web"] } },
    },
  });
  const shared = path.join(app.home.root, "configs/projects", projectHash(project), ".mcp.json");
  await mkdir(path.dirname(shared), { recursive: true });
  await writeFile(shared, JSON.stringify({ mcpServers: { team: { command: "uvx", args: ["team-mcp"] } } }));
  await allowFirstFive(app);
  await app.call("set_enabled", { client: "claude-desktop", name: "files", enabled: false });
  const { page } = app;
  await page.goto(app.server.url);
  await page.getByRole("button", { name: "All apps" }).click();
  await page.getByRole("heading", { level: 1, name: "All apps" }).waitFor();

  // One state per server and scope, exactly as each client's own list has it.
  const table = page.locator(".overview-table");
  await table.locator("tbody tr").first().waitFor();
  const states = await table.locator("tbody tr").evaluateAll((rows) =>
    Object.fromEntries(rows.map((row) => [row.dataset.server, Object.fromEntries([...row.querySelectorAll("td[data-target]")].map((cell) => [cell.dataset.target, cell.dataset.state]))])),
  );
  const targets = ["claude-desktop", "claude-code", `claude-code:project:${project}`, "cursor", "vscode", "gemini"];
  for (const target of targets) {
    const listed = Object.fromEntries((await app.call("list_servers", { client: target })).map((row) => [row.name, row.state]));
    for (const [name, cells] of Object.entries(states)) assert.equal(cells[target], listed[name] ?? "missing", `${name} in ${target}`);
  }
  assert.equal(states.team[`claude-code:project:${project}`], "pending");
  assert.equal(states.web.gemini, "off");

  // The rotated token differs, masked; the bridge, the remote and Gemini's httpUrl are the same server.
  const files = table.locator('tr[data-server="files"]');
  assert.equal(await files.locator(".differs-mark").count(), 1);
  assert.equal(await table.locator('tr[data-server="web"] .differs-mark').count(), 0);
  const mark = await files.locator('td[data-target="cursor"] .differs-dot').getAttribute("title");
  assert.equal(mark, "Environment API_TOKEN: another value (••••)");
  await files.locator(".differs-mark").click();
  const detail = page.locator('.overview-detail[data-server="files"]');
  await detail.locator('li[data-target="cursor"]').getByText("Environment API_TOKEN: another value (••••)").waitFor();
  await screenshot(page, "overview");
  assert.doesNotMatch(await page.locator(".main").innerText(), /rotated-secret|tok-1/);

  // Search as in the server list.
  await page.getByPlaceholder("Search servers").fill("uvx");
  await table.locator('tr[data-server="team"]').waitFor();
  assert.equal(await table.locator("tbody tr").count(), 1);
  await page.getByPlaceholder("Search servers").fill("");

  // The clients without consent ask for it, and were never read.
  const asking = await page.locator("th.overview-ask").evaluateAll((cells) => cells.map((cell) => cell.dataset.client));
  assert.deepEqual(asking, ["codex", "windsurf", "antigravity", "copilot-cli", "zed", "cline", "roo-code", "kiro", "amp", "opencode", "continue"]);
  await page.locator('th.overview-ask[data-client="codex"]').getByRole("button", { name: "Allow access…" }).click();
  await page.getByRole("heading", { name: "Allow access to Codex?" }).waitFor();

  // A cell opens its client and scope with the server shown.
  await page.getByRole("button", { name: "All apps" }).click();
  await table.locator(`tr[data-server="team"] td[data-target="claude-code:project:${project}"] button`).click();
  await page.getByRole("heading", { level: 1, name: "Claude Code" }).waitFor();
  assert.equal(await page.getByPlaceholder("Search servers").inputValue(), "team");
  await page.locator('.server-row[data-server="team"][data-state="pending"]').waitFor();
  assert.deepEqual(app.pageErrors, []);
});

test("a local and a remote server copied from each client to the other four are written in each one's dialect", async (t) => {
  const project = "/work/app";
  const app = await openApp(t, {
    open: false,
    env: OFFLINE,
    files: seed((client) => ({ [`s-${client}`]: dialect(client, stdio()), [`r-${client}`]: dialect(client, remote()) })),
  });
  await allowFirstFive(app);
  const { page } = app;
  await page.goto(app.server.url);

  for (const source of FIRST) {
    await openClient(page, source);
    const others = FIRST.filter((client) => client !== source);
    for (const name of [`s-${source}`, `r-${source}`]) {
      await page.locator(`.server-row[data-server="${name}"]`).getByRole("button", { name: "Copy to…" }).click();
      const dialog = await chooseTargets(page, others.map((client) => WORDS[client]));
      // One review per target, each asking to allow the server into that client.
      for (const client of others) {
        const plan = dialog.locator(`.copy-plan[data-target="${client}"]`);
        await plan.getByText(`Allow Vantro to add this server to ${WORDS[client]}?`).waitFor();
      }
      assert.doesNotMatch(await dialog.innerText(), /tok-1|tok-2/);
      await dialog.getByRole("button", { name: "Allow and copy" }).click();
      // One toast per target.
      for (const client of others) await page.locator(".toast.stacked", { hasText: `Copied ${name} to ${WORDS[client]}.` }).first().waitFor();
      await closeApplySteps(page, others.length);
    }
  }
  for (const client of FIRST) {
    const servers = await serversIn(app, client);
    for (const source of FIRST) {
      assert.deepEqual(servers[`s-${source}`], dialect(client, stdio()), `s-${source} in ${client}`);
      assert.deepEqual(servers[`r-${source}`], dialect(client, remote()), `r-${source} in ${client}`);
    }
    const rows = await app.call("list_servers", { client });
    assert.equal(rows.length, 10);
    assert.ok(rows.every((row) => row.state === "on"), client);
  }

  // Copied again after a change: each target decides on its own.
  await app.call("save_server", { client: "cursor", originalName: "s-cursor", name: "s-cursor", entry: dialect("cursor", stdio("3")) });
  await page.reload();
  await openClient(page, "cursor");
  await page.locator('.server-row[data-server="s-cursor"]').getByRole("button", { name: "Copy to…" }).click();
  const dialog = await chooseTargets(page, ["Claude Desktop", "Claude Code", "VS Code", "Gemini CLI"]);
  const plan = (client) => dialog.locator(`.copy-plan[data-target="${client}"]`);
  // Both entries side by side, and nothing allowed before every clash is decided.
  assert.match(await plan("claude-desktop").locator(".copy-existing").innerText(), /mcp-stdio-server\.mjs --quiet/);
  assert.equal(await plan("claude-desktop").locator(".copy-differences").innerText(), "Environment LEVEL: 3 instead of 2");
  assert.equal(await dialog.getByRole("button", { name: "Allow and copy" }).isDisabled(), true);
  await plan("claude-desktop").getByRole("radio", { name: "Replace it" }).check();
  await plan("claude-code").getByRole("radio", { name: "Keep both" }).check();
  assert.equal(await plan("claude-code").getByLabel("New name").inputValue(), "s-cursor-2");
  await plan("vscode").getByRole("radio", { name: "Skip" }).check();
  assert.equal(await plan("vscode").locator(".review-card").count(), 0);
  await plan("gemini").getByRole("radio", { name: "Replace it" }).check();
  await screenshot(page, "copy-clash");
  await dialog.getByRole("button", { name: "Allow and copy" }).click();
  await page.locator(".toast.stacked", { hasText: "Replaced s-cursor in Gemini CLI." }).waitFor();
  assert.deepEqual((await page.locator(".toast.stacked").allTextContents()).slice(-3), [
    "Replaced s-cursor in Claude Desktop.",
    "Copied s-cursor-2 to Claude Code.",
    "Replaced s-cursor in Gemini CLI.",
  ]);
  await closeApplySteps(page, 3);
  assert.equal((await serversIn(app, "claude-desktop"))["s-cursor"].env.LEVEL, "3");
  assert.equal((await serversIn(app, "claude-code"))["s-cursor"].env.LEVEL, "2");
  assert.equal((await serversIn(app, "claude-code"))["s-cursor-2"].env.LEVEL, "3");
  assert.equal((await serversIn(app, "vscode"))["s-cursor"].env.LEVEL, "2");
  assert.equal((await serversIn(app, "gemini"))["s-cursor"].env.LEVEL, "3");

  // "Make the same everywhere" from the overview brings the rest in line, through the same review.
  await page.getByRole("button", { name: "All apps" }).click();
  const row = page.locator('.overview-table tr[data-server="s-cursor"]');
  await row.locator(".differs-mark").click();
  await page.locator('.overview-detail li[data-target="cursor"]').getByRole("button", { name: "Make the same everywhere" }).click();
  const sync = copyDialog(page);
  await sync.getByRole("heading", { name: "Make “s-cursor” the same everywhere" }).waitFor();
  await sync.getByRole("button", { name: "Continue" }).click();
  await sync.getByRole("heading", { name: "Review and allow" }).waitFor();
  assert.equal(await sync.locator(".copy-plan").count(), 4);
  await sync.getByRole("button", { name: "Allow and copy" }).click();
  await closeApplySteps(page, 4);
  await row.locator("td").first().waitFor();
  await page.waitForFunction(() => document.querySelector('.overview-table tr[data-server="s-cursor"] .differs-mark') === null);
  assert.equal((await serversIn(app, "vscode"))["s-cursor"].env.LEVEL, "3");

  // Into a file the team shares, ${VAR} references stay references.
  const claude = JSON.parse(await readFile(fileOf(app, "claude-code"), "utf8"));
  claude.projects = { [project]: { hasTrustDialogAccepted: true } };
  await writeFile(fileOf(app, "claude-code"), JSON.stringify(claude));
  const withReference = { command: "npx", args: ["-y", "team-mcp", "--token", "${TEAM_TOKEN}"], env: { TEAM_TOKEN: "${TEAM_TOKEN}" } };
  await app.call("save_server", { client: "cursor", originalName: null, name: "team", entry: withReference });
  await page.reload();
  // From the overview's row this time.
  await page.getByRole("button", { name: "All apps" }).click();
  await page.locator('.overview-table tr[data-server="team"]').getByRole("button", { name: "Copy to…" }).click();
  const toShared = await chooseTargets(page, ["Claude Code · app, shared"]);
  await toShared.getByText("This file is shared with your team, so TEAM_TOKEN stays a reference").waitFor();
  await toShared.getByRole("button", { name: "Allow and copy" }).click();
  await closeApplySteps(page, 1);
  const sharedFile = path.join(app.home.root, "configs/projects", projectHash(project), ".mcp.json");
  assert.deepEqual(JSON.parse(await readFile(sharedFile, "utf8")).mcpServers.team, withReference);
  // Approved for this user, as allowing the copy said (Claude Code counts it in a folder the user trusts).
  const sharedRows = await app.call("list_servers", { client: `claude-code:project:${project}` });
  assert.equal(sharedRows.find((item) => item.name === "team").state, "on");

  // VS Code's input prompts go along to another VS Code file; elsewhere the review asks for the answer.
  const prompt = { id: "api-key", type: "promptString", description: "API key", password: true };
  const keyed = { type: "http", url: URL, headers: { Authorization: "Bearer ${input:api-key}" } };
  const vscodeUser = JSON.parse(await readFile(fileOf(app, "vscode"), "utf8"));
  await writeFile(fileOf(app, "vscode"), JSON.stringify({ inputs: [prompt], servers: { ...vscodeUser.servers, keyed } }));
  const vscodeProject = path.join(app.home.root, "configs/projects", projectHash(project), ".vscode/mcp.json");
  await mkdir(path.dirname(vscodeProject), { recursive: true });
  await writeFile(vscodeProject, JSON.stringify({ servers: {} }));
  await page.reload();
  await openClient(page, "vscode");
  await page.locator('.server-row[data-server="keyed"]').getByRole("button", { name: "Copy to…" }).click();
  const withPrompt = await chooseTargets(page, ["VS Code · app project", "Cursor"]);
  await withPrompt.locator('.copy-plan[data-target="cursor"]').getByLabel("Authorization token").fill("tok-9");
  assert.equal(await withPrompt.locator(`.copy-plan[data-target="vscode:project:${project}"] .review-input`).count(), 0);
  await withPrompt.getByRole("button", { name: "Allow and copy" }).click();
  await closeApplySteps(page, 2);
  assert.deepEqual(JSON.parse(await readFile(vscodeProject, "utf8")), { servers: { keyed }, inputs: [prompt] });
  assert.deepEqual((await serversIn(app, "cursor")).keyed, { url: URL, headers: { Authorization: "Bearer tok-9" } });
  assert.deepEqual(app.pageErrors, []);
});

const clientTools = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../tests/clients/cli/node_modules/.bin");

test(
  "a server copied from Cursor is read by the real Claude Code and Gemini CLI as it was",
  { skip: !existsSync(path.join(clientTools, "claude")) && "the real clients are not installed (scripts/setup)" },
  async (t) => {
    const { run, parseClaudeGet, parseGeminiList } = await import("../../tests/clients/harness.mjs");
    const app = await openApp(t, { open: false, env: { ...NO_TEST_MODE, ...OFFLINE } });
    const home = app.home.home;
    const project = path.join(await realpath(app.home.root), "project");
    await mkdir(project, { recursive: true });
    const local = { type: "stdio", command: process.execPath, args: [fixtureServer, "--quiet"], env: { API_TOKEN: "tok-1", LEVEL: "2" } };
    const hosted = { url: URL, headers: { Authorization: "Bearer tok-2", "X-Team": "blue" } };
    await mkdir(path.join(home, ".cursor"), { recursive: true });
    await writeFile(path.join(home, ".cursor/mcp.json"), JSON.stringify({ mcpServers: { local, hosted } }));
    await writeFile(path.join(home, ".claude.json"), JSON.stringify({ projects: { [project]: { hasTrustDialogAccepted: true } } }));
    await allowFirstFive(app);
    const { page } = app;
    await page.goto(app.server.url);
    await openClient(page, "cursor");
    const targets = ["Claude Desktop", "Claude Code", "Claude Code · project, shared", "VS Code", "Gemini CLI"];
    for (const name of ["local", "hosted"]) {
      await page.locator(`.server-row[data-server="${name}"]`).getByRole("button", { name: "Copy to…" }).click();
      const dialog = await chooseTargets(page, targets);
      await dialog.getByRole("button", { name: "Allow and copy" }).click();
      await closeApplySteps(page, 4);
    }

    // Listed by Vantro in every target and on; in the shared file approved for this user.
    for (const target of ["claude-desktop", "claude-code", `claude-code:project:${project}`, "vscode", "gemini"]) {
      const rows = await app.call("list_servers", { client: target });
      assert.deepEqual(rows.map((row) => [row.name, row.state]), [["hosted", "on"], ["local", "on"]], target);
    }

    const env = {
      PATH: process.env.PATH,
      LANG: process.env.LANG ?? "C.UTF-8",
      HOME: home,
      TMPDIR: app.home.root,
      CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
      DISABLE_AUTOUPDATER: "1",
      GEMINI_CLI_NO_RELAUNCH: "true",
      NO_COLOR: "1",
    };
    const claude = await run(path.join(clientTools, "claude"), ["mcp", "get", "hosted"], { env, cwd: home });
    const claudeHosted = parseClaudeGet(claude.stdout);
    assert.equal(claudeHosted.url, URL, claude.stdout);
    // Claude Code hides the value of Authorization; the file holds it as it was.
    assert.deepEqual(claudeHosted.headers, { Authorization: "[REDACTED]", "X-Team": "blue" });
    const claudeFile = JSON.parse(await readFile(path.join(home, ".claude.json"), "utf8"));
    assert.deepEqual(claudeFile.mcpServers.hosted, { ...hosted, type: "http" });
    assert.match(claudeHosted.type, /http/i);
    const claudeLocal = parseClaudeGet((await run(path.join(clientTools, "claude"), ["mcp", "get", "local"], { env, cwd: home })).stdout);
    assert.equal(claudeLocal.command, process.execPath);
    assert.equal(claudeLocal.args, `${fixtureServer} --quiet`);
    assert.deepEqual(claudeLocal.env, { API_TOKEN: "[REDACTED]", LEVEL: "2" });
    const { type: _stdio, ...generic } = local;
    assert.deepEqual(claudeFile.mcpServers.local, generic);
    // In the project Claude Code sees the shared copy too, approved, once the user's own is gone.
    await app.call("delete_server", { client: "claude-code", name: "hosted" });
    const shared = parseClaudeGet((await run(path.join(clientTools, "claude"), ["mcp", "get", "hosted"], { env, cwd: project })).stdout);
    assert.equal(shared.url, URL);
    assert.match(shared.scope, /^Project config/);
    assert.equal(shared.state, "on", JSON.stringify(shared));

    // Gemini CLI starts no server in a folder the user has not trusted.
    await writeFile(path.join(home, ".gemini/trustedFolders.json"), JSON.stringify({ [project]: "TRUST_FOLDER" }));
    const gemini = await run(path.join(clientTools, "gemini"), ["mcp", "list"], { env, cwd: project });
    const listed = parseGeminiList(gemini.stdout + gemini.stderr);
    assert.match(listed.hosted?.shown ?? "", new RegExp(URL.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")), gemini.stdout + gemini.stderr);
    assert.match(listed.local?.shown ?? "", /mcp-stdio-server\.mjs --quiet/);
    assert.equal(listed.hosted.state, "on", gemini.stdout + gemini.stderr);
    assert.equal(listed.local.state, "on");
    const geminiFile = JSON.parse(await readFile(path.join(home, ".gemini/settings.json"), "utf8"));
    assert.deepEqual(geminiFile.mcpServers.hosted, { httpUrl: URL, headers: hosted.headers });
    assert.deepEqual(app.pageErrors, []);
  },
);
