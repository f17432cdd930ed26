import { useCopyText } from '../lib/useCopyText';
import { Button } from '../ui';

export function CopyBlock({ text }: { text: string }) {
  const { copied, copy } = useCopyText();
  return (
    <div className="relative">
      <pre className="overflow-auto rounded-md bg-slate-900 p-3 pr-20 font-mono text-xs text-slate-100">
        {text}
      </pre>
      <Button
        variant="outline"
        size="sm"
        className="absolute right-2 top-2 h-7"
        onClick={() => copy(text)}
      >
        {copied ? 'Copied' : 'Copy'}
      </Button>
    </div>
  );
}
