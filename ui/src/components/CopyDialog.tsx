import { Fragment, useEffect, useRef, useState, type MouseEvent } from "react";
import { Modal } from "./Modal";
import { ReviewStep } from "./ReviewStep";
import { api, errorText, type ClientId, type ClientTarget, type Overview, type ServerEntry, type ServerRow } from "../lib/commands";
import { clashingName, copyableEntry, copyTargets, entryDifferences, freeName, namesByTarget, rowAt, type ScopeColumn } from "../lib/overview";
import { copyReady, planName, planProblem, promptsFor, targetWords, withoutInputReferences, writeCopies, type ClashChoice, type CopyOutcome, type CopyPlan } from "../lib/copy";
import { isSharedTarget } from "../lib/serverDialog";
import { shownEntry, summarizeEntry } from "../lib/servers";
import "./Dialogs.css";
import "./ServerDialog.css";

/** The server being copied: where it is and its row there. */
export interface CopySource {
  client: ClientId;
  target: ClientTarget;
  row: ServerRow;
}

export interface CopyDialogProps {
  source: CopySource;
  /** "Make the same everywhere": these targets are chosen and their entries replaced unless the user says otherwise. */
  sync?: readonly ClientTarget[];
  onClose: () => void;
  onDone: (outcomes: CopyOutcome[]) => void;
}

const CHOICES: readonly { value: ClashChoice; label: string }[] = [
  { value: "replace", label: "Replace it" },
  { value: "rename", label: "Keep both" },
  { value: "skip", label: "Skip" },
];

