import { forwardRef, useState, type ComponentPropsWithoutRef } from 'react';
import { Input } from './input';

export interface DraftInputProps extends Omit<
  ComponentPropsWithoutRef<typeof Input>,
  'value' | 'onChange'
> {
  /** The stored value as text. */
  value: string;
  /** Called with the typed text on every keystroke. */
  onText: (text: string) => void;
}

/**
 * An input for a value that is stored normalised (trimmed, split): what was typed stays shown
 * while the field has focus, so normalising never fights the typing; on leaving it shows the
 * stored value again.
 */
export const DraftInput = forwardRef<HTMLInputElement, DraftInputProps>(
  ({ value, onText, onBlur, ...props }, ref) => {
    const [typed, setTyped] = useState<string | null>(null);
    return (
      <Input
        ref={ref}
        {...props}
        value={typed ?? value}
        onChange={(e) => {
          setTyped(e.target.value);
          onText(e.target.value);
        }}
        onBlur={(e) => {
          setTyped(null);
          onBlur?.(e);
        }}
      />
    );
  },
);
DraftInput.displayName = 'DraftInput';
