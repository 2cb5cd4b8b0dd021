// What Vantro writes in each scope is what the real client reads and launches,
// and what the client writes Vantro lists: command, arguments, environment,
// URL and headers, through switching off and on and deleting.
import assert from "node:assert/strict";
import { test } from "node:test";
import { editJson, makeWorld, startHttpRecorder, writeJson } from "./harness.mjs";

// Values that a careless writer would split, trim or re-quote.
const serverArgs = ["--flag", "two words", "quote\"d", "ünï"];
const serverEnv = { VT_PLAIN: "1", VT_SPACES: "a b = c", VT_EMPTY: "" };
const headers = { "X-Team": "blue", "X-Trace": "a; b=c" };

function assertLaunchedWith(world, name, expected) {
  const launches = world.launches(name);
  assert.ok(launches.length > 0, `the client never started ${name}`);
  for (const launch of launches) assert.deepEqual(launch, expected, `${name} was started differently`);
}

function assertRequestedWith(recorder, name, expectedHeaders) {
  const requests = recorder.requests(name);
  assert.ok(requests.length > 0, `the client never requested ${name}`);
  for (const request of requests) {
    for (const [key, value] of Object.entries(expectedHeaders)) {
      assert.equal(request.headers[key.toLowerCase()], value, `${name}: header ${key}`);
    }
  }
}

for (const scope of ["user", "local", "project"]) {
  test(`Claude Code, ${scope} scope: the client reads what Vantro writes and Vantro lists what the client writes`, async (t) => {
    const world = makeWorld(t);
    const recorder = await startHttpRecorder(t);
    const target = world.targets.claude[scope];
    world.trustProject();
    // Approve every .mcp.json server, so that the client starts project servers too.
    if (scope === "project") writeJson(world.claudeUserSettings, { enableAllProjectMcpServers: true });
    await world.grantAccess("claude-code");
    const scopeShown = { user: /^User config/, local: /^Local config/, project: /^Project config/ }[scope];

    // Vantro writes; the client reads.
    await world.call("save_server", {
      client: target,
      name: "vt-stdio",
      entry: world.recordedEntry("vt-stdio", { args: serverArgs, env: serverEnv }),
    });
    await world.call("save_server", {
      client: target,
      name: "vt-http",
      entry: { type: "http", url: recorder.url("vt-http"), headers },
    });

    const stdio = await world.claudeGet("vt-stdio");
    assert.match(stdio.scope, scopeShown);
    assert.equal(stdio.state, "on", stdio.status);
    assert.equal(stdio.command, process.execPath);
    assert.deepEqual(stdio.env, serverEnv);
    assertLaunchedWith(world, "vt-stdio", { args: serverArgs, env: serverEnv });

    const remote = await world.claudeGet("vt-http");
    assert.match(remote.scope, scopeShown);
    assert.equal(remote.type, "http");
    assert.equal(remote.url, recorder.url("vt-http"));
    assert.deepEqual(remote.headers, headers);
    assertRequestedWith(recorder, "vt-http", headers);

    // The client writes; Vantro lists.
    const clientStdio = world.recordedEntry("cc-stdio", { args: ["--x", "y z"] });
    let added = await world.claude("mcp", "add", "-s", scope, "cc-stdio", "-e", "VT_FROM_CLIENT=x y", "--",
      clientStdio.command, ...clientStdio.args);
    assert.equal(added.code, 0, added.stderr);
    added = await world.claude("mcp", "add", "-s", scope, "-t", "http", "cc-http", recorder.url("cc-http"), "-H",
      "X-Team: red");
    assert.equal(added.code, 0, added.stderr);

    const rows = await world.rows(target);
    const byName = Object.fromEntries(rows.map((row) => [row.name, row]));
    assert.equal(byName["cc-stdio"]?.enabled, true);
    assert.equal(byName["cc-stdio"].entry.command, clientStdio.command);
    assert.deepEqual(byName["cc-stdio"].entry.args, clientStdio.args);
    assert.deepEqual(byName["cc-stdio"].entry.env, { VT_FROM_CLIENT: "x y" });
    assert.equal(byName["cc-http"]?.enabled, true);
    assert.equal(byName["cc-http"].entry.url, recorder.url("cc-http"));
    assert.deepEqual(byName["cc-http"].entry.headers, { "X-Team": "red" });
    // Vantro's own entries are listed as the client left them.
    assert.deepEqual(byName["vt-http"].entry, { type: "http", url: recorder.url("vt-http"), headers });

    if (scope !== "project") {
      // Switched off, the client no longer has the server; switched on, it has it exactly as before.
      await world.call("set_enabled", { client: target, name: "vt-stdio", enabled: false });
      assert.equal(await world.claudeGet("vt-stdio"), undefined);
      assert.equal((await world.row(target, "vt-stdio")).enabled, false);
      const launchesBefore = world.launches("vt-stdio").length;
      await world.call("set_enabled", { client: target, name: "vt-stdio", enabled: true });
      assert.equal((await world.claudeGet("vt-stdio")).state, "on");
      assert.ok(world.launches("vt-stdio").length > launchesBefore, "switched on, the server was not started");
      assertLaunchedWith(world, "vt-stdio", { args: serverArgs, env: serverEnv });
    }

    // Deleting on either side removes the server for the other.
    await world.call("delete_server", { client: target, name: "vt-http" });
    assert.equal(await world.claudeGet("vt-http"), undefined);
    const removed = await world.claude("mcp", "remove", "-s", scope, "cc-http");
    assert.equal(removed.code, 0, removed.stderr);
    const names = (await world.rows(target)).map((row) => row.name).sort();
    assert.deepEqual(names, ["cc-stdio", "vt-stdio"]);
  });
}

