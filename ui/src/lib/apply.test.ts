import { describe, expect, it } from 'vitest';
import {
  type ApplyOptions,
  type ApplyPhase,
  type ApplyState,
  dialogSteps,
  dialogTitle,
  footerButtons,
  initialPhase,
  initialState,
  REWRITTEN_TEXT,
  watchFinished,
  withRestartSettings,
} from './apply';

const cursor: ApplyOptions = {
  check: true,
  turnedOn: [{ name: 'github', entry: { command: 'npx' } }],
  turnedOff: [],
  claudeRunning: false,
  watch: true,
  target: 'code',
  appName: 'Cursor',
  applyHint: 'Cursor picks it up.',
};

const desktop: ApplyOptions = { ...cursor, target: 'desktop', appName: 'Claude Desktop', applyHint: '', claudeRunning: true };

function state(partial: Partial<ApplyState>): ApplyState {
  return {
    phase: 'done',
    checks: {},
    reports: [],
    error: null,
    timedOut: false,
    rewritten: false,
    settingsProblem: null,
    ...partial,
  };
}

describe('opening phase', () => {
  it.each([
    ['check with servers, code', cursor, 'checking'],
    ['nothing to check, code', { ...cursor, check: false }, 'done'],
    ['nothing to check, desktop', { ...desktop, check: false }, 'confirm'],
    ['check but no servers, desktop', { ...desktop, turnedOn: [] }, 'confirm'],
  ] as [string, ApplyOptions, ApplyPhase][])('%s', (_label, options, phase) => {
    expect(initialPhase(options)).toBe(phase);
    expect(initialState(options).phase).toBe(phase);
  });
});

describe('a saved server for a code client', () => {
  it('reads "Checking the server" while checking, then "All set" with the hint', () => {
    expect(dialogTitle(cursor, state({ phase: 'checking', checks: { github: 'running' } }))).toBe('Checking the server');
    const checking = dialogSteps(cursor, state({ phase: 'checking', checks: { github: 'running' } }));
    expect(checking.map((step) => [step.title, step.state])).toEqual([
      ['Check the server works', 'active'],
      ['Use it in Cursor', 'todo'],
    ]);
    expect(checking[0].lines[0]).toMatchObject({
      bold: 'github',
      text: ' checking… (the first time can take a minute while it downloads)',
    });

    const done = state({ checks: { github: { ok: true, tools: ['a', 'b'], error: null } } });
    expect(dialogTitle(cursor, done)).toBe('All set');
    const steps = dialogSteps(cursor, done);
    expect(steps[0].lines[0].text).toBe(' works · 2 tools');
    expect(steps[1]).toMatchObject({ state: 'done', lines: [{ text: 'Cursor picks it up.' }] });
    expect(footerButtons(cursor, done)).toMatchObject({ done: true });
  });

  it('warns when the check failed', () => {
    const done = state({
      checks: { github: { ok: false, tools: [], error: 'spawn failed. See the error output below.' } },
    });
    expect(dialogTitle(cursor, done)).toBe('Saved, but the check failed');
    const steps = dialogSteps(cursor, done);
    expect(steps[0]).toMatchObject({ state: 'warn', lines: [{ text: " didn't respond: spawn failed." }] });
    expect(steps[1].lines).toEqual([
      { text: 'Cursor picks it up.', tone: 'normal' },
      { text: ' The check above failed, so fix that first.', tone: 'warn' },
    ]);
  });
});

