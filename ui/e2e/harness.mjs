// Browser test harness: runs `vantro serve` in test mode with a temporary
// home and drives Debian's Chromium through playwright-core. No browser is
// downloaded and nothing leaves the machine.
//
//   import { test } from "node:test";
//   import { openApp } from "./harness.mjs";
//   test("…", async (t) => {
//     const app = await openApp(t);          // closed when the test ends
//     await app.page.getByText("Allow access").click();
//     const status = await app.call("client_status", { client: "cursor" });
//   });
//
// Environment: VANTRO_BINARY (default: build/vantro), VANTRO_CHROMIUM
// (default: /usr/bin/chromium), VANTRO_E2E_HEADED=1 to watch the browser.
import { spawn } from "node:child_process";
import { mkdtemp, mkdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const binary = process.env.VANTRO_BINARY ?? path.join(repository, "build/vantro");
const chromiumPath = process.env.VANTRO_CHROMIUM ?? "/usr/bin/chromium";

/** The five override variables and the client each stands for. */
export const overrideVariables = {
  "claude-desktop": "PLXRD_CLAUDE_DESKTOP_CONFIG",
  "claude-code": "PLXRD_CLAUDE_CODE_CONFIG",
  cursor: "PLXRD_CURSOR_CONFIG",
  vscode: "PLXRD_VSCODE_CONFIG",
  gemini: "PLXRD_GEMINI_CONFIG",
};

/**
 * A temporary home with one settings file path per client (the files are not
 * created; pass `files` to write some: { cursor: { mcpServers: {...} } }).
 */
export async function makeHome({ files = {} } = {}) {
  const root = await mkdtemp(path.join(tmpdir(), "vantro-e2e-"));
  const home = path.join(root, "home");
  const configs = path.join(root, "configs");
  await mkdir(home, { recursive: true });
  await mkdir(configs, { recursive: true });
  const configPaths = {};
  for (const client of Object.keys(overrideVariables)) {
    configPaths[client] = path.join(configs, `${client}.json`);
  }
  for (const [client, content] of Object.entries(files)) {
    const text = typeof content === "string" ? content : JSON.stringify(content, null, 2);
    await writeFile(configPaths[client], text);
  }
  return {
    root,
    home,
    configPaths,
    // A server under test that the app started may still be writing its own
    // files (an npm cache, logs) for a moment after the app has stopped.
    remove: () => rm(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }),
  };
}

/**
 * Starts `vantro serve` in test mode for the given home. Resolves once the
 * address line is printed: { url, origin, port, token, stderr(), stop() }.
 */
export async function startServer(home, { env = {} } = {}) {
  const childEnv = {
    PATH: process.env.PATH,
    LANG: process.env.LANG ?? "C.UTF-8",
    HOME: home.home,
    ...Object.fromEntries(Object.entries(overrideVariables).map(([client, name]) => [name, home.configPaths[client]])),
    ...env,
  };
  const child = spawn(binary, ["serve"], { env: childEnv, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const line = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`vantro serve printed no address in 20 s\n${stderr}`)), 20_000);
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const end = out.indexOf("\n");
      if (end >= 0) {
        clearTimeout(timer);
        resolve(out.slice(0, end));
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`vantro serve ended with status ${code}\n${stderr}`));
    });
  });
  const url = new URL(line.trim().split(/\s+/).pop());
  const stopped = new Promise((resolve) => child.on("exit", resolve));
  return {
    url: url.href,
    origin: url.origin,
    port: Number(url.port),
    token: url.searchParams.get("token"),
    /** Answers the folder picker of `add_project`: a path, or "" to cancel. */
    answerFolderPicker: (folder) => child.stdin.write(`${folder}\n`),
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await stopped;
    },
  };
}

/** Launches Chromium headless with a fresh profile of its own. */
export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: process.env.VANTRO_E2E_HEADED !== "1",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--no-default-browser-check",
    ],
  });
}

/**
 * Everything a test needs: a home, a server, a browser page opened on the
 * app's address, and cleanup registered on the test context `t`.
 * Options: files (see makeHome), env (extra variables for the server),
 * open: false to leave the page blank.
 */
export async function openApp(t, { files = {}, env = {}, open = true } = {}) {
  const home = await makeHome({ files });
  const server = await startServer(home, { env });
  const browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1040, height: 700 } });
  const page = await context.newPage();
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error));
  const app = {
    home,
    server,
    browser,
    context,
    page,
    pageErrors,
    /** Calls a command the way the page does; resolves with its value or rejects with its error text. */
    async call(name, args = {}) {
      const response = await fetch(`${server.origin}/api/call/${name}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Vantro-Token": server.token },
        body: JSON.stringify(args),
      });
      const answer = await response.json();
      if (!answer.ok) throw new Error(answer.error);
      return answer.value;
    },
    async close() {
      await browser.close().catch(() => {});
      await server.stop();
      await home.remove();
    },
  };
  t.after(() => app.close());
  if (open) await page.goto(server.url);
  return app;
}

/**
 * Counts, inside the page, the commands it sends. Call before the page loads.
 * Reading the count right after an action is meaningful: the page sends a
 * command in the same task as the click or key press that causes it.
 */
export async function countCommands(page) {
  await page.addInitScript(() => {
    const sent = (window.__vantroSent = {});
    const original = window.fetch.bind(window);
    window.fetch = (input, init) => {
      const match = /\/api\/call\/(\w+)$/.exec(String(input));
      if (match) sent[match[1]] = (sent[match[1]] ?? 0) + 1;
      return original(input, init);
    };
  });
  return (name) => page.evaluate((command) => window.__vantroSent[command] ?? 0, name);
}

/** Light and dark screenshots named `<name>-light.png` and `-dark.png` when VANTRO_E2E_SCREENSHOTS names a folder. */
export async function screenshot(page, name) {
  const folder = process.env.VANTRO_E2E_SCREENSHOTS;
  if (!folder) return;
  await mkdir(folder, { recursive: true });
  for (const colorScheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme });
    await page.waitForTimeout(100);  // the page repaints in the new colours
    await page.screenshot({ path: path.join(folder, `${name}-${colorScheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: "light" });
}

/** The folder that stands for a project in test mode: 12 hex digits of the path's 64-bit FNV-1a hash. */
export function projectHash(projectPath) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of new TextEncoder().encode(projectPath)) {
    hash ^= BigInt(byte);
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return hash.toString(16).padStart(16, "0").slice(0, 12);
}
