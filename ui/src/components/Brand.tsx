// The brand drawings, inline rather than as images: in WebKit every SVG
// image is a document of its own, with its own parser and memory.

/** The application icon: an orange tile bearing a switch turned on. */
export function AppIcon({ size }: { size: number }) {
  return (
    <svg className="app-icon" viewBox="0 0 64 64" width={size} height={size} aria-hidden="true">
      <rect width="64" height="64" rx="15" fill="#D9653B" />
      <rect x="11" y="21" width="42" height="22" rx="11" fill="none" stroke="#fff" strokeWidth="4" />
      <circle cx="42" cy="32" r="6.5" fill="#fff" />
    </svg>
  );
}

/** The word mark; its letters take the text colour of the appearance. */
export function WordMark({ width }: { width: number }) {
  return (
    <svg className="word-mark" viewBox="0 0 180 40" width={width} height={(width * 40) / 180} role="img" aria-label="Vantro">
      <rect x="0" y="2" width="36" height="36" rx="8.5" fill="#D9653B" />
      <rect x="6.5" y="14" width="23" height="12" rx="6" fill="none" stroke="#fff" strokeWidth="2.4" />
      <circle cx="23.5" cy="20" r="3.6" fill="#fff" />
      <g fill="none" stroke="currentColor" strokeWidth="4.4" strokeLinecap="round" strokeLinejoin="round">
        <path d="M48 13 L55.5 31 L63 13" />
        <circle cx="78" cy="22" r="9" />
        <path d="M87 13 V31" />
        <path d="M97 13 V31 M97 22 A9 9 0 0 1 115 22 V31" />
        <path d="M125 6 V26 A5 5 0 0 0 130 31 H132 M120 13 H132" />
        <path d="M140 13 V31 M140 22 A9 9 0 0 1 149 13 H151" />
        <circle cx="164" cy="22" r="9" />
      </g>
    </svg>
  );
}
