import { api, type ClientTarget, type ServerRow } from "../lib/commands";
import { ApplyDialog } from "./ApplyDialog";
import type { Dialog } from "./AppView";
import { DeleteDialog } from "./DeleteDialog";
import { LogDrawer } from "./LogDrawer";

export interface DialogHostProps {
  dialog: Dialog;
  target: ClientTarget;
  onClose: () => void;
  onApplyClosed: (done: boolean) => void;
  recordChange: (message: string, on: readonly string[], off: readonly string[]) => void;
  showError: (reason: unknown) => void;
  /** Turns a server on or off the way its switch does. */
  toggle: (row: ServerRow) => void;
}

/** The apply-changes dialog, the delete dialog and the log drawer; the add/edit dialog is drawn by the view. */
export function DialogHost({ dialog, target, onClose, onApplyClosed, recordChange, showError, toggle }: DialogHostProps) {
  switch (dialog.kind) {
    case "apply":
      return <ApplyDialog options={dialog.request} onClose={onApplyClosed} />;
    case "log":
      return <LogDrawer name={dialog.name} onClose={onClose} />;
    case "delete":
      return (
        <DeleteDialog
          row={dialog.row}
          onCancel={onClose}
          onDelete={(row) => {
            onClose();
            api.remove(target, row.name).then(
              () => recordChange(`${row.name} deleted. Remember to revoke its credentials.`, [], [row.name]),
              showError,
            );
          }}
          onDisable={(row) => {
            onClose();
            toggle(row);
          }}
        />
      );
    case "edit":
    case "copy":
      return null;
  }
}
