import type { ReactNode } from "react";

interface ModalProps {
  className: string;
  label: string;
  /** Called on a press on the backdrop; without it only the dialog's own buttons close it. */
  onOutsidePress?: () => void;
  children: ReactNode;
}

/** A dialog over the window, on the shared backdrop. */
export function Modal({ className, label, onOutsidePress, children }: ModalProps) {
  return (
    <div
      className="dialog-backdrop"
      onMouseDown={(event) => {
        if (onOutsidePress && event.target === event.currentTarget) onOutsidePress();
      }}
    >
      <div className={className} role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}
