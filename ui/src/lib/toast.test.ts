import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastController, type Toast } from "./toast";

describe("ToastController", () => {
  let shown: Toast | null;
  let toasts: ToastController;

  beforeEach(() => {
    vi.useFakeTimers();
    shown = null;
    toasts = new ToastController((toast) => (shown = toast));
  });
  afterEach(() => vi.useRealTimers());

  it("keeps a normal toast 3.5 s and an error toast 8 s", () => {
    toasts.show("Saved.");
    vi.advanceTimersByTime(3499);
    expect(shown).toEqual({ text: "Saved.", bad: false });
    vi.advanceTimersByTime(1);
    expect(shown).toBeNull();

    toasts.show("Could not write.", true);
    vi.advanceTimersByTime(7999);
    expect(shown?.bad).toBe(true);
    vi.advanceTimersByTime(1);
    expect(shown).toBeNull();
  });

  it("lets a second toast with another text stay its full time", () => {
    toasts.show("first");
    vi.advanceTimersByTime(2000);
    toasts.show("second");
    vi.advanceTimersByTime(1500); // the first one's time is up
    expect(shown?.text).toBe("second");
    vi.advanceTimersByTime(1999);
    expect(shown?.text).toBe("second");
    vi.advanceTimersByTime(1);
    expect(shown).toBeNull();
  });

  it("lets a repeated message stay its full time", () => {
    toasts.show("github turned off.");
    vi.advanceTimersByTime(2000);
    toasts.show("github turned off.");
    vi.advanceTimersByTime(1500); // the first one's time is up
    expect(shown?.text).toBe("github turned off.");
    vi.advanceTimersByTime(2000);
    expect(shown).toBeNull();
  });
});
