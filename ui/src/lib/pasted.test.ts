import { describe, expect, it } from "vitest";
import { parseClaudeMcpAdd, parsePastedConfig, repairTrailingCommas, splitShellWords } from "./pasted";

const NOT_FOUND = 'Couldn\'t find a server in this JSON. It needs a "command" or a "url".';

function jsonMessage(text: string): string {
  try {
    JSON.parse(text);
  } catch (reason) {
    return (reason as Error).message;
  }
  throw new Error("expected the text not to parse");
}

describe("parsePastedConfig with JSON", () => {
  it.each([
    {
      what: "a whole settings file keeps only its servers, in order",
      text: JSON.stringify({
        theme: "dark",
        mcpServers: { github: { command: "npx" }, docs: { url: "https://docs.test/mcp" } },
        other: 1,
      }),
      outcome: { servers: { github: { command: "npx" }, docs: { url: "https://docs.test/mcp" } } },
    },
    {
      what: "a VS Code file gives its servers and its inputs",
      text: JSON.stringify({ inputs: [{ id: "key", type: "promptString" }], servers: { a: { command: "x" } } }),
      outcome: { servers: { a: { command: "x" } }, inputs: [{ id: "key", type: "promptString" }] },
    },
    {
      what: "mcpServers wins over servers, and its values are not examined",
      text: JSON.stringify({ servers: { a: { command: "x" } }, mcpServers: { b: 5 } }),
      outcome: { servers: { b: 5 } },
    },
    {
      what: "an inputs value that is not an array is left out",
      text: JSON.stringify({ inputs: {}, mcpServers: {} }),
      outcome: { servers: {} },
    },
    {
      what: "one named remote server",
      text: '{"docs": {"url": "https://docs.test/mcp"}}',
      outcome: { servers: { docs: { url: "https://docs.test/mcp" } } },
    },
    {
      what: "a bare entry with command",
      text: '{"command": "npx", "args": ["-y", "pkg"]}',
      outcome: { single: { command: "npx", args: ["-y", "pkg"] } },
    },
    {
      what: "a bare entry whose url is null still counts",
      text: '{"url": null}',
      outcome: { single: { url: null } },
    },
    {
      what: "a Gemini httpUrl entry inside mcpServers",
      text: '{"mcpServers": {"g": {"httpUrl": "https://g.test/mcp"}}}',
      outcome: { servers: { g: { httpUrl: "https://g.test/mcp" } } },
    },
    {
      what: "trailing commas before closing braces and brackets",
      text: '\n{"mcpServers": {"a": {"command": "x", "args": ["1",],},},}\n',
      outcome: { servers: { a: { command: "x", args: ["1"] } } },
    },
    {
      what: "a list of servers is keyed by position",
      text: '{"mcpServers": [{"command": "x"}]}',
      outcome: { servers: { "0": { command: "x" } } },
    },
  ])("$what", ({ text, outcome }) => {
    expect(parsePastedConfig(text)).toStrictEqual(outcome);
  });

  it.each([
    { what: "an entry beside a non-entry", text: '{"a": {"command": "x"}, "b": {"name": "y"}}', error: NOT_FOUND },
    { what: "an empty object", text: "{}", error: NOT_FOUND },
    { what: "a Gemini httpUrl entry alone", text: '{"httpUrl": "https://g.test/mcp"}', error: NOT_FOUND },
    { what: "an array", text: '[{"command": "x"}]', error: "Expected a JSON object." },
    { what: "a JSON string", text: '"npx"', error: "Expected a JSON object." },
    { what: "null", text: "null", error: "Expected a JSON object." },
  ])("refuses $what", ({ text, error }) => {
    expect(parsePastedConfig(text)).toStrictEqual({ error });
  });

  it("reports the reader's message for the text as pasted, not the repaired one", () => {
    const text = '{\n  // the GitHub server\n  "github": {"command": "npx",}\n}';
    expect(parsePastedConfig(text)).toStrictEqual({ error: `Not valid JSON: ${jsonMessage(text)}` });
  });

  it("keeps a header named __proto__ as a header instead of a prototype", () => {
    const outcome = parsePastedConfig('claude mcp add -H "__proto__: x" docs https://docs.test/mcp');
    const entry = (outcome as { servers: Record<string, { headers: object }> }).servers["docs"];
    expect(Object.entries(entry?.headers ?? {})).toEqual([["__proto__", "x"]]);
  });
});

describe("repairTrailingCommas", () => {
  it("removes only commas before a closing brace or bracket, inside strings too", () => {
    expect(repairTrailingCommas('  {"a": [1, 2 ,\n ], "b": "x,}", "c": 3,\t}  ')).toBe('{"a": [1, 2 \n ], "b": "x}", "c": 3\t}');
  });
});

