// The starting points of the add dialog's "Template" select, in generic form.

import type { ClientId, ServerEntry } from "./commands";
import { EXAMPLE_SERVER_URL } from "./credentials";

export type TemplateId = "npx" | "uvx" | "http" | "remote" | "docker" | "filesystem" | "custom";

export interface ServerTemplate {
  id: TemplateId;
  label: string;
  /** The clients it is offered for; every client when absent. */
  clients?: readonly ClientId[];
  defaultName: string | null;
  entry: ServerEntry;
  hint: string;
}

export const SERVER_TEMPLATES: readonly ServerTemplate[] = [
  {
    id: "npx",
    label: "Node package (npx)",
    defaultName: null,
    entry: { command: "npx", args: ["-y", "@scope/package-name"] },
    hint: "Most MCP servers are npm packages. Replace the package name; add extra arguments on new lines.",
  },
  {
    id: "uvx",
    label: "Python package (uvx)",
    defaultName: null,
    entry: { command: "uvx", args: ["package-name"] },
    hint: "Python servers usually run with uvx (from uv). Replace the package name.",
  },
  {
    id: "http",
    label: "Remote URL",
    clients: ["claude-code", "cursor", "vscode", "gemini"],
    defaultName: null,
    entry: { type: "http", url: EXAMPLE_SERVER_URL, headers: { Authorization: "Bearer YOUR_TOKEN" } },
    hint: "Connects to a hosted MCP server directly. For a token, set the Authorization header below.",
  },
  {
    id: "remote",
    label: "Remote URL (via mcp-remote)",
    clients: ["claude-desktop"],
    defaultName: null,
    entry: {
      command: "npx",
      args: ["-y", "mcp-remote", EXAMPLE_SERVER_URL, "--header", "Authorization:${AUTH_HEADER}"],
      env: { AUTH_HEADER: "Bearer YOUR_TOKEN" },
    },
    hint: "Connects Claude Desktop to a hosted MCP server URL. For a token, keep the --header lines and set AUTH_HEADER below.",
  },
  {
    id: "docker",
    label: "Docker image",
    defaultName: null,
    entry: { command: "docker", args: ["run", "-i", "--rm", "image/name"] },
    hint: "Runs a server from a Docker image. Pass each env variable with “-e”, “NAME” lines before the image.",
  },
  {
    id: "filesystem",
    label: "Filesystem (official)",
    defaultName: "filesystem",
    entry: { command: "npx", args: ["-y", "@modelcontextprotocol/server-filesystem", "/Users/you/Documents"] },
    hint: "Lets Claude read and write files in the folders you list (one folder per line after the package).",
  },
  {
    id: "custom",
    label: "Custom command",
    defaultName: null,
    entry: { command: "" },
    hint: "Any program that speaks MCP over stdio. Use a full path if the command isn't found.",
  },
];

export function templatesFor(client: ClientId): ServerTemplate[] {
  return SERVER_TEMPLATES.filter((template) => template.clients?.includes(client) ?? true);
}

export function templateById(id: TemplateId): ServerTemplate | undefined {
  return SERVER_TEMPLATES.find((template) => template.id === id);
}

/** A deep copy of a template's entry, so that editing the form never changes the template. */
export function templateEntry(template: ServerTemplate): ServerEntry {
  return structuredClone(template.entry);
}
