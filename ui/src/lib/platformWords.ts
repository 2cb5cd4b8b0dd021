// The words of the page that differ by operating system. On macOS every text
// reads as it always has; on Linux none names a Mac, Finder, the Dock, Cmd or
// macOS. The native side keeps its own rows in src/platform/words.h.

export type Platform = "macos" | "linux";

export interface PlatformWords {
  /** "The clipboard is read only on …", "Everything stays on …". */
  thisComputer: string;
  /** "Runs on …", "the same access to …". */
  yourComputer: string;
  /** The segmented button of a server that runs as a local program. */
  runsHere: string;
  /** The button and tooltip that reveal a file. */
  showInFileManager: string;
  /** Where to look for the open window, in parentheses after "Use the Vantro window". */
  findTheWindow: string;
  /** Said while Claude restarts, after "Quitting and reopening Claude…": the system's permission question. */
  controlPrompt: { text: string; bold: string; after: string } | null;
}

const WORDS: Record<Platform, PlatformWords> = {
  macos: {
    thisComputer: "this Mac",
    yourComputer: "your Mac",
    runsHere: "Runs on this Mac",
    showInFileManager: "Show in Finder",
    findTheWindow: "check the Dock",
    controlPrompt: { text: " If macOS asks whether Vantro may control “Claude”, click ", bold: "OK", after: "." },
  },
  linux: {
    thisComputer: "this computer",
    yourComputer: "your computer",
    runsHere: "Runs on this computer",
    showInFileManager: "Show in file manager",
    findTheWindow: "check your open windows",
    controlPrompt: null,
  },
};

export function wordsFor(platform: Platform): PlatformWords {
  return WORDS[platform];
}

export function isPlatform(value: unknown): value is Platform {
  return value === "macos" || value === "linux";
}

/** Without word from the native side (a page opened in a plain browser), the browser's own system decides. */
export function guessPlatform(userAgent: string | undefined): Platform {
  return userAgent !== undefined && /\bMac/.test(userAgent) ? "macos" : "linux";
}

let current: Platform = guessPlatform(typeof navigator === "undefined" ? undefined : navigator.userAgent);

/** Set once, from the native side's answer, before the interface is shown. */
export function setPlatform(platform: Platform): void {
  current = platform;
}

export function currentPlatform(): Platform {
  return current;
}

export function platformWords(): PlatformWords {
  return WORDS[current];
}
