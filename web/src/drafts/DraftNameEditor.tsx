import { useRef, useState } from 'react';
import { UNTITLED_DRAFT } from './draftNames';

export interface DraftNameEditorProps {
  name: string | null | undefined;
  editing: boolean;
  onEditingChange: (editing: boolean) => void;
  /** Absent when the draft cannot be renamed. */
  onRename?: (name: string) => void;
}

export function DraftNameEditor({
  name,
  editing,
  onEditingChange,
  onRename,
}: DraftNameEditorProps) {
  const old = name ?? '';
  if (!editing || !onRename) {
    return (
      <button
        type="button"
        className="truncate text-left font-medium"
        title={onRename ? 'Click to rename' : undefined}
        disabled={!onRename}
        onClick={() => onEditingChange(true)}
      >
        {old || UNTITLED_DRAFT}
      </button>
    );
  }
  return <NameField old={old} onDone={onEditingChange} onRename={onRename} />;
}

function NameField({
  old,
  onDone,
  onRename,
}: {
  old: string;
  onDone: (editing: false) => void;
  onRename: (name: string) => void;
}) {
  const [text, setText] = useState(old);
  const cancelled = useRef(false);
  const finish = () => {
    const next = text.trim();
    if (!cancelled.current && next && next !== old) onRename(next);
    onDone(false);
  };
  return (
    <input
      autoFocus
      aria-label="Draft name"
      className="w-full rounded border bg-background px-1 text-sm font-medium"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={finish}
      onKeyDown={(e) => {
        if (e.key === 'Enter') e.currentTarget.blur();
        if (e.key === 'Escape') {
          cancelled.current = true;
          onDone(false);
        }
      }}
    />
  );
}
