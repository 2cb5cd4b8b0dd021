// The apply-changes flow as plain data: phases, titles, steps and buttons
// derived from the dialog's state, so the component only draws them.

import { platformWords } from './platformWords';
import { failureText } from './servers';

export const WATCH_TIMEOUT_MS = 90000;
export const WATCH_POLL_MS = 1500;

export type ApplyPhase = 'checking' | 'confirm' | 'restarting' | 'watching' | 'done';
export type ApplyTarget = 'desktop' | 'code';

export interface ApplyServer {
  name: string;
  entry: Record<string, unknown>;
}

export interface ApplyOptions {
  check: boolean;
  turnedOn: ApplyServer[];
  turnedOff: string[];
  claudeRunning: boolean;
  watch: boolean;
  target: ApplyTarget;
  appName: string;
  applyHint: string;
}

export interface CheckOutcome {
  ok: boolean;
  tools: string[];
  error: string | null;
}

export type CheckResult = 'running' | CheckOutcome;

export interface ConnectionReport {
  name: string;
  state: string;
  detail: string | null;
}

export interface ApplyState {
  phase: ApplyPhase;
  checks: Record<string, CheckResult>;
  reports: ConnectionReport[];
  error: string | null;
  timedOut: boolean;
  // Claude wrote back older settings as it quit and the change was saved again.
  rewritten: boolean;
  // Why the settings could not be checked or saved again after Claude quit.
  settingsProblem: string | null;
}

export interface RestartSettings {
  rewritten: boolean;
  settingsProblem: string | null;
}

export const REWRITTEN_TEXT =
  'Claude Desktop put back an older copy of its settings when it quit, so Vantro saved your change again.';

export type StepState = 'active' | 'done' | 'warn' | 'todo';
export type Tone = 'normal' | 'muted' | 'warn' | 'success' | 'error';

// One line of a step's body: an optional bold part followed by text.
export interface StepLine {
  bold?: string;
  text: string;
  tone: Tone;
  // Text after the bold part when the bold part sits in the middle ("click OK.").
  after?: string;
}

export interface Step {
  title: string;
  state: StepState;
  lines: StepLine[];
}

export function initialPhase(options: ApplyOptions): ApplyPhase {
  if (options.check && options.turnedOn.length > 0) return 'checking';
  return options.target === 'code' ? 'done' : 'confirm';
}

export function phaseAfterChecks(options: ApplyOptions): ApplyPhase {
  return options.target === 'code' ? 'done' : 'confirm';
}

export function initialState(options: ApplyOptions): ApplyState {
  return {
    phase: initialPhase(options),
    checks: {},
    reports: [],
    error: null,
    timedOut: false,
    rewritten: false,
    settingsProblem: null,
  };
}

// A change saved again stays worth telling after a later restart; a problem
// belongs to the restart that met it.
export function withRestartSettings(state: ApplyState, outcome: RestartSettings): ApplyState {
  return { ...state, rewritten: state.rewritten || outcome.rewritten, settingsProblem: outcome.settingsProblem };
}

export function failedChecks(state: ApplyState): string[] {
  return Object.entries(state.checks)
    .filter(([, result]) => result !== 'running' && !result.ok)
    .map(([name]) => name);
}

export function allConnected(state: ApplyState): boolean {
  return state.reports.length > 0 && state.reports.every((report) => report.state === 'connected');
}

export function isBusy(phase: ApplyPhase): boolean {
  return phase === 'checking' || phase === 'restarting' || phase === 'watching';
}

// Every report has reached a final state; an empty list counts as final.
export function watchFinished(reports: ConnectionReport[]): boolean {
  return reports.every((report) => report.state === 'connected' || report.state === 'failed');
}

export function dialogTitle(options: ApplyOptions, state: ApplyState): string {
  if (state.phase === 'done') {
    if (options.target === 'code') return failedChecks(state).length > 0 ? 'Saved, but the check failed' : 'All set';
    return allConnected(state) || options.turnedOn.length === 0 ? 'All set' : 'Claude restarted';
  }
  return options.target === 'code' ? 'Checking the server' : 'Apply changes to Claude';
}

function checkLine(name: string, result: CheckResult | undefined): StepLine {
  if (result === undefined || result === 'running')
    return { bold: name, text: ' checking… (the first time can take a minute while it downloads)', tone: 'normal' };
  if (result.ok) return { bold: name, text: ` works · ${result.tools.length} tools`, tone: 'normal' };
  // The dialog shows no server output, so nothing is "below".
  return { bold: name, text: ` didn't respond: ${failureText(result.error, false)}`, tone: 'normal' };
}

