// A scripted streamable HTTP endpoint on 127.0.0.1 for the cases real servers
// don't show. It prints its port on the first line of its output and appends
// one JSON line per request (path, raw headers, body) to the file named by
// its first argument. The request path picks the behaviour.
import { appendFileSync } from "node:fs";
import { createServer } from "node:http";
import { richAnswer, richInitialize } from "./rich_server.mjs";

const logFile = process.argv[2];

const initializeResult = {
  protocolVersion: "2025-06-18",
  capabilities: { tools: {} },
  serverInfo: { name: "fake-http", version: "0.9.1" },
};
const toolsResult = { tools: [{ name: "search" }, { name: "fetch" }] };

function resultFor(message) {
  if (message.method === "initialize") return initializeResult;
  if (message.method === "tools/list") return toolsResult;
  return {};
}

function answerJson(response, message, extraHeaders = {}) {
  if (message.id === undefined) {
    response.writeHead(202, extraHeaders).end();
    return;
  }
  response.writeHead(200, { "Content-Type": "application/json; charset=utf-8", ...extraHeaders });
  response.end(JSON.stringify({ jsonrpc: "2.0", id: message.id, result: resultFor(message) }) + "\n");
}

const routes = {
  "/plain": (message, response) => answerJson(response, message),
  // An event stream that stays open after the answer, as long-lived streams do.
  "/events": (message, response) => {
    if (message.id === undefined) return response.writeHead(202).end();
    response.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
    response.write(": keep-alive\n\n");
    response.write("event: message\n");
    response.write(`data: ${JSON.stringify({ jsonrpc: "2.0", method: "notifications/progress", params: {} })}\n\n`);
    response.write("event: message\n");
    response.write(`data: ${JSON.stringify({ jsonrpc: "2.0", id: message.id, result: resultFor(message) })}\r\n\r\n`);
  },
  "/spread": (message, response) => {
    response.writeHead(200, { "Content-Type": "application/json" });
    response.end(JSON.stringify({ jsonrpc: "2.0", id: message.id, result: resultFor(message) }, null, 2));
  },
  "/accepted": (message, response) => response.writeHead(202).end(),
  "/unauthorized": (message, response) => response.writeHead(401).end("token expired"),
  "/forbidden": (message, response) => response.writeHead(403).end(),
  "/missing": (message, response) => response.writeHead(404, { "Content-Type": "text/plain" }).end("Not Found: /missing"),
  "/broken": (message, response) => response.writeHead(500).end("e".repeat(700) + "0123456789"),
  "/empty-error": (message, response) => response.writeHead(502).end(),
  "/reject": (message, response) => {
    response.writeHead(200, { "Content-Type": "application/json" });
    response.end(JSON.stringify({ jsonrpc: "2.0", id: 1, error: { code: -32600, message: "bad" } }));
  },
  // Hands out a session on initialize; later requests must send it back.
  "/session": (message, request, response) => {
    if (message.method === "initialize") return answerJson(response, message, { "Mcp-Session-Id": "session-42" });
    if (request.headers["mcp-session-id"] !== "session-42") return response.writeHead(400).end("no session");
    answerJson(response, message);
  },
  "/moved": (message, response) => response.writeHead(307, { Location: "/plain" }).end(),
  // The same server under another host name is another origin.
  "/elsewhere": (message, response) =>
    response.writeHead(307, { Location: `http://localhost:${server.address().port}/plain` }).end(),
  "/echo-key": (message, request, response) =>
    response.writeHead(400).end(`unknown key ${request.headers["x-api-key"]}`),
  "/loop": (message, response) => response.writeHead(307, { Location: "/loop" }).end(),
  "/hang": () => {},
  "/rich": (message, response) => {
    if (message.id === undefined) return response.writeHead(202).end();
    const reply = message.method === "initialize" ? { result: richInitialize } : richAnswer(message);
    response.writeHead(200, { "Content-Type": "application/json" });
    response.end(JSON.stringify({ jsonrpc: "2.0", id: message.id, ...reply }));
  },
  // Answers initialize, then never again.
  "/then-silent": (message, response) => {
    if (message.method === "initialize") {
      response.writeHead(200, { "Content-Type": "application/json" });
      return response.end(JSON.stringify({ jsonrpc: "2.0", id: message.id, result: richInitialize }));
    }
    if (message.id === undefined) return response.writeHead(202).end();
  },
};

const server = createServer((request, response) => {
  const chunks = [];
  request.on("data", (chunk) => chunks.push(chunk));
  request.on("end", () => {
    const body = Buffer.concat(chunks).toString("utf8");
    appendFileSync(logFile, JSON.stringify({ path: request.url, headers: request.rawHeaders, body }) + "\n");
    const route = routes[request.url];
    if (!route) return response.writeHead(404).end();
    const message = JSON.parse(body);
    if (route.length === 3) route(message, request, response);
    else route(message, response);
  });
});
server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`${server.address().port}\n`);
});
