import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { Modal } from "./Modal";
import { api, errorText } from "../lib/commands";
import "./Dialogs.css";

export interface LogDrawerProps {
  name: string;
  onClose: () => void;
}

export function LogDrawer({ name, onClose }: LogDrawerProps) {
  const [text, setText] = useState("Loading…");
  const body = useRef<HTMLPreElement>(null);

  // Only the newest read counts: a slow first read never replaces a refresh.
  const latest = useRef(0);
  const load = useCallback(() => {
    const asked = ++latest.current;
    api.log(name).then(
      (log) => asked === latest.current && setText(log),
      (reason: unknown) => asked === latest.current && setText(errorText(reason)),
    );
  }, [name]);

  useEffect(() => {
    load();
    return () => {
      latest.current += 1;
    };
  }, [load]);

  // The newest lines are at the end, so that is where the reader starts.
  useLayoutEffect(() => {
    const element = body.current;
    if (element) element.scrollTop = element.scrollHeight;
  }, [text]);

  return (
    <Modal className="dialog log-drawer" label="Server log" onOutsidePress={onClose} onEscape={onClose}>
      <div className="log-head">
        <h2 className="dialog-title">Log: {name}</h2>
        <span className="spacer" />
        <button type="button" onClick={load}>
          Refresh
        </button>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
      <pre className="log-text" ref={body}>
        {text}
      </pre>
    </Modal>
  );
}
