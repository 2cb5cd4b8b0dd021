import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { focusableIn, nextFocus } from "../lib/focus";

interface ModalProps {
  className: string;
  label: string;
  /** Called on a press on the backdrop; without it only the dialog's own buttons close it. */
  onOutsidePress?: () => void;
  /** Called on Escape; without it Escape does nothing. */
  onEscape?: () => void;
  style?: CSSProperties;
  children: ReactNode;
}

/**
 * A dialog over the window, on the shared backdrop. Focus moves into it when
 * it opens, Tab keeps it inside, and it goes back to the opener on closing.
 */
export function Modal({ className, label, onOutsidePress, onEscape, style, children }: ModalProps) {
  const dialog = useRef<HTMLDivElement>(null);
  // Read while rendering: by the time effects run, a field inside may already have taken focus.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));
  const escape = useRef(onEscape);
  escape.current = onEscape;

  useEffect(() => {
    const element = dialog.current;
    // A dialog opened as another one closed (the apply dialog after saving) returns to where that one returned.
    const active = document.activeElement;
    const returnTo =
      opener?.isConnected || !(active instanceof HTMLElement) || element?.contains(active) ? opener : active;
    if (element && !element.contains(document.activeElement)) (focusableIn(element)[0] ?? element).focus();
    // On the document, so the keys work even when the focused control has just gone away.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        if (escape.current && !event.defaultPrevented) {
          event.preventDefault();
          escape.current();
        }
        return;
      }
      if (event.key !== "Tab" || !element) return;
      const target = nextFocus(focusableIn(element), document.activeElement, event.shiftKey);
      if (target) {
        event.preventDefault();
        target.focus();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      if (returnTo?.isConnected) returnTo.focus();
    };
  }, [opener]);

  return (
    <div
      className="dialog-backdrop"
      onMouseDown={(event) => {
        // The second press of a double click belongs to the first one's target, not to the backdrop.
        if (onOutsidePress && event.target === event.currentTarget && event.detail < 2) onOutsidePress();
      }}
    >
      <div
        ref={dialog}
        className={className}
        style={style}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
      >
        {children}
      </div>
    </div>
  );
}
