import { describe, expect, it } from "vitest";
import type { ProbeResult } from "./commands";
import { durationText, probeDetails, timingsText } from "./probeDetails";

const rich: ProbeResult = {
  ok: true,
  server_name: "fake-rich",
  server_version: "2.0.0",
  tools: ["search", "fetch"],
  error: null,
  stderr: "",
  elapsed_ms: 300,
  protocol_version: "2025-03-26",
  capabilities: { tools: { listChanged: true }, resources: {}, prompts: {} },
  instructions: "Search before you fetch.",
  tool_details: [
    { name: "search", description: "Finds pages.", inputs: [{ name: "query", required: true }, { name: "limit", required: false }] },
    { name: "fetch", description: null, inputs: [] },
  ],
  resources: [{ name: "readme", uri: "file:///readme.md", description: "The read-me." }],
  resource_templates: [{ name: "page", uri_template: "page://{id}", description: null }],
  prompts: [],
  notes: ["The server refused prompts/list."],
  timings: { start_ms: 3, initialize_ms: 1250, tools_ms: 4, resources_ms: 2, resource_templates_ms: null, prompts_ms: null },
};

describe("probeDetails", () => {
  it("lays out everything a working server told", () => {
    expect(probeDetails(rich)).toEqual({
      summary: "2 tools · 1 resource · 1 template",
      protocol: "2025-03-26",
      timings: "start 3 ms · initialize 1.25 s · tools 4 ms · resources 2 ms",
      instructions: "Search before you fetch.",
      capabilities: "tools, resources, prompts",
      notes: ["The server refused prompts/list."],
      sections: [
        {
          title: "Tools",
          items: [
            { name: "search", extra: "query*, limit", description: "Finds pages." },
            { name: "fetch", extra: null, description: null },
          ],
        },
        { title: "Resources", items: [{ name: "readme", extra: "file:///readme.md", description: "The read-me." }] },
        { title: "Resource templates", items: [{ name: "page", extra: "page://{id}", description: null }] },
      ],
    });
  });

  it("has nothing for a failed test or an older native side", () => {
    expect(probeDetails({ ...rich, ok: false, error: "x" })).toBeNull();
    const { tool_details: _left, ...older } = rich;
    expect(probeDetails(older)).toBeNull();
  });

  it("counts a server without tools", () => {
    expect(probeDetails({ ...rich, tool_details: [], resources: [], resource_templates: [] })?.summary).toBe("0 tools");
  });
});

describe("durations", () => {
  it.each<[number, string]>([
    [0, "0 ms"],
    [999, "999 ms"],
    [1000, "1.00 s"],
    [45012, "45.01 s"],
  ])("%d ms is %s", (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });

  it("leaves out steps that did not happen", () => {
    expect(timingsText(undefined)).toBeNull();
    expect(timingsText({ start_ms: null, initialize_ms: null, tools_ms: null, resources_ms: null, resource_templates_ms: null, prompts_ms: null })).toBeNull();
  });
});
