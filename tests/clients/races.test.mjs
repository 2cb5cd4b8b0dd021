// Vantro and other programs changing the same files at the same time lose
// nothing on either side, and Claude Code's lock is honoured without hanging.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, utimesSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { makeWorld, pool, readJson, writeJson } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const changes = 300;
const width = 3; // processes of one side running at a time
const stdioEntry = { command: "node", args: ["server.js"] };

/**
 * `changes` Vantro saves of distinct names, alternating the user and the local
 * scope. A save refused with "Try again in a moment" is tried again, as its
 * user would; { failures: the final errors, refusals: how many were retried }.
 */
async function vantroSaves(world, prefix) {
  let refusals = 0;
  const results = await pool(changes, width, async (index) => {
    const args = {
      client: index % 2 ? world.targets.claude.local : world.targets.claude.user,
      name: `${prefix}-${index}`,
      entry: stdioEntry,
    };
    for (let attempt = 1; ; attempt++) {
      const result = await world.vantro("save_server", args);
      if (result.code === 0 || attempt === 5 || !/Try again/.test(result.stderr)) return result;
      refusals++;
      await sleep(200);
    }
  });
  const failures = results.filter((result) => result.code !== 0).map((result) => result.stderr.trim());
  return { failures, refusals };
}

function namesIn(world) {
  const document = readJson(world.claudeJson);
  return new Set([
    ...Object.keys(document.mcpServers ?? {}),
    ...Object.keys(document.projects?.[world.project]?.mcpServers ?? {}),
  ]);
}

function missing(names, prefix) {
  return Array.from({ length: changes }, (_, index) => `${prefix}-${index}`).filter((name) => !names.has(name));
}

const summary = (failures) => (failures.length ? ` (first: ${failures[0]})` : "");

test(`${changes} claude mcp add and ${changes} Vantro saves on ~/.claude.json at once lose nothing`, async (t) => {
  const world = makeWorld(t);
  await world.grantAccess("claude-code");
  const started = performance.now();
  const [claudeFailures, { failures: vantroFailures, refusals }] = await Promise.all([
    pool(changes, width, (index) =>
      world.claude("mcp", "add", "-s", "local", `cc-${index}`, "--", "node", "server.js"),
    ).then((results) => results.filter((result) => result.code !== 0).map((result) => result.stderr.trim())),
    vantroSaves(world, "vt"),
  ]);
  const seconds = ((performance.now() - started) / 1000).toFixed(1);

  const names = namesIn(world);
  const lostClaude = missing(names, "cc");
  const lostVantro = missing(names, "vt");
  t.diagnostic(
    `in ${seconds} s: claude mcp add failed ${claudeFailures.length}, lost ${lostClaude.length} of ${changes}; ` +
      `vantro save_server refused ${refusals} times, failed ${vantroFailures.length}, ` +
      `lost ${lostVantro.length} of ${changes}`,
  );
  assert.deepEqual(claudeFailures, [], `claude mcp add failed${summary(claudeFailures)}`);
  assert.deepEqual(vantroFailures, [], `vantro save_server failed${summary(vantroFailures)}`);
  assert.deepEqual({ lostClaude, lostVantro }, { lostClaude: [], lostVantro: [] });
});

test(`${changes} Vantro saves beside a program that rewrites ~/.claude.json without a lock lose nothing`, async (t) => {
  const world = makeWorld(t);
  await world.grantAccess("claude-code");
  writeJson(world.claudeJson, { projects: { [world.project]: { hasTrustDialogAccepted: true } } });
  const started = performance.now();
  // It rewrites the file for as long as Vantro saves, and at least as many times.
  const rewriterArgs = [path.join(here, "rewrite-unlocked.mjs"), world.claudeJson, String(changes), "40"];
  const rewriter = spawn(process.execPath, rewriterArgs, { stdio: ["pipe", "pipe", "pipe"] });
  t.after(() => rewriter.kill());
  let rewriterOutput = "";
  rewriter.stdout.setEncoding("utf8").on("data", (chunk) => (rewriterOutput += chunk));
  rewriter.stderr.setEncoding("utf8").on("data", (chunk) => (rewriterOutput += chunk));
  const rewriterDone = new Promise((resolve) => rewriter.on("close", resolve));

  const { failures: vantroFailures, refusals } = await vantroSaves(world, "vt");
  rewriter.stdin.end();
  const rewriterCode = await rewriterDone;
  const seconds = ((performance.now() - started) / 1000).toFixed(1);
  assert.equal(rewriterCode, 0, rewriterOutput);
  const rewrites = Number(rewriterOutput);

  const counter = readJson(world.claudeJson).rewriteCounter ?? 0;
  const lostVantro = missing(namesIn(world), "vt");
  t.diagnostic(
    `in ${seconds} s: the rewriter's counter is ${counter} after ${rewrites} rewrites (${rewrites - counter} lost); ` +
      `vantro save_server refused ${refusals} times, failed ${vantroFailures.length}, ` +
      `lost ${lostVantro.length} of ${changes}`,
  );
  assert.deepEqual(vantroFailures, [], `vantro save_server failed${summary(vantroFailures)}`);
  assert.deepEqual({ counter, lostVantro }, { counter: rewrites, lostVantro: [] });
});

