// Vantro shows every server in the state the real client gives it (on, off, or
// waiting for approval), and after every switch Vantro makes, the client agrees.
import assert from "node:assert/strict";
import { test } from "node:test";
import { editJson, makeWorld, readJson, writeJson } from "./harness.mjs";

/**
 * Writes `.mcp.json` with the given servers and the approval lists where
 * Claude Code keeps them: user = ~/.claude/settings.json, shared and local =
 * the project's .claude/settings.json and settings.local.json, old = the
 * project's entry in ~/.claude.json.
 */
function writeClaudeProject(world, { names, trusted, user, shared, local, old }) {
  writeJson(world.mcpJson, {
    mcpServers: Object.fromEntries(names.map((name) => [name, world.recordedEntry(name)])),
  });
  if (user) writeJson(world.claudeUserSettings, user);
  if (shared) writeJson(world.claudeSharedSettings, shared);
  if (local) writeJson(world.claudeLocalSettings, local);
  editJson(world.claudeJson, (document) => {
    document.projects = { [world.project]: { ...old, hasTrustDialogAccepted: trusted } };
  });
}

/** name → [client's state, Vantro's state] for every server of the project. */
async function claudeProjectStates(world, names) {
  const rows = await world.rows(world.targets.claude.project);
  const states = {};
  for (const name of names) {
    const shown = await world.claudeGet(name);
    const row = rows.find((candidate) => candidate.name === name);
    states[name] = [shown?.state ?? "absent", row ? String(row.state) : "absent"];
  }
  return states;
}

function assertVantroAgrees(states, when) {
  const client = Object.fromEntries(Object.entries(states).map(([name, [shown]]) => [name, shown]));
  const vantro = Object.fromEntries(Object.entries(states).map(([name, [, listed]]) => [name, listed]));
  assert.deepEqual(vantro, client, `${when}: Vantro's states (actual) differ from Claude Code's (expected)`);
}

const everyList = {
  user: { enabledMcpjsonServers: ["user-on"], disabledMcpjsonServers: ["user-off"] },
  shared: { enabledMcpjsonServers: ["shared-on"], disabledMcpjsonServers: ["shared-off"] },
  // A rejection anywhere wins over an approval elsewhere: "user-off" and "old-off" stay rejected.
  local: {
    permissions: { allow: ["Bash(ls)"] },
    enabledMcpjsonServers: ["local-on", "user-off", "old-off"],
    disabledMcpjsonServers: ["local-off"],
  },
  old: { enabledMcpjsonServers: ["old-on"], disabledMcpjsonServers: ["old-off"] },
};
const everyName = [
  "unlisted",
  ...["user", "shared", "local", "old"].flatMap((place) => [`${place}-on`, `${place}-off`]),
];

const approvalCases = [
  {
    title: "a trusted project with a name in every list",
    project: { names: everyName, trusted: true, ...everyList },
    expected: {
      unlisted: "pending",
      "user-on": "on",
      "user-off": "off",
      "shared-on": "on",
      "shared-off": "off",
      "local-on": "on",
      "local-off": "off",
      "old-on": "on",
      "old-off": "off",
    },
  },
  {
    title: "the same lists in a project not trusted yet (only the user's approvals count)",
    project: { names: everyName, trusted: false, ...everyList },
    expected: {
      unlisted: "pending",
      "user-on": "on",
      "user-off": "off",
      "shared-on": "pending",
      "shared-off": "off",
      "local-on": "pending",
      "local-off": "off",
      "old-on": "pending",
      "old-off": "off",
    },
  },
  {
    title: "every project server approved in the user's settings",
    project: {
      names: ["unlisted", "local-off"],
      trusted: false,
      user: { enableAllProjectMcpServers: true },
      local: { disabledMcpjsonServers: ["local-off"] },
    },
    expected: { unlisted: "on", "local-off": "off" },
  },
  {
    title: "every project server approved in the old project entry",
    project: { names: ["unlisted"], trusted: true, old: { enableAllProjectMcpServers: true } },
    expected: { unlisted: "on" },
  },
  {
    title: "approved for all in the shared project settings, withdrawn in the local ones",
    project: {
      names: ["unlisted"],
      trusted: true,
      shared: { enableAllProjectMcpServers: true },
      local: { enableAllProjectMcpServers: false },
    },
    expected: { unlisted: "pending" },
  },
];

for (const { title, project, expected } of approvalCases) {
  test(`Claude Code project servers, ${title}: Vantro shows the client's state`, async (t) => {
    const world = makeWorld(t);
    await world.grantAccess("claude-code");
    writeClaudeProject(world, project);
    const states = await claudeProjectStates(world, project.names);
    const clientStates = Object.fromEntries(Object.entries(states).map(([name, [client]]) => [name, client]));
    assert.deepEqual(clientStates, expected, "the fixture no longer gives the client states it was written for");
    assertVantroAgrees(states, "as found");
  });
}