export function CopyDialog({ source, sync, onClose, onDone }: CopyDialogProps) {
  const name = source.row.name;
  const [overview, setOverview] = useState<Overview | null>(null);
  const [chosen, setChosen] = useState<ReadonlySet<ClientTarget>>(new Set(sync ?? []));
  const [plans, setPlans] = useState<CopyPlan[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const heading = useRef<HTMLHeadingElement>(null);

  // Opening the review puts focus on its title, never on the button that allows the copy.
  const reviewShown = plans !== null;
  useEffect(() => {
    if (reviewShown) heading.current?.focus();
  }, [reviewShown]);

  useEffect(() => {
    api.overview().then(setOverview, (reason: unknown) => setError(errorText(reason)));
  }, []);

  const targets = overview ? copyTargets(overview).filter((target) => target.target !== source.target) : [];
  const unallowed = overview ? overview.clients.filter((client) => !client.access).map((client) => client.client) : [];

  const toggle = (target: ClientTarget) =>
    setChosen((known) => {
      const next = new Set(known);
      if (next.has(target)) next.delete(target);
      else next.add(target);
      return next;
    });

  const prepare = async () => {
    if (!overview) return;
    setError(null);
    setBusy(true);
    try {
      const generic = copyableEntry(source.row.generic ?? (await api.genericEntry(source.client, source.row.entry)));
      const names = namesByTarget(overview);
      const picked = targets.filter((target) => chosen.has(target.target));
      const sourceInputs = overview.clients.flatMap((client) => client.scopes ?? []).find((scope) => scope.target === source.target)?.inputs;
      const prepared = await Promise.all(
        picked.map(async (target: ScopeColumn): Promise<CopyPlan> => {
          // VS Code's prompts travel to another VS Code file; elsewhere their answers are asked for in the review.
          const vscode = target.client === "vscode";
          const entry = vscode ? generic : withoutInputReferences(generic);
          const inputs = await api.findCredentials(entry, isSharedTarget(target.target));
          const check = await api.applyCredentials(target.client, entry, inputs);
          const taken = names.get(target.target) ?? [];
          const clashName = clashingName(target.client, name, taken);
          const clashRow = clashName === null ? null : rowAt(overview, target.target, clashName);
          return {
            target,
            item: { name, entry, inputs },
            check,
            clash: clashRow ? { name: clashRow.name, entry: shownEntry(clashRow) } : null,
            choice: clashRow && sync?.includes(target.target) ? "replace" : null,
            newName: freeName(name, taken),
            taken,
            prompts: vscode && source.client === "vscode" ? promptsFor(generic, sourceInputs) : [],
          };
        }),
      );
      setPlans(prepared);
    } catch (reason) {
      setError(errorText(reason));
    }
    setBusy(false);
  };

  const update = (index: number, change: Partial<CopyPlan>) =>
    setPlans((known) => (known ? known.map((plan, i) => (i === index ? { ...plan, ...change } : plan)) : known));

  // A typed detail is judged natively at once; the allow judges it again.
  const changeItems = (index: number, plan: CopyPlan, items: CopyPlan["item"][]) => {
    const item = items[0] ?? plan.item;
    update(index, { item });
    api.applyCredentials(plan.target.client, item.entry, item.inputs).then(
      (check) => setPlans((known) => (known ? known.map((p, i) => (i === index && p.item === item ? { ...p, check } : p)) : known)),
      (reason: unknown) => setError(errorText(reason)),
    );
  };

  const allow = async (event: MouseEvent) => {
    // The second click of a double click on "Continue" must not allow what nobody has read.
    if (event.detail > 1 || !plans) return;
    setBusy(true);
    setError(null);
    const outcomes = await writeCopies(plans, api);
    setBusy(false);
    onDone(outcomes);
  };

  const ready = plans !== null && copyReady(plans);
  const title = plans ? "Review and allow" : sync ? `Make “${name}” the same everywhere` : `Copy “${name}” to…`;

  return (
    <Modal className="server-dialog copy-dialog" label={title} onEscape={busy ? undefined : onClose}>
      <div className="server-dialog-head">
        <h2 ref={heading} tabIndex={-1}>
          {title}
        </h2>
      </div>
      <div className="server-dialog-body">
        {plans === null ? (
          overview === null ? (
            <div className="muted">Loading…</div>
          ) : (
            <>
              <p className="muted">
                The copy is written in each app's own settings format. You review it before anything is written.
              </p>
              <div className="copy-summary review-summary">{summarizeEntry(shownEntry(source.row))}</div>
              <ul className="copy-targets">
                {targets.map((target) => (
                  <li key={target.target}>
                    <label>
                      <input type="checkbox" checked={chosen.has(target.target)} onChange={() => toggle(target.target)} />{" "}
                      {targetWords(target)}
                      {(namesByTarget(overview).get(target.target) ?? []).includes(name) && (
                        <span className="muted"> · already has {name}</span>
                      )}
                    </label>
                  </li>
                ))}
                {unallowed.map((client) => (
                  <li key={client} className="muted copy-unallowed">
                    {targetWords({ kind: "scope", client, target: client, scope: "user", title: "", subtitle: "", error: null })}:
                    not allowed yet
                  </li>
                ))}
              </ul>
            </>
          )
        ) : (
          plans.map((plan, index) => {
            const problem = planProblem(plan);
            return (
              <section className="copy-plan" key={plan.target.target} data-target={plan.target.target}>
                <h3>To {targetWords(plan.target)}</h3>
                {plan.clash !== null && (
                  <div className="copy-clash">
                    <p className="review-note">“{plan.clash.name}” is already there.</p>
                    <div className="copy-compare">
                      <div>
                        <div className="review-fact-label">There now</div>
                        <div className="review-summary copy-existing">{summarizeEntry(plan.clash.entry)}</div>
                      </div>
                      <div>
                        <div className="review-fact-label">The copy</div>
                        <div className="review-summary copy-new">{summarizeEntry(plan.check.written)}</div>
                      </div>
                    </div>
                    <ClashDifferences there={plan.clash.entry} copy={plan.item.entry} />
                    <div className="copy-choices" role="radiogroup" aria-label={`What to do in ${targetWords(plan.target)}`}>
                      {CHOICES.map((choice) => (
                        <label key={choice.value}>
                          <input
                            type="radio"
                            name={`clash-${index}`}
                            checked={plan.choice === choice.value}
                            onChange={() => update(index, { choice: choice.value })}
                          />{" "}
                          {choice.label}
                        </label>
                      ))}
                      {plan.choice === "rename" && (
                        <input
                          type="text"
                          aria-label="New name"
                          value={plan.newName}
                          spellCheck={false}
                          onChange={(event) => update(index, { newName: event.target.value })}
                        />
                      )}
                    </div>
                  </div>
                )}
                {plan.choice !== "skip" && (
                  <ReviewStep
                    client={plan.target.client}
                    items={[{ ...plan.item, name: planName(plan) }]}
                    checks={[plan.check]}
                    existingNames={plan.clash !== null && plan.choice === "replace" ? [plan.item.name] : []}
                    editing={false}
                    shared={isSharedTarget(plan.target.target)}
                    onChange={(items) => changeItems(index, plan, items.map((item) => ({ ...item, name })))}
                  />
                )}
                {problem !== null && plan.clash !== null && <p className="field-note">{problem}</p>}
              </section>
            );
          })
        )}
        {error !== null && <div className="dialog-error">{error}</div>}
      </div>
      <div className="server-dialog-foot">
        <span className="spacer" />
        {plans === null ? (
          // Keyed apart, so the focused "Continue" is never reused as the allow button.
          <Fragment key="choose">
            <button type="button" onClick={onClose} disabled={busy}>
              Cancel
            </button>
            <button type="button" className="primary" disabled={busy || chosen.size === 0 || overview === null} onClick={() => void prepare()}>
              Continue
            </button>
          </Fragment>
        ) : (
          <Fragment key="review">
            <button type="button" onClick={() => setPlans(null)} disabled={busy}>
              Back
            </button>
            <button type="button" className="primary" disabled={busy || !ready} onClick={(event) => void allow(event)}>
              {busy ? "Copying…" : "Allow and copy"}
            </button>
          </Fragment>
        )}
      </div>
    </Modal>
  );
}

/** What the copy would change in the entry that is there, secrets masked. */
function ClashDifferences({ there, copy }: { there: ServerEntry; copy: ServerEntry }) {
  const lines = entryDifferences(there, copy);
  if (lines.length === 0) return <p className="field-note copy-differences">The two are the same.</p>;
  return (
    <ul className="overview-differences copy-differences">
      {lines.map((line) => (
        <li key={line}>{line}</li>
      ))}
    </ul>
  );
}
