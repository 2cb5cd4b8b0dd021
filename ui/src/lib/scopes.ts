// The options of the two scope pickers, as plain data.

import { USER_SCOPE, clientLabel, scopeKind, type Scope } from "./clients";
import type { ClientId } from "./commands";
import type { CodeScopes, ProjectRow } from "./commands";

export interface ScopeOption {
  value: string;
  label: string;
}

export interface ScopeGroup {
  label: string;
  options: ScopeOption[];
}

export interface ScopeChoices {
  /** Options before the groups. */
  leading: ScopeOption[];
  groups: ScopeGroup[];
  /** Options after the groups. */
  trailing: ScopeOption[];
}

/** The value of the option that opens the folder picker instead of choosing a scope. */
export const ADD_PROJECT_VALUE = "__add__";

export function codeScopeChoices(scopes: CodeScopes | null): ScopeChoices {
  const projects = scopes?.projects.filter((project) => project.exists) ?? [];
  return {
    leading: [{ value: USER_SCOPE, label: `All projects · ${scopes?.user_count ?? 0}` }],
    groups: projects.map((project) => ({
      label: `${project.name}  (${project.path})`,
      options: [
        { value: `local:${project.path}`, label: `${project.name}: just me · ${project.local_count}` },
        { value: `project:${project.path}`, label: `${project.name}: shared with team · ${project.shared_count}` },
      ],
    })),
    trailing: [],
  };
}

/** The last segment of a path, ignoring trailing separators. */
export function lastPathSegment(path: string): string {
  const segments = path.split(/[/\\]/).filter((segment) => segment !== "");
  return segments[segments.length - 1] ?? path;
}

const PROJECT_PREFIX = "project:";

export function projectScopeChoices(projects: ProjectRow[] | null, scope: Scope): ScopeChoices {
  const shown = (projects ?? []).filter((project) => project.exists);
  if (scope.startsWith(PROJECT_PREFIX)) {
    // The select must always show the current choice, even when the folder
    // is gone from disk or the list has not arrived yet.
    const path = scope.slice(PROJECT_PREFIX.length);
    if (!shown.some((project) => project.path === path)) {
      shown.push({ path, name: lastPathSegment(path), count: 0, exists: true });
    }
  }
  return {
    leading: [{ value: USER_SCOPE, label: "All projects" }],
    groups:
      shown.length === 0
        ? []
        : [
            {
              label: "One project (shared file)",
              options: shown.map((project) => ({
                value: `${PROJECT_PREFIX}${project.path}`,
                label: `${project.name} · ${project.count}`,
              })),
            },
          ],
    trailing: [{ value: ADD_PROJECT_VALUE, label: "Choose project folder…" }],
  };
}

/** Which client and scope a list such as the backups belongs to, in the words of the scope pickers. */
export function scopeSubject(client: ClientId, scope: Scope): string {
  const label = clientLabel(client);
  const kind = scopeKind(scope);
  if (kind === USER_SCOPE) return client === "claude-desktop" ? label : `${label} · all projects`;
  const project = lastPathSegment(scope.slice(kind.length + 1));
  if (kind === "local") return `${label} · ${project}, just me`;
  return client === "claude-code" ? `${label} · ${project}, shared with team` : `${label} · ${project} project`;
}