test("Gemini CLI, user and project scopes: the client reads what Vantro writes and Vantro lists what the client writes", async (t) => {
  const world = makeWorld(t);
  const recorder = await startHttpRecorder(t);
  world.trustProject();
  await world.grantAccess("gemini");
  const { user, project } = world.targets.gemini;
  // Another program's keys in the settings file stay.
  editJson(world.geminiUser, (settings) => {
    settings.ui = { theme: "GitHub" };
  });

  for (const [target, prefix] of [
    [user, "vt-user"],
    [project, "vt-project"],
  ]) {
    await world.call("save_server", {
      client: target,
      name: `${prefix}-stdio`,
      entry: world.recordedEntry(`${prefix}-stdio`, { args: serverArgs, env: serverEnv }),
    });
    await world.call("save_server", {
      client: target,
      name: `${prefix}-http`,
      entry: { httpUrl: recorder.url(`${prefix}-http`), headers },
    });
  }
  const written = ["vt-user-stdio", "vt-user-http", "vt-project-stdio", "vt-project-http"];

  let listed = await world.geminiList();
  for (const name of written) assert.equal(listed[name]?.state, "on", `${name}: ${JSON.stringify(listed[name])}`);
  assert.match(listed["vt-user-http"].shown, /\(http\)$/);
  for (const prefix of ["vt-user", "vt-project"]) {
    assertLaunchedWith(world, `${prefix}-stdio`, { args: serverArgs, env: serverEnv });
    assertRequestedWith(recorder, `${prefix}-http`, headers);
  }

  // Switched off in Vantro, Gemini blocks the server; Vantro lists it as off.
  await world.call("set_enabled", { client: user, name: "vt-user-stdio", enabled: false });
  await world.call("set_enabled", { client: project, name: "vt-project-http", enabled: false });
  listed = await world.geminiList();
  assert.equal(listed["vt-user-stdio"]?.status, "Blocked");
  assert.equal(listed["vt-project-http"]?.status, "Blocked");
  assert.equal(listed["vt-user-http"]?.state, "on");
  assert.equal((await world.row(user, "vt-user-stdio")).enabled, false);
  assert.equal((await world.row(project, "vt-project-http")).enabled, false);

  // Switched on again, and two servers added by Gemini itself.
  await world.call("set_enabled", { client: user, name: "vt-user-stdio", enabled: true });
  await world.call("set_enabled", { client: project, name: "vt-project-http", enabled: true });
  const clientStdio = world.recordedEntry("gm-user-stdio", { args: ["--x", "y z"] });
  let added = await world.gemini("mcp", "add", "-s", "user", "-e", "VT_FROM_CLIENT=x y", "gm-user-stdio",
    clientStdio.command, "--", ...clientStdio.args);
  assert.equal(added.code, 0, added.stderr);
  added = await world.gemini("mcp", "add", "-s", "project", "-t", "http", "-H", "X-Team: red", "gm-project-http",
    recorder.url("gm-project-http"));
  assert.equal(added.code, 0, added.stderr);

  listed = await world.geminiList();
  for (const name of [...written, "gm-user-stdio", "gm-project-http"]) {
    assert.equal(listed[name]?.state, "on", `${name}: ${JSON.stringify(listed[name])}`);
  }

  const userRows = Object.fromEntries((await world.rows(user)).map((row) => [row.name, row]));
  assert.equal(userRows["vt-user-stdio"].enabled, true);
  assert.equal(userRows["gm-user-stdio"]?.enabled, true);
  assert.equal(userRows["gm-user-stdio"].entry.command, clientStdio.command);
  assert.deepEqual(userRows["gm-user-stdio"].entry.args, clientStdio.args);
  assert.deepEqual(userRows["gm-user-stdio"].entry.env, { VT_FROM_CLIENT: "x y" });
  const projectRows = Object.fromEntries((await world.rows(project)).map((row) => [row.name, row]));
  assert.equal(projectRows["vt-project-http"].enabled, true);
  assert.equal(projectRows["gm-project-http"]?.enabled, true);
  const geminiHttp = projectRows["gm-project-http"].entry;
  assert.equal(geminiHttp.url ?? geminiHttp.httpUrl, recorder.url("gm-project-http"));
  assert.deepEqual(geminiHttp.headers, { "X-Team": "red" });
  assert.equal(userRows["gm-project-http"], undefined, "a project server is listed in the user scope");
});
