// The one toast: a new one replaces the old, and each removes itself after
// its time unless another toast has taken its place. A repeated message is a
// new toast too, so it stays its full time.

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
    const toast = { text, bad };
    this.current = toast;
    this.onChange(toast);
    this.schedule(() => {
      if (this.current !== toast) return;
      this.current = null;
      this.onChange(null);
    }, bad ? ERROR_TOAST_MS : TOAST_MS);
  }
}
