import { useCallback, useEffect, useRef, useState } from "react";
import { backupDateText, backupSizeText } from "../lib/backups";
import { api, errorText, type BackupInfo, type ClientTarget } from "../lib/commands";
import "./Dialogs.css";
import { platformWords } from "../lib/platformWords";

export interface BackupsViewProps {
  target: ClientTarget;
  /** Which client and scope the list belongs to, as the user chose them. */
  subject: string;
  /** A backup was put back: records the change with this message. */
  onRestored: (message: string) => void;
}

export function BackupsView({ target, subject, onRestored }: BackupsViewProps) {
  const [backups, setBackups] = useState<BackupInfo[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);

  // Answers count only for the target they were asked for.
  const targetRef = useRef(target);
  targetRef.current = target;

  const load = useCallback(async () => {
    const asked = targetRef.current;
    try {
      const list = await api.backups(asked);
      if (targetRef.current === asked) setBackups(list);
    } catch (reason) {
      if (targetRef.current === asked) setError(errorText(reason));
    }
  }, []);

  useEffect(() => {
    setBackups(null);
    setError(null);
    setConfirming(null);
    void load();
  }, [target, load]);

  const restore = async (fileName: string) => {
    const asked = target;
    try {
      await api.restore(asked, fileName);
    } catch (reason) {
      if (targetRef.current === asked) setError(errorText(reason));
      return;
    }
    if (targetRef.current !== asked) return;
    setConfirming(null);
    setError(null);
    // The restore happened whether or not the new list arrives.
    await load();
    if (targetRef.current === asked) onRestored(`Restored backup from ${backupDateText(fileName)}.`);
  };

  return (
    <section className="panel backups-view">
      <div className="panel-head">
        <div className="panel-title">
          <h1>Backups</h1>
          <span className="backups-subject">For {subject}</span>
          <span className="muted">A copy of the config is saved before every change. The newest 30 are kept.</span>
        </div>
        <button type="button" onClick={() => void api.revealBackups(target).catch(() => undefined)}>
          {platformWords().showInFileManager}
        </button>
      </div>
      {error !== null && <div className="error-box backups-error">{error}</div>}
      {backups !== null && backups.length === 0 && (
        <div className="empty-state">No backups yet. One is made the first time you change something.</div>
      )}
      {backups !== null && backups.length > 0 && (
        <ul className="backup-list">
          {backups.map((backup) => (
            <li key={backup.file_name} className="backup-row" data-file={backup.file_name}>
              <div className="backup-main">
                <div className="backup-date">{backupDateText(backup.file_name)}</div>
                <div className="muted backup-file">{backupSizeText(backup.file_name, backup.size)}</div>
              </div>
              {confirming === backup.file_name ? (
                <div className="backup-confirm">
                  <span className="muted">Replace the current config?</span>
                  <button type="button" onClick={() => setConfirming(null)}>
                    No
                  </button>
                  <button type="button" className="primary" onClick={() => void restore(backup.file_name)}>
                    Restore
                  </button>
                </div>
              ) : (
                <button type="button" onClick={() => setConfirming(backup.file_name)}>
                  Restore…
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
