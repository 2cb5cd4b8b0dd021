import { CODE_SCOPE_NOTES, PROJECT_SCOPE_NOTES, USER_SCOPE, clientLabel, scopeKind, type ProjectClientId, type Scope } from "../lib/clients";
import type { CodeScopes, ProjectRow } from "../lib/commands";
import { ADD_PROJECT_VALUE, codeScopeChoices, projectScopeChoices, type ScopeChoices } from "../lib/scopes";

interface ScopeSelectProps {
  label: string;
  value: string;
  choices: ScopeChoices;
  note: string;
  onChange: (value: string) => void;
}

function ScopeSelect({ label, value, choices, note, onChange }: ScopeSelectProps) {
  const option = ({ value: optionValue, label: text }: { value: string; label: string }) => (
    <option key={optionValue} value={optionValue}>
      {text}
    </option>
  );
  return (
    <div className="scope-picker">
      <div className="scope-row">
        <span className="muted">Where:</span>
        <select aria-label={label} value={value} onChange={(event) => onChange(event.target.value)}>
          {choices.leading.map(option)}
          {choices.groups.map((group) => (
            <optgroup key={group.label} label={group.label}>
              {group.options.map(option)}
            </optgroup>
          ))}
          {choices.trailing.map(option)}
        </select>
      </div>
      <div className="scope-note">{note}</div>
    </div>
  );
}

export function CodeScopePicker(props: { scope: Scope; scopes: CodeScopes | null; onChange: (scope: Scope) => void }) {
  return (
    <ScopeSelect
      label="Claude Code scope"
      value={props.scope}
      choices={codeScopeChoices(props.scopes)}
      note={CODE_SCOPE_NOTES[scopeKind(props.scope)] ?? ""}
      onChange={props.onChange}
    />
  );
}

interface ProjectScopePickerProps {
  client: ProjectClientId;
  scope: Scope;
  projects: ProjectRow[] | null;
  onChange: (scope: Scope) => void;
  /** Opens the folder picker; the scope changes only when a folder comes back. */
  onAddProject: () => void;
}

export function ProjectScopePicker({ client, scope, projects, onChange, onAddProject }: ProjectScopePickerProps) {
  const notes = PROJECT_SCOPE_NOTES[client];
  return (
    <ScopeSelect
      label={`${clientLabel(client)} scope`}
      value={scope}
      choices={projectScopeChoices(projects, scope)}
      note={scope === USER_SCOPE ? notes.user : notes.project}
      onChange={(value) => (value === ADD_PROJECT_VALUE ? onAddProject() : onChange(value))}
    />
  );
}
