// The dialogs from the keyboard, and the review step that no quick second
// press can skip: focus moves into a dialog, stays there and comes back to
// the opener; Escape closes; Enter in the name continues.
import assert from "node:assert/strict";
import { test } from "node:test";
import { countCommands, openApp } from "./harness.mjs";

const desktopServers = {
  mcpServers: {
    files: { command: "npx", args: ["-y", "@modelcontextprotocol/server-filesystem", "/srv/docs"] },
    notes: { command: "uvx", args: ["notes-mcp"] },
  },
};

async function openDesktop(t) {
  const app = await openApp(t, { files: { "claude-desktop": desktopServers }, open: false });
  await app.call("set_access", { client: "claude-desktop", allowed: true });
  const sentCount = await countCommands(app.page);
  await app.page.goto(app.server.url);
  await row(app.page, "files").waitFor();
  return { app, page: app.page, sentCount };
}

function row(page, name) {
  return page.locator(`li.server-row[data-server="${name}"]`);
}

/** What has the keyboard focus: its accessible name or text, and whether it is inside the open dialog. */
function focused(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    return {
      name: element?.getAttribute("aria-label") ?? element?.textContent?.trim() ?? "",
      inDialog: element?.closest('[role="dialog"]') !== null,
      row: element?.closest("li.server-row")?.getAttribute("data-server") ?? null,
    };
  });
}

test("the review cannot be skipped by a second Enter or a double click on Continue", async (t) => {
  const { page, sentCount } = await openDesktop(t);
  await page.getByRole("button", { name: "+ Add server" }).click();
  const dialog = page.getByRole("dialog", { name: "Add server" });
  const review = dialog.getByRole("heading", { name: "Review and allow" });
  const before = await dialog.boundingBox();

  // Enter in the name continues to the review, whose title then holds the focus; Enter again does nothing.
  await dialog.getByLabel("Name", { exact: true }).fill("search");
  await dialog.getByLabel("Name", { exact: true }).press("Enter");
  await review.waitFor();
  assert.deepEqual(await focused(page), { name: "Review and allow", inDialog: true, row: null });
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  assert.equal(await sentCount("save_server"), 0);
  assert.equal(await review.isVisible(), true);
  // The dialog keeps its place, so a second click lands where the first one did.
  assert.deepEqual(await dialog.boundingBox(), before);

  await dialog.getByRole("button", { name: "Back" }).click();
  await dialog.getByRole("button", { name: "Continue" }).dblclick();
  await review.waitFor();
  assert.equal(await sentCount("save_server"), 0);
  assert.equal(await dialog.isVisible(), true);

  await dialog.getByRole("button", { name: "Allow and add" }).click();
  await page.getByRole("status").getByText("Added search.", { exact: true }).waitFor();
  assert.equal(await sentCount("save_server"), 1);
});

test("Escape closes the dialogs, focus stays inside them and returns to the opener", async (t) => {
  const { app, page } = await openDesktop(t);

  const add = page.getByRole("button", { name: "+ Add server" });
  await add.click();
  const addDialog = page.getByRole("dialog", { name: "Add server" });
  await addDialog.waitFor();
  assert.equal((await focused(page)).inDialog, true);
  await page.keyboard.press("Escape");
  await addDialog.waitFor({ state: "detached" });
  assert.equal((await focused(page)).name, "+ Add server");

  const deleteButton = row(page, "notes").getByRole("button", { name: "Delete" });
  await deleteButton.click();
  const deleteDialog = page.getByRole("dialog", { name: "Delete server" });
  await deleteDialog.waitFor();
  const controls = await deleteDialog.getByRole("button").count();
  for (let step = 0; step <= controls; step += 1) {
    await page.keyboard.press(step % 2 === 0 ? "Tab" : "Shift+Tab");
    await page.keyboard.press("Tab");
    assert.equal((await focused(page)).inDialog, true, `focus left the dialog after ${step + 1} presses`);
  }
  await page.keyboard.press("Escape");
  await deleteDialog.waitFor({ state: "detached" });
  assert.deepEqual(await focused(page), { name: "Delete", inDialog: false, row: "notes" });

  await row(page, "files").getByRole("button", { name: "Logs" }).click();
  const log = page.getByRole("dialog", { name: "Server log" });
  await log.waitFor();
  assert.equal((await focused(page)).inDialog, true);
  await page.keyboard.press("Escape");
  await log.waitFor({ state: "detached" });
  assert.deepEqual(await focused(page), { name: "Logs", inDialog: false, row: "files" });

  // A switch keeps the focus through its change and the reload after it.
  const notesSwitch = row(page, "notes").getByRole("switch");
  await notesSwitch.focus();
  await page.keyboard.press("Space");
  await row(page, "notes").getByRole("switch", { name: "Enable notes", checked: false }).waitFor();
  await page.getByText("1 of 2 on", { exact: true }).waitFor();
  assert.deepEqual(await focused(page), { name: "Enable notes", inDialog: false, row: "notes" });

  // In the apply dialog Escape is "Later": the change stays pending.
  const banner = page.getByText("Restart Claude to apply your changes.");
  await banner.waitFor();
  await page.getByRole("button", { name: /^(Open|Restart) Claude$/ }).click();
  const apply = page.getByRole("dialog", { name: "Apply changes to Claude" });
  await apply.getByRole("button", { name: "Later" }).waitFor();
  await page.keyboard.press("Escape");
  await apply.waitFor({ state: "detached" });
  assert.equal(await banner.isVisible(), true);
  assert.deepEqual(app.pageErrors, []);
});
