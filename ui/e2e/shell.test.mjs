// The page in a browser against `vantro serve`: it loads, reaches the native
// side with the token, and the bridge refuses everyone else.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openApp } from "./harness.mjs";

test("the page loads, asks for the client's status and shows the answer", async (t) => {
  const app = await openApp(t, { open: false });
  const answered = app.page.waitForResponse((response) => response.url().endsWith("/api/call/client_status"));
  await app.page.goto(app.server.url);
  const response = await answered;
  assert.equal(response.status(), 200);
  const answer = await response.json();
  assert.equal(answer.ok, true);
  const { config_path: configPath, access_granted: granted } = answer.value;
  assert.ok(Object.values(app.home.configPaths).includes(configPath), configPath);
  assert.equal(granted, false);

  // Nothing is allowed yet, so the page stands at the consent gate showing that file.
  await app.page.getByText(configPath, { exact: true }).waitFor();
  await app.page.getByRole("button", { name: "Allow access" }).waitFor();
  assert.deepEqual(app.pageErrors, []);
});

test("the token survives a reload of the page", async (t) => {
  const app = await openApp(t);
  await app.page.getByRole("button", { name: "Allow access" }).waitFor();
  await app.page.goto(app.server.origin + "/");
  await app.page.getByRole("button", { name: "Allow access" }).waitFor();
});

test("a command without the token, or from another origin, is refused", async (t) => {
  const app = await openApp(t);
  const fromPage = await app.page.evaluate(async () => {
    const response = await fetch("/api/call/client_status", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ client: "cursor" }),
    });
    return response.status;
  });
  assert.equal(fromPage, 403);

  const call = (headers) =>
    fetch(`${app.server.origin}/api/call/client_status`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...headers },
      body: JSON.stringify({ client: "cursor" }),
    }).then((response) => response.status);
  assert.equal(await call({ "X-Vantro-Token": "0".repeat(64) }), 403);
  assert.equal(await call({ "X-Vantro-Token": app.server.token, Origin: "http://attacker.example" }), 403);
  assert.equal(await call({ "X-Vantro-Token": app.server.token }), 200);
});

test("opened without a token, the page says it belongs in the app", async (t) => {
  const app = await openApp(t, { open: false });
  await app.page.goto(app.server.origin + "/");
  await app.page.getByRole("heading", { name: "Open Vantro as an app" }).waitFor();
});
