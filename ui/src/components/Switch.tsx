interface SwitchProps {
  checked: boolean;
  disabled?: boolean;
  title: string;
  label: string;
  onChange: () => void;
}

/**
 * The on/off pill of a server row. While a change is in flight it is marked
 * disabled rather than made so: a disabled button drops the keyboard focus.
 */
export function Switch({ checked, disabled, title, label, onChange }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      className="switch"
      aria-checked={checked}
      aria-label={label}
      aria-disabled={disabled === true}
      title={title}
      onClick={() => {
        if (!disabled) onChange();
      }}
    >
      <span className="switch-knob" />
    </button>
  );
}
