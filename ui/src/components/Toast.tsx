import type { Toast as ToastData } from "../lib/toast";

/** The one toast, and below it those that show side by side (one per target of a copy). */
export function Toast({ toast, stacked = [] }: { toast: ToastData | null; stacked?: readonly ToastData[] }) {
  return (
    <div className="toast-layer" role="status">
      {toast && <div className={toast.bad ? "toast bad" : "toast"}>{toast.text}</div>}
      {stacked.map((item, index) => (
        <div key={index} className={item.bad ? "toast bad stacked" : "toast stacked"}>
          {item.text}
        </div>
      ))}
    </div>
  );
}
