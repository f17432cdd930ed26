import { useEffect, useState } from 'react';

/**
 * Runs `load` for the current inputs and holds its answer. An answer that arrives after the
 * inputs changed or the component left is dropped; while none for the current inputs is
 * held, `loaded` is false. `load` must be a stable function (module level).
 */
export function useLoaded<I, T>(inputs: I, load: (inputs: I) => Promise<T>) {
  const key = JSON.stringify(inputs) ?? '';
  const [held, setHeld] = useState<{ key: string; value: T }>();
  useEffect(() => {
    let current = true;
    void load(JSON.parse(key || 'null') as I).then((value) => {
      if (current) setHeld({ key, value });
    });
    return () => {
      current = false;
    };
  }, [key, load]);
  const loaded = held !== undefined && held.key === key;
  return { loaded, value: loaded ? held.value : undefined };
}
