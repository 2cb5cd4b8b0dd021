// What `vantro add` and `vantro copy` write from the command line is what the
// real Claude Code and Gemini CLI read and start.
import assert from "node:assert/strict";
import { test } from "node:test";
import { makeWorld, run, startHttpRecorder, vantroBinary } from "./harness.mjs";

const serverArgs = ["--flag", "two words", "ünï"];
const serverEnv = { VT_PLAIN: "1", VT_SPACES: "a b = c" };

// `vantro SUBCOMMAND …` in the project folder, as a script runs it (no terminal).
async function vantro(world, ...args) {
  const result = await run(vantroBinary, args, { env: world.env, cwd: world.project });
  assert.equal(result.code, 0, `vantro ${args.join(" ")}: ${result.stderr}`);
  return result.stdout;
}

function envFlags(env) {
  return Object.entries(env).flatMap(([key, value]) => ["-e", `${key}=${value}`]);
}

test("Claude Code and Gemini CLI read what vantro add and vantro copy wrote", async (t) => {
  const world = makeWorld(t);
  const recorder = await startHttpRecorder(t);
  world.trustProject();
  await vantro(world, "allow", "claude-code");
  await vantro(world, "allow", "gemini");

  // Added in Claude Code's local scope of the current folder.
  const stdio = world.recordedEntry("vt-stdio", { args: serverArgs });
  await vantro(world, "add", "vt-stdio", "claude-code:local:.", ...envFlags(serverEnv), "--", stdio.command,
    ...stdio.args);
  await vantro(world, "add", "vt-http", "claude-code:local", "--url", recorder.url("vt-http"), "--header",
    "X-Team: blue");

  const shownStdio = await world.claudeGet("vt-stdio");
  assert.match(shownStdio.scope, /^Local config/);
  assert.equal(shownStdio.state, "on", shownStdio.status);
  assert.deepEqual(shownStdio.env, serverEnv);
  const shownHttp = await world.claudeGet("vt-http");
  assert.equal(shownHttp.url, recorder.url("vt-http"));
  assert.deepEqual(shownHttp.headers, { "X-Team": "blue" });

  // Copied into Gemini's user and project settings, in Gemini's own words.
  for (const name of ["vt-stdio", "vt-http"]) {
    await vantro(world, "copy", name, "--from", "claude-code:local:.", "--to", "gemini", "--to",
      "gemini:project:.", "--rename", `${name}-2`);
  }
  // --rename applies only where the name is taken: a second copy lands beside the first.
  await vantro(world, "copy", "vt-stdio", "--from", "claude-code:local:.", "--to", "gemini", "--rename",
    "vt-stdio-again");
  const listed = await world.geminiList();
  for (const name of ["vt-stdio", "vt-http", "vt-stdio-again"]) {
    assert.equal(listed[name]?.state, "on", `${name}: ${JSON.stringify(listed[name])}`);
  }
  assert.match(listed["vt-http"].shown, /\(http\)$/);

  const launches = world.launches("vt-stdio");
  assert.ok(launches.length > 0, "neither client started vt-stdio");
  for (const launch of launches) assert.deepEqual(launch, { args: serverArgs, env: serverEnv });
  const requests = recorder.requests("vt-http");
  assert.ok(requests.length > 0, "neither client requested vt-http");
  for (const request of requests) assert.equal(request.headers["x-team"], "blue");

  // And vantro lists what it wrote, everywhere at once.
  const table = await vantro(world, "list");
  for (const row of [/claude-code\s+local \S+\s+vt-http\s+on\s+http/, /gemini\s+user\s+vt-stdio-again\s+on\s+stdio/,
    /gemini\s+project \S+\s+vt-stdio\s+on\s+stdio/]) {
    assert.match(table, row);
  }
});
