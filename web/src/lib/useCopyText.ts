import { useEffect, useState } from 'react';

/** Copies text to the clipboard; `copied` holds for 1.5 s after a copy went through. */
export function useCopyText(onFailure: (error: unknown) => void = () => undefined) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = (text: string) => {
    navigator.clipboard.writeText(text).then(() => setCopied(true), onFailure);
  };
  return { copied, copy };
}
