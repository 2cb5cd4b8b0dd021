import { Fragment, useCallback, useEffect, useMemo, useState } from "react";
import { api, errorText, type ClientId, type ClientTarget, type Overview } from "../lib/commands";
import {
  STATE_TEXTS,
  cellTitle,
  overviewColumns,
  overviewRows,
  type OverviewCell,
  type OverviewRow,
  type ScopeColumn,
} from "../lib/overview";
import { shownEntry, summarizeEntry } from "../lib/servers";
import { targetWords } from "../lib/copy";
import type { CopySource } from "./CopyDialog";

interface OverviewViewProps {
  /** Changes whenever something was written, so the table reads again. */
  version: number;
  search: string;
  onSearch: (text: string) => void;
  onOpen: (column: ScopeColumn, name: string) => void;
  onAskAccess: (client: ClientId) => void;
  onCopy: (source: CopySource, sync?: readonly ClientTarget[]) => void;
}

export function OverviewView({ version, search, onSearch, onOpen, onAskAccess, onCopy }: OverviewViewProps) {
  const [overview, setOverview] = useState<Overview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);

  const load = useCallback(() => {
    api.overview().then(
      (answer) => {
        setOverview(answer);
        setError(null);
      },
      (reason: unknown) => setError(errorText(reason)),
    );
  }, []);

  useEffect(() => load(), [load, version]);
  // Coming back to the window shows files changed meanwhile by other programs.
  useEffect(() => {
    window.addEventListener("focus", load);
    return () => window.removeEventListener("focus", load);
  }, [load]);

  const columns = useMemo(() => (overview ? overviewColumns(overview) : []), [overview]);
  const rows = useMemo(() => (overview ? overviewRows(overview, columns, search) : []), [overview, columns, search]);
  const detail = rows.find((row) => row.name === selected) ?? null;

  const copySource = (cell: OverviewCell): CopySource => ({ client: cell.column.client, target: cell.column.target, row: cell.row });

  return (
    <section className="panel overview">
      <div className="panel-head">
        <div className="panel-title">
          <h1>All apps</h1>
          <span className="muted">Every server of every app you allowed, side by side.</span>
        </div>
      </div>
      {error !== null ? (
        <div className="error-box">
          <b>Can't read the apps' settings.</b>
          <div className="error-text">{error}</div>
        </div>
      ) : overview === null ? (
        <div className="empty-state">Loading…</div>
      ) : (
        <>
          <div className="toolbar">
            <input
              type="search"
              className="search"
              placeholder="Search servers"
              value={search}
              onChange={(event) => onSearch(event.target.value)}
            />
            <span className="muted">{rows.length === 1 ? "1 server" : `${rows.length} servers`}</span>
          </div>
          <div className="overview-scroll">
            <table className="overview-table">
              <thead>
                <tr>
                  <th className="overview-name">Server</th>
                  {columns.map((column) =>
                    column.kind === "consent" ? (
                      <th key={`ask-${column.client}`} className="overview-ask" data-client={column.client}>
                        <div>{column.title}</div>
                        <button type="button" className="link-button small" onClick={() => onAskAccess(column.client)}>
                          Allow access…
                        </button>
                      </th>
                    ) : (
                      <th key={column.target} data-target={column.target} title={column.error ?? undefined}>
                        <div>{column.title}</div>
                        {column.subtitle !== "" && <div className="muted overview-subtitle">{column.subtitle}</div>}
                        {column.error !== null && <div className="overview-error">can't read</div>}
                      </th>
                    ),
                  )}
                </tr>
              </thead>
              <tbody>
                {rows.length === 0 ? (
                  <tr>
                    <td className="muted" colSpan={columns.length + 1}>
                      {search.trim() !== "" ? `No servers match “${search}”.` : "No servers in the apps you allowed yet."}
                    </td>
                  </tr>
                ) : (
                  rows.map((row) => (
                    <OverviewRowView
                      key={row.name}
                      row={row}
                      columns={columns}
                      selected={row.name === selected}
                      onSelect={() => setSelected(row.name === selected ? null : row.name)}
                      onOpen={onOpen}
                      onCopy={(cell) => onCopy(copySource(cell))}
                    />
                  ))
                )}
              </tbody>
            </table>
          </div>
          {detail !== null && (
            <div className="overview-detail" data-server={detail.name}>
              <h2>{detail.name}</h2>
              <ul>
                {[...detail.cells.values()].map((cell) => (
                  <li key={cell.column.target} data-target={cell.column.target} className={cell.differences.length > 0 ? "differs" : ""}>
                    <div className="overview-detail-head">
                      <b>{targetWords(cell.column)}</b> <span className="muted">{STATE_TEXTS[cell.state]}</span>
                      <span className="spacer" />
                      <button type="button" className="ghost small" onClick={() => onCopy(copySource(cell))}>
                        Copy to…
                      </button>
                      {detail.differs && (
                        <button
                          type="button"
                          className="ghost small"
                          onClick={() =>
                            onCopy(
                              copySource(cell),
                              [...detail.cells.keys()].filter((target) => target !== cell.column.target),
                            )
                          }
                        >
                          Make the same everywhere
                        </button>
                      )}
                    </div>
                    <div className="review-summary">{summarizeEntry(shownEntry(cell.row))}</div>
                    {cell.differences.length > 0 && (
                      <ul className="overview-differences">
                        {cell.differences.map((line) => (
                          <li key={line}>{line}</li>
                        ))}
                      </ul>
                    )}
                  </li>
                ))}
              </ul>
            </div>
          )}
        </>
      )}
    </section>
  );
}

interface OverviewRowViewProps {
  row: OverviewRow;
  columns: ReturnType<typeof overviewColumns>;
  selected: boolean;
  onSelect: () => void;
  onOpen: (column: ScopeColumn, name: string) => void;
  onCopy: (cell: OverviewCell) => void;
}

function OverviewRowView({ row, columns, selected, onSelect, onOpen, onCopy }: OverviewRowViewProps) {
  // The row copies the entry most apps hold; a differing one is copied from the detail panel.
  const common = [...row.cells.values()].find((cell) => cell.differences.length === 0);
  return (
    <tr data-server={row.name} className={selected ? "selected" : undefined}>
      <th scope="row" className="overview-name">
        <button type="button" className="link-button" aria-expanded={selected} onClick={onSelect}>
          {row.name}
        </button>
        {row.differs && (
          <button type="button" className="differs-mark" title="The entries differ between apps: show how" onClick={onSelect}>
            differs
          </button>
        )}
        {common !== undefined && (
          <button type="button" className="ghost small overview-copy" title={`Copy ${row.name} to other apps`} onClick={() => onCopy(common)}>
            Copy to…
          </button>
        )}
      </th>
      {columns.map((column) => {
        if (column.kind === "consent") return <td key={`ask-${column.client}`} className="overview-cell no-access" />;
        const cell = row.cells.get(column.target);
        return (
          <td key={column.target} className="overview-cell" data-target={column.target} data-state={cell?.state ?? "missing"}>
            {cell === undefined ? (
              <span className="muted">—</span>
            ) : (
              <Fragment>
                <button
                  type="button"
                  className={`state-chip s-${cell.state}`}
                  title={cellTitle(cell)}
                  onClick={() => onOpen(column, row.name)}
                >
                  {STATE_TEXTS[cell.state]}
                </button>
                {cell.differences.length > 0 && (
                  <span className="differs-dot" title={cell.differences.join("\n")} aria-label="differs">
                    ≠
                  </span>
                )}
              </Fragment>
            )}
          </td>
        );
      })}
    </tr>
  );
}
