import type { Toast as ToastData } from "../lib/toast";

export function Toast({ toast }: { toast: ToastData | null }) {
  return (
    <div className="toast-layer" role="status">
      {toast && <div className={toast.bad ? "toast bad" : "toast"}>{toast.text}</div>}
    </div>
  );
}