describe('Claude Desktop', () => {
  it('after only turning a server off shows no check step and the turned-off line', () => {
    const options: ApplyOptions = { ...desktop, check: false, turnedOn: [], turnedOff: ['old'] };
    const confirm = dialogSteps(options, state({ phase: 'confirm' }));
    expect(confirm.map((step) => step.title)).toEqual(['Restart Claude', 'Claude connects']);
    const done = state({ phase: 'done' });
    expect(dialogTitle(options, done)).toBe('All set');
    expect(dialogSteps(options, done)[1]).toMatchObject({
      state: 'done',
      lines: [{ bold: 'old', text: ' turned off. Claude no longer starts it.' }],
    });
  });

  it('offers to open Claude when it is not running', () => {
    const options = { ...desktop, check: false, claudeRunning: false };
    const steps = dialogSteps(options, state({ phase: 'confirm' }));
    expect(steps[0]).toMatchObject({
      title: 'Open Claude',
      state: 'active',
      lines: [{ text: "Claude isn't running. It will open with your changes." }],
    });
    expect(footerButtons(options, state({ phase: 'confirm' }))).toMatchObject({
      primaryLabel: 'Open Claude',
      closeLabel: 'Later',
      primaryDisabled: false,
    });
  });

  it('shows no watch step while a copy is edited', () => {
    const options = { ...desktop, watch: false };
    expect(dialogSteps(options, state({ phase: 'done' })).map((step) => step.title)).toEqual([
      'Check the server works',
      'Restart Claude',
    ]);
  });

  it.each([
    [{ name: 'github', state: 'connected', detail: null }, false, ' ✓ connected in Claude', 'success'],
    [{ name: 'github', state: 'failed', detail: 'exit 1' }, false, ' ✕ failed: exit 1', 'error'],
    [{ name: 'github', state: 'failed', detail: null }, false, ' ✕ failed: see Logs', 'error'],
    [{ name: 'github', state: 'starting', detail: null }, false, ' starting…', 'normal'],
    [{ name: 'github', state: 'starting', detail: null }, true, ' not confirmed yet. Open a new chat in Claude, or check Logs.', 'normal'],
    [undefined, false, ' waiting for Claude…', 'normal'],
  ] as const)('connection line for %o (timed out: %s)', (report, timedOut, text, tone) => {
    const current = state({ phase: timedOut ? 'done' : 'watching', reports: report ? [report] : [], timedOut });
    const steps = dialogSteps(desktop, current);
    expect(steps[2].lines[0]).toMatchObject({ bold: 'github', text, tone });
  });

  it('reads "Claude restarted" with a warning after a time-out', () => {
    const current = state({ reports: [{ name: 'github', state: 'starting', detail: null }], timedOut: true });
    expect(dialogTitle(desktop, current)).toBe('Claude restarted');
    expect(dialogSteps(desktop, current)[2].state).toBe('warn');
  });

  it('disables "Later" while restarting and labels the primary button by phase', () => {
    expect(footerButtons(desktop, state({ phase: 'restarting' }))).toMatchObject({
      closeDisabled: true,
      primaryLabel: 'Restarting…',
      primaryDisabled: true,
    });
    expect(footerButtons(desktop, state({ phase: 'watching' }))).toMatchObject({ closeLabel: 'Close', primaryLabel: 'Connecting…' });
    expect(footerButtons(desktop, state({ phase: 'checking' })).primaryLabel).toBe('Checking…');
    expect(footerButtons(desktop, state({ phase: 'confirm' })).primaryLabel).toBe('Restart Claude now');
  });

  it.each([
    ['nothing to tell', false, null, 'done', []],
    ['the change saved again', true, null, 'done', [{ text: REWRITTEN_TEXT, tone: 'normal' }]],
    ['a problem', false, 'The file was gone.', 'warn', [{ text: 'The file was gone.', tone: 'warn' }]],
  ] as const)('after the restart, the restart step tells of %s', (_label, rewritten, settingsProblem, stepState, lines) => {
    for (const phase of ['watching', 'done'] as const) {
      const restart = dialogSteps(desktop, state({ phase, rewritten, settingsProblem }))[1];
      expect(restart).toEqual({ title: 'Restart Claude', state: stepState, lines });
    }
    // Nothing of it before Claude has been restarted.
    expect(dialogSteps(desktop, state({ phase: 'restarting', rewritten, settingsProblem }))[1].state).toBe('done');
  });

  it('keeps telling that the change was saved again after a later restart', () => {
    const first = withRestartSettings(state({}), { rewritten: true, settingsProblem: 'gone' });
    expect(first).toMatchObject({ rewritten: true, settingsProblem: 'gone' });
    expect(withRestartSettings(first, { rewritten: false, settingsProblem: null })).toMatchObject({
      rewritten: true,
      settingsProblem: null,
    });
  });

  it('finishes the watch when every report is final', () => {
    expect(watchFinished([])).toBe(true);
    expect(watchFinished([{ name: 'a', state: 'connected', detail: null }, { name: 'b', state: 'failed', detail: null }])).toBe(true);
    expect(watchFinished([{ name: 'a', state: 'starting', detail: null }])).toBe(false);
  });
});
