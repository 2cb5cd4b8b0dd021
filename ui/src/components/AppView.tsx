import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { APPLY_HINTS, USER_SCOPE, clientLabel, isProjectClient, targetFor, type Scope } from "../lib/clients";
import type { ScopeColumn } from "../lib/overview";
import {
  api,
  errorText,
  readClipboardText,
  type ClientId,
  type ClientStatus,
  type ClientTarget,
  type CodeScopes,
  type ProjectRow,
  type ServerEntry,
  type ServerRow,
} from "../lib/commands";
import { NO_PENDING, buildApplyRequest, changedForClient, recordPending, type ApplyRequest, type ApplyServer, type PendingChanges } from "../lib/pending";
import { FIRST_CLIENT } from "../lib/firstScreen";
import { clientOf, reloadTarget } from "../lib/reload";
import { rowState } from "../lib/servers";
import { scopeSubject } from "../lib/scopes";
import { checkClipboard } from "../lib/clipboard";
import { ToastController, type Toast as ToastData } from "../lib/toast";
import { AccessGate } from "./AccessGate";
import { CodeScopePicker, ProjectScopePicker } from "./ScopePickers";
import { ServerList } from "./ServerList";
import { ServerDialog } from "./ServerDialog";
import { BackupsView } from "./BackupsView";
import { DialogHost } from "./DialogHost";
import { Sidebar } from "./Sidebar";
import type { TestState } from "./TestResultBox";
import { useTestAll } from "./useTestAll";
import { Toast } from "./Toast";
import { CopyDialog, type CopySource } from "./CopyDialog";
import { OverviewView } from "./OverviewView";
import type { CopyOutcome } from "../lib/copy";
import { ERROR_TOAST_MS, TOAST_MS } from "../lib/toast";
import { platformWords } from "../lib/platformWords";

export type View = "servers" | "backups" | "overview";

/** The dialog open over the window, if any. */
export type Dialog =
  | { kind: "edit"; original?: ServerRow; startEntry?: ServerEntry; initialJson?: string }
  | { kind: "delete"; row: ServerRow }
  | { kind: "log"; name: string }
  | { kind: "apply"; request: ApplyRequest; client?: ClientId; step?: number }
  | { kind: "copy"; source: CopySource; sync?: readonly ClientTarget[] };

/** A toast of a copy, one per target; several show at once. */
interface StackedToast extends ToastData {
  id: number;
}

export interface ClipboardOffer {
  text: string;
  names: string[];
}

const KEEP_OFFER: ClipboardOffer = { text: "", names: [] };

function withName(names: ReadonlySet<string>, name: string, present: boolean): ReadonlySet<string> {
  const next = new Set(names);
  if (present) next.add(name);
  else next.delete(name);
  return next;
}

