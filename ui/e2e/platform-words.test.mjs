// Walks every screen and dialog of the page served on this Linux machine and
// fails when a text, tooltip or label names a Mac, Finder, the Dock, Cmd or
// macOS. ("Docker" is a word of its own and allowed.)
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { NO_TEST_MODE, claudeStandIns } from "./claude-stand-ins.mjs";
import { launchBrowser, openApp } from "./harness.mjs";

const MAC_WORDS = /\bMac\b|Finder|\bDock\b|\bCmd\b|macOS/;
const OFFLINE = { npm_config_offline: "true", npm_config_registry: "http://127.0.0.1:9/" };
const server = { command: process.execPath, args: ["/nonexistent-vantro-e2e/server.mjs"], env: { API_KEY: "<your key>" } };

/** Everything the page shows or says to assistive technology right now. */
async function shownTexts(page) {
  return page.evaluate(() => {
    const texts = [document.title, document.body.innerText];
    for (const element of document.querySelectorAll("*")) {
      for (const name of ["title", "aria-label", "placeholder", "alt", "value"]) {
        const value = element.getAttribute(name);
        if (value) texts.push(value);
      }
    }
    return texts.join("\n");
  });
}

async function expectLinuxWords(page, screen) {
  const texts = await shownTexts(page);
  const found = MAC_WORDS.exec(texts);
  assert.equal(found, null, `${screen} shows "${found?.[0]}" in: ${texts.slice(Math.max(0, (found?.index ?? 0) - 80), (found?.index ?? 0) + 80)}`);
}

test("no screen or dialog names macOS things on Linux", async (t) => {
  const tools = await claudeStandIns(t, { running: true });
  const app = await openApp(t, { env: { ...NO_TEST_MODE, ...OFFLINE, ...tools.env }, open: false });
  const { page } = app;
  const status = await app.call("client_status", { client: "claude-desktop" });
  await mkdir(path.dirname(status.config_path), { recursive: true });
  await writeFile(status.config_path, JSON.stringify({ mcpServers: { github: { command: "npx", args: ["-y", "gh"] } } }));
  await app.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: app.server.origin });

  await page.goto(app.server.url);
  await page.getByRole("heading", { name: "Allow access to Claude Desktop?" }).waitFor();
  await expectLinuxWords(page, "the consent gate");
  await page.getByRole("button", { name: "Allow access" }).click();
  const github = page.locator('li.server-row[data-server="github"]');
  await github.waitFor();
  await expectLinuxWords(page, "the server list");

  await github.getByRole("button", { name: "Logs" }).click();
  const drawer = page.getByRole("dialog", { name: "Server log" });
  await drawer.getByText('No log yet for "github".', { exact: false }).waitFor();
  await expectLinuxWords(page, "the log drawer");
  await drawer.getByRole("button", { name: "Close" }).click();

  await github.getByRole("button", { name: "Delete" }).click();
  const deletion = page.getByRole("dialog", { name: "Delete server" });
  await deletion.getByRole("heading", { name: "Delete “github”?" }).waitFor();
  await expectLinuxWords(page, "the delete dialog");
  await deletion.getByRole("button", { name: "Cancel" }).click();

  await page.getByRole("button", { name: "+ Add server" }).click();
  const dialog = page.getByRole("dialog", { name: "Add server" });
  await dialog.getByRole("button", { name: "Continue" }).waitFor();
  await expectLinuxWords(page, "the add dialog's form");
  await dialog.getByRole("button", { name: "Paste JSON" }).click();
  await expectLinuxWords(page, "the add dialog's paste tab");
  await dialog.getByLabel("Paste from a README or another config").fill(JSON.stringify({ mcpServers: { echo: server } }));
  await dialog.getByRole("button", { name: "Continue" }).click();
  await dialog.getByRole("heading", { name: "Review and allow" }).waitFor();
  await dialog.getByText("Runs on your computer").waitFor();
  await expectLinuxWords(page, "the review step");
  await dialog.getByLabel("API key", { exact: true }).fill("key-1");
  await dialog.getByRole("button", { name: "Allow and add" }).click();

  const apply = page.getByRole("dialog", { name: "Apply changes to Claude" });
  await apply.getByRole("button", { name: "Restart Claude now" }).waitFor({ timeout: 30_000 });
  await expectLinuxWords(page, "the apply dialog");
  await apply.getByRole("button", { name: "Restart Claude now" }).click();
  await apply.getByText("Quitting and reopening Claude…", { exact: true }).waitFor();
  await expectLinuxWords(page, "the apply dialog while restarting");
  await apply.getByRole("button", { name: "Close" }).click();

  await page.evaluate((text) => navigator.clipboard.writeText(text), JSON.stringify({ mcpServers: { other: server } }));
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await page.locator(".banner.clipboard").waitFor();
  await expectLinuxWords(page, "the clipboard offer");

  await page.getByRole("button", { name: "Backups", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Backups" }).waitFor();
  await page.getByRole("button", { name: "Show in file manager" }).waitFor();
  await expectLinuxWords(page, "the backups view");

  // A client with projects: its gate, and the add dialog's connection choice.
  await page.getByRole("button", { name: "Cursor", exact: true }).click();
  await page.getByRole("heading", { name: "Allow access to Cursor?" }).waitFor();
  await expectLinuxWords(page, "Cursor's consent gate");
  await page.getByRole("button", { name: "Allow access" }).click();
  await page.getByRole("button", { name: "+ Add server" }).click();
  await dialog.getByRole("button", { name: "Runs on this computer" }).waitFor();
  await expectLinuxWords(page, "Cursor's add dialog");
  assert.deepEqual(app.pageErrors, []);
});

test("the page opened outside the app names no macOS things either", async (t) => {
  const app = await openApp(t, { open: false });
  // A browser of its own, so no token is remembered: the page has no bridge.
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await browser.newPage();
  await page.goto(app.server.origin + "/");
  await page.getByRole("heading", { name: "Open Vantro as an app" }).waitFor();
  await page.getByText("Use the Vantro window (check your open windows)", { exact: false }).waitFor();
  await expectLinuxWords(page, "the page outside the app");
});
