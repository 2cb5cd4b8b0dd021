// The one toast: a new one replaces the old, and each removes itself after
// its time unless a toast with a different text has taken its place.

export const TOAST_MS = 3500;
export const ERROR_TOAST_MS = 8000;

export interface Toast {
  text: string;
  bad: boolean;
}

export class ToastController {
  private current: Toast | null = null;

  constructor(
    private readonly onChange: (toast: Toast | null) => void,
    private readonly schedule: (run: () => void, ms: number) => void = (run, ms) => void setTimeout(run, ms),
  ) {}

  show(text: string, bad = false): void {
    this.current = { text, bad };
    this.onChange(this.current);
    this.schedule(() => {
      if (this.current?.text !== text) return;
      this.current = null;
      this.onChange(null);
    }, bad ? ERROR_TOAST_MS : TOAST_MS);
  }
}