export function AppView() {
  const [client, setClient] = useState<ClientId>(FIRST_CLIENT);
  const [scopes, setScopes] = useState<Partial<Record<ClientId, Scope>>>({});
  const scope = scopes[client] ?? USER_SCOPE;
  const target = targetFor(client, scope);
  const [view, setView] = useState<View>("servers");
  const [status, setStatus] = useState<ClientStatus | null>(null);
  const [rows, setRows] = useState<ServerRow[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [codeScopes, setCodeScopes] = useState<CodeScopes | null>(null);
  const [projects, setProjects] = useState<Partial<Record<ClientId, ProjectRow[]>>>({});
  const [search, setSearch] = useState("");
  const [tests, setTests] = useState<Record<string, TestState>>({});
  const testAll = useTestAll(client, `${target} ${view}`);
  const [toggling, setToggling] = useState<ReadonlySet<string>>(new Set());
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [clipboardOffer, setClipboardOffer] = useState<ClipboardOffer | null>(null);
  const [dismissedClipboard, setDismissedClipboard] = useState<string | null>(null);
  const dismissedClipboardRef = useRef(dismissedClipboard);
  dismissedClipboardRef.current = dismissedClipboard;
  const [pending, setPending] = useState<Partial<Record<ClientId, PendingChanges>>>({});
  const [toast, setToast] = useState<ToastData | null>(null);
  const [presentClients, setPresentClients] = useState<ReadonlySet<ClientId>>(new Set());
  const [overviewVersion, setOverviewVersion] = useState(0);
  const [overviewSearch, setOverviewSearch] = useState("");
  const [copyToasts, setCopyToasts] = useState<StackedToast[]>([]);
  // The apply steps still to show after a copy, one per client written.
  const applyQueue = useRef<{ client: ClientId; request: ApplyRequest }[]>([]);

  // The reload cycle and late answers go by the target current at that moment.
  const targetRef = useRef(target);
  targetRef.current = target;

  const toasts = useMemo(() => new ToastController(setToast), []);
  const showToast = useCallback((text: string, bad = false) => toasts.show(text, bad), [toasts]);
  const showError = useCallback((reason: unknown) => showToast(errorText(reason), true), [showToast]);

  const refresh = useCallback(
    () =>
      reloadTarget(targetRef.current, (asked) => targetRef.current === asked, api, {
        status: setStatus,
        rows: setRows,
        loadError: setLoadError,
        codeScopes: setCodeScopes,
        projects: (id, list) => setProjects((known) => ({ ...known, [id]: list })),
        listed: (listedRows) => {
          // A failed read keeps whatever is offered now.
          void checkClipboard(readClipboardText, api.parsePasted, listedRows, dismissedClipboardRef.current, KEEP_OFFER).then(
            (offer) => offer !== KEEP_OFFER && setClipboardOffer(offer),
          );
        },
      }),
    [],
  );

  // A new target starts from an empty view; the same target reloaded keeps its test results.
  useLayoutEffect(() => {
    setRows(null);
    setStatus(null);
    setTests({});
    setLoadError(null);
    void refresh();
  }, [target, refresh]);

  // Read once: a sidebar that reordered itself while in use would move the
  // entry under the pointer.
  useEffect(() => {
    api.knownClients().then(
      (known) => setPresentClients(new Set(known.filter((row) => row.config_exists).map((row) => row.id))),
      () => undefined,
    );
  }, []);

  // Coming back to the window shows files changed meanwhile by other programs.
  useEffect(() => {
    const onFocus = () => void refresh();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [refresh]);

  const clientPending = pending[client] ?? NO_PENDING;

  const recordChange = useCallback(
    (message: string, on: readonly string[], off: readonly string[]) => {
      const id = clientOf(targetRef.current);
      setPending((known) => ({ ...known, [id]: recordPending(known[id] ?? NO_PENDING, on, off) }));
      showToast(message);
      void refresh();
    },
    [refresh, showToast],
  );

  const openApply = useCallback(
    (check: boolean, saved: readonly ApplyServer[]) => {
      const request = buildApplyRequest(
        {
          client,
          rows: rows ?? [],
          pending: clientPending,
          claudeRunning: status?.claude_running ?? false,
          isOverride: status?.is_override ?? false,
        },
        check,
        saved,
      );
      // The check runs each server as the dialog tests it: in generic form.
      Promise.all(
        request.turnedOn.map(async (server) => ({ name: server.name, entry: await api.genericEntry(client, server.entry) })),
      ).then((turnedOn) => setDialog({ kind: "apply", request: { ...request, turnedOn } }), showError);
    },
    [client, rows, clientPending, status, showError],
  );

  /** Whatever way the apply dialog closes, the view reloads; "Done" also clears what was pending. */
  const closeApply = useCallback(
    (done: boolean) => {
      const applied = dialog?.kind === "apply" ? (dialog.client ?? client) : client;
      if (done) setPending((known) => ({ ...known, [applied]: NO_PENDING }));
      const next = applyQueue.current.shift();
      // Each client's apply step is a dialog of its own, not the last one reused.
      setDialog(next ? { kind: "apply", request: next.request, client: next.client, step: applyQueue.current.length } : null);
      setOverviewVersion((version) => version + 1);
      void refresh();
    },
    [client, dialog, refresh],
  );

  const showCopyToast = useCallback((text: string, bad: boolean) => {
    const toast = { id: Date.now() + Math.random(), text, bad };
    setCopyToasts((known) => [...known, toast]);
    setTimeout(() => setCopyToasts((known) => known.filter((item) => item !== toast)), bad ? ERROR_TOAST_MS : TOAST_MS);
  }, []);

  /** One toast per target; each client written is marked for applying and gets its apply step, one after another. */
  const copied = useCallback(
    async (outcomes: CopyOutcome[]) => {
      setDialog(null);
      for (const outcome of outcomes) showCopyToast(outcome.message, outcome.error !== null);
      const byClient = new Map<ClientId, { name: string; entry: ServerEntry }[]>();
      for (const outcome of outcomes) {
        if (outcome.written === null) continue;
        const servers = byClient.get(outcome.target.client) ?? [];
        if (!servers.some((server) => server.name === outcome.name)) servers.push({ name: outcome.name, entry: outcome.written });
        byClient.set(outcome.target.client, servers);
      }
      setPending((known) => {
        const next = { ...known };
        for (const [id, servers] of byClient)
          next[id] = recordPending(next[id] ?? NO_PENDING, servers.map((server) => server.name), []);
        return next;
      });
      setOverviewVersion((version) => version + 1);
      void refresh();
      const queue: { client: ClientId; request: ApplyRequest }[] = [];
      try {
        for (const [id, servers] of byClient) {
          const clientStatus = id === "claude-desktop" ? await api.status(id) : null;
          const request = buildApplyRequest(
            {
              client: id,
              rows: [],
              pending: NO_PENDING,
              claudeRunning: clientStatus?.claude_running ?? false,
              isOverride: clientStatus?.is_override ?? false,
            },
            true,
            servers,
          );
          const turnedOn = await Promise.all(
            request.turnedOn.map(async (server) => ({ name: server.name, entry: await api.genericEntry(id, server.entry) })),
          );
          queue.push({ client: id, request: { ...request, turnedOn } });
        }
      } catch (reason) {
        showError(reason);
      }
      const first = queue.shift();
      applyQueue.current = queue;
      if (first) setDialog({ kind: "apply", request: first.request, client: first.client, step: queue.length + 1 });
    },
    [refresh, showCopyToast, showError],
  );

  const openCopy = useCallback((source: CopySource, sync?: readonly ClientTarget[]) => {
    setDialog(sync ? { kind: "copy", source, sync } : { kind: "copy", source });
  }, []);

  const openFromOverview = (column: ScopeColumn, name: string) => {
    setClient(column.client);
    setScopes((known) => ({ ...known, [column.client]: column.scope }));
    setSearch(name);
    setView("servers");
  };

  const selectClient = (id: ClientId) => {
    setClient(id);
    setView("servers");
  };

  const showOverview = () => {
    setView("overview");
    setOverviewVersion((version) => version + 1);
  };

  const setScope = (next: Scope) => setScopes((known) => ({ ...known, [client]: next }));

  const allow = () => {
    api.setAccess(target, true).then(() => void refresh(), showError);
  };

  const revoke = () => {
    api.setAccess(target, false).then(() => {
      setRows(null);
      void refresh();
    }, showError);
  };

  const addProject = () => {
    if (!isProjectClient(client)) return;
    const id = client;
    api.addProject(id).then((path) => {
      if (path !== null) setScopes((known) => ({ ...known, [id]: `project:${path}` }));
    }, showError);
  };

  const toggle = (row: ServerRow) => {
    // A server waiting for approval is not on: switching it approves it.
    const enabled = rowState(row) !== "on";
    setToggling((names) => withName(names, row.name, true));
    api
      .setEnabled(target, row.name, enabled)
      .then(
        () => recordChange(`${row.name} turned ${enabled ? "on" : "off"}.`, enabled ? [row.name] : [], enabled ? [] : [row.name]),
        showError,
      )
      .finally(() => setToggling((names) => withName(names, row.name, false)));
  };

  const testRow = (row: ServerRow) => {
    const asked = target;
    setTests((known) => ({ ...known, [row.name]: "running" }));
    api
      .genericEntry(client, row.entry)
      .then((entry) => api.test(entry))
      .then(
      (result) => {
        if (targetRef.current === asked) setTests((known) => ({ ...known, [row.name]: result }));
      },
      (reason: unknown) => {
        if (targetRef.current === asked) {
          setTests((known) => {
            const { [row.name]: _dropped, ...rest } = known;
            return rest;
          });
        }
        showError(reason);
      },
    );
  };

  const dismissClipboard = () => {
    if (!clipboardOffer) return;
    setDismissedClipboard(clipboardOffer.text);
    setClipboardOffer(null);
  };

  const reviewClipboard = () => {
    if (!clipboardOffer) return;
    setDismissedClipboard(clipboardOffer.text);
    setDialog({ kind: "edit", initialJson: clipboardOffer.text });
    setClipboardOffer(null);
  };

  // The clipboard banner sits under the sticky apply banner when both show.
  const applyBannerRef = useRef<HTMLDivElement>(null);
  const [applyBannerHeight, setApplyBannerHeight] = useState(0);
  useLayoutEffect(() => {
    const banner = applyBannerRef.current;
    setApplyBannerHeight(banner ? banner.offsetHeight : 0);
    if (!banner || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setApplyBannerHeight(banner.offsetHeight));
    observer.observe(banner);
    return () => observer.disconnect();
  });

  const accessGranted = status?.access_granted === true;
  const showGate = status !== null && !status.access_granted;
  const editOpen = dialog?.kind === "edit";

  return (
    <div className="app">
      <Sidebar
        client={client}
        view={view}
        allowedLabel={accessGranted ? clientLabel(client) : null}
        present={presentClients}
        onSelectClient={selectClient}
        onShowBackups={() => setView("backups")}
        onShowOverview={showOverview}
        onRevoke={revoke}
      />
      <main className="main">
        {view === "overview" ? (
          <OverviewView
            version={overviewVersion}
            search={overviewSearch}
            onSearch={setOverviewSearch}
            onOpen={openFromOverview}
            onAskAccess={selectClient}
            onCopy={openCopy}
          />
        ) : showGate ? (
          <AccessGate client={client} configPath={status.config_path} onAllow={allow} />
        ) : (
          <>
            {clientPending.any && client !== "claude-desktop" && (
              <div className="banner sticky" ref={applyBannerRef}>
                <span className="banner-text">{APPLY_HINTS[client]}</span>
                <button type="button" className="ghost" onClick={() => setPending((known) => ({ ...known, [client]: NO_PENDING }))}>
                  Got it
                </button>
              </div>
            )}
            {clientPending.any && client === "claude-desktop" && (
              <div className="banner sticky" ref={applyBannerRef}>
                <span className="banner-text">Restart Claude to apply your changes.</span>
                <button type="button" className="primary" onClick={() => openApply(false, [])}>
                  {status?.claude_running ? "Restart Claude" : "Open Claude"}
                </button>
              </div>
            )}
            {status?.is_override && (
              <div className="banner test-mode">
                Test mode: editing a copy at {status.config_path}. Claude won't see these changes.
              </div>
            )}
            {clipboardOffer && !editOpen && accessGranted && (
              <div className="banner sticky clipboard" style={{ top: applyBannerHeight }}>
                <span className="banner-text">
                  Found an MCP setup in your clipboard: <b>{clipboardOffer.names.join(", ")}</b>
                </span>
                <button type="button" className="primary" onClick={reviewClipboard}>
                  Review and add
                </button>
                <button type="button" className="ghost" onClick={dismissClipboard}>
                  Dismiss
                </button>
              </div>
            )}
            {view === "backups" ? (
              <BackupsView
                target={target}
                subject={scopeSubject(client, scope)}
                onRestored={(message) => recordChange(message, [], [])}
              />
            ) : (
              <section className="panel">
                <div className="panel-head">
                  <div className="panel-title">
                    <h1>{clientLabel(client)}</h1>
                    <button
                      type="button"
                      className="link-button path"
                      title={platformWords().showInFileManager}
                      onClick={() => void api.revealConfig(target).catch(() => undefined)}
                    >
                      {status?.config_path ?? "…"}
                    </button>
                    {client === "claude-code" && <CodeScopePicker scope={scope} scopes={codeScopes} onChange={setScope} />}
                    {isProjectClient(client) && (
                      <ProjectScopePicker
                        client={client}
                        scope={scope}
                        projects={projects[client] ?? null}
                        onChange={setScope}
                        onAddProject={addProject}
                      />
                    )}
                  </div>
                  <button type="button" className="primary" onClick={() => setDialog({ kind: "edit" })}>
                    + Add server
                  </button>
                </div>
                {loadError !== null ? (
                  <div className="error-box">
                    <b>Can't read the config file.</b>
                    <div className="error-text">{loadError}</div>
                    <div className="error-actions">
                      <button type="button" className="ghost" onClick={() => void api.revealConfig(target).catch(() => undefined)}>
                        Show file
                      </button>
                      <button type="button" className="ghost" onClick={() => setView("backups")}>
                        Restore a backup
                      </button>
                      <button type="button" className="ghost" onClick={() => void refresh()}>
                        Try again
                      </button>
                    </div>
                  </div>
                ) : rows === null ? (
                  <div className="empty-state">Loading…</div>
                ) : (
                  <ServerList
                    client={client}
                    rows={rows}
                    search={search}
                    onSearch={setSearch}
                    tests={tests}
                    toggling={toggling}
                    onAdd={() => setDialog({ kind: "edit" })}
                    onToggle={toggle}
                    onTest={testRow}
                    onLogs={(row) => setDialog({ kind: "log", name: row.name })}
                    onEdit={(row) =>
                      api.genericEntry(client, row.entry).then(
                        (startEntry) => setDialog({ kind: "edit", original: row, startEntry }),
                        showError,
                      )
                    }
                    onDelete={(row) => setDialog({ kind: "delete", row })}
                    testAll={{
                      states: testAll.states,
                      running: testAll.running,
                      onStart: () => testAll.start(rows),
                      onStop: testAll.stop,
                      onOpen: (name) => {
                        const state = testAll.states[name];
                        if (state !== undefined && state !== "waiting" && state !== "testing")
                          setTests((known) => ({ ...known, [name]: state }));
                      },
                    }}
                    onCopy={(row) => openCopy({ client, target, row })}
                  />
                )}
              </section>
            )}
          </>
        )}
      </main>
      {dialog?.kind === "edit" && (
        <ServerDialog
          target={target}
          client={client}
          original={dialog.original}
          startEntry={dialog.startEntry}
          existingNames={(rows ?? []).map((row) => row.name)}
          initialJson={dialog.initialJson}
          onClose={() => setDialog(null)}
          onSaved={(message, saved) => {
            const changed = changedForClient(dialog.original, saved);
            setDialog(null);
            if (changed.length === 0) {
              // Nothing the client runs has changed: no restart to offer, nothing to check or watch.
              showToast(message);
              void refresh();
              return;
            }
            recordChange(message, changed.map((server) => server.name), []);
            openApply(true, changed);
          }}
        />
      )}
      {dialog?.kind === "copy" && (
        <CopyDialog source={dialog.source} sync={dialog.sync} onClose={() => setDialog(null)} onDone={(outcomes) => void copied(outcomes)} />
      )}
      {dialog !== null && (
        <DialogHost
          key={dialog.kind === "apply" ? `apply-${dialog.step ?? 0}` : dialog.kind}
          dialog={dialog}
          target={target}
          onClose={() => setDialog(null)}
          onApplyClosed={closeApply}
          recordChange={recordChange}
          showError={showError}
          toggle={toggle}
        />
      )}
      <Toast toast={toast} stacked={copyToasts} />
    </div>
  );
}
