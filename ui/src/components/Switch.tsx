interface SwitchProps {
  checked: boolean;
  disabled?: boolean;
  title: string;
  label: string;
  onChange: () => void;
}

/** The on/off pill of a server row. */
export function Switch({ checked, disabled, title, label, onChange }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      className="switch"
      aria-checked={checked}
      aria-label={label}
      title={title}
      disabled={disabled}
      onClick={onChange}
    >
      <span className="switch-knob" />
    </button>
  );
}