describe("splitShellWords", () => {
  it.each([
    { text: "a  b\tc\n d", words: ["a", "b", "c", "d"] },
    { text: `say 'it''s' "a b" ''`, words: ["say", "its", "a b", ""] },
    { text: String.raw`"\" \\ \$ \` \n"`, words: ['" \\ $ ` \\n'] },
    { text: String.raw`'a\"b' \$HOME a\ b`, words: [String.raw`a\"b`, "$HOME", "a b"] },
    { text: "tail\\", words: ["tail\\"] },
    { text: "one \\\ntwo \\\r\nthree", words: ["one", "two", "three"] },
    { text: "'a \\\nb'", words: ["a  b"] },
    { text: '--header "Authorization: Bearer t', words: ["--header", "Authorization: Bearer t"] },
    { text: "   ", words: [] },
  ])("splits $text", ({ text, words }) => {
    expect(splitShellWords(text)).toEqual(words);
  });
});

describe("claude mcp add", () => {
  const url = "https://docs.test/mcp";
  it.each([
    {
      text: "claude mcp add github -- npx -y @modelcontextprotocol/server-github",
      servers: { github: { type: "stdio", command: "npx", args: ["-y", "@modelcontextprotocol/server-github"] } },
    },
    {
      text: "claude mcp add tools -- node",
      servers: { tools: { type: "stdio", command: "node", args: [] } },
    },
    {
      text: "claude mcp add -e A=1 -e B=2 tools -- node server.js",
      servers: { tools: { type: "stdio", command: "node", args: ["server.js"], env: { A: "1", B: "2" } } },
    },
    {
      text: "claude mcp add --env=KEY= -e a==b -e =skip --env NOEQUALS tools -- node",
      servers: { tools: { type: "stdio", command: "node", args: [], env: { KEY: "", a: "=b" } } },
    },
    {
      text: "claude mcp add -s user -H 'X: 1' tools -e A=1 -- node -- --flag",
      servers: { tools: { type: "stdio", command: "node", args: ["--", "--flag"], env: { A: "1" } } },
    },
    { text: `claude mcp add --transport sse docs ${url}`, servers: { docs: { type: "sse", url } } },
    { text: `claude mcp add --transport=streamable-http docs ${url}`, servers: { docs: { type: "http", url } } },
    { text: `claude mcp add docs ${url}`, servers: { docs: { type: "http", url } } },
    { text: `claude mcp add -t ws docs ${url} extra`, servers: { docs: { type: "ws", url } } },
    {
      text: `claude mcp add --header "Authorization: Bearer abc123 " docs ${url}`,
      servers: { docs: { type: "http", url, headers: { Authorization: "Bearer abc123" } } },
    },
    {
      text: `claude mcp add -H "X-A: 1" -H ": no name" -H nocolon --header=" X-A :2" -e K=v docs ${url}`,
      servers: { docs: { type: "http", url, headers: { "X-A": "2" } } },
    },
    {
      text: `claude mcp add --scope project --client-id abc --callback-port 8080 --verbose docs ${url}`,
      servers: { docs: { type: "http", url } },
    },
    {
      text: `claude mcp add \\\n  --transport http \\\n  docs \\\n  ${url}`,
      servers: { docs: { type: "http", url } },
    },
    {
      text: `claude mcp add-json weather '{"command": "node", "args": ["weather.js"]}'`,
      servers: { weather: { command: "node", args: ["weather.js"] } },
    },
    {
      text: `claude mcp add-json --scope user weather '{"url": "${url}"}' -s project`,
      servers: { weather: { url } },
    },
  ])("$text", ({ text, servers }) => {
    expect(parsePastedConfig(text)).toStrictEqual({ servers });
  });

  it.each([
    { text: "claude mcp add", error: "This command doesn't name the server." },
    { text: "claude mcp add -t sse", error: "This command doesn't name the server." },
    { text: "claude mcp add docs", error: "This command has no server URL." },
    { text: "claude mcp add docs --", error: 'No command after "--".' },
    { text: "claude mcp addx docs", error: 'Only "claude mcp add" and "claude mcp add-json" commands can be added.' },
    { text: "claude mcp add-json weather", error: "Couldn't read this claude mcp add-json command." },
    { text: "claude mcp add-json '' '{}'", error: "Couldn't read this claude mcp add-json command." },
  ])("$text gives an error", ({ text, error }) => {
    expect(parseClaudeMcpAdd(text)).toStrictEqual({ error });
  });

  it("reports the JSON reader's message for add-json, without repairing the text", () => {
    const json = '{"command": "node",}';
    expect(parsePastedConfig(`claude mcp add-json weather '${json}'`)).toStrictEqual({
      error: `The JSON in this command isn't valid: ${jsonMessage(json)}`,
    });
  });
});