test("Claude Code project servers: after each switch in Vantro the client agrees, and the approvals are written where the client writes them", async (t) => {
  for (const [title, project] of [
    ["every list in use", { names: everyName, trusted: true, ...everyList }],
    ["no project settings folder yet", { names: ["unlisted", "old-off"], trusted: true, old: everyList.old }],
  ]) {
    await t.test(title, async (t) => {
      const world = makeWorld(t);
      await world.grantAccess("claude-code");
      writeClaudeProject(world, project);
      const target = world.targets.claude.project;
      // Rejected in the user's settings or the project's shared ones: those stay off; Vantro
      // may refuse to switch them on, but then says so and changes nothing.
      const rejectedAbove = new Set(["user-off", "shared-off"]);

      for (const name of project.names) {
        const result = await world.vantro("set_enabled", { client: target, name, enabled: true });
        if (rejectedAbove.has(name) && result.code !== 0) assert.match(result.stderr, /nothing was changed/);
        else assert.equal(result.code, 0, `switching on ${name}: ${result.stderr}`);
      }
      let states = await claudeProjectStates(world, project.names);
      assertVantroAgrees(states, "switched on");
      for (const name of project.names) {
        assert.equal(states[name][0], rejectedAbove.has(name) ? "off" : "on", `switched on: ${name}`);
      }

      const local = readJson(world.claudeLocalSettings);
      assert.ok(local, "switching on did not write the project's settings.local.json");
      if (project.local?.permissions) assert.deepEqual(local.permissions, project.local.permissions);
      const old = readJson(world.claudeJson).projects[world.project];
      for (const list of ["enabledMcpjsonServers", "disabledMcpjsonServers"]) {
        const left = (old[list] ?? []).filter((name) => project.names.includes(name));
        assert.deepEqual(left, [], `the old project entry still lists switched servers in ${list}`);
      }

      for (const name of project.names) await world.call("set_enabled", { client: target, name, enabled: false });
      states = await claudeProjectStates(world, project.names);
      assertVantroAgrees(states, "switched off");
      for (const name of project.names) assert.equal(states[name][0], "off", `switched off: ${name}`);
    });
  }
});

test("Claude Code user and local servers: Vantro's state follows every switch, as the client sees it", async (t) => {
  const world = makeWorld(t);
  world.trustProject();
  await world.grantAccess("claude-code");
  for (const scope of ["user", "local"]) {
    const target = world.targets.claude[scope];
    const name = `vt-${scope}`;
    await world.call("save_server", { client: target, name, entry: world.recordedEntry(name) });
    for (const enabled of [false, true]) {
      await world.call("set_enabled", { client: target, name, enabled });
      const shown = await world.claudeGet(name);
      assert.equal(shown?.state ?? "off", enabled ? "on" : "off", `${scope}, switched ${enabled ? "on" : "off"}`);
      assert.equal((await world.row(target, name)).state, enabled ? "on" : "off");
    }
  }
});

test("Claude Code local servers switched off for the project from its /mcp menu are off in Vantro until switched on", async (t) => {
  const world = makeWorld(t);
  world.trustProject();
  await world.grantAccess("claude-code");
  const target = world.targets.claude.local;
  await world.call("save_server", { client: target, name: "vt-menu", entry: world.recordedEntry("vt-menu") });
  // What Claude Code's /mcp menu writes when the user disables a server for this project.
  editJson(world.claudeJson, (document) => {
    document.projects[world.project].disabledMcpServers = ["vt-menu"];
  });
  assert.equal((await world.claudeGet("vt-menu")).state, "off");
  assert.equal((await world.row(target, "vt-menu")).state, "off");
  await world.call("set_enabled", { client: target, name: "vt-menu", enabled: true });
  assert.equal((await world.claudeGet("vt-menu")).state, "on");
  assert.equal((await world.row(target, "vt-menu")).state, "on");
});

test("Gemini CLI: both switches count, matched as Gemini matches them, and switching on clears both", async (t) => {
  const world = makeWorld(t);
  world.trustProject();
  await world.grantAccess("gemini");
  const { user, project } = world.targets.gemini;
  const userNames = ["u-plain", "u-Excluded", "u-Disabled"];
  const projectNames = ["p-plain", "p-Excluded", "p-Disabled"];
  const serverMap = (names) => Object.fromEntries(names.map((name) => [name, world.recordedEntry(name)]));
  // Gemini matches mcp.excluded regardless of case and keys its enablement file by the lower-cased, trimmed name.
  writeJson(world.geminiUser, { mcpServers: serverMap(userNames), mcp: { excluded: ["U-EXCLUDED"] } });
  writeJson(world.geminiProject, { mcpServers: serverMap(projectNames), mcp: { excluded: ["p-excluded"] } });
  writeJson(world.geminiEnablement, { "u-disabled": { enabled: false }, "p-disabled": { enabled: false } });
  const targetOf = (name) => (userNames.includes(name) ? user : project);
  const names = [...userNames, ...projectNames];

  // Gemini's states and Vantro's, both compared with the expected ones; returns Gemini's list.
  async function assertStates(expected, when) {
    const listed = await world.geminiList();
    const rows = [...(await world.rows(user)), ...(await world.rows(project))];
    const wanted = Object.fromEntries(names.map((name) => [name, expected(name)]));
    const gemini = Object.fromEntries(names.map((name) => [name, listed[name]?.state ?? "absent"]));
    const vantro = Object.fromEntries(
      names.map((name) => [name, String(rows.find((row) => row.name === name)?.state)]),
    );
    assert.deepEqual({ gemini, vantro }, { gemini: wanted, vantro: wanted }, when);
    return listed;
  }

  let listed = await assertStates((name) => (name.endsWith("plain") ? "on" : "off"), "as found");
  assert.equal(listed["u-Excluded"].status, "Blocked");
  assert.equal(listed["p-Disabled"].status, "Disabled");

  for (const name of names) await world.call("set_enabled", { client: targetOf(name), name, enabled: true });
  await assertStates(() => "on", "switched on");
  const enablement = readJson(world.geminiEnablement, {});
  for (const key of ["u-disabled", "p-disabled"]) assert.notEqual(enablement[key]?.enabled, false, key);

  const switchedOff = ["u-Disabled", "p-plain"];
  for (const name of switchedOff) await world.call("set_enabled", { client: targetOf(name), name, enabled: false });
  listed = await assertStates((name) => (switchedOff.includes(name) ? "off" : "on"), "two switched off");
  assert.equal(listed["u-Disabled"].status, "Blocked", "switching off goes through mcp.excluded");
});
