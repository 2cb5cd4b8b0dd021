// One reload of the current target: its status, then (once access is
// granted) its servers, then, without waiting, the lists its scope picker
// offers. Answers are stored only while the target asked for is still the
// current one, so a slow answer never shows one client's servers under another.

import { isProjectClient, type ProjectClientId } from "./clients";
import { errorText, type ClientId, type ClientStatus, type ClientTarget, type CodeScopes, type ProjectRow, type ServerRow } from "./commands";

export interface ReloadCommands {
  status(client: ClientTarget): Promise<ClientStatus>;
  list(client: ClientTarget): Promise<ServerRow[]>;
  codeScopes(): Promise<CodeScopes>;
  appProjects(appId: ClientId): Promise<ProjectRow[]>;
}

export interface ReloadSinks {
  status(status: ClientStatus): void;
  rows(rows: ServerRow[]): void;
  loadError(text: string | null): void;
  codeScopes(scopes: CodeScopes): void;
  projects(client: ProjectClientId, projects: ProjectRow[]): void;
  /** Runs after every successful listing, with the rows just received. */
  listed?(rows: ServerRow[]): void;
}

export function clientOf(target: ClientTarget): ClientId {
  return target.split(":")[0] as ClientId;
}

const ignore = () => undefined;

export async function reloadTarget(
  target: ClientTarget,
  isCurrent: (target: ClientTarget) => boolean,
  commands: ReloadCommands,
  sinks: ReloadSinks,
): Promise<void> {
  try {
    const status = await commands.status(target);
    if (!isCurrent(target)) return;
    sinks.status(status);
    if (!status.access_granted) return;
    const rows = await commands.list(target);
    if (!isCurrent(target)) return;
    sinks.rows(rows);
    sinks.loadError(null);
    const client = clientOf(target);
    if (client === "claude-code") {
      commands.codeScopes().then(sinks.codeScopes, ignore);
    } else if (isProjectClient(client)) {
      commands.appProjects(client).then((projects) => sinks.projects(client, projects), ignore);
    }
    sinks.listed?.(rows);
  } catch (reason) {
    if (!isCurrent(target)) return;
    sinks.loadError(errorText(reason));
    commands.status(target).then((status) => {
      if (isCurrent(target)) sinks.status(status);
    }, ignore);
  }
}