test("500 concurrent consent decisions, five at a time, are all kept", async (t) => {
  const world = makeWorld(t);
  const clients = ["claude-desktop", "claude-code", "cursor", "vscode", "gemini"];
  const rounds = 100;
  const lost = { granted: 0, revoked: 0 };
  const failures = [];
  const started = performance.now();
  for (let round = 0; round < rounds; round++) {
    const allowed = round % 2 === 0;
    const results = await Promise.all(clients.map((client) => world.vantro("set_access", { client, allowed })));
    failures.push(...results.filter((result) => result.code !== 0).map((result) => result.stderr.trim()));
    const access = readJson(world.appSettings, {}).access ?? {};
    for (const client of clients) if (access[client] !== allowed) lost[allowed ? "granted" : "revoked"]++;
  }
  const seconds = ((performance.now() - started) / 1000).toFixed(1);
  t.diagnostic(
    `in ${seconds} s: ${lost.granted} of ${(rounds / 2) * clients.length} grants and ` +
      `${lost.revoked} of ${(rounds / 2) * clients.length} revocations lost; ${failures.length} calls failed`,
  );
  assert.deepEqual(failures, []);
  assert.deepEqual(lost, { granted: 0, revoked: 0 });
});

test("Claude Code's lock: a held lock gives a clear error within its bound, a stale one is taken over at once", async (t) => {
  const world = makeWorld(t);
  await world.grantAccess("claude-code");
  await world.call("save_server", { client: "claude-code", name: "before", entry: stdioEntry });
  const lock = `${world.claudeJson}.lock`;
  const before = readFileSync(world.claudeJson, "utf8");

  // Held: another process keeps the lock fresh the whole time.
  mkdirSync(lock);
  const keepFresh = setInterval(() => {
    const now = new Date();
    utimesSync(lock, now, now);
  }, 500);
  let held;
  try {
    held = await world.vantro("save_server", { client: "claude-code", name: "while-held", entry: stdioEntry });
  } finally {
    clearInterval(keepFresh);
  }
  t.diagnostic(`with the lock held, save_server gave up after ${(held.ms / 1000).toFixed(1)} s`);
  assert.equal(held.code, 1, `save_server did not fail: ${held.stdout}`);
  assert.match(held.stderr, /Claude Code is writing ~\/\.claude\.json/);
  assert.ok(held.ms < 20_000, `save_server waited ${held.ms} ms`);
  assert.equal(readFileSync(world.claudeJson, "utf8"), before, "the file changed while the lock was held");
  assert.ok(existsSync(lock), "another process's fresh lock was removed");

  // Stale: left 20 s ago by a process that is gone.
  const old = new Date(Date.now() - 20_000);
  utimesSync(lock, old, old);
  const stale = await world.vantro("save_server", { client: "claude-code", name: "after-stale", entry: stdioEntry });
  t.diagnostic(`with a stale lock, save_server took ${(stale.ms / 1000).toFixed(1)} s`);
  assert.equal(stale.code, 0, stale.stderr);
  assert.ok(stale.ms < 5_000, `save_server waited ${stale.ms} ms on a stale lock`);
  assert.ok(namesIn(world).has("after-stale"));
  assert.equal(existsSync(lock), false, "the lock was left behind");
});
