import { describe, expect, it } from 'vitest';
import { backupDateText, backupSizeText } from './backups';

const english = new Intl.DateTimeFormat('en-US', { dateStyle: 'medium', timeStyle: 'medium' });

describe('backupDateText', () => {
  it.each([
    ['claude_desktop_config.20250305-140709.123.json', 'Mar 5, 2025, 2:07:09 PM'],
    ['claude.20251231-000000.000.json', 'Dec 31, 2025, 12:00:00 AM'],
    ['notes.json', 'notes.json'],
    ['2025030-140709.json', '2025030-140709.json'],
  ])('%s', (name, text) => {
    expect(backupDateText(name, english).replace(/\u202f/g, ' ')).toBe(text);
  });
});

describe('backupSizeText', () => {
  it.each([
    [2048, 'a.json · 2.0 KB'],
    [100, 'a.json · 0.1 KB'],
    [0, 'a.json · 0.0 KB'],
  ])('%i bytes', (size, text) => {
    expect(backupSizeText('a.json', size)).toBe(text);
  });
});
