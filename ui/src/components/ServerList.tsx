import type { ReactNode } from "react";
import type { ServerRow } from "../lib/commands";
import { PENDING_TEXT, countText, emptyListTexts, matchesSearch, rowState, serverKind, shownEntry, summarizeEntry, switchTexts } from "../lib/servers";
import { Switch } from "./Switch";
import { TestAllControls, TestMark, type TestAllView } from "./TestMark";
import { TestResultBox, type TestState } from "./TestResultBox";

export interface RowActions {
  onToggle: (row: ServerRow) => void;
  onTest: (row: ServerRow) => void;
  onLogs: (row: ServerRow) => void;
  onEdit: (row: ServerRow) => void;
  onDelete: (row: ServerRow) => void;
  onCopy: (row: ServerRow) => void;
}

interface ServerListProps extends RowActions {
  client: string;
  rows: ServerRow[];
  search: string;
  onSearch: (text: string) => void;
  tests: Readonly<Record<string, TestState>>;
  toggling: ReadonlySet<string>;
  onAdd: () => void;
  testAll?: TestAllView;
}

export function ServerList(props: ServerListProps) {
  const { client, rows, search } = props;
  if (rows.length === 0) {
    const texts = emptyListTexts(client);
    return (
      <div className="empty-state">
        <h2>{texts.heading}</h2>
        <p className="muted">{texts.body}</p>
        <button type="button" className="primary" onClick={props.onAdd}>
          + Add your first server
        </button>
      </div>
    );
  }
  const shown = rows.filter((row) => matchesSearch(row, search));
  return (
    <>
      <div className="toolbar">
        <input
          type="search"
          className="search"
          placeholder="Search servers"
          value={search}
          onChange={(event) => props.onSearch(event.target.value)}
        />
        <span className="muted">{countText(rows)}</span>
        {props.testAll && <TestAllControls view={props.testAll} />}
      </div>
      <ul className="server-list">
        {shown.length === 0 ? (
          <li className="server-row no-match">No servers match “{search}”.</li>
        ) : (
          shown.map((row) => (
            <ServerRowView
              key={row.name}
              row={row}
              showLogs={client === "claude-desktop"}
              test={props.tests[row.name]}
              toggling={props.toggling.has(row.name)}
              actions={props}
              mark={props.testAll && <RowMark view={props.testAll} name={row.name} />}
            />
          ))
        )}
      </ul>
    </>
  );
}

interface ServerRowViewProps {
  row: ServerRow;
  showLogs: boolean;
  test: TestState | undefined;
  toggling: boolean;
  actions: RowActions;
  mark?: ReactNode;
}

function RowMark({ view, name }: { view: TestAllView; name: string }) {
  const state = view.states[name];
  return state === undefined ? null : <TestMark state={state} onOpen={() => view.onOpen(name)} />;
}

function ServerRowView({ row, showLogs, test, toggling, actions, mark }: ServerRowViewProps) {
  const kind = serverKind(shownEntry(row));
  const summary = summarizeEntry(shownEntry(row));
  const state = rowState(row);
  const texts = switchTexts(row);
  return (
    <li className={state === "on" ? "server-row" : `server-row ${state}`} data-server={row.name} data-state={state}>
      <Switch
        checked={state === "on"}
        disabled={toggling}
        title={texts.title}
        label={texts.label}
        onChange={() => actions.onToggle(row)}
      />
      <div className="server-main">
        <div className="server-title">
          {mark}
          <span className="server-name" title={row.name}>
            {row.name}
          </span>{" "}
          <span className={`kind k-${kind}`}>{kind}</span>
          {state === "pending" && <span className="approval-badge">{PENDING_TEXT}</span>}
        </div>
        <div className="server-summary" title={summary}>
          {summary}
        </div>
        {test !== undefined && <TestResultBox result={test} />}
      </div>
      <div className="server-actions">
        <button type="button" className="ghost small" disabled={test === "running"} onClick={() => actions.onTest(row)}>
          Test
        </button>
        {showLogs && (
          <button type="button" className="ghost small" onClick={() => actions.onLogs(row)}>
            Logs
          </button>
        )}
        <button type="button" className="ghost small" onClick={() => actions.onEdit(row)}>
          Edit
        </button>
        <button type="button" className="ghost small" onClick={() => actions.onCopy(row)}>
          Copy to…
        </button>
        <button type="button" className="ghost small danger-text" onClick={() => actions.onDelete(row)}>
          Delete
        </button>
      </div>
    </li>
  );
}
