import { describe, expect, it } from "vitest";
import type { ServerEntry } from "./commands";
import {
  EXAMPLE_SERVER_URL,
  type NeededInput,
  applyInputs,
  base64Utf8,
  canUseAsTyped,
  entryHosts,
  entryReferences,
  findNeededInputs,
  hintForKey,
  isInputFilled,
  isPlaceholder,
  labelFromKey,
  looksLikeWordPress,
  acceptAsTyped,
} from "./credentials";
import { SERVER_TEMPLATES, type TemplateId, templateById, templatesFor } from "./templates";
import { setPlatform } from "./platformWords";

// The texts as macOS shows them; platformWords.test.ts covers the other system's words.
setPlatform("macos");

const KEY_HINT = "Paste the key from the service's dashboard. It's saved only on this Mac.";
const URL_HINT = "Replace the example address with your real one.";
const WP_LOGIN_HINT =
  "Your WordPress username and an application password (WP Admin → Users → Profile → Application Passwords).";

function template(id: TemplateId): ServerEntry {
  const found = templateById(id);
  if (!found) throw new Error(`no template ${id}`);
  return found.entry;
}

/** Fills in the inputs as a user would type them, by label. */
function typed(inputs: NeededInput[], values: Record<string, string>, username = ""): NeededInput[] {
  return inputs.map((input) => ({
    ...input,
    value: values[input.label] ?? input.value,
    ...(input.kind === "basic" ? { username } : {}),
  }));
}

function decodeLogin(header: unknown): string {
  const binary = atob(String(header).replace(/^Basic /, ""));
  return new TextDecoder().decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
}

describe("isPlaceholder", () => {
  it.each([
    "",
    "   ",
    "xxxx",
    "sk-XXXXXXXX",
    "****",
    "<token>",
    "[key]",
    "{{secret}}",
    "...",
    "TODO",
    " todo ",
    "changeme",
    "replace_me",
    "Replace with your key",
    "YOUR_TOKEN",
    "your-api-key",
    "Bearer YOUR_TOKEN",
    "postgres://myuser@localhost/db",
    "myapp",
    EXAMPLE_SERVER_URL,
    "https://yoursite.com/wp-json",
    "https://MYSITE.NET",
  ])("%j is a placeholder", (value) => {
    expect(isPlaceholder(value)).toBe(true);
  });

  it.each([
    "@scope/package-name",
    "package-name",
    "image/name",
    "/Users/you/Documents",
    "1",
    "army",
    "xxx",
    "sk-live-3f9a",
    "<a> and <b",
    "todo list",
    "https://api.github.com/mcp",
    "${API_KEY}",
  ])("%j is not a placeholder", (value) => {
    expect(isPlaceholder(value)).toBe(false);
  });
});

