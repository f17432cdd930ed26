import { useEffect, useState } from 'react';
import { CommandClient } from '../api';

export type CountValue = number | null | 'pending' | 'missing';
export interface CountEntry {
  rowCount: CountValue;
  columnCount: CountValue;
}

const SEP = '\u001f';
export const countsKey = (schema: string, table: string) => `${schema}${SEP}${table}`;
export function decodeCountsKey(key: string): { schema: string; table: string } {
  const at = key.indexOf(SEP);
  return at < 0
    ? { schema: '', table: key }
    : { schema: key.slice(0, at), table: key.slice(at + 1) };
}

const BATCH_MS = 200;

type CountRecord = { schema?: unknown; name?: unknown; [k: string]: unknown };
function countFrom(
  settled: PromiseSettledResult<unknown>,
  field: 'rowCount' | 'columnCount',
  pair: { schema: string; table: string },
): CountValue {
  if (settled.status === 'rejected') return 'missing';
  const counts = (settled.value as { counts?: unknown } | null)?.counts;
  const hit = Array.isArray(counts)
    ? (counts as CountRecord[]).find((c) => c?.schema === pair.schema && c?.name === pair.table)
    : undefined;
  if (!hit) return 'missing';
  const value = hit[field];
  return typeof value === 'number' ? value : null;
}

/** Row and column counts of the rows that came into view, fetched in batches. */
export function createCountsLoader(onChange: () => void) {
  const counts = new Map<string, CountEntry>();
  const pending = new Set<string>();
  const observed = new Map<string, Element>();
  let observer: IntersectionObserver | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let inFlight = false;
  let bypass = false;
  let alive = true;

  function schedule(bypassCache?: boolean) {
    if (bypassCache) bypass = true;
    if (timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      void flush();
    }, BATCH_MS);
  }

  async function flush() {
    if (inFlight || pending.size === 0) return;
    inFlight = true;
    const noCache = bypass;
    bypass = false;
    const keys = [...pending];
    pending.clear();
    const pairs = keys.map(decodeCountsKey);
    for (const key of keys) {
      counts.set(key, {
        rowCount: 'pending',
        columnCount: counts.get(key)?.columnCount ?? 'pending',
      });
    }
    onChange();
    const [rows, cols] = await Promise.allSettled([
      CommandClient.db.rowCounts(pairs, { noCache }),
      CommandClient.db.columnCounts(pairs, { noCache }),
    ]);
    keys.forEach((key, i) => {
      counts.set(key, {
        rowCount: countFrom(rows, 'rowCount', pairs[i]),
        columnCount: countFrom(cols, 'columnCount', pairs[i]),
      });
    });
    inFlight = false;
    if (!alive) return;
    onChange();
    if (pending.size > 0) schedule();
  }

  return {
    /** Watches a row until it is half in view; `null` (the row went away) stops watching it. */
    register(key: string, element: Element | null) {
      if (!element) {
        const watched = observed.get(key);
        if (watched) observer?.unobserve(watched);
        observed.delete(key);
        return;
      }
      if (counts.has(key) || observed.get(key) === element) return;
      observer ??= new IntersectionObserver(
        (entries) => {
          for (const entry of entries) {
            const k = (entry.target as HTMLElement).dataset.qualified;
            if (!entry.isIntersecting || k === undefined || counts.has(k)) continue;
            pending.add(k);
            // Asked for once: the row needs no more watching.
            observer?.unobserve(entry.target);
            observed.delete(k);
          }
          if (pending.size > 0) schedule();
        },
        { threshold: 0.5 },
      );
      (element as HTMLElement).dataset.qualified = key;
      observed.set(key, element);
      observer.observe(element);
    },
    getMetadata: (key: string) => counts.get(key),
    refresh(key: string) {
      counts.delete(key);
      pending.add(key);
      schedule(true);
    },
    activate() {
      alive = true;
    },
    dispose() {
      alive = false;
      observer?.disconnect();
      observer = null;
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

export type CountsLoader = ReturnType<typeof createCountsLoader>;

/** The counts loader of one mounting of the data-source step; `version` changes on redraw. */
export function useTableCountsLoader(): { loader: CountsLoader; version: number } {
  const [version, setVersion] = useState(0);
  const [loader] = useState(() => createCountsLoader(() => setVersion((n) => n + 1)));
  useEffect(() => {
    loader.activate();
    return () => loader.dispose();
  }, [loader]);
  return { loader, version };
}
