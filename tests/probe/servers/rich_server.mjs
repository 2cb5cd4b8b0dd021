// What a server that declares tools, resources and prompts answers, shared by
// the scripted stdio and HTTP servers: an older protocol version, the tools
// in two pages, a refused listing and items without names among the rest.
export const richInitialize = {
  protocolVersion: "2025-03-26",
  capabilities: { tools: { listChanged: true }, resources: {}, prompts: {} },
  serverInfo: { name: "fake-rich", version: "2.0.0" },
  instructions: "Search before you fetch.",
};

const firstTools = [
  {
    name: "search",
    description: "Finds pages.",
    inputSchema: { type: "object", properties: { query: { type: "string" }, limit: { type: "number" } }, required: ["query"] },
  },
  { description: "no name" },
];
const secondTools = [{ name: "fetch", inputSchema: { type: "object" } }];

// The answer's members after "jsonrpc" and "id". With `endless`, tools/list
// hands out a next cursor on every page.
export function richAnswer(message, endless = false) {
  const cursor = message.params?.cursor;
  switch (message.method) {
    case "tools/list":
      if (endless) return { result: { tools: [{ name: `tool-${cursor ?? 0}` }], nextCursor: String(Number(cursor ?? 0) + 1) } };
      return cursor === "page-2" ? { result: { tools: secondTools } } : { result: { tools: firstTools, nextCursor: "page-2" } };
    case "resources/list":
      return { result: { resources: [{ name: "readme", uri: "file:///readme.md", description: "The read-me." }, { uri: "file:///x" }] } };
    case "resources/templates/list":
      return { result: { resourceTemplates: [{ name: "page", uriTemplate: "page://{id}" }] } };
    case "prompts/list":
      return { error: { code: -32601, message: "Method not found" } };
    default:
      return { result: {} };
  }
}