function connectionLine(name: string, state: ApplyState): StepLine {
  const report = state.reports.find((candidate) => candidate.name === name);
  const connectionState = report?.state ?? 'waiting';
  if (connectionState === 'connected') return { bold: name, text: ' ✓ connected in Claude', tone: 'success' };
  if (connectionState === 'failed')
    return { bold: name, text: ` ✕ failed: ${report?.detail ? report.detail : 'see Logs'}`, tone: 'error' };
  if (state.phase === 'done' && state.timedOut)
    return { bold: name, text: ' not confirmed yet. Open a new chat in Claude, or check Logs.', tone: 'normal' };
  if (connectionState === 'starting') return { bold: name, text: ' starting…', tone: 'normal' };
  return { bold: name, text: ' waiting for Claude…', tone: 'normal' };
}

export function dialogSteps(options: ApplyOptions, state: ApplyState): Step[] {
  const steps: Step[] = [];
  const failed = failedChecks(state).length > 0;
  const { phase } = state;

  if (options.check && options.turnedOn.length > 0) {
    steps.push({
      title: 'Check the server works',
      state: phase === 'checking' ? 'active' : failed ? 'warn' : 'done',
      lines: options.turnedOn.map((server) => checkLine(server.name, state.checks[server.name])),
    });
  }

  if (options.target === 'code') {
    const lines: StepLine[] = [];
    if (phase === 'done') {
      lines.push({ text: options.applyHint, tone: 'normal' });
      if (failed) lines.push({ text: ' The check above failed, so fix that first.', tone: 'warn' });
    }
    steps.push({ title: `Use it in ${options.appName}`, state: phase === 'done' ? 'done' : 'todo', lines });
    return steps;
  }

  const restartLines: StepLine[] = [];
  if (phase === 'confirm') {
    restartLines.push({
      text: options.claudeRunning
        ? 'Claude will quit completely and open again, so it loads your changes. If Claude is writing a reply right now, that reply will stop.'
        : "Claude isn't running. It will open with your changes.",
      tone: 'normal',
    });
    if (failed)
      restartLines.push({
        text: 'The check above failed, so Claude will probably fail to connect too. You can restart anyway, or go back and fix the server first.',
        tone: 'warn',
      });
  } else if (phase === 'restarting') {
    const prompt = platformWords().controlPrompt;
    restartLines.push(
      prompt
        ? { text: `Quitting and reopening Claude…${prompt.text}`, bold: prompt.bold, after: prompt.after, tone: 'muted' }
        : { text: 'Quitting and reopening Claude…', tone: 'muted' },
    );
  } else if (phase === 'watching' || phase === 'done') {
    if (state.rewritten) restartLines.push({ text: REWRITTEN_TEXT, tone: 'normal' });
    if (state.settingsProblem !== null) restartLines.push({ text: state.settingsProblem, tone: 'warn' });
  }
  let restartState: StepState = 'done';
  if (phase === 'confirm') restartState = 'active';
  else if (phase === 'checking') restartState = 'todo';
  else if (state.settingsProblem !== null && phase !== 'restarting') restartState = 'warn';
  steps.push({
    title: options.claudeRunning ? 'Restart Claude' : 'Open Claude',
    state: restartState,
    lines: restartLines,
  });

  if (options.watch && (options.turnedOn.length > 0 || options.turnedOff.length > 0)) {
    const lines: StepLine[] = [];
    if (phase === 'watching' || phase === 'done') {
      for (const server of options.turnedOn) lines.push(connectionLine(server.name, state));
      if (phase === 'done')
        for (const name of options.turnedOff)
          lines.push({ bold: name, text: ' turned off. Claude no longer starts it.', tone: 'normal' });
    }
    let stepState: StepState = 'todo';
    if (phase === 'watching') stepState = 'active';
    else if (phase === 'done') stepState = allConnected(state) || options.turnedOn.length === 0 ? 'done' : 'warn';
    steps.push({ title: 'Claude connects', state: stepState, lines });
  }
  return steps;
}

export interface FooterButtons {
  done: boolean; // only the "Done" button
  closeLabel: string;
  closeDisabled: boolean;
  primaryLabel: string;
  primaryDisabled: boolean;
}

export function footerButtons(options: ApplyOptions, state: ApplyState): FooterButtons {
  const { phase } = state;
  let primaryLabel = options.claudeRunning ? 'Restart Claude now' : 'Open Claude';
  if (phase === 'checking') primaryLabel = 'Checking…';
  else if (phase === 'restarting') primaryLabel = 'Restarting…';
  else if (phase === 'watching') primaryLabel = 'Connecting…';
  return {
    done: phase === 'done',
    closeLabel: phase === 'watching' ? 'Close' : 'Later',
    closeDisabled: phase === 'restarting',
    primaryLabel,
    primaryDisabled: isBusy(phase),
  };
}
