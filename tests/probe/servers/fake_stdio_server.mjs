// A scripted stdio MCP server for the cases real servers don't show. The
// first argument picks the behaviour. When PROBE_RECORD is set, every line
// received is appended to that file; when PROBE_PID_FILE is set, the pids of
// this process (and of a helper it starts) are written there.
import { appendFileSync, writeFileSync } from "node:fs";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { richAnswer, richInitialize } from "./rich_server.mjs";

const mode = process.argv[2] ?? "plain";
const pids = [process.pid];

function send(text) {
  process.stdout.write(text + "\n");
}

function answer(id, result) {
  send(JSON.stringify({ jsonrpc: "2.0", id, result }));
}

function initializeResult(capabilities = { tools: {} }) {
  return {
    protocolVersion: "2025-06-18",
    capabilities,
    serverInfo: { name: "fake-stdio", version: "1.2.3" },
  };
}

const tools = [{ name: "alpha" }, { name: 7 }, { title: "no name" }, { name: "beta" }];
// Answers wait until the error output has been handed to the pipe, so that
// stopping the server cannot cut it short.
let errorOutputWritten = Promise.resolve();

if (mode === "stubborn") {
  // Ignores SIGTERM, and so does the helper it leaves running in its group.
  process.on("SIGTERM", () => {});
  errorOutputWritten = new Promise((resolve) => process.stderr.write("ignoring SIGTERM\n", resolve));
  const helper = spawn(process.execPath, ["-e", "process.on('SIGTERM', () => {}); setInterval(() => {}, 1000);"], {
    stdio: "ignore",
  });
  pids.push(helper.pid);
  setInterval(() => {}, 1000);
}
if (process.env.PROBE_PID_FILE) writeFileSync(process.env.PROBE_PID_FILE, pids.join("\n"));

if (mode === "exit") {
  process.stderr.write("fatal: missing API key\n");
  process.exit(3);
}
if (mode === "stderr") {
  const size = Number(process.argv[3]);
  errorOutputWritten = new Promise((resolve) => process.stderr.write("x".repeat(size - 10) + "0123456789", resolve));
}
if (mode === "bad-utf8") {
  process.stderr.write(Buffer.from([0x6f, 0x6b, 0xff, 0x21]));
}

const lines = createInterface({ input: process.stdin });
lines.on("line", async (line) => {
  if (process.env.PROBE_RECORD) appendFileSync(process.env.PROBE_RECORD, line + "\n");
  const message = JSON.parse(line);
  if (message.id === undefined) return;
  await errorOutputWritten;
  if (message.method === "initialize") {
    switch (mode) {
      case "silent":
      case "garbage":
        return;
      case "chatty":
        // Noise (a line in Latin-1 among it), a notification, a request of
        // its own and near-misses of the answer's id come first; lines end
        // in CRLF.
        process.stdout.write("Server starting on stdio...\r\n");
        send("not json {");
        process.stdout.write(Buffer.from("caf\xe9 au lait\n", "latin1"));
        send(JSON.stringify({ jsonrpc: "2.0", method: "notifications/message", params: { level: "info" } }));
        send(JSON.stringify({ jsonrpc: "2.0", id: 1, method: "roots/list" }).replace('"id":1', '"id":"1"'));
        send('{"jsonrpc":"2.0","id":1.0,"result":{"serverInfo":{"name":"wrong"}}}');
        send('{"jsonrpc":"2.0","id":1e0,"result":{"serverInfo":{"name":"wrong"}}}');
        send(JSON.stringify({ jsonrpc: "2.0", id: "1", result: { serverInfo: { name: "wrong" } } }));
        send("[1, 2, 3]");
        process.stdout.write(JSON.stringify({ jsonrpc: "2.0", id: 1, result: initializeResult() }) + "\r\n");
        return;
      case "reject":
        send(JSON.stringify({ jsonrpc: "2.0", id: 1, error: { code: -32602, message: "Unsupported protocol version" } }));
        return;
      case "no-tools":
        answer(1, initializeResult({ prompts: {} }));
        return;
      case "null-tools":
        answer(1, initializeResult({ tools: null }));
        return;
      case "env":
        answer(1, {
          capabilities: {},
          serverInfo: { name: process.env.PATH, version: process.env.GREETING ?? "(unset)" },
        });
        return;
      case "no-info":
        answer(1, { capabilities: {} });
        return;
      case "rich":
      case "endless":
        answer(1, richInitialize);
        return;
      default:
        answer(1, initializeResult());
        return;
    }
  }
  if (mode === "rich" || mode === "endless") {
    // Answers come back out of order: the first listing asked is answered last.
    // A request of the server's own comes first, with the id of the first listing.
    if (message.id === 2) send(JSON.stringify({ jsonrpc: "2.0", id: 2, method: "roots/list" }));
    const reply = richAnswer(message, mode === "endless");
    setTimeout(() => send(JSON.stringify({ jsonrpc: "2.0", id: message.id, ...reply })), message.id === 2 ? 30 : 0);
    return;
  }
  if (message.method === "tools/list" && mode !== "tools-silent") answer(2, { tools });
  if (message.method === "prompts/list") answer(message.id, { prompts: [] });
});
lines.on("close", () => {
  if (mode !== "stubborn") process.exit(0);
});
if (mode === "garbage") {
  send("<html>this is not a server</html>");
  setTimeout(() => process.exit(0), 50);
}
