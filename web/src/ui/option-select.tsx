import { joinClasses } from './joinClasses';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from './select';

export interface SelectOption {
  value: string;
  label: string;
}

export interface OptionSelectProps {
  /** Accessible name of the trigger. */
  label: string;
  /** The chosen value; one that no option has shows the placeholder. */
  value: string;
  options: readonly SelectOption[];
  onChange: (value: string) => void;
  placeholder?: string;
  disabled?: boolean;
  className?: string;
  id?: string;
}

/** A select over a fixed list of options. */
export function OptionSelect(p: OptionSelectProps) {
  const known = p.options.some((o) => o.value === p.value);
  return (
    <Select value={known ? p.value : ''} onValueChange={p.onChange} disabled={p.disabled}>
      <SelectTrigger id={p.id} aria-label={p.label} className={joinClasses('h-9', p.className)}>
        <SelectValue placeholder={p.placeholder} />
      </SelectTrigger>
      <SelectContent>
        {p.options.map((o) => (
          <SelectItem key={o.value} value={o.value}>
            {o.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}
