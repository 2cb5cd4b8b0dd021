// Claude Code's project servers in their three states: on, off, and waiting
// for the user's approval in Claude Code. A server of the project's shared
// file that no approval list names is waiting; switching it on approves it.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { openApp, projectHash, screenshot } from "./harness.mjs";

const PROJECT = "/work/app";
const TARGET = `claude-code:project:${PROJECT}`;
const PENDING_TEXT = "Waiting for approval in Claude Code";

const sharedServers = {
  approved: { command: "npx", args: ["-y", "approved-mcp"] },
  rejected: { command: "npx", args: ["-y", "rejected-mcp"] },
  waiting: { command: "npx", args: ["-y", "waiting-mcp"] },
};

/**
 * Claude Code with one trusted project whose shared file holds an approved, a
 * rejected and an unanswered server (an untrusted folder's approvals wait).
 */
async function openProject(t) {
  const app = await openApp(t, {
    open: false,
    files: {
      "claude-code": {
        projects: {
          [PROJECT]: {
            hasTrustDialogAccepted: true,
            enabledMcpjsonServers: ["approved"],
            disabledMcpjsonServers: ["rejected"],
          },
        },
      },
    },
  });
  const folder = path.join(path.dirname(app.home.configPaths["claude-code"]), "projects", projectHash(PROJECT));
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, ".mcp.json"), JSON.stringify({ mcpServers: sharedServers }, null, 2));
  await app.call("set_access", { client: "claude-code", allowed: true });
  return app;
}

async function showProject(page) {
  await page.getByRole("button", { name: "Claude Code", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Claude Code", exact: true }).waitFor();
  await page.getByRole("combobox", { name: "Claude Code scope" }).selectOption(`project:${PROJECT}`);
}

function row(page, name) {
  return page.locator(`li.server-row[data-server="${name}"]`);
}

/** WCAG contrast of an element's text against its own background. */
function textContrast(locator) {
  return locator.evaluate((element) => {
    const style = getComputedStyle(element);
    const luminance = (css) => {
      const [r, g, b] = css.match(/[\d.]+/g).slice(0, 3).map((part) => Number(part) / 255);
      const linear = (c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    };
    const [a, b] = [luminance(style.color), luminance(style.backgroundColor)].sort((x, y) => y - x);
    return (a + 0.05) / (b + 0.05);
  });
}

/** The three states as the page shows them, in light and dark. */
async function assertThreeStates(page) {
  for (const colorScheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme });
    const waiting = row(page, "waiting");
    const badge = waiting.getByText(PENDING_TEXT, { exact: true });
    await badge.waitFor();
    assert.ok((await textContrast(badge)) >= 4.5, `${colorScheme}: the waiting text is hard to read`);
    const switchOf = (name) => row(page, name).getByRole("switch");
    assert.equal(await switchOf("waiting").getAttribute("aria-checked"), "false");
    assert.equal(await switchOf("waiting").getAttribute("aria-label"), "Approve waiting");
    assert.equal(await switchOf("approved").getAttribute("aria-checked"), "true");
    assert.equal(await switchOf("rejected").getAttribute("aria-checked"), "false");
    assert.equal(await row(page, "approved").getByText(PENDING_TEXT).count(), 0);
    assert.equal(await row(page, "rejected").getByText(PENDING_TEXT).count(), 0);
    assert.equal(await page.getByText("1 of 3 on", { exact: true }).count(), 1);
  }
  await page.emulateMedia({ colorScheme: "light" });
  await screenshot(page, "waiting-for-approval");
}

test("a row waiting for approval reads as not on, and its switch approves or rejects it", async (t) => {
  const app = await openProject(t);
  const { page } = app;
  // The listing carries the state the way the native side reports it: approving turns it on, rejecting off.
  let waitingState = "pending";
  await page.route("**/api/call/list_servers", async (route) => {
    const response = await route.fetch();
    const answer = await response.json();
    if (answer.ok) {
      for (const listed of answer.value) {
        const state =
          listed.name === "waiting" ? waitingState : listed.name === "rejected" ? "off" : "on";
        Object.assign(listed, { state, enabled: state === "on" });
      }
    }
    await route.fulfill({ response, json: answer });
  });
  const switches = [];
  page.on("request", (request) => {
    if (!request.url().endsWith("/api/call/set_enabled")) return;
    const args = JSON.parse(request.postData());
    switches.push(args);
    if (args.name === "waiting") waitingState = args.enabled ? "on" : "off";
  });
  await page.goto(app.server.url);
  await showProject(page);
  await assertThreeStates(page);

  const waitingSwitch = row(page, "waiting").getByRole("switch");
  await waitingSwitch.click();
  await row(page, "waiting").getByRole("switch", { name: "Disable waiting", checked: true }).waitFor();
  assert.equal(await row(page, "waiting").getByText(PENDING_TEXT).count(), 0);
  await waitingSwitch.click();
  await row(page, "waiting").getByRole("switch", { name: "Enable waiting", checked: false }).waitFor();
  assert.deepEqual(switches, [
    { client: TARGET, name: "waiting", enabled: true },
    { client: TARGET, name: "waiting", enabled: false },
  ]);
  assert.deepEqual(app.pageErrors, []);
});

test("native approvals: a shared server nobody approved is listed as waiting for approval", async (t) => {
  const app = await openProject(t);
  const { page } = app;
  await page.goto(app.server.url);
  await showProject(page);
  await row(page, "waiting").waitFor();
  await assertThreeStates(page);
  assert.deepEqual(app.pageErrors, []);
});