describe("labels and hints", () => {
  it.each([
    ["GITHUB_PERSONAL_ACCESS_TOKEN", "Github personal access token"],
    ["WP_API_URL", "WP API URL"],
    ["api-key", "API key"],
    ["client__id", "Client ID"],
    ["MCP_SSH_JWT", "MCP SSH JWT"],
    ["rapid_value", "Rapid value"],
  ])("labelFromKey(%j) is %j", (key, label) => {
    expect(labelFromKey(key)).toBe(label);
  });

  const wordPress: ServerEntry = { command: "npx", env: { SITE: "https://shop.test/wp-json/" } };
  const plain: ServerEntry = { command: "npx" };
  it.each([
    { key: "WP_APP_PASSWORD", entry: wordPress, hint: /^A WordPress application password/ },
    { key: "WP_USERNAME", entry: wordPress, hint: /^Your WordPress username \(the one/ },
    { key: "WP_USERNAME", entry: plain, hint: null },
    { key: "SITE_URL", entry: wordPress, hint: /^Full address, starting with https:\/\/$/ },
    { key: "DB_HOST", entry: plain, hint: /^Full address/ },
    { key: "PASSWORD", entry: plain, hint: /^Paste the key from the service's dashboard/ },
    { key: "DEBUG", entry: plain, hint: null },
  ])("hintForKey($key)", ({ key, entry, hint }) => {
    const found = hintForKey(key, entry);
    if (hint === null) expect(found).toBeNull();
    else expect(found).toMatch(hint);
  });

  it.each([
    [{ url: "https://a.test/WP-JSON/mcp" }, true],
    [{ command: "npx", args: ["@automattic/WordPress-mcp"] }, true],
    [{ command: "x", env: { wp_site: "a" } }, true],
    [{ command: "x", env: { MY_WordPress_KEY: "a" } }, true],
    [{ command: "x", args: ["elementor"] }, true],
    [{ command: "x", env: { WPX: "a" } }, false],
  ])("looksLikeWordPress(%j) is %j", (entry, expected) => {
    expect(looksLikeWordPress(entry)).toBe(expected);
  });
});

describe("findNeededInputs for the templates", () => {
  it.each(["npx", "uvx", "docker", "filesystem", "custom"] as const)("%s asks for nothing", (id) => {
    expect(findNeededInputs(template(id))).toEqual([]);
  });

  it("remote asks for the auth header, then the example URL that must be changed", () => {
    const inputs = findNeededInputs(template("remote"));
    expect(inputs).toEqual([
      {
        id: "env-AUTH_HEADER",
        kind: "env",
        key: "AUTH_HEADER",
        prefix: "Bearer ",
        label: "Auth header",
        secret: true,
        hint: KEY_HINT,
        value: "",
      },
      { id: "arg-2", kind: "arg", index: 2, label: "Server URL", secret: false, hint: URL_HINT, value: EXAMPLE_SERVER_URL },
    ]);
    const withToken = typed(inputs, { "Auth header": "tok" });
    expect(withToken.map(isInputFilled)).toEqual([true, false]);

    const done = typed(inputs, { "Auth header": "tok", "Server URL": " https://mcp.acme.test/mcp " });
    expect(done.every(isInputFilled)).toBe(true);
    expect(applyInputs(template("remote"), done)).toEqual({
      command: "npx",
      args: ["-y", "mcp-remote", "https://mcp.acme.test/mcp", "--header", "Authorization:${AUTH_HEADER}"],
      env: { AUTH_HEADER: "Bearer tok" },
    });
  });

  it("http asks for the URL and a bearer token, and writes the prefix before the token", () => {
    const inputs = findNeededInputs(template("http"));
    expect(inputs.map(({ id, label, secret }) => ({ id, label, secret }))).toEqual([
      { id: "url", label: "Server URL", secret: false },
      { id: "header-Authorization", label: "Authorization token", secret: true },
    ]);
    expect(inputs[1]?.hint).toBe("Paste the token only; “Bearer ” is added for you.");
    const done = typed(inputs, { "Server URL": "https://mcp.acme.test/mcp", "Authorization token": "abc" });
    expect(applyInputs(template("http"), done)).toEqual({
      type: "http",
      url: "https://mcp.acme.test/mcp",
      headers: { Authorization: "Bearer abc" },
    });
  });

  it("a pasted whole bearer value is not prefixed twice", () => {
    const inputs = typed(findNeededInputs(template("http")), {
      "Server URL": "https://mcp.acme.test/mcp",
      "Authorization token": "Bearer abc",
    });
    expect(applyInputs(template("http"), inputs)["headers"]).toEqual({ Authorization: "Bearer abc" });
  });

  it("every client is offered its templates in order", () => {
    expect(templatesFor("claude-desktop").map((t) => t.id)).toEqual(["npx", "uvx", "remote", "docker", "filesystem", "custom"]);
    for (const client of ["claude-code", "cursor", "vscode", "gemini"] as const) {
      expect(templatesFor(client).map((t) => t.id)).toEqual(["npx", "uvx", "http", "docker", "filesystem", "custom"]);
    }
    expect(SERVER_TEMPLATES.filter((t) => t.defaultName !== null).map((t) => t.defaultName)).toEqual(["filesystem"]);
  });
});

describe("findNeededInputs", () => {
  it("asks for placeholder variables only, prefilling addresses", () => {
    const entry: ServerEntry = {
      command: "npx",
      env: { GITHUB_TOKEN: "", DEBUG: "1", WP_API_URL: "https://yoursite.com/wp-json", PORT: 8080, NOTE: null },
    };
    const inputs = findNeededInputs(entry);
    expect(inputs.map(({ id, label, secret, value }) => ({ id, label, secret, value }))).toEqual([
      { id: "env-GITHUB_TOKEN", label: "Github token", secret: true, value: "" },
      { id: "env-WP_API_URL", label: "WP API URL", secret: false, value: "https://yoursite.com/wp-json" },
      { id: "env-NOTE", label: "Note", secret: false, value: "" },
    ]);
    expect(isInputFilled(inputs[1] as NeededInput)).toBe(false);
    expect(isInputFilled({ ...(inputs[1] as NeededInput), value: "https://shop.acme.test/wp-json" })).toBe(true);
  });

  it("asks first for variables the arguments refer to, including ones env lacks, once each", () => {
    const entry: ServerEntry = {
      command: "tool",
      args: ["--db", "${DB_URL}", "--key=${API_KEY}", "${DB_URL}"],
      env: { OTHER: "<other>", API_KEY: "your-key" },
    };
    expect(findNeededInputs(entry).map((input) => input.id)).toEqual(["env-DB_URL", "env-API_KEY", "env-OTHER"]);
  });

  it("asks for placeholder arguments, labelled by the option before them", () => {
    const entry: ServerEntry = {
      command: "server",
      args: ["--api-key", "YOUR_KEY", "--", "<path>", "-x", "https://yourdomain.com/mcp", "--flag=xxxx"],
    };
    expect(findNeededInputs(entry).map(({ id, label, secret, hint, value }) => ({ id, label, secret, hint, value }))).toEqual([
      { id: "arg-1", label: "API key", secret: true, hint: null, value: "" },
      { id: "arg-3", label: "Argument 4", secret: false, hint: null, value: "" },
      { id: "arg-5", label: "Server URL", secret: false, hint: URL_HINT, value: "https://yourdomain.com/mcp" },
    ]);
  });

  it("asks for nothing in an entry that is remote only by its url when it also has a command", () => {
    expect(findNeededInputs({ command: "x", url: EXAMPLE_SERVER_URL, headers: { A: "xxxx" } })).toEqual([]);
  });

  it("labels plain headers by name with their hint", () => {
    const entry: ServerEntry = { url: "https://a.test/mcp", headers: { "X-Api-Key": "<key>", "X-Team": "core" } };
    expect(findNeededInputs(entry)).toEqual([
      { id: "header-X-Api-Key", kind: "header", key: "X-Api-Key", prefix: "", label: "X-Api-Key header", secret: true, hint: KEY_HINT, value: "" },
    ]);
  });

  it("survives entries that are not shaped as expected", () => {
    expect(findNeededInputs({ command: "x", args: "not a list", env: ["A"] })).toEqual([]);
  });
});

describe("a file the team shares", () => {
  const ids = (entry: ServerEntry, shared: boolean) => findNeededInputs(entry, { shared }).map((input) => input.id);

  it.each<[string, ServerEntry, string[], string[]]>([
    ["an argument's reference", { command: "srv", args: ["--api-key", "${API_KEY}"] }, ["env-API_KEY"], []],
    [
      "a Basic login argument's reference",
      { command: "npx", args: ["mcp-remote", "https://h.test", "--header", "Authorization: Basic ${AUTH}"] },
      ["basic-env-AUTH"],
      [],
    ],
    ["a Basic header's reference", { url: "https://h.test/mcp", headers: { Authorization: "Basic ${AUTH}" } }, ["basic-header-Authorization"], []],
    ["a literal placeholder is still asked for", { command: "srv", env: { API_KEY: "your-key" } }, ["env-API_KEY"], ["env-API_KEY"]],
  ])("%s", (_label, entry, privately, shared) => {
    expect(ids(entry, false)).toEqual(privately);
    expect(ids(entry, true)).toEqual(shared);
  });

  it("writes no value for a reference it did not ask for", () => {
    const entry = { command: "srv", args: ["--api-key", "${API_KEY}"] };
    expect(applyInputs(entry, findNeededInputs(entry, { shared: true }))).toEqual(entry);
  });

  it("never promises that a secret stays on this computer", () => {
    const [input] = findNeededInputs({ command: "srv", env: { API_KEY: "your-key" } }, { shared: true });
    expect(input?.hint).toMatch(/shared with everyone who opens the project/);
  });

  it("finds the references anywhere in an entry, once each", () => {
    const entry = {
      command: "${BIN}",
      args: ["--key", "${API_KEY}", "${API_KEY}"],
      env: { T: "${TOKEN}" },
      headers: { X: "Bearer ${TOKEN}" },
      url: "https://${HOST}/mcp",
    };
    expect(entryReferences(entry)).toEqual(["BIN", "HOST", "API_KEY", "TOKEN"]);
  });
});

describe("Basic logins", () => {
  it("a WordPress argument that refers to a variable becomes one login; the variable holds the header value", () => {
    const entry: ServerEntry = {
      command: "npx",
      args: ["-y", "mcp-remote", "https://shop.acme.test/wp-json/mcp/v1", "--header", "Authorization: Basic ${WP_AUTH}"],
      env: { WP_AUTH: "your-credentials" },
    };
    const inputs = findNeededInputs(entry);
    expect(inputs).toEqual([
      {
        id: "basic-env-WP_AUTH",
        kind: "basic",
        target: { envKey: "WP_AUTH" },
        username: "",
        label: "WordPress login",
        secret: true,
        hint: WP_LOGIN_HINT,
        value: "",
      },
    ]);
    expect(isInputFilled({ ...(inputs[0] as NeededInput), value: "app pass" })).toBe(false);

    const done = typed(inputs, { "WordPress login": "abcd efgh ijkl" }, " editor ");
    expect(done.every(isInputFilled)).toBe(true);
    const applied = applyInputs(entry, done);
    expect(applied["args"]).toEqual(["-y", "mcp-remote", "https://shop.acme.test/wp-json/mcp/v1", "--header", "Authorization: ${WP_AUTH}"]);
    const env = applied["env"] as Record<string, string>;
    expect(env["WP_AUTH"]).toBe("Basic ZWRpdG9yOmFiY2QgZWZnaCBpamts");
    expect(decodeLogin(env["WP_AUTH"])).toBe("editor:abcd efgh ijkl");
  });

  it("a variable with a real value is not asked for", () => {
    const entry: ServerEntry = { command: "x", args: ["Authorization: Basic ${AUTH}"], env: { AUTH: "Basic ZWRpdG9yOnB3" } };
    expect(findNeededInputs(entry)).toEqual([]);
  });

  it("a placeholder login written into an argument is replaced by the encoded header", () => {
    const entry: ServerEntry = { command: "x", args: ["--header", "authorization:basic <user:password>"] };
    const inputs = findNeededInputs(entry);
    expect(inputs.map(({ id, label }) => ({ id, label }))).toEqual([{ id: "basic-arg-1", label: "Login" }]);
    const applied = applyInputs(entry, typed(inputs, { Login: "pw" }, "me"));
    expect(applied).toEqual({ command: "x", args: ["--header", `Authorization: Basic ${base64Utf8("me:pw")}`] });
  });

  it("a remote Basic header becomes a login, and is set to the encoded value whatever the variable held", () => {
    const entry: ServerEntry = { type: "http", url: "https://a.test/mcp", headers: { Authorization: "Basic ${TOKEN}", X: "1" } };
    const inputs = findNeededInputs(entry);
    expect(inputs.map((input) => input.id)).toEqual(["basic-header-Authorization"]);
    const applied = applyInputs(entry, typed(inputs, { Login: "pässwörd" }, "jörg"));
    expect(applied["headers"]).toEqual({ Authorization: "Basic asO2cmc6cMOkc3N3w7ZyZA==", X: "1" });
    expect(decodeLogin((applied["headers"] as Record<string, string>)["Authorization"])).toBe("jörg:pässwörd");
  });

  it("a Basic header with a real credential is left alone", () => {
    expect(findNeededInputs({ url: "https://a.test/mcp", headers: { Authorization: "Basic ZWRpdG9yOnB3" } })).toEqual([]);
  });
});

describe("base64Utf8", () => {
  it.each([
    ["", ""],
    ["user:pass", "dXNlcjpwYXNz"],
    ["ü", "w7w="],
    ["名前:🔑", "5ZCN5YmNOvCflJE="],
  ])("%j", (text, encoded) => {
    expect(base64Utf8(text)).toBe(encoded);
  });
});

describe("applyInputs", () => {
  it("leaves the given entry unchanged, keeps key positions and appends new maps last", () => {
    const entry: ServerEntry = { url: "https://a.test/mcp", type: "http", headers: { Authorization: "Bearer <t>" }, cwd: "/srv" };
    const before = structuredClone(entry);
    const inputs = findNeededInputs(entry);
    const applied = applyInputs(entry, [
      ...typed(inputs, { "Authorization token": "t1" }),
      { id: "env-X", kind: "env", key: "X", prefix: "", label: "X", secret: false, hint: null, value: " 1 " },
    ]);
    expect(entry).toEqual(before);
    expect(Object.keys(applied)).toEqual(["url", "type", "headers", "cwd", "env"]);
    expect(applied["headers"]).toEqual({ Authorization: "Bearer t1" });
    expect(applied["env"]).toEqual({ X: "1" });
  });

  it("adds no args or env when nothing needs them", () => {
    const entry: ServerEntry = { url: EXAMPLE_SERVER_URL };
    const applied = applyInputs(entry, typed(findNeededInputs(entry), { "Server URL": "https://b.test/mcp" }));
    expect(applied).toEqual({ url: "https://b.test/mcp" });
  });
});

describe("using a value that only looks like a placeholder", () => {
  const [dbInput] = findNeededInputs({ command: "x", env: { DATABASE_URL: "" } });
  const myapp = { ...(dbInput as NeededInput), value: "postgres://myapp@db.internal/myapp" };

  it("is confirmed for exactly the value typed", () => {
    expect(isInputFilled(myapp)).toBe(false);
    expect(canUseAsTyped(myapp)).toBe(true);
    const accepted = acceptAsTyped(myapp);
    expect(isInputFilled(accepted)).toBe(true);
    expect(isInputFilled({ ...accepted, value: "postgres://myapp@db.internal/other" })).toBe(false);
  });

  it.each([
    { what: "an empty field", value: " " },
    { what: "a real value", value: "postgres://db.internal/shop" },
    { what: "the example address", value: EXAMPLE_SERVER_URL },
    { what: "a placeholder domain, even one that begins with my", value: "https://mysite.com/wp-json" },
    { what: "a host under example.org", value: "api.example.org:8443" },
    { what: "a YOUR_ word", value: "YOUR_PROJECT_ID" },
    { what: "a my-word beside another marker", value: "my-db-xxxx" },
    { what: "a value in angle brackets", value: "<my-bucket>" },
  ])("is not offered for $what", ({ value }) => {
    const input = { ...myapp, value };
    expect(canUseAsTyped(input)).toBe(false);
    expect(acceptAsTyped(input)).toBe(input);
  });

  it("holds for real addresses prefilled from the pasted entry", () => {
    const [url] = findNeededInputs({ url: "https://myapp.fly.dev/mcp" });
    expect(url).toMatchObject({ id: "url", value: "https://myapp.fly.dev/mcp" });
    expect(isInputFilled(url as NeededInput)).toBe(false);
    expect(isInputFilled(acceptAsTyped(url as NeededInput))).toBe(true);
  });

  it("is not offered for secret fields, which accept any value anyway", () => {
    const [token] = findNeededInputs({ command: "x", env: { API_TOKEN: "" } });
    const input = { ...(token as NeededInput), value: "xxxx" };
    expect(canUseAsTyped(input)).toBe(false);
    expect(isInputFilled(input)).toBe(true);
  });
});

describe("entryHosts", () => {
  it.each([
    { what: "Gemini's httpUrl", entry: { httpUrl: "https://Gemini.Acme.test:443/mcp" }, hosts: ["gemini.acme.test"] },
    { what: "url before httpUrl", entry: { url: "http://a.test:8080/x", httpUrl: "https://b.test" }, hosts: ["a.test:8080"] },
    {
      what: "arguments and env values, without duplicates",
      entry: {
        command: "npx",
        args: ["-y", "mcp-remote", "https://mcp.acme.test/mcp", "--header", "Referer:https://mcp.acme.test"],
        env: { API: "see https://api.acme.test/v1 and 'http://other.test'" },
      },
      hosts: ["mcp.acme.test", "api.acme.test", "other.test"],
    },
    { what: "no addresses", entry: { command: "node", args: ["server.js"] }, hosts: [] },
    { what: "an address that does not parse", entry: { command: "x", args: ["https://a:b:c"] }, hosts: [] },
  ])("$what", ({ entry, hosts }) => {
    expect(entryHosts(entry)).toEqual(hosts);
  });
});
