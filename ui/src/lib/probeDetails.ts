// What the "Details" part of a test result shows: everything the server
// told about itself, as texts for the component to lay out.

import type { NamedInput, ProbeResult, ProbeTimings } from "./commands";

export interface DetailItem {
  name: string;
  /** The URI or URI template of a resource; the inputs of a tool; the arguments of a prompt. */
  extra: string | null;
  description: string | null;
}

export interface DetailSection {
  title: string;
  items: DetailItem[];
}

export interface ProbeDetails {
  /** "13 tools · 7 resources · 2 templates · 4 prompts", the disclosure's label. */
  summary: string;
  protocol: string | null;
  timings: string | null;
  instructions: string | null;
  capabilities: string | null;
  notes: string[];
  sections: DetailSection[];
}

/** "12 ms" under a second, "1.25 s" from there on. */
export function durationText(ms: number): string {
  return ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(2)} s`;
}

function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

/** Input names joined, a required one marked with "*". */
export function inputsText(inputs: readonly NamedInput[]): string | null {
  if (inputs.length === 0) return null;
  return inputs.map((input) => (input.required ? `${input.name}*` : input.name)).join(", ");
}

const TIMING_LABELS: ReadonlyArray<[keyof ProbeTimings, string]> = [
  ["start_ms", "start"],
  ["initialize_ms", "initialize"],
  ["tools_ms", "tools"],
  ["resources_ms", "resources"],
  ["resource_templates_ms", "templates"],
  ["prompts_ms", "prompts"],
];

/** "start 3 ms · initialize 240 ms · tools 4 ms", the steps that happened. */
export function timingsText(timings: ProbeTimings | undefined): string | null {
  if (!timings) return null;
  const parts = TIMING_LABELS.flatMap(([key, label]) => {
    const ms = timings[key];
    return typeof ms === "number" ? [`${label} ${durationText(ms)}`] : [];
  });
  return parts.length > 0 ? parts.join(" · ") : null;
}

/** The capability names the server declared, in its order. */
export function capabilitiesText(capabilities: Record<string, unknown> | null | undefined): string | null {
  if (!capabilities) return null;
  const names = Object.keys(capabilities);
  return names.length > 0 ? names.join(", ") : null;
}

/**
 * The details of a working server, or null when there are none to show (a
 * failed test, or a native side that sends none).
 */
export function probeDetails(result: ProbeResult): ProbeDetails | null {
  if (!result.ok || result.tool_details === undefined) return null;
  const tools = result.tool_details;
  const resources = result.resources ?? [];
  const templates = result.resource_templates ?? [];
  const prompts = result.prompts ?? [];
  const sections: DetailSection[] = [
    {
      title: "Tools",
      items: tools.map((tool) => ({ name: tool.name, extra: inputsText(tool.inputs), description: tool.description })),
    },
    {
      title: "Resources",
      items: resources.map((resource) => ({ name: resource.name, extra: resource.uri || null, description: resource.description })),
    },
    {
      title: "Resource templates",
      items: templates.map((template) => ({
        name: template.name,
        extra: template.uri_template || null,
        description: template.description,
      })),
    },
    {
      title: "Prompts",
      items: prompts.map((prompt) => ({ name: prompt.name, extra: inputsText(prompt.arguments), description: prompt.description })),
    },
  ].filter((section) => section.items.length > 0);
  const counts = [
    plural(tools.length, "tool", "tools"),
    ...(resources.length > 0 ? [plural(resources.length, "resource", "resources")] : []),
    ...(templates.length > 0 ? [plural(templates.length, "template", "templates")] : []),
    ...(prompts.length > 0 ? [plural(prompts.length, "prompt", "prompts")] : []),
  ];
  return {
    summary: counts.join(" · "),
    protocol: result.protocol_version ?? null,
    timings: timingsText(result.timings),
    instructions: result.instructions ?? null,
    capabilities: capabilitiesText(result.capabilities),
    notes: result.notes ?? [],
    sections,
  };
}
