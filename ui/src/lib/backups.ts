// Texts of the Backups view.

const STAMP = /(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})/;

// Made on first use: a date format loads the locale's data, which the first
// screen doesn't need.
let systemDateFormat: Intl.DateTimeFormat | undefined;

// The time stamp in a backup's file name, in the system's locale; the name
// itself when it holds no time stamp.
export function backupDateText(fileName: string, format?: Intl.DateTimeFormat): string {
  const match = STAMP.exec(fileName);
  if (!match) return fileName;
  const [year, month, day, hour, minute, second] = match.slice(1).map(Number);
  const date = new Date(year, month - 1, day, hour, minute, second);
  if (Number.isNaN(date.getTime())) return fileName;
  format ??= systemDateFormat ??= new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'medium' });
  return format.format(date);
}

// "{file_name} · {kb} KB" with exactly one decimal.
export function backupSizeText(fileName: string, size: number): string {
  return `${fileName} · ${(size / 1024).toFixed(1)} KB`;
}
